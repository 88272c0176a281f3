/*
 * Sends one bearer-carrying request and turns the outcome into a Reply or the text of a transport
 * failure, with the base-URL and bearer lookups it needs kept beside it. The three public bearer
 * lookups share stored_bearer and differ in how they word a failure. A bearer from one of them
 * goes into home_request, and the request that builds goes into exchange. Reply carries the
 * over_cap and broken flags next to the body, because both text() and quoted_refusal need them to
 * tell a whole body from a cut one.
 */
#include "commands/home/home_call.h"

#include <charconv>

#include <fmt/format.h>

#include "auth/keyring.h"
#include "auth/services.h"
#include "core/text/utf8.h"
#include "core/text/text_cut.h"
#include "runtime/client.h"
#include "runtime/refusals.h"
#include "runtime/unread_body.h"

namespace velmoria::commands::home {

std::chrono::milliseconds call_limit() {
  if (auto text = auth::sign_in_context().var("VELMORIA_HOME_CALL_LIMIT_MS")) {
    long long ms = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), ms);
    // The number must fill the whole text: "5000" gives 5000 ms, while "5000ms", "0", "-5" and a
    // number too large for long long all fall through to kCallLimit.
    if (ec == std::errc() && end == text->data() + text->size() && ms > 0) return std::chrono::milliseconds(ms);
  }
  return kCallLimit;
}

runtime::HttpRequest home_request(std::string_view method, std::string url, std::string_view bearer) {
  runtime::HttpRequest request;
  request.method = std::string(method);
  request.url = std::move(url);
  request.timeout = call_limit();
  // Connecting may use up the whole call limit; it has no shorter limit of its own.
  request.connect_timeout = request.timeout;
  // One byte past the cap is enough to know a body is too long.
  request.body_limit = kSuccessBodyCap + 1;
  // A refusal is only ever quoted from its start, so no more of it is read than can be quoted.
  request.refusal_body_limit = kRefusalReadCap;
  // A reply whose body breaks off was still answered: it is malformed, not unreachable.
  request.keep_partial = true;
  std::string authorization = "Bearer " + std::string(bearer);
  request.set_header(runtime::kAuthorizationHeader, authorization);
  // Clears this local copy of the secret once set_header has been given it.
  runtime::wipe(authorization);
  return request;
}

std::string Reply::text() const {
  // An empty result is ambiguous, since an empty body gives it too; the flags tell the cases
  // apart.
  if (over_cap || broken || !text::is_valid_utf8(body)) return {};
  return body;
}

Expected<Reply, std::string> exchange(const runtime::HttpRequest& request) {
  auto sent = request.send();
  runtime::HttpResponse response;
  if (sent) {
    response = std::move(*sent);
  } else if (auto* refused = sent.error().reply()) {
    // An error that carries a reply still counts as an answer, so a 403 comes back as a Reply with
    // status 403 and the caller must check the status.
    response = std::move(*refused);
  } else {
    return std::unexpected(sent.error().transport_text());
  }
  Reply reply;
  reply.status = response.status;
  reply.headers = std::move(response.headers);
  // home_request lets 4,194,305 bytes in, so a body of exactly 4,194,304 passes and one byte more
  // sets the flag.
  reply.over_cap = response.body_cut || response.body.size() > kSuccessBodyCap;
  reply.broken = response.broken.has_value();
  if (reply.broken) {
    // Asked before the body is moved out; the headers have already left `response` by now.
    reply.broken_reason = runtime::broken_reason(response);
    reply.timed_out = response.broken_by_limit;
  }
  reply.body = std::move(response.body);
  return reply;
}

Expected<std::string, IpcError> base_url() {
  auto base = runtime::runtime_base_url(auth::sign_in_context());
  if (!base) return std::unexpected(runtime::to_ipc_error(base.error()));
  std::string url = std::move(*base);
  while (url.ends_with('/')) url.pop_back();
  return url;
}

IpcError map_runtime_error(const runtime::RuntimeError& error) {
  if (error.is<runtime::RuntimeError::MissingToken>()) return IpcError::scope_access();
  return IpcError::runtime(error.display());
}

namespace {

// The stored bearer, nothing when none is stored, or false for a keychain failure.
// A failed read answers what the member reads of it.
Expected<std::optional<std::string>, std::string> stored_bearer(std::string_view tenant_id) {
  auto bearer = auth::get_token(auth::keyring(), tenant_id);
  if (!bearer) return std::unexpected(auth::shown_keychain_failure(bearer.error()));
  return std::move(*bearer);
}

}  // namespace

Expected<std::string, IpcError> home_bearer(std::string_view tenant_id) {
  auto bearer = stored_bearer(tenant_id);
  if (!bearer) return std::unexpected(IpcError::runtime(bearer.error()));
  if (!*bearer) return std::unexpected(map_runtime_error(runtime::RuntimeError::MissingToken{std::string(tenant_id)}));
  return std::move(**bearer);
}

Expected<std::string, IpcError> converted_bearer(std::string_view tenant_id) {
  auto bearer = stored_bearer(tenant_id);
  // This one failure keeps its own text behind the prefix; other failures get the fixed sentence
  // below.
  if (!bearer && bearer.error() == runtime::kKeyringUnavailable)
    return std::unexpected(IpcError::runtime("scope_bearer_unreadable: " + bearer.error()));
  if (!bearer)
    return std::unexpected(IpcError::runtime(
        "scope_bearer_unreadable: Couldn't read the sign-in saved on this device. Try again, and restart Velmoria if it "
        "keeps happening."));
  if (!*bearer) return std::unexpected(runtime::to_ipc_error(runtime::RuntimeError::MissingToken{std::string(tenant_id)}));
  return std::move(**bearer);
}

Expected<std::string, IpcError> priority_bearer(std::string_view scope_id) {
  auto bearer = stored_bearer(scope_id);
  if (!bearer) return std::unexpected(IpcError::runtime(bearer.error()));
  // A missing bearer is a runtime error with a sentence here, not the scope-access error
  // home_bearer gives.
  if (!*bearer)
    return std::unexpected(IpcError::runtime(runtime::RuntimeError(runtime::RuntimeError::MissingToken{std::string(scope_id)}).display()));
  return std::move(**bearer);
}

IpcError home_revoked_error(std::uint16_t status) {
  return IpcError::runtime(
      fmt::format("{}: runtime denied this principal access to the scope (status {})", "scope_access_revoked", status));
}

bool valid_cursor(std::string_view cursor) {
  if (cursor.size() < 10 || cursor.size() > 1024) return false;
  for (char c : cursor) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string quoted_refusal(const Reply& reply) {
  // A page of markup from something in front of the runtime says nothing a member can use.
  if (runtime::is_markup_page(reply.headers, reply.body)) return {};
  std::string_view read = reply.body;
  if (read.size() > kRefusalReadCap) {
    // Back off to the start of the character the cap falls in.
    std::size_t end = kRefusalReadCap;
    while (end > 0 && (static_cast<unsigned char>(read[end]) & 0xC0) == 0x80) --end;
    read = read.substr(0, end);
  } else if (reply.over_cap || reply.broken) {
    // Reading stopped short, perhaps inside a character: drop it when incomplete.
    std::size_t lead = read.size();
    while (lead > 0 && read.size() - lead < 4 && (static_cast<unsigned char>(read[lead - 1]) & 0xC0) == 0x80) --lead;
    // `lead` now sits one past the last character's first byte. For "ab" followed by E2 82 it is
    // 3: E2 announces 3 bytes, 2 + 3 exceeds the size of 4, and the text is cut to "ab".
    if (lead > 0) {
      const auto byte = static_cast<unsigned char>(read[lead - 1]);
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      if (lead - 1 + length > read.size()) read = read.substr(0, lead - 1);
    }
  }
  if (!text::is_valid_utf8(read)) return {};
  const std::string_view quoted = text::cut_chars(read, kRefusalQuoteChars);
  // Equal sizes mean neither step dropped anything. A broken body gets the "…" even when short,
  // because more was to come.
  if (quoted.size() == reply.body.size() && !reply.over_cap && !reply.broken) return reply.body;
  return std::string(quoted) + "…";
}

}  // namespace velmoria::commands::home
