/*
 * Serves the commands that check a Linear API key and manage one tenant's Linear source. The key
 * check talks to Linear's GraphQL endpoint directly and pages through the teams, while the other
 * commands send one request to the tenant's runtime under /admin/linear-source. Each command
 * checks its input first and answers a refusal at once; the blocking request then runs on a worker
 * through `run_network`. Replies are turned into records by strict readers, so a missing required
 * field or a wrong type becomes an error sentence instead of a half-filled record. Strings that
 * hold the key are wiped along the way, which makes the order of copy, send and wipe matter.
 */
#include "commands/linear/linear_source.h"

#include <charconv>
#include <limits>

#include "auth/keyring_token_store.h"
#include "auth/services.h"
#include "commands/connectors/connectors.h"
#include "auth/personal_plane.h"
#include "auth/remote_endpoints.h"
#include "auth/remote_wire.h"
#include "auth/scope_ids.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "runtime/client.h"
#include "runtime/http.h"
#include "runtime/refusals.h"
#include "runtime/unread_body.h"
#include "runtime/wire_json.h"

namespace velmoria::commands {

namespace wire = auth::remote_wire;
using runtime::RuntimeError;
using runtime::WireValue;

namespace linear_source {
namespace {

// Answered by `run_network` when the worker itself fails, as opposed to a request that ran and was
// refused.
constexpr std::string_view kWorkerFailed = "linear source network worker failed";
constexpr std::string_view kInvalidKey = "invalid Linear API key";
// Success bodies larger than this are not read.
constexpr std::size_t kBodyLimit = 8 * 1024 * 1024;

constexpr std::string_view kUnreachable = "Linear could not be reached. Check your connection and try again.";
// Used both for HTTP 401 or 403 and for a GraphQL error that speaks of authentication in a 2xx
// reply.
constexpr std::string_view kInvalidOrRevoked = "This Linear key is invalid or revoked.";
constexpr std::string_view kRateLimited = "Linear is rate limiting requests right now. Wait a moment and try again.";
// Covers a success status whose body was cut, could not be read as a page, or lacked the
// organization or the teams.
constexpr std::string_view kUnexpected = "Linear returned an unexpected response. Try again in a moment.";
// `after` is null for the first page and the previous page's `endCursor` from then on. The
// organization is asked for on every page, and `validate_key_with` refuses a page without it, so
// the two must change together.
constexpr std::string_view kQuery =
    "query ValidateLinearKey($after: String) { organization { name urlKey } teams(first: 100, after: $after) { "
    "pageInfo { hasNextPage endCursor } nodes { key name } } }";
// With 100 teams asked for per page, ten pages list at most 1000 teams; anything beyond that is
// reported through `truncated`.
constexpr int kMaxPages = 10;
// Measured across all pages and checked between them, so a request already under way is not cut
// short by it; the per-request limit does that.
constexpr auto kBudget = std::chrono::seconds(45);

// Covers the C0 range with tab and line breaks, DEL, and the C1 range 0x80 to 0x9F. C1 characters
// take two bytes in UTF-8, so this must be given decoded code points, not bytes.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Code points of valid UTF-8, for the control-character rules.
template <class F>
void each_code_point(std::string_view text, F f) {
  // The lead byte alone decides the length, so the text must already be valid UTF-8. For the bytes
  // C2 85, `extra` is 1, the lead gives 0x02, and (0x02 << 6) | 0x05 yields 0x85, a control
  // character. The bound in the inner loop and the `min` below keep a sequence cut at the end from
  // reading past the text.
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    int extra = byte < 0x80 ? 0 : byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? byte : extra == 1 ? (byte & 0x1F) : extra == 2 ? (byte & 0x0F) : (byte & 0x07);
    for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
    f(c, text.substr(i, std::min(text.size() - i, static_cast<std::size_t>(1 + extra))));
    i += static_cast<std::size_t>(1 + extra);
  }
}

// Accepts an integer in either wire form as long as it fits a signed 64-bit value. Any other kind,
// null included, is a failed read and leaves `out` untouched.
bool read_i64(const WireValue& v, std::int64_t& out) {
  if (v.kind == WireValue::Kind::Integer) {
    out = v.integer;
    return true;
  }
  // Checked before the cast: 9223372036854775807 passes, while one more would turn negative and is
  // refused.
  if (v.kind == WireValue::Kind::Unsigned && v.unsigned_integer <= static_cast<std::uint64_t>(INT64_MAX)) {
    out = static_cast<std::int64_t>(v.unsigned_integer);
    return true;
  }
  return false;
}

bool is_null(const WireValue& v) { return v.kind == WireValue::Kind::Null; }

// A text that may be null.
auto nullable_text(std::optional<std::string>& out) {
  return [&out](const WireValue& v) {
    if (is_null(v)) return true;
    std::string text;
    if (!wire::read_text(v, text)) return false;
    out = std::move(text);
    return true;
  };
}

// Every record reader answers the first breach as the HTTP client's JSON reading error.
Expected<WireValue, std::string> parse_body(std::string_view body) {
  // Texts of the record are answered to the interface as they are: never bytes that are not UTF-8.
  if (!text::is_valid_utf8(body)) return std::unexpected(std::string("Failed to read JSON: the body is not UTF-8"));
  auto parsed = runtime::parse_wire_json(body);
  if (!parsed) return std::unexpected(runtime::unreadable_json(body, parsed.error()));
  return std::move(*parsed);
}

// Gives shape errors the same prefix as the UTF-8 error in `parse_body`, so callers can put either
// behind their own "malformed ..." text.
std::unexpected<std::string> breach(std::string_view what) {
  return std::unexpected("Failed to read JSON: " + std::string(what));
}

// Checks types, not ranges: a `max_issues` of 500 from the runtime is read here, although
// `config_refusal` would not let it be sent. Absent fields keep the defaults of
// `LinearSourceConfig`, and unknown fields are ignored.
bool read_config(const WireValue& v, LinearSourceConfig& out) {
  return wire::read_object(
      v,
      {{"enabled", false, [&](const WireValue& x) { return wire::read_bool(x, out.enabled); }},
       {"team_keys", false, [&](const WireValue& x) { return wire::read_texts(x, out.team_keys); }},
       {"max_issues", false, [&](const WireValue& x) { return read_i64(x, out.max_issues); }}},
      wire::Unknown::Ignore);
}

}  // namespace

// Answers the trimmed key, or nothing when it can't be used. Trimming comes first, so a key pasted
// with a trailing newline passes, while a newline inside it is refused. That matters because the
// key is later sent as a header value, where a line break can't stand.
std::optional<std::string> valid_linear_api_key(std::string_view key) {
  std::string_view trimmed = text::trim_unicode_whitespace(key);
  // The limit of 4096 counts bytes after trimming. The UTF-8 check must stay ahead of
  // `each_code_point`, which relies on it.
  if (trimmed.empty() || trimmed.size() > 4096 || !text::is_valid_utf8(trimmed)) return std::nullopt;
  bool control = false;
  each_code_point(trimmed, [&](char32_t c, std::string_view) { control = control || is_control(c); });
  if (control) return std::nullopt;
  return std::string(trimmed);
}

// Answers the first broken rule as a sentence for the user, or nothing when the configuration may
// be sent. An empty team list passes, and repeated keys are not looked for.
std::optional<std::string> config_refusal(const LinearSourceConfig& config) {
  if (config.team_keys.size() > 100) return "too many Linear team keys (limit 100)";
  for (const auto& key : config.team_keys) {
    // An empty key has to be refused here, since the character loop below would run zero times and
    // leave `ok` true.
    bool ok = !key.empty() && key.size() <= 64;
    for (char c : key)
      ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_');
    if (!ok) return "invalid Linear team key (1-64 letters, numbers, dots, dashes or underscores)";
  }
  // Both ends are allowed: 1 and 250 pass, 0 and 251 do not.
  if (config.max_issues < 1 || config.max_issues > 250) return "Linear issue limit must be between 1 and 250";
  return std::nullopt;
}

IpcError runtime_to_ipc(const RuntimeError& error) { return runtime::to_tenant_ipc_error(error); }

// Used by the two commands that store something, the configuration and the credential. A 409 there
// gets a sentence telling the user to reload; other errors take the general mapping.
IpcError linear_runtime_to_ipc(const RuntimeError& error) {
  if (auto* status = error.as<RuntimeError::Status>(); status && status->status == 409)
    return IpcError::sentence(IpcError::Kind::Tenant, "The Linear source changed underneath this screen. Reload and try again.");
  return linear_source::runtime_to_ipc(error);
}

Expected<LinearSourceStatus, std::string> read_status(std::string_view body) {
  auto parsed = TRY(parse_body(body));
  LinearSourceStatus out;
  // Each flag turns false when its own field was present but could not be read. They start true so
  // that a missing field is not mistaken for a malformed one.
  bool config_ok = true, credential_ok = true, cache_ok = true;
  bool read = wire::read_object(
      parsed,
      {{"tenant_id", true, [&](const WireValue& v) { return wire::read_text(v, out.tenant_id); }},
       {"config", false,
        [&](const WireValue& v) {
          // A null `config` is accepted and leaves `out.config` at its initial value, so it reads
          // the same as an absent one.
          if (is_null(v)) return true;
          LinearSourceConfig config;
          config_ok = read_config(v, config);
          // Stored even when the read failed; the false returned next fails the whole record, so
          // the partial value never reaches the caller.
          out.config = std::move(config);
          return config_ok;
        }},
       {"credential", true,
        [&](const WireValue& v) {
          credential_ok = wire::read_object(
              v,
              {{"configured", true, [&](const WireValue& x) { return wire::read_bool(x, out.credential.configured); }},
               {"api_key_masked", false, nullable_text(out.credential.api_key_masked)},
               {"updated_at", false, nullable_text(out.credential.updated_at)}},
              wire::Unknown::Ignore);
          return credential_ok;
        }},
       {"cache", true,
        [&](const WireValue& v) {
          cache_ok = wire::read_object(
              v,
              {{"synced_at", false, nullable_text(out.cache.synced_at)},
               {"issue_count", false, [&](const WireValue& x) { return read_i64(x, out.cache.issue_count); }},
               {"degrade", false,
                [&](const WireValue& x) {
                  // Null means there is no degrade record to report. When an object is given, its
                  // three texts are all required.
                  if (is_null(x)) return true;
                  LinearDegradeStatus degrade;
                  bool ok = wire::read_object(
                      x,
                      {{"failure_reason", true, [&](const WireValue& y) { return wire::read_text(y, degrade.failure_reason); }},
                       {"last_error", true, [&](const WireValue& y) { return wire::read_text(y, degrade.last_error); }},
                       {"at", true, [&](const WireValue& y) { return wire::read_text(y, degrade.at); }}},
                      wire::Unknown::Ignore);
                  out.cache.degrade = std::move(degrade);
                  return ok;
                }}},
              wire::Unknown::Ignore);
          return cache_ok;
        }}},
      wire::Unknown::Ignore);
  // The flags are asked in field order, so the first bad section is the one named. A body without
  // `cache` leaves all three flags true and ends at the last, general sentence, as does a
  // `tenant_id` of the wrong type.
  if (!read) {
    if (!config_ok) return breach("invalid `config`");
    if (!credential_ok) return breach("invalid `credential`");
    if (!cache_ok) return breach("invalid `cache`");
    return breach("a LinearSourceStatus needs `tenant_id`, `credential` and `cache`, each once");
  }
  return out;
}

// A reply with `ok` false is still a good record: the failure of the refresh travels inside the
// result, not as an error of this reader.
Expected<LinearRefreshResult, std::string> read_refresh(std::string_view body) {
  auto parsed = TRY(parse_body(body));
  LinearRefreshResult out;
  bool read = wire::read_object(
      parsed,
      {{"ok", true, [&](const WireValue& v) { return wire::read_bool(v, out.ok); }},
       {"status", true, [&](const WireValue& v) { return wire::read_text(v, out.status); }},
       {"issue_count", false, [&](const WireValue& v) { return read_i64(v, out.issue_count); }},
       {"failure_reason", false, nullable_text(out.failure_reason)}},
      wire::Unknown::Ignore);
  if (!read) return breach("a LinearRefreshResult needs `ok` and `status`, each once, with their types");
  return out;
}

// ---- the key check --------------------------------------------------------------------------------

namespace {

// `type` comes from the error's `extensions` and stays empty when that is absent or null; the
// caller then has only `message` to go by.
struct GraphqlError {
  std::string message;
  std::optional<std::string> type;
};

// What one reply page held. The `has_` flags for data, organization, teams and page info tell an
// object that was present from one that was null or absent, which the empty strings and lists
// alone could not show.
struct GraphqlPage {
  std::vector<GraphqlError> errors;
  bool has_data = false, has_organization = false, has_teams = false;
  std::string name, url_key;
  std::vector<LinearTeam> nodes;
  bool has_page_info = false, has_next = false;
  std::optional<std::string> end_cursor;
};

// Answers nothing for bad UTF-8, bad JSON or a wrong shape without saying which, because the
// caller gives one fixed sentence for all of them. A page that is read may still lack its data;
// the caller must check the `has_` flags.
std::optional<GraphqlPage> read_page(std::string_view body) {
  if (!text::is_valid_utf8(body)) return std::nullopt;
  auto parsed = runtime::parse_wire_json(body);
  if (!parsed) return std::nullopt;
  GraphqlPage page;
  auto read_error = [&](const WireValue& v) {
    GraphqlError error;
    bool ok = wire::read_object(
        v,
        {{"message", false, [&](const WireValue& x) { return wire::read_text(x, error.message); }},
         {"extensions", false,
          [&](const WireValue& x) {
            if (is_null(x)) return true;
            return wire::read_object(x, {{"type", false, nullable_text(error.type)}}, wire::Unknown::Ignore);
          }}},
        wire::Unknown::Ignore);
    // An error object without a message is kept too. An entry of `{}` therefore still makes
    // `errors` non-empty and the reply a rejection.
    page.errors.push_back(std::move(error));
    return ok;
  };
  auto read_node = [&](const WireValue& v) {
    LinearTeam team;
    bool ok = wire::read_object(v,
                                {{"key", true, [&](const WireValue& x) { return wire::read_text(x, team.key); }},
                                 {"name", false, [&](const WireValue& x) { return wire::read_text(x, team.name); }}},
                                wire::Unknown::Ignore);
    page.nodes.push_back(std::move(team));
    return ok;
  };
  // Turns a reader of one item into a reader of an array, stopping at the first item that fails.
  // It holds the item reader by reference, so `read_error` and `read_node` must stay alive until
  // `read_object` below has returned.
  auto list_of = [](auto& reader) {
    return [&reader](const WireValue& v) {
      if (!v.is_array()) return false;
      for (const auto& item : v.items)
        if (!reader(item)) return false;
      return true;
    };
  };
  bool read = wire::read_object(
      *parsed,
      {{"errors", false, list_of(read_error)},
       {"data", false,
        [&](const WireValue& v) {
          // GraphQL may answer `data` as null beside `errors`. Accepting it here lets the caller
          // report the error's message instead of an unreadable page.
          if (is_null(v)) return true;
          page.has_data = true;
          return wire::read_object(
              v,
              {{"organization", false,
                [&](const WireValue& x) {
                  if (is_null(x)) return true;
                  page.has_organization = true;
                  return wire::read_object(
                      x,
                      {{"name", true, [&](const WireValue& y) { return wire::read_text(y, page.name); }},
                       {"urlKey", true, [&](const WireValue& y) { return wire::read_text(y, page.url_key); }}},
                      wire::Unknown::Ignore);
                }},
               {"teams", false,
                [&](const WireValue& x) {
                  if (is_null(x)) return true;
                  page.has_teams = true;
                  return wire::read_object(
                      x,
                      {{"nodes", false, list_of(read_node)},
                       {"pageInfo", false,
                        [&](const WireValue& y) {
                          if (is_null(y)) return true;
                          page.has_page_info = true;
                          return wire::read_object(
                              y,
                              {{"hasNextPage", false,
                                [&](const WireValue& z) { return wire::read_bool(z, page.has_next); }},
                               {"endCursor", false, nullable_text(page.end_cursor)}},
                              wire::Unknown::Ignore);
                        }}},
                      wire::Unknown::Ignore);
                }}},
              wire::Unknown::Ignore);
        }}},
      wire::Unknown::Ignore);
  if (!read) return std::nullopt;
  return page;
}

// Makes a foreign message fit to show on one line: the first 200 code points are kept and control
// characters become spaces, so "bad\nquery" turns into "bad query". The count is of code points,
// not bytes, so no character is split.
std::string rejection_detail(std::string_view message) {
  if (message.empty()) return "It returned an unrecognized response.";
  std::string out;
  std::size_t count = 0;
  each_code_point(message, [&](char32_t c, std::string_view bytes) {
    if (count++ >= 200) return;
    if (is_control(c)) out.push_back(' ');
    else out.append(bytes);
  });
  return std::string(text::trim_unicode_whitespace(out));
}

// Ignores ASCII case and matches anywhere in the text, so "Authentication required" and
// "authentication_error" both count.
bool mentions_authentication(std::string_view text) {
  return text::ascii_lower(text).find("authentication") != std::string::npos;
}

}  // namespace

// The time limit for one page request. The variable must be a whole positive number of
// milliseconds: "1500" gives 1500 ms, while "1500ms", " 1500", "0" and "-5" fall back to
// `kPageLimit`.
std::chrono::milliseconds page_limit() {
  if (auto text = auth::sign_in_context().var("VELMORIA_LINEAR_CALL_LIMIT_MS")) {
    long long ms = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), ms);
    // The `end` check is what refuses trailing text, since `from_chars` succeeds on "1500ms" and
    // merely stops at the "m".
    if (ec == std::errc() && end == text->data() + text->size() && ms > 0) return std::chrono::milliseconds(ms);
  }
  return kPageLimit;
}

// Blocks while it fetches pages one after another, so it belongs on a worker. `limit` applies to
// each request, and `steady_now` is the clock for the total budget. A failure on a later page
// drops the teams gathered so far and answers the error; reaching the page cap or the budget keeps
// them and sets `truncated`.
Expected<LinearValidateKeyOutcome, std::string> validate_key_with(
    std::string_view url, std::string_view key,
    const std::function<std::chrono::steady_clock::time_point()>& steady_now, std::chrono::milliseconds limit) {
  const auto start = steady_now();
  LinearValidateKeyOutcome outcome;
  std::optional<std::string> cursor;
  // The loop has no condition of its own. It ends by an error return, by the last page, or by the
  // cap and budget check at the bottom.
  for (int page_number = 1;; ++page_number) {
    runtime::HttpRequest request;
    request.method = "POST";
    request.url = std::string(url);
    request.timeout = limit;
    request.body_limit = kBodyLimit;
    // An answer whose body breaks off or stalls past the limit was still an answer: unexpected,
    // not unreachable.
    request.keep_partial = true;
    // Linear takes a personal API key as the bare header value, without a "Bearer" prefix.
    request.set_header("Authorization", key);
    request.set_header("Content-Type", "application/json");
    Json variables{{"after", cursor ? Json(*cursor) : Json(nullptr)}};
    request.body = Json{{"query", kQuery}, {"variables", variables}}.dump();
    auto reply = request.send();
    runtime::wipe(*request.body);
    // An error that still carries a reply means Linear did answer, so only an error without one is
    // called unreachable.
    if (!reply && !reply.error().reply()) return std::unexpected(std::string(kUnreachable));
    const runtime::HttpResponse& answered = reply ? *reply : *reply.error().reply();
    // The status is judged before the body, so a 401 whose body broke off is still reported as an
    // invalid key.
    if (answered.status < 200 || answered.status > 299) {
      if (answered.status == 401 || answered.status == 403) return std::unexpected(std::string(kInvalidOrRevoked));
      if (answered.status == 429) return std::unexpected(std::string(kRateLimited));
      return std::unexpected(fmt::format("Linear could not be reached (it answered HTTP {}). Try again in a moment.",
                                         answered.status));
    }
    if (answered.body_cut || answered.broken) return std::unexpected(std::string(kUnexpected));
    auto page = read_page(answered.body);
    if (!page) return std::unexpected(std::string(kUnexpected));
    // GraphQL reports failures inside a success reply, so the errors are looked at before the
    // data. All of them are searched for authentication first; otherwise the first error's message
    // is shown.
    if (!page->errors.empty()) {
      for (const auto& error : page->errors)
        if ((error.type && mentions_authentication(*error.type)) || mentions_authentication(error.message))
          return std::unexpected(std::string(kInvalidOrRevoked));
      return std::unexpected("Linear rejected the validation query. " + rejection_detail(page->errors.front().message));
    }
    if (!page->has_data || !page->has_organization || !page->has_teams) return std::unexpected(std::string(kUnexpected));
    // The workspace is taken from the first page; later pages add teams and nothing else.
    if (page_number == 1) {
      outcome.workspace_name = page->name;
      outcome.url_key = page->url_key;
    }
    for (auto& team : page->nodes) outcome.teams.push_back(std::move(team));
    // Missing page info counts as the last page. This test comes before the cap, so a tenth page
    // with nothing after it is complete and not marked truncated.
    if (!page->has_page_info || !page->has_next) break;
    // Reached when Linear says more teams exist. Without an `endCursor` the next request would
    // send `after` as null and fetch the first page again, so that case stops here as well.
    if (page_number == kMaxPages || !page->end_cursor || steady_now() - start >= kBudget) {
      outcome.truncated = true;
      break;
    }
    cursor = page->end_cursor;
  }
  return outcome;
}

}  // namespace linear_source

// ---- the commands ---------------------------------------------------------------------------------

namespace {

namespace ls = linear_source;

template <class T>
Async<Expected<T, IpcError>> refused(IpcError error) {
  return Async<Expected<T, IpcError>>::ready(std::unexpected(std::move(error)));
}

template <class Body>
auto run_network(Body body) {
  using R = std::invoke_result_t<Body&>;
  return run_blocking_or(std::move(body), [] { return R(std::unexpected(IpcError::tenant(std::string(ls::kWorkerFailed)))); });
}

// The source route, with its suffix when given. The tenant id goes in unchanged: it passed
// `document_source_tenant`.
Expected<std::string, IpcError> linear_source_url(std::string_view tenant_id, std::string_view suffix) {
  std::string url = TRY(connectors::connector_base_url()) + "/admin/linear-source/" + std::string(tenant_id);
  if (!suffix.empty()) url += "/" + std::string(suffix);
  return url;
}

// One runtime request with the tenant's bearer and, when asked, the cached personal credential (a
// failed lookup counts as none). A status outside 200-299, a 3xx the client did not follow
// included, is a refusal. Answers the reply. With `answer_read`, a body that breaks off after a
// success head is the reply read so far (HttpResponse::broken), for the record reader to name: the
// runtime answered, its answer could not be read.
Expected<runtime::HttpResponse, RuntimeError> call_runtime(const std::string& tenant_id, std::string_view method,
                                                           const std::string& url, std::optional<std::string> body,
                                                           bool personal, bool answer_read = false) {
  // Looked up before the bearer is obtained and kept in this frame, because the request is given a
  // view of it. It is wiped after the whole exchange.
  std::optional<std::string> credential = personal ? auth::cached_personal_credential_for(tenant_id) : std::nullopt;
  auto result = connectors::with_connector_bearer(
      tenant_id, [&](const std::string& bearer) -> Expected<runtime::HttpResponse, RuntimeError> {
        auto request = connectors::connector_mutation_request(
            method, url, bearer, credential ? std::optional<std::string_view>(*credential) : std::nullopt);
        request.body_limit = ls::kBodyLimit;
        request.keep_partial = answer_read;
        // An absent body sends neither body nor content type, as GET and DELETE do here. A body
        // that is present but empty still gets the JSON content type.
        if (body) {
          request.set_header("Content-Type", "application/json");
          request.body = std::move(body);
        }
        auto reply = connectors::send_connector(request);
        // The body may hold the Linear key, so it is cleared before the result is looked at, on
        // success and failure alike.
        if (request.body) runtime::wipe(*request.body);
        if (!reply) return std::unexpected(std::move(reply).error());
        return std::move(*reply);
      });
  if (credential) runtime::wipe(*credential);
  return result;
}

// A reply's record, or why its body could not be read.
template <class T>
Expected<T, std::string> read_reply(const runtime::HttpResponse& reply,
                                    Expected<T, std::string> (*reader)(std::string_view)) {
  // Asked before the reader, so that a body that broke off is reported as such and not as
  // malformed JSON.
  if (auto unread = runtime::unread_body(reply)) return std::unexpected(std::move(*unread));
  return reader(reply.body);
}

Expected<std::string, IpcError> checked_tenant(const std::string& tenant_id) {
  return connectors::document_source_tenant(tenant_id);
}

}  // namespace

// Needs no tenant, as nothing is sent to the runtime. The pasted text is wiped as soon as the
// trimmed copy exists, and that copy moves into the worker.
Async<Expected<LinearValidateKeyOutcome, IpcError>> linear_source_validate_key(std::string api_key) {
  auto key = ls::valid_linear_api_key(api_key);
  runtime::wipe(api_key);
  if (!key) return refused<LinearValidateKeyOutcome>(IpcError::tenant(std::string(ls::kInvalidKey)));
  // `mutable` is needed so that the captured key can be wiped after the call; `key` is not used
  // after that.
  return run_network([key = std::move(*key)]() mutable -> Expected<LinearValidateKeyOutcome, IpcError> {
    auto outcome = ls::validate_key_with(auth::linear_graphql_url(auth::sign_in_context()), key,
                                         [] { return std::chrono::steady_clock::now(); }, ls::page_limit());
    runtime::wipe(key);
    if (!outcome) return std::unexpected(IpcError::tenant(std::move(outcome).error()));
    return std::move(*outcome);
  });
}

// Sends no personal credential, unlike the commands that change or refresh the source. A body that
// breaks off is kept and ends as a "malformed linear-source status" error, distinct from a failed
// request.
Async<Expected<LinearSourceStatus, IpcError>> linear_source_status(std::string tenant_id, State<auth::ActiveTenant>) {
  using R = Expected<LinearSourceStatus, IpcError>;
  if (auto checked = checked_tenant(tenant_id); !checked) return refused<LinearSourceStatus>(checked.error());
  auto url = linear_source_url(tenant_id, "");
  if (!url) return refused<LinearSourceStatus>(url.error());
  return run_network([tenant_id = std::move(tenant_id), url = std::move(*url)]() -> R {
    auto body = call_runtime(tenant_id, "GET", url, std::nullopt, false, true);
    if (!body) return std::unexpected(ls::runtime_to_ipc(body.error()));
    auto status = read_reply(*body, &ls::read_status);
    if (!status) return std::unexpected(IpcError::tenant("malformed linear-source status: " + status.error()));
    return std::move(*status);
  });
}

Async<Expected<std::monostate, IpcError>> linear_source_config_set(std::string tenant_id, LinearSourceConfig config,
                                                                  State<auth::ActiveTenant>) {
  using R = Expected<std::monostate, IpcError>;
  if (auto checked = checked_tenant(tenant_id); !checked) return refused<std::monostate>(checked.error());
  // Refused locally, before any request, so the user gets the exact rule that was broken.
  if (auto refusal = ls::config_refusal(config)) return refused<std::monostate>(IpcError::tenant(*refusal));
  auto url = linear_source_url(tenant_id, "config");
  if (!url) return refused<std::monostate>(url.error());
  Json body{{"enabled", config.enabled}, {"team_keys", config.team_keys}, {"max_issues", config.max_issues}};
  return run_network([tenant_id = std::move(tenant_id), url = std::move(*url), body = body.dump()]() -> R {
    // The reply's body is not read: a success status is the whole answer.
    auto sent = call_runtime(tenant_id, "PUT", url, body, true);
    if (!sent) return std::unexpected(ls::linear_runtime_to_ipc(sent.error()));
    return std::monostate{};
  });
}

// The key passes through three strings here: the argument, the trimmed copy and the JSON body.
// Each is wiped once the next exists or the command gives up, so a new early return must wipe
// whichever is still filled.
Async<Expected<std::monostate, IpcError>> linear_source_credential_set(std::string tenant_id, std::string api_key,
                                                                      State<auth::ActiveTenant>) {
  using R = Expected<std::monostate, IpcError>;
  if (auto checked = checked_tenant(tenant_id); !checked) {
    runtime::wipe(api_key);
    return refused<std::monostate>(checked.error());
  }
  auto key = ls::valid_linear_api_key(api_key);
  runtime::wipe(api_key);
  if (!key) return refused<std::monostate>(IpcError::tenant(std::string(ls::kInvalidKey)));
  auto url = linear_source_url(tenant_id, "credential");
  if (!url) {
    runtime::wipe(*key);
    return refused<std::monostate>(url.error());
  }
  std::string body = Json{{"api_key", *key}}.dump();
  runtime::wipe(*key);
  // `mutable` lets the worker wipe its captured body. `call_runtime` receives its own copy and
  // clears the one in the request.
  return run_network([tenant_id = std::move(tenant_id), url = std::move(*url), body = std::move(body)]() mutable -> R {
    auto sent = call_runtime(tenant_id, "PUT", url, body, true);
    runtime::wipe(body);
    if (!sent) return std::unexpected(ls::linear_runtime_to_ipc(sent.error()));
    return std::monostate{};
  });
}

Async<Expected<LinearRefreshResult, IpcError>> linear_source_refresh(std::string tenant_id, State<auth::ActiveTenant>) {
  using R = Expected<LinearRefreshResult, IpcError>;
  if (auto checked = checked_tenant(tenant_id); !checked) return refused<LinearRefreshResult>(checked.error());
  auto url = linear_source_url(tenant_id, "refresh");
  if (!url) return refused<LinearRefreshResult>(url.error());
  // Two kinds of failure are kept apart: a refused request is mapped from the runtime error, while
  // an answer that can't be read becomes "malformed linear-source refresh".
  return run_network([tenant_id = std::move(tenant_id), url = std::move(*url)]() -> R {
    // The empty string is passed on purpose as a present body, so this POST carries the JSON
    // content type, which `std::nullopt` would leave out.
    auto body = call_runtime(tenant_id, "POST", url, std::string(), true, true);
    if (!body) return std::unexpected(ls::runtime_to_ipc(body.error()));
    auto result = read_reply(*body, &ls::read_refresh);
    if (!result) return std::unexpected(IpcError::tenant("malformed linear-source refresh: " + result.error()));
    return std::move(*result);
  });
}

Async<Expected<std::monostate, IpcError>> linear_source_disconnect(std::string tenant_id, State<auth::ActiveTenant>) {
  using R = Expected<std::monostate, IpcError>;
  if (auto checked = checked_tenant(tenant_id); !checked) return refused<std::monostate>(checked.error());
  auto url = linear_source_url(tenant_id, "");
  if (!url) return refused<std::monostate>(url.error());
  return run_network([tenant_id = std::move(tenant_id), url = std::move(*url)]() -> R {
    auto sent = call_runtime(tenant_id, "DELETE", url, std::nullopt, true);
    // Uses the general mapping, so a 409 here does not get the "changed underneath this screen"
    // sentence of the two set commands.
    if (!sent) return std::unexpected(ls::runtime_to_ipc(sent.error()));
    return std::monostate{};
  });
}

// The names in braces follow the order of each function's own parameters. The `State` parameter is
// not listed, since it is not an argument of the caller. Renaming an entry changes what callers
// must send.
void declare_linear_source_commands(CommandTable& table) {
  table.add("linear_source_validate_key", &linear_source_validate_key, {"api_key"})
      .owner(14)
      .doc(" Proves a pasted Linear API key with Linear itself (its workspace and the teams it reads), before\n"
           " anything is stored. The key goes to Linear's GraphQL endpoint only and is kept nowhere.");
  table.add("linear_source_status", &linear_source_status, {"tenant_id"})
      .owner(14)
      .doc(" GET \"/admin/linear-source/{tenant_id}\": configuration, masked key state and cache freshness.");
  table.add("linear_source_config_set", &linear_source_config_set, {"tenant_id", "config"})
      .owner(14)
      .doc(" PUT \"/admin/linear-source/{tenant_id}/config\" with `enabled`, `team_keys` and `max_issues`.");
  table.add("linear_source_credential_set", &linear_source_credential_set, {"tenant_id", "api_key"})
      .owner(14)
      .doc(" PUT \"/admin/linear-source/{tenant_id}/credential\" with the trimmed key; the key crosses the\n"
           " command boundary once, here, and no answer carries it back.");
  table.add("linear_source_refresh", &linear_source_refresh, {"tenant_id"})
      .owner(14)
      .doc(" POST \"/admin/linear-source/{tenant_id}/refresh\": fills the issue cache now; a failed refresh is an\n"
           " answer with `ok` false.");
  table.add("linear_source_disconnect", &linear_source_disconnect, {"tenant_id"})
      .owner(14)
      .doc(" DELETE \"/admin/linear-source/{tenant_id}\": removes configuration, stored key and cache together.");
}

}  // namespace velmoria::commands
