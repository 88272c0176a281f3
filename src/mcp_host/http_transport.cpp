/*
 * Carries JSON-RPC lines to a remote MCP service and hands the replies back by id. send_line takes
 * a fresh token from the Bearer, POSTs the line and turns the HTTP status into success, one retry
 * or an error; read_reply checks a successful reply and puts its sanitized messages into pending_,
 * which await_reply then drains. The session id and protocol version are shared state: what one
 * exchange stores goes out as a header on later POSTs. So send_line must come before await_reply,
 * and a version is adopted before the requests that should carry it.
 */
#include "mcp_host/http_transport.h"

#include <thread>

#include <fmt/format.h>

#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "mcp_host/jsonrpc.h"
#include "runtime/client.h"

namespace velmoria::mcp_host {

using runtime::HttpRequest;
using runtime::HttpResponse;
using runtime::HttpResult;

std::string_view service_label(RemoteService service) {
  switch (service) {
    case RemoteService::SuperhumanDocs:
      return "Superhuman Docs";
    case RemoteService::Granola:
      return "Granola";
    case RemoteService::GitHub:
      return "GitHub";
  }
  return "remote";
}

namespace {

std::string_view refusal_text(RemoteService service) {
  switch (service) {
    case RemoteService::SuperhumanDocs:
      return "Superhuman Docs rejected the token. Use a personal access token restricted to MCP with Read only access.";
    case RemoteService::Granola:
      return "Granola sign-in expired or access was refused. Reconnect Granola.";
    case RemoteService::GitHub:
      return kGithubRefusedText;
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return kNotSignedInText;
}

// One sentence for every malformed reply, whatever check it failed, so nothing the server sent is
// quoted in the error.
McpError invalid_response(RemoteService service) {
  return McpError::transport(fmt::format("{} MCP returned an invalid response.", service_label(service)));
}

// 1 to `limit` bytes, each 0x21..0x7E: safe to send back as a header value.
bool safe_header_token(std::string_view value, std::size_t limit) {
  // The range leaves out space, CR and LF, so a value taken from a reply cannot end its header
  // line or start another one when it is sent.
  if (value.empty() || value.size() > limit) return false;
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7E) return false;
  }
  return true;
}

// The GitHub relay's own refusal code: "github_" then lower-case letters and "_", 7 to 64 in all.
bool github_refusal_code(const Json& detail) {
  if (!detail.is_string()) return false;
  const auto& code = detail.get_ref<const std::string&>();
  // The prefix is itself 7 bytes, so the upper bound is the size test that matters.
  // "github_sign_in" passes; "github_401" fails in the loop because digits are not accepted.
  if (code.size() < 7 || code.size() > 64 || !code.starts_with("github_")) return false;
  for (char c : code)
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  return true;
}

// Whether a failed first attempt may be repeated: only the idempotent catalog exchanges.
bool retry_allowed(std::string_view line) {
  // A line that does not parse, or is not an object, is sent once only. The same holds for methods
  // such as "tools/call", where a repeat could run the tool twice.
  auto parsed = parse_json(line);
  if (!parsed || !parsed->is_object()) return false;
  const std::string method = str_at(*parsed, "method");
  return method == "initialize" || method == "tools/list";
}

}  // namespace

runtime::HttpResult McpHttpClient::post(runtime::HttpRequest& request) const {
  // The limits are written before the choice below, so a replacement `send` sees the same ones as
  // the real client. They overwrite whatever the caller had set.
  request.connect_timeout = connect_timeout;
  request.timeout = timeout;
  request.idle_timeout = idle_timeout;
  if (send) return send(request);
  return request.send();
}

// Leaving source_ empty is what marks the bearer as fixed: replace and token both decide by
// testing source_.
Bearer Bearer::fixed(std::string token) {
  Bearer bearer;
  bearer.fixed_ = std::move(token);
  return bearer;
}

Bearer Bearer::member_bound(Source source) {
  Bearer bearer;
  bearer.source_ = std::move(source);
  return bearer;
}

Bearer::~Bearer() { runtime::wipe(fixed_); }

bool Bearer::replace(std::string token) {
  // The new token is wiped even when it is refused, because this function owns it and the caller
  // has given it up.
  if (source_) {
    runtime::wipe(token);
    return false;
  }
  // Wiped before the assignment, since moving a new string in does not promise to clear the old
  // characters.
  runtime::wipe(fixed_);
  fixed_ = std::move(token);
  return true;
}

std::optional<std::string> Bearer::token() const {
  // Only a source can answer with no token. A fixed bearer always yields a value, so an empty
  // fixed token would still be sent.
  if (source_) return source_();
  return fixed_;
}

StreamableHttpTransport::StreamableHttpTransport(McpHttpClient client, RemoteService service, std::string endpoint,
                                                 Bearer bearer)
    : client_(std::move(client)), service_(service), endpoint_(std::move(endpoint)), bearer_(std::move(bearer)) {}

std::unique_ptr<StreamableHttpTransport> StreamableHttpTransport::assemble(McpHttpClient client,
                                                                           RemoteService service,
                                                                           std::string endpoint, Bearer bearer) {
  // The constructor is private, which std::make_unique cannot reach, hence the plain new.
  return std::unique_ptr<StreamableHttpTransport>(
      new StreamableHttpTransport(std::move(client), service, std::move(endpoint), std::move(bearer)));
}

Expected<std::unique_ptr<StreamableHttpTransport>, McpError> StreamableHttpTransport::fixed(
    RemoteService service, std::string_view endpoint, std::string token, const BuiltinMcpEndpoints& allowed) {
  // The address must equal the service's own entry byte for byte, so a trailing slash or the other
  // service's address is refused. GitHub has no entry here and is always turned away; its
  // transport has to come from assemble.
  const bool builtin = (service == RemoteService::SuperhumanDocs && endpoint == allowed.superhuman_docs) ||
                       (service == RemoteService::Granola && endpoint == allowed.granola);
  // The built-in addresses are https; only a loopback stand-in in their place may be plain http.
  const bool secure = endpoint.starts_with("https://") || runtime::is_loopback_http(endpoint);
  // Both tests must hold: being on the list does not excuse plain http to another machine. The
  // token is wiped on this path because no Bearer has taken charge of it yet.
  if (!builtin || !secure) {
    runtime::wipe(token);
    return std::unexpected(McpError::transport(std::string(kNotAllowlistedText)));
  }
  return assemble(McpHttpClient::builtin(), service, std::string(endpoint), Bearer::fixed(std::move(token)));
}

Expected<std::unique_ptr<StreamableHttpTransport>, McpError> StreamableHttpTransport::fixed(
    RemoteService service, std::string_view endpoint, std::string token) {
  return fixed(service, endpoint, std::move(token), builtin_mcp_endpoints(Context::process().env()));
}

Expected<void, McpError> StreamableHttpTransport::adopt_protocol_version(std::string_view version) {
  // Checked before the assignment, so a refused version leaves the previous one in use.
  if (!safe_header_token(version, kProtocolVersionLimit))
    return std::unexpected(McpError::protocol("initialize: protocolVersion was not a safe HTTP header value"));
  protocol_version_ = std::string(version);
  return {};
}

Expected<void, McpError> StreamableHttpTransport::send_line(std::string_view line) {
  const std::string_view label = service_label(service_);
  const bool may_retry = retry_allowed(line);
  // Runs at most twice: only attempt 1 can reach the `continue`. Each pass checks for a stop and
  // asks for the token again, so a stop or sign-out during the pause prevents the second POST.
  for (int attempt = 1;; ++attempt) {
    if (stop_->stopped()) return std::unexpected(McpError::transport(std::string(kCallStoppedText)));
    std::optional<std::string> token = bearer_.token();
    if (!token) return std::unexpected(McpError::transport(std::string(kNotSignedInText)));
    std::string authorization = fmt::format("Bearer {}", *token);
    // token() hands over a copy that this function must wipe. The assembled header text is wiped
    // the same way before the POST.
    runtime::wipe(*token);

    HttpRequest request;
    request.method = "POST";
    request.url = endpoint_;
    request.body = std::string(line);
    request.set_header("Authorization", authorization);
    request.set_header("Accept", "application/json, text/event-stream");
    request.set_header("Content-Type", "application/json");
    request.set_header("MCP-Protocol-Version", protocol_version_);
    if (session_id_) request.set_header("Mcp-Session-Id", *session_id_);
    // One byte past the cap tells a reply that is too long from one that fits exactly.
    request.body_limit = kReplyBodyLimit + 1;
    runtime::wipe(authorization);
    HttpResult result = client_.post(request);
    // The credential leaves memory with the attempt.
    for (auto& header : request.headers)
      if (header.name == "Authorization") runtime::wipe(header.value);
    // No reply at all: connection, TLS or time limit.
    if (!result && result.error().is_transport())
      return std::unexpected(McpError::transport(fmt::format("Could not reach {} MCP.", label)));
    // An error that is not a transport error still carries the HTTP reply, so both outcomes
    // continue here and are judged by status alone.
    HttpResponse reply = result ? std::move(*result) : std::move(*result.error().reply());
    const int status = reply.status;

    // Accepted without content: the body and headers are not looked at and nothing is queued, so a
    // wait that follows finds only what was queued before.
    if (status == 202 || status == 204) return {};
    if (status >= 200 && status < 300) {
      return read_reply(reply);
    }
    if (status >= 300 && status < 400)
      return std::unexpected(McpError::transport(fmt::format("{} MCP refused an unexpected redirect.", label)));
    // Only codes below 200 are left at this point, as 2xx and 3xx have already returned.
    if (status < 400)
      return std::unexpected(McpError::transport(fmt::format("{} MCP returned HTTP {}.", label, status)));
    // For GitHub a 401 has two meanings. A recognised code in "detail" means GitHub refused the
    // sign-in; anything else means the member is not signed in to Velmoria.
    if (status == 401 && service_ == RemoteService::GitHub) {
      std::string_view body = reply.body;
      // Cutting a longer body normally breaks its JSON, so it fails to parse and gets the
      // not-signed-in text.
      if (body.size() > kRefusalBodyLimit) body = body.substr(0, kRefusalBodyLimit);
      auto parsed = parse_json(body);
      if (parsed && parsed->is_object() && parsed->contains("detail") && github_refusal_code((*parsed)["detail"]))
        return std::unexpected(McpError::transport(std::string(kGithubRefusedText)));
      return std::unexpected(McpError::transport(std::string(kNotSignedInText)));
    }
    // A GitHub 403 comes here as well and gets the GitHub refusal text, without its body being
    // read.
    if (status == 401 || status == 403) return std::unexpected(McpError::transport(std::string(refusal_text(service_))));
    // These statuses count as passing trouble. Others from 400 up, such as 404 or 501, fail at
    // once with their number.
    const bool unavailable = status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
    if (!unavailable)
      return std::unexpected(McpError::transport(fmt::format("{} MCP returned HTTP {}.", label, status)));
    if (attempt == 1 && may_retry) {
      std::this_thread::sleep_for(kRetryPause);
      continue;
    }
    return std::unexpected(McpError::transport(fmt::format("{} MCP is temporarily unavailable.", label)));
  }
}

Expected<void, McpError> StreamableHttpTransport::read_reply(const runtime::HttpResponse& reply) {
  const std::string_view label = service_label(service_);
  // 1. The session id: kept the first time, and from then on it must not change.
  auto ids = reply.header_values("Mcp-Session-Id");
  // A reply without the header is accepted, even once an id is held; only a different id is
  // refused. The id is stored before the body is checked, so it stays if the body is then
  // rejected.
  if (!ids.empty()) {
    const std::string& id = ids.front();
    if (!safe_header_token(id, kSessionIdLimit)) return std::unexpected(invalid_response(service_));
    if (!session_id_) {
      session_id_ = id;
    } else if (*session_id_ != id) {
      return std::unexpected(invalid_response(service_));
    }
  }
  // 2. The content type, cut at its parameters and lower-cased, nothing else trimmed.
  auto types = reply.header_values("Content-Type");
  // A missing header becomes a type that the check below refuses, so the format is never guessed
  // from the body.
  std::string type = types.empty() ? std::string("text/plain") : types.front();
  // "Application/JSON; charset=utf-8" becomes "application/json" and passes. "application/json
  // ;charset=utf-8" keeps its space and is refused. With no ';', find gives npos and the whole
  // value stays.
  type = type.substr(0, type.find(';'));
  type = text::ascii_lower(type);
  const bool json = type == "application/json";
  if (!json && type != "text/event-stream") return std::unexpected(invalid_response(service_));
  // 3. The body: capped, UTF-8.
  if (reply.body_cut || reply.body.size() > kReplyBodyLimit)
    return std::unexpected(McpError::transport(fmt::format("{} MCP response exceeded the safety limit.", label)));
  if (!text::is_valid_utf8(reply.body)) return std::unexpected(invalid_response(service_));
  if (json) {
    pending_.push_back(TRY(sanitize_jsonrpc(reply.body, service_)));
    return {};
  }
  auto events = parse_sse_data_events(reply.body);
  // A stream with no data event holds no message, so it is an error rather than an empty success.
  if (events.empty()) return std::unexpected(invalid_response(service_));
  for (const auto& event : events) pending_.push_back(TRY(sanitize_jsonrpc(event, service_)));
  return {};
}

// The wait settings go unused because send_line has already queued the whole reply, so waiting
// longer could bring nothing.
Expected<Json, McpError> StreamableHttpTransport::await_reply(std::uint64_t id, const ReplyWait&) {
  while (!pending_.empty()) {
    std::string message = std::move(pending_.front());
    pending_.pop_front();
    auto parsed = parse_json(message);
    if (!parsed) return std::unexpected(McpError::decode(parsed.error().message));
    // Messages passed over on the way to the match are dropped for good, so replies must be
    // awaited in the order they were queued. Those behind the match stay for the next call.
    if (reply_id(*parsed) == id) return std::move(*parsed);
  }
  return std::unexpected(McpError::timeout());
}

std::vector<std::string> parse_sse_data_events(std::string_view body) {
  std::vector<std::string> events;
  std::string data;
  // Kept apart from data.empty() because a bare "data:" line is an event with empty text, while an
  // event without data lines is none.
  bool has_data = false;
  auto end_event = [&] {
    if (has_data) events.push_back(std::move(data));
    // A moved-from string has no promised content, so it is cleared before the next event is built
    // up.
    data.clear();
    has_data = false;
  };
  std::size_t start = 0;
  for (;;) {
    const std::size_t newline = body.find('\n', start);
    std::string_view line = body.substr(start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
    // Accepts CRLF line ends; without this a "\r" line would not count as blank and events would
    // run together.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      end_event();
    } else if (line.size() >= 5 && line.starts_with("data:")) {
      std::string_view value = line.substr(5);
      // Only one space belongs to the syntax; further ones are data. "data: a", "data: b" and a
      // blank line give the single event "a\nb". Lines with other fields, such as "event:", are
      // ignored.
      if (value.starts_with(' ')) value.remove_prefix(1);
      if (has_data) data += '\n';
      data.append(value);
      has_data = true;
    }
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  end_event();  // the blank line added after the last
  return events;
}

Expected<std::string, McpError> sanitize_jsonrpc(std::string_view text, RemoteService service) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(invalid_response(service));
  Json value = std::move(*parsed);
  if (value.is_object()) {
    // Only `message` and `data` change; the error's other members, such as `code`, stay. A missing
    // `message` is added by the assignment.
    if (auto error = value.find("error"); error != value.end() && error->is_object()) {
      (*error)["message"] = fmt::format("{} MCP request failed", service_label(service));
      error->erase("data");
    }
  }
  // Written out again from the parsed value, so line breaks between tokens in the received text do
  // not reach the queue.
  return jsonrpc_line(value);
}

}  // namespace velmoria::mcp_host
