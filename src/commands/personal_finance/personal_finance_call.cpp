/*
 * Takes a personal finance command from a tenant id to a parsed reply or one error code.
 * prepare_personal_call fills every part of a PersonalCall except the bearer, which
 * personal_operation lends it before verify_personal_identity and the command's own step run. Both
 * of those send through personal_request, which hands the reply to read_personal_reply, so the
 * typed readers get only a value that has passed the size, status and secret checks.
 */
#include "commands/personal_finance/personal_finance_call.h"

#include "auth/personal_plane.h"
#include "auth/scope_ids.h"
#include "auth/services.h"
#include "commands/finance/finance_pipeline.h"
#include "commands/finance/finance_wire.h"
#include "commands/finance/reply_screen.h"
#include "commands/wishes/desk_call.h"

namespace velmoria::commands::personal_finance {

using runtime::WireField;
using runtime::WireReadError;
using runtime::WireResult;
using runtime::WireValue;
using E = PersonalFinanceError;

namespace {

constexpr std::uint64_t kCallSeconds = 30;

using runtime::wire_fields::required;

// Shared by read_snapshot and read_mutation_result, so an account is read by the same rules in
// both. The balance stays a string, which keeps its digits exact. The static is built once, and
// its initialization is thread-safe when several workers arrive together.
const std::vector<WireField<PersonalFinanceAccount>>& account_fields() {
  using R = PersonalFinanceAccount;
  static const std::vector<WireField<R>> fields{
      required("id", &R::id, runtime::read_wire_string),
      required("label", &R::label, runtime::read_wire_string),
      required("kind", &R::kind, finance::read_wire_enum<PersonalFinanceAccountKind>),
      required("currency", &R::currency, runtime::read_wire_string),
      required("balance", &R::balance, runtime::read_wire_string),
      required("as_of", &R::as_of, runtime::read_wire_string)};
  return fields;
}

// Yields a detail only from a JSON object that holds it once, as a string. Otherwise there is
// none, no word in response_error matches, and the status alone decides.
std::optional<std::string> refusal_detail(std::string_view body) {
  auto value = runtime::parse_wire_json(body);
  if (!value || !value->is_object()) return std::nullopt;
  const WireValue* detail = nullptr;
  for (const auto& member : value->members) {
    if (member.name != "detail") continue;
    if (detail) return std::nullopt;  // a repeated detail is no detail
    detail = &member.value;
  }
  if (!detail || !detail->is_string()) return std::nullopt;
  return detail->text;
}

// Exactly one header value counts: a repeated "unlock", "unlock" fails just as a different word
// does.
bool single(const std::vector<std::string>& access, std::string_view value) {
  return access.size() == 1 && access[0] == value;
}

}  // namespace

// Only the credential is owned here; the bearer is a view of a string that belongs to the keychain
// read.
PersonalCall::~PersonalCall() { runtime::wipe(credential); }

// An invalid tenant id is not looked up and ends like an unknown one, as PersonalScopeRequired. An
// unset requires_personal_credential counts as false. Scope is judged before eligibility, so an
// ineligible tenant that is not personal still gets the scope code.
Personal<void> require_personal_scope(std::string_view tenant_id, const std::vector<auth::TenantRow>& rows) {
  const auth::TenantRow* row = nullptr;
  if (auth::valid_scope_id(tenant_id))
    for (const auto& candidate : rows)
      if (candidate.tenant_id == tenant_id) {
        row = &candidate;
        break;
      }
  if (!row || !row->requires_personal_credential.value_or(false)) return std::unexpected(E::PersonalScopeRequired);
  if (!row->is_runtime_eligible() || row->awaiting_first_credential) return std::unexpected(E::PersonalSignInRequired);
  return {};
}

// A detail counts only under its own status: "finance_stale_revision" with 409 gives
// FinanceStaleRevision, but with 503 it gives FinanceServiceUnavailable. Only the code leaves
// here, no text of the body.
PersonalFinanceError response_error(std::uint16_t status, std::string_view body, const std::vector<std::string>& access) {
  const auto detail = refusal_detail(body);
  auto is = [&](std::string_view word) { return detail && *detail == word; };
  switch (status) {
    case 401: return E::PersonalSignInRequired;
    case 403:
      if (is("personal_scope_credential_mismatch") && single(access, "sign_in")) return E::PersonalSignInRequired;
      if (is("personal_scope_credential_mismatch") && single(access, "recover_key")) return E::PersonalRecoverKeyRequired;
      // Unlike the two mismatch cases above, this one also accepts a missing access header; any
      // other header value falls through to PersonalAccessDenied.
      if (is("personal_scope_requires_user_credential") && (access.empty() || single(access, "unlock")))
        return E::PersonalUnlockRequired;
      return E::PersonalAccessDenied;
    case 409:
      if (is("finance_stale_revision")) return E::FinanceStaleRevision;
      if (is("finance_mutation_id_reused")) return E::FinanceMutationIdReused;
      if (is("finance_account_limit")) return E::FinanceAccountLimit;
      if (is("finance_revision_limit")) return E::FinanceRevisionLimit;
      if (is("personal_recovery_setup_required")) return E::PersonalRecoverySetupRequired;
      return E::FinanceServiceUnavailable;
    case 422: return E::FinanceInvalidRequest;
    case 503:
      if (is("finance_store_unavailable")) return E::FinanceStoreUnavailable;
      if (is("finance_store_corrupt")) return E::FinanceStoreCorrupt;
      return E::FinanceServiceUnavailable;
    default: return E::FinanceServiceUnavailable;
  }
}

Personal<WireValue> read_personal_reply(const runtime::HttpResponse& reply, const std::vector<std::string>& secrets) {
  if (reply.broken) return std::unexpected(E::FinanceServiceUnavailable);
  // The cap depends on the status: a body of 20000 bytes is accepted with 200, but with 409 it is
  // FinanceResponseInvalid and its detail is not read.
  const std::size_t cap = reply.status == 200 ? kSuccessCap : kRefusalCap;
  if (reply.body_cut || reply.body.size() > cap) return std::unexpected(E::FinanceResponseInvalid);
  if (reply.status != 200)
    return std::unexpected(response_error(reply.status, reply.body, reply.header_values(kPersonalAccessHeader)));
  // Runs on the raw body before parsing, and any outcome but Clean refuses the reply, so a scan
  // that could not decide does not let it through.
  if (finance::body_contains_secret(reply.body, secrets) != finance::Scan::Clean) return std::unexpected(E::FinanceResponseInvalid);
  auto value = runtime::parse_wire_json(reply.body);
  if (!value) return std::unexpected(E::FinanceResponseInvalid);
  return std::move(*value);
}

Personal<WireValue> personal_request(const PersonalCall& call, std::string_view method, const std::string& path,
                                     const std::optional<Json>& body, bool personal_route) {
  // Left empty on a route that is not personal, so the credential stays out of both the headers
  // and the secrets to screen for.
  std::optional<std::string_view> credential;
  if (personal_route) credential = call.credential;
  auto built = runtime::bearer_request(method, call.base_url + path, call.bearer, credential, kCallSeconds);
  if (!built) return std::unexpected(E::FinanceServiceUnavailable);
  runtime::HttpRequest request = std::move(*built);
  // Set after the request is built, so it replaces any timeout that bearer_request put there.
  request.timeout = wishes::desk_call_limit();
  // One byte past the larger cap: a single bounded read serves both caps.
  request.body_limit = kSuccessCap + 1;
  request.keep_partial = true;
  if (body) request.json_body(*body);
  auto sent = request.send();
  // The headers hold copies of the bearer and the credential, so they are wiped before the reply
  // is looked at and before any return below.
  for (auto& header : request.headers) runtime::wipe(header.value);
  // A failed send can still carry a reply, which is then judged by its broken and body_cut flags
  // like any other. Only a failure without a reply ends here.
  const runtime::HttpResponse* reply = sent ? &*sent : sent.error().reply();
  if (!reply) return std::unexpected(E::FinanceServiceUnavailable);
  std::vector<std::string> secrets;
  // Empty secrets are left out, since an empty string is found in any text.
  if (!call.bearer.empty()) secrets.emplace_back(call.bearer);
  if (personal_route && !call.credential.empty()) secrets.push_back(call.credential);
  auto value = read_personal_reply(*reply, secrets);
  for (auto& secret : secrets) runtime::wipe(secret);
  return value;
}

// has_personal_recovery may be missing or null; verify_personal_identity relies on telling that
// apart from a given value.
WireResult<PersonalIdentity> read_identity(const WireValue& v) {
  using R = PersonalIdentity;
  static const std::vector<WireField<R>> fields{
      required("tenant_id", &R::tenant_id, runtime::read_wire_string),
      required("status", &R::status, runtime::read_wire_string),
      {"has_personal_recovery", WireField<R>::Presence::Optional,
       runtime::wire_member(&R::has_personal_recovery, finance::nullable(runtime::read_wire_bool))}};
  return finance::read_object(v, "PersonalIdentity", fields);
}

WireResult<PersonalFinanceSnapshot> read_snapshot(const WireValue& v) {
  using R = PersonalFinanceSnapshot;
  static const std::vector<WireField<R>> fields{
      required("tenant_id", &R::tenant_id, runtime::read_wire_string),
      required("revision", &R::revision, runtime::read_wire_u64),
      required("accounts", &R::accounts, finance::object_list(account_fields(), "PersonalFinanceAccount"))};
  return finance::read_object(v, "PersonalFinanceSnapshot", fields);
}

WireResult<PersonalFinanceMutationResult> read_mutation_result(const WireValue& v) {
  using R = PersonalFinanceMutationResult;
  static const std::vector<WireField<R>> fields{
      required("tenant_id", &R::tenant_id, runtime::read_wire_string),
      required("revision", &R::revision, runtime::read_wire_u64),
      required("accounts", &R::accounts, finance::object_list(account_fields(), "PersonalFinanceAccount")),
      required("replayed", &R::replayed, runtime::read_wire_bool)};
  return finance::read_object(v, "PersonalFinanceMutationResult", fields);
}

// The first failure decides the code, so the order matters: index, scope, active tenant,
// credential, base URL. No request is sent here, and the bearer is still empty in the returned
// call.
Personal<PersonalCall> prepare_personal_call(std::string_view tenant_id, bool has_active_tenant) {
  auto rows = auth::tenants_index()->read();
  if (!rows) return std::unexpected(E::FinanceServiceUnavailable);
  TRY_VOID(require_personal_scope(tenant_id, *rows));
  if (!has_active_tenant) return std::unexpected(E::PersonalSignInRequired);
  PersonalCall call;
  call.tenant_id = std::string(tenant_id);
  auto credential = auth::cached_personal_credential_for(tenant_id);
  if (!credential || credential->empty()) return std::unexpected(E::PersonalUnlockRequired);
  call.credential = std::move(*credential);
  auto base = runtime::runtime_base_url(auth::sign_in_context());
  if (!base) return std::unexpected(E::FinanceServiceUnavailable);
  // Every path starts with a slash, so those at the end are dropped: "base//" and "/tenants/me"
  // join to "base/tenants/me".
  call.base_url = std::move(*base);
  while (call.base_url.ends_with('/')) call.base_url.pop_back();
  return call;
}

// Needs the bearer in place and sends no personal credential. The tenant is compared first, so the
// status of a different tenant is not judged.
Personal<void> verify_personal_identity(const PersonalCall& call) {
  auto value = TRY(personal_request(call, "GET", "/tenants/me", std::nullopt, false));
  auto identity = read_identity(value);
  if (!identity) return std::unexpected(E::FinanceResponseInvalid);
  if (identity->tenant_id != call.tenant_id) return std::unexpected(E::FinanceScopeMismatch);
  // Tests whether a value is present, not what it is: false passes, while null or a missing member
  // is refused.
  if (!identity->has_personal_recovery) return std::unexpected(E::PersonalScopeRequired);
  if (identity->status != "active") return std::unexpected(E::PersonalSignInRequired);
  return {};
}

}  // namespace velmoria::commands::personal_finance
