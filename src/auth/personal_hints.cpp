/*
 * Decides from the local tenant index and the keyring which personal brain to offer for
 * reconnecting or for credential setup, and completes a reconnect whose target has gone stale.
 * Both offers filter index rows and name a brain only when exactly one qualifies; the nudge for a
 * single tenant gives way to a reconnect offer. Recovery instead asks the runtime for the
 * account's memberships, updates the local rows from them and signs in to the one live brain left.
 * The codec and the schema at the end describe the same tagged JSON form of the setup answer, so
 * their names must change together.
 */
#include "auth/personal_hints.h"

#include <limits>

#include "auth/instrument.h"
#include "auth/keyring.h"
#include "auth/scope_bridge.h"
#include "auth/services.h"
#include "auth/session.h"
#include "auth/tenant_identity.h"
#include "auth/tenants_index.h"
#include "core/log.h"
#include "core/text/utf8.h"
#include "core/text/text_cut.h"
#include "runtime/http.h"

namespace velmoria::auth {
namespace {

// Each of these codes opens its refusal text, followed by a colon, so the two outcomes can be told
// apart in a plain message.
constexpr std::string_view kIdentityMismatch = "personal_reconnect_identity_mismatch";
constexpr std::string_view kNoLongerActive = "personal_reconnect_target_no_longer_active";

// A generated label would mean nothing to the member, so a fixed name is shown in its place.
std::string display_label(const TenantRow& row) {
  return is_machine_generated_label(row.tenant_id, row.label) ? std::string("My Brain") : row.label;
}

// Both the mode and an email are required; a row in account mode without an email is handled below
// like a credential brain.
bool account_mode(const TenantRow& row) {
  return row.personal_access_mode == "account" && row.personal_account_email.has_value();
}

// Does this row's brain need a reconnect on this machine?
bool needs_reconnect(const Context& context, const TenantRow& row) {
  auto credential = personal_plane().personal_credential(row.tenant_id);
  // A failed keyring read counts as no credential here, unlike in the provisioning hint, which
  // answers unknown.
  bool has_credential = credential && credential->has_value();
  if (account_mode(row)) {
    // An account brain without its credential needs a reconnect whatever its session or bearer
    // says, so nothing more is read.
    if (!has_credential) return true;
  } else if (!has_credential) {
    return false;  // a credential brain without its credential is the provisioning hint's case
  }
  auto session = peek_personal_session(row.tenant_id);
  // An unreadable session also ends here with no: the offer needs positive evidence that the
  // session is gone.
  if (!session || session->has_value()) return false;  // the personal plane can still renew the bearer
  auto bearer = peek_token(keyring(), row.tenant_id);
  if (!bearer || !bearer->has_value()) return true;
  auto exp = jwt_exp(**bearer);
  // A bearer without a readable expiry counts as expired. The bound is inclusive: an expiry of
  // 1000 is past when the clock reads 1000.
  return !exp || *exp <= now_unix(context.clock());
}

// The default flag has three states, and an unset one still qualifies; only an explicit false
// rules the row out. The keyring is consulted last, so rows that fail the index tests cost no
// keyring reads.
bool candidate_for_reconnect(const Context& context, const TenantRow& row) {
  return row.is_default_personal != false && !row.parent_tenant_id && row.is_runtime_eligible() &&
         needs_reconnect(context, row);
}

}  // namespace

std::uint64_t now_unix(const Clock& clock) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
  return seconds < 0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(seconds);
}

std::optional<PersonalReconnectHint> resolve_personal_reconnect_target(const Context& context) {
  auto rows = tenants_index()->read();
  if (!rows) return std::nullopt;
  // Points into the rows read above, which must outlive it; the hint copies what it needs.
  const TenantRow* found = nullptr;
  for (const auto& row : *rows) {
    if (!candidate_for_reconnect(context, row)) continue;
    if (found) return std::nullopt;  // offered only when unambiguous
    found = &row;
  }
  if (!found) return std::nullopt;
  return PersonalReconnectHint{found->tenant_id, display_label(*found)};
}

// Absent is a positive finding, so whatever prevents a decision gives Unknown instead. Both
// unknown exits inside the loop return at once, even if a candidate was already found.
PersonalProvisioningHint personal_provisioning_hint(const Context&) {
  using Status = PersonalProvisioningHint::Status;
  auto rows = tenants_index()->read();
  if (!rows) return {Status::Unknown, std::nullopt, std::nullopt};
  std::vector<const TenantRow*> candidates;
  for (const auto& row : *rows) {
    // Account brains are left out by mode alone, since a missing credential there leads to a
    // reconnect and not to setup.
    if (row.personal_access_mode == "account" || row.is_default_personal == false || !row.is_runtime_eligible() ||
        row.parent_tenant_id)
      continue;
    auto credential = personal_plane().personal_credential(row.tenant_id);
    if (!credential) return {Status::Unknown, std::nullopt, std::nullopt};
    if (credential->has_value()) continue;
    // An explicit false was skipped above, so this catches the unset flag. It comes after the
    // credential check, so an unclassified row whose credential is cached does not block the
    // answer.
    if (!row.is_default_personal) return {Status::Unknown, std::nullopt, std::nullopt};
    candidates.push_back(&row);
  }
  // Two confirmed candidates give Absent just as none does, because neither case singles out a
  // brain to offer.
  if (candidates.size() != 1) return {Status::Absent, std::nullopt, std::nullopt};
  const TenantRow& row = *candidates.front();
  return {Status::Enroll, PersonalReconnectHint{row.tenant_id, display_label(row)}, row.personal_access_mode};
}

// True when the tenant has a bearer that is expired or close to it and no session of either kind
// to renew it. A failed read gives false, so a keyring problem never causes a nudge. A reconnect
// target for any brain, not just this one, also suppresses it.
bool personal_reconnect_nudge_hint(const Context& context, std::string_view tenant_id) {
  auto bearer = peek_token(keyring(), tenant_id);
  if (!bearer) return false;
  auto personal = peek_personal_session(tenant_id);
  if (!personal) return false;
  auto team = peek_session(tenant_id);
  if (!team) return false;
  std::uint64_t now = now_unix(context.clock());
  auto target = resolve_personal_reconnect_target(context);
  if (!bearer->has_value() || personal->has_value() || team->has_value() || target) return false;
  constexpr std::uint64_t kDay = 86400;
  // The sum saturates because a clock before 1970 reads as the largest value; adding a day to that
  // would wrap to 86399 and make later expiries look distant. With a clock of 1000000 the horizon
  // is 1086400, and an expiry of exactly that still nudges.
  std::uint64_t horizon = now > std::numeric_limits<std::uint64_t>::max() - kDay ? std::numeric_limits<std::uint64_t>::max()
                                                                                 : now + kDay;
  auto exp = jwt_exp(**bearer);
  return !exp || *exp <= horizon;
}

std::optional<std::string> reconnect_identity_violation(std::optional<std::string_view> expected,
                                                        std::string_view reached) {
  // With no expected brain there is nothing to compare, so every brain reached is accepted.
  if (!expected || *expected == reached) return std::nullopt;
  return fmt::format(
      "{}: signing in that way reached a different brain than the one being reconnected. That usually means the "
      "browser signed you in with another account. Your brain is not gone and nothing on this computer was changed.",
      kIdentityMismatch);
}

IpcError personal_bridge_err_to_ipc(const PersonalBridgeFailure& failure) {
  switch (failure.kind) {
    case PersonalBridgeFailure::Kind::ClientUpdateRequired: return IpcError::runtime("client_update_required");
    // A keychain failure becomes a tenant error carrying its text as it stands; the other kinds
    // are runtime errors.
    case PersonalBridgeFailure::Kind::KeychainStore: return IpcError::tenant(failure.text);
    default: return IpcError::runtime(failure.display());
  }
}

// Runs in a fixed order: list memberships, reconcile the local rows, pick the target, read its
// credential, sign in. A failure of any step but the reconcile returns an error, and the rows
// reconciled before it stay as they are.
Expected<RetargetedSignIn, IpcError> recover_reconnect_from_enumeration(std::string_view base_url,
                                                                        std::string_view access_token,
                                                                        std::string_view stale_tenant_id) {
  auto memberships = fetch_memberships(base_url, access_token);
  if (!memberships)
    return std::unexpected(IpcError::tenant(fmt::format(
        "{}: the brain this card was reconnecting is no longer active, and your account's live brains could not be "
        "listed to find the right one ({}). Sign in from the door to load your brain.",
        kNoLongerActive, memberships.error().display())));
  apply_row_reconcile(ScopeDeps::from_process(), *memberships);
  const MembershipEntry* target = nullptr;
  std::size_t count = 0;
  for (const auto& m : *memberships) {
    // The stale brain is excluded even if the listing still calls it active, so recovery cannot
    // choose the target that was just refused.
    if (m.kind == "personal" && m.status == "active" && m.tenant_id != stale_tenant_id) {
      target = &m;
      ++count;
    }
  }
  // Zero and several matches are both refused, because picking among several would be a guess.
  // With the stale brain and one other active, the count is 1 and recovery goes on.
  if (count != 1)
    return std::unexpected(IpcError::tenant(fmt::format(
        "{}: the brain this card was reconnecting is no longer active for your account. Your data was not touched — "
        "sign in from the door and your live brain will load.",
        kNoLongerActive)));
  std::string resolved = target->tenant_id;
  auto credential = personal_plane().personal_credential(resolved);
  if (!credential || !credential->has_value())
    return std::unexpected(IpcError::tenant(fmt::format(
        "{}: the brain this card was reconnecting is no longer active. Your live brain needs its own key, which is not "
        "cached on this computer — sign in from the door to set it up again.",
        kNoLongerActive)));
  auto answer = personal_plane().fetch_personal_sign_in(base_url, access_token, **credential, resolved);
  // Wiped before the answer is examined, so the credential is cleared on failure as well as on
  // success.
  runtime::wipe(**credential);
  if (!answer) return std::unexpected(personal_bridge_err_to_ipc(answer.error()));
  // The sign-in has already succeeded here, so a failed index write is only logged and the answer
  // is still returned.
  if (auto marked = tenants_index()->set_requires_personal_credential(resolved, true); !marked)
    log_line("[personal-reconnect] per-user-sealed requirement not recorded for the retargeted brain (grounding "
             "reports an unknown scope until the next metadata sync): {}",
             marked.error().display());
  log_line("[personal-reconnect] retargeted from stale {} to resolved {} via the verified sub's own enumeration "
           "(VMA-3887)",
           stale_tenant_id, resolved);
  return RetargetedSignIn{std::move(*answer), resolved};
}

void personal_plane_lost(std::string_view tenant_id, std::string_view flow, std::uint32_t attempts,
                         std::string_view text) {
  log_line("[{}] personal session plane NOT persisted for {} after {} attempt(s) — silent re-mint is disabled for this "
           "brain until the owner reconnects (the reconnect card repairs exactly this state): {}",
           flow, tenant_id, attempts, text);
  Json payload = Json::object();
  // Only the two known flow names enter the record; another value is recorded as "unknown", which
  // keeps the field to a fixed set. The log line above keeps the name it was given.
  payload["flow"] = (flow == "personal-signin" || flow == "personal-recover") ? std::string(flow) : std::string("unknown");
  payload["plane"] = "workos_personal_session";
  payload["attempts"] = attempts;
  // Masked before it is cut, so the row's own masking never meets half a key.
  payload["detail"] = text::returned_excerpt(text, 200);
  payload["consequence"] = "silent_remint_disabled_until_reconnect";
  record("personal_plane_lost", std::move(payload));
}

}  // namespace velmoria::auth

namespace velmoria {

JsonResult<auth::PersonalProvisioningHint> JsonCodec<auth::PersonalProvisioningHint>::read(const Json& j) {
  using H = auth::PersonalProvisioningHint;
  // The order matters: the key is looked up only once the value is known to be an object that has
  // it.
  if (!j.is_object() || !j.contains("status") || !j["status"].is_string())
    return std::unexpected(invalid_type(j, "enum PersonalProvisioningHint"));
  const auto& status = j["status"].get_ref<const std::string&>();
  // The variants without data ignore any other fields present.
  if (status == "absent") return H{H::Status::Absent, std::nullopt, std::nullopt};
  if (status == "unknown") return H{H::Status::Unknown, std::nullopt, std::nullopt};
  // "enroll" is the name earlier builds wrote; it still reads as the same variant.
  if (status != "enrollable" && status != "enroll")
    return std::unexpected(
        JsonReadError{fmt::format("unknown variant `{}`, expected one of `enrollable`, `absent`, `unknown`", status)});
  if (!j.contains("hint")) return std::unexpected(JsonReadError{"missing field `hint`"});
  auto hint = TRY(read_json<auth::PersonalReconnectHint>(j["hint"]));
  std::optional<std::string> mode;
  // The mode may be missing or null, and both read as none; the hint, by contrast, must be
  // present.
  if (j.contains("personal_access_mode")) mode = TRY(read_json<std::optional<std::string>>(j["personal_access_mode"]));
  return H{H::Status::Enroll, std::move(hint), std::move(mode)};
}

// Writes the current name "enrollable" even for a value that was read as "enroll". Both enroll
// fields are always written, as null when empty, while the other variants carry the status alone.
Json JsonCodec<auth::PersonalProvisioningHint>::write(const auth::PersonalProvisioningHint& v) {
  using H = auth::PersonalProvisioningHint;
  Json out = Json::object();
  switch (v.status) {
    case H::Status::Enroll:
      out["status"] = "enrollable";
      out["hint"] = v.hint ? write_json(*v.hint) : Json(nullptr);
      out["personal_access_mode"] = v.personal_access_mode ? Json(*v.personal_access_mode) : Json(nullptr);
      break;
    case H::Status::Absent: out["status"] = "absent"; break;
    case H::Status::Unknown: out["status"] = "unknown"; break;
  }
  return out;
}

}  // namespace velmoria

namespace velmoria::schema {

// The identity joins the name with this definition's source location, which is computed once and
// then reused.
TypeDescription SchemaType<auth::PersonalProvisioningHint>::describe(TypeRegistry& registry) {
  static const std::string site = definition_site(std::source_location::current());
  const TypeIdentity id{"PersonalProvisioningHint", identity_value("PersonalProvisioningHint", site)};
  return register_named(registry, id, [&] {
    TypeDescription inner;
    inner.kind = TypeDescription::Kind::Enumeration;
    inner.name = "PersonalProvisioningHint";
    inner.identity = id;
    inner.representation = EnumRepresentation::InternallyTagged;
    // The tag and the variant names must equal the strings used by the codec above. Internally
    // tagged means that the fields sit beside "status" in one object, which is how the codec
    // writes them.
    inner.tag = "status";
    VariantDescription enroll{"enrollable",
                              " Exactly one candidate row is classified as the default personal workspace, it is\n"
                              " eligible on the runtime, and this machine holds no cached credential for it.",
                              VariantDescription::Data::Named,
                              {}};
    enroll.fields.push_back(
        FieldDescription{"hint", "", false, SchemaType<auth::PersonalReconnectHint>::describe(registry)});
    enroll.fields.push_back(FieldDescription{"personal_access_mode", " That row's recorded personal access mode.", false,
                                             SchemaType<std::optional<std::string>>::describe(registry)});
    inner.variants.push_back(std::move(enroll));
    inner.variants.push_back(VariantDescription{
        "absent", " No candidate row, or more than one confirmed candidate.", VariantDescription::Data::None, {}});
    inner.variants.push_back(VariantDescription{
        "unknown", " A row that would qualify is still unclassified, or the index or the keyring could not be read.",
        VariantDescription::Data::None, {}});
    return NamedTypeDescription{
        "PersonalProvisioningHint",
        " The three-way answer of personal_provisioning_hint: a brain to offer, positively nothing to offer, or\n"
        " a read that could not decide.",
        id, site, std::move(inner)};
  });
}

}  // namespace velmoria::schema
