/*
 * Opens and carries the HTTP calls behind the finance commands and turns every failure into a
 * sentence for the user. A call starts with the saved workspace row, gets its base URL and bearer,
 * and is handed out only after the service has confirmed the tenant as a company workspace.
 * Requests then share one path: build, send, wipe headers, judge status and size, scan for the
 * bearer, parse. Small checks for fields, tenant ids and record types complete it.
 */
#include "commands/finance/finance_pipeline.h"

#include <map>

#include <fmt/format.h>

#include "auth/keyring_token_store.h"
#include "auth/scope_ids.h"
#include "auth/services.h"
#include "commands/wishes/desk_call.h"
#include "core/text/unicode_text.h"
#include "runtime/client.h"
#include "runtime/runtime_error.h"

namespace velmoria::commands::finance {

namespace {

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx. "é" is the
// two bytes C3 A9 and counts as 1.
std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// The one member of an identity reply with this name; a repeat is unreadable.
Expected<const runtime::WireValue*, IpcError> identity_member(const runtime::WireValue& v, std::string_view name) {
  // A missing member gives a null pointer, which differs from a member holding JSON null. The
  // pointer refers into v and is valid only while v lives.
  const runtime::WireValue* found = nullptr;
  for (const auto& member : v.members) {
    if (member.name != name) continue;
    if (found) return std::unexpected(fail(kUnreadable));
    found = &member.value;
  }
  return found;
}

}  // namespace

IpcError fail(std::string_view sentence) { return IpcError::runtime(std::string(sentence)); }

// The reply body is not quoted in any of these sentences; a status without its own case shows just
// its number, as in "Finance is unavailable (HTTP 500). Try again."
IpcError http_error(std::uint16_t status) {
  switch (status) {
    case 401: return fail("Sign in to this workspace again to open finance.");
    case 403: return fail("Finance access was refused. Check your workspace access and finance setup.");
    case 404: return fail("This finance record or service could not be found.");
    case 409: return fail("This finance record changed. Refresh before trying again.");
    case 422: return fail("The finance request was refused. Check the required fields and linked evidence.");
    case 429: return fail("Finance is busy. Wait a moment and try again.");
    default: return fail(fmt::format("Finance is unavailable (HTTP {}). Try again.", status));
  }
}

// Limits apply to code points of the untrimmed text, both ends included. With a minimum of 1,
// three spaces have a fitting length but are refused as blank; a minimum of 0 lets blank text
// through.
Expected<void, IpcError> text_field(std::string_view value, std::string_view label, std::size_t min, std::size_t max) {
  const std::size_t count = char_count(value);
  const bool fits = count >= min && count <= max;
  if (fits && (min == 0 || !text::trim_unicode_whitespace(value).empty())) return {};
  return std::unexpected(fail(fmt::format("Check the {} field.", label)));
}

Expected<void, IpcError> matches_tenant(std::string_view expected, std::string_view actual) {
  if (expected == actual) return {};
  return std::unexpected(fail(kOtherWorkspace));
}

Expected<void, IpcError> matches_record_type(std::string_view expected, std::string_view actual) {
  if (expected == actual) return {};
  return std::unexpected(fail(kOtherRecordType));
}

QueryPairs list_query(std::uint32_t limit, std::uint32_t offset) {
  return {{"limit", std::to_string(limit)}, {"offset", std::to_string(offset)}, {"sort", "recent"}};
}

// Uppercase digits fail: "0a1f" with length 4 passes and "0A1F" does not.
bool is_lower_hex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Sorts the top level only; nested objects are copied as they are. The map holds pointers into the
// argument, so no value is copied until the output is filled.
Json sorted_object(const Json& object) {
  std::map<std::string, const Json*> by_key;
  for (auto it = object.begin(); it != object.end(); ++it) by_key.emplace(it.key(), &it.value());
  Json out = Json::object();
  for (const auto& [key, value] : by_key) out[key] = *value;
  return out;
}

Expected<void, IpcError> require_company_scope(std::string_view tenant_id, const std::vector<auth::TenantRow>& rows) {
  if (!auth::valid_scope_id(tenant_id)) return std::unexpected(fail("Choose a connected company workspace."));
  const auth::TenantRow* row = nullptr;
  for (const auto& candidate : rows)
    if (candidate.tenant_id == tenant_id) {
      row = &candidate;
      break;
    }
  constexpr std::string_view kReconnect = "Reconnect this workspace before opening finance.";
  if (!row) return std::unexpected(fail(kReconnect));
  // The personal check comes before the eligibility check, so a personal workspace gets its own
  // explanation instead of advice to reconnect. An unset flag counts as false here;
  // verify_company_identity later asks the service itself.
  if (row->is_default_personal.value_or(false) || row->requires_personal_credential.value_or(false))
    return std::unexpected(fail("This finance connection requires a verified company workspace. Personal finance uses a "
                                "separate private connection."));
  if (!row->is_runtime_eligible() || row->awaiting_first_credential) return std::unexpected(fail(kReconnect));
  return {};
}

// The bearer is wiped on every way out, including the early returns of open_company_call after the
// token was stored.
FinanceCall::~FinanceCall() { runtime::wipe(bearer); }

std::vector<std::string> FinanceCall::secrets() const {
  // No bearer means an empty list and not a list with one empty entry, since an empty text is
  // contained in every body.
  if (bearer.empty()) return {};
  return {bearer};
}

// The raw text is scanned before it is parsed, so a reply that repeats the bearer never becomes a
// value that a command could pass on.
Expected<runtime::WireValue, IpcError> screened_body(std::string_view body, const std::vector<std::string>& secrets) {
  switch (body_contains_secret(body, secrets)) {
    case Scan::Malformed: return std::unexpected(fail(kUnreadable));
    case Scan::Found: return std::unexpected(fail("The finance service returned an unsafe response."));
    case Scan::Clean: break;
  }
  auto value = runtime::parse_wire_json(body);
  if (!value) return std::unexpected(fail(kUnreadable));
  return std::move(*value);
}

Expected<runtime::WireValue, IpcError> request_json(const FinanceCall& call, std::string_view method, std::string_view path,
                                                    const QueryPairs& query, const std::optional<Json>& body) {
  // Only the view is shortened, not the stored URL. Paths begin with a slash, so a base that kept
  // its own would produce a double one.
  std::string_view base = call.base_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  auto built = runtime::bearer_request(method, std::string(base) + std::string(path), call.bearer, std::nullopt, kCallSeconds);
  if (!built) return std::unexpected(runtime::to_ipc_error(built.error()));
  runtime::HttpRequest request = std::move(*built);
  // Tests shorten the limit through the desks' shared variable; 30 seconds otherwise.
  request.timeout = wishes::desk_call_limit();
  // One byte past the cap tells a body that is too long.
  request.body_limit = kReplyCap + 1;
  request.keep_partial = true;
  for (const auto& [name, value] : query) request.add_query(name, value);
  if (body) request.json_body(*body);
  auto sent = request.send();
  // Runs before the result is looked at, so the header values, the bearer among them, are wiped
  // after a failed send as well.
  for (auto& header : request.headers) runtime::wipe(header.value);
  if (!sent) {
    // A send error may still carry a reply; its status then gets the same sentence as an ordinary
    // refusal.
    if (const auto* refused = sent.error().reply()) return std::unexpected(http_error(refused->status));
    return std::unexpected(fail("Finance could not connect. Check your connection and try again."));
  }
  const runtime::HttpResponse& reply = *sent;
  // Status goes first, so a 401 with a damaged or oversized body still tells the user to sign in.
  if (reply.status < 200 || reply.status > 299) return std::unexpected(http_error(reply.status));
  if (reply.broken) return std::unexpected(fail("The finance response could not be read. Try again."));
  // A body of exactly kReplyCap bytes is accepted; one byte more is refused.
  if (reply.body_cut || reply.body.size() > kReplyCap)
    return std::unexpected(fail("The finance response is too large. Narrow the date range and try again."));
  return screened_body(reply.body, call.secrets());
}

// Uses the call's own bearer, so base_url and bearer must be set beforehand. The reply has to name
// the same tenant.
Expected<void, IpcError> verify_company_identity(const FinanceCall& call, std::string_view tenant_id) {
  auto identity = TRY(request_json(call, "GET", "/tenants/me", {}, std::nullopt));
  constexpr std::string_view kUnverified = "The workspace identity could not be verified. Reconnect this workspace.";
  constexpr std::string_view kNotCompany = "This finance connection requires a verified company workspace.";
  if (!identity.is_object()) return std::unexpected(fail(kUnverified));
  const auto* id = TRY(identity_member(identity, "tenant_id"));
  const auto* recovery = TRY(identity_member(identity, "has_personal_recovery"));
  const auto* tier = TRY(identity_member(identity, "tier"));
  if (!id || !id->is_string()) return std::unexpected(fail(kUnverified));
  TRY_VOID(matches_tenant(tenant_id, id->text));
  // The key must be present and null: a reply that leaves it out is refused just like one with a
  // value.
  if (!recovery || recovery->kind != runtime::WireValue::Kind::Null) return std::unexpected(fail(kNotCompany));
  // tier can only rule a workspace out; a missing or non-string tier passes.
  if (tier && tier->is_string() && tier->text == "personal-standalone") return std::unexpected(fail(kNotCompany));
  return {};
}

// The local row is checked before the keyring is read, so an unsuitable workspace fails without
// touching its token or the network.
Expected<FinanceCall, IpcError> open_company_call(std::string_view tenant_id) {
  auto rows = auth::tenants_index()->read();
  if (!rows) return std::unexpected(fail("The saved workspace list could not be read."));
  TRY_VOID(require_company_scope(tenant_id, *rows));
  FinanceCall call;
  auto base = runtime::runtime_base_url(auth::sign_in_context());
  if (!base) return std::unexpected(runtime::to_ipc_error(base.error()));
  call.base_url = std::move(*base);
  auto bearer = auth::keyring_token_store()->get(tenant_id);
  if (!bearer) return std::unexpected(runtime::to_ipc_error(runtime::RuntimeError(runtime::RuntimeError::Keychain{bearer.error()})));
  // The keyring answer has two layers: an error means the read failed, while an empty optional
  // means that no token is stored.
  if (!*bearer)
    return std::unexpected(runtime::to_ipc_error(runtime::RuntimeError(runtime::RuntimeError::MissingToken{std::string(tenant_id)})));
  call.bearer = std::move(**bearer);
  TRY_VOID(verify_company_identity(call, tenant_id));
  return call;
}

}  // namespace velmoria::commands::finance
