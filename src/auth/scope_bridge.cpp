/*
 * Trades a sign-in access token for a runtime bearer and keeps the keyring and the tenant index in
 * step with what the runtime reports. The sign-in and memberships calls send through
 * send_scope_request and pass the outcome to classify, which turns it into a typed value or a
 * ScopeBridgeError. Provisioning runs sign-in first, then takes the tenant's lock, chooses between
 * the held and the fresh bearer, and settles the workspace label last. Reconciling works from a
 * memberships list and drops personal rows that are no longer active. Index writes that fail along
 * the way are mostly logged rather than returned.
 */
#include "auth/scope_bridge.h"

#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "auth/instrument.h"
#include "auth/services.h"
#include "auth/session.h"
#include "auth/scope_http.h"
#include "auth/tenant_bearers.h"
#include "auth/tenant_identity.h"
#include "auth/tenant_json.h"
#include "core/log.h"
#include "core/text/redact.h"
#include "core/text/text_cut.h"
#include "core/text/utf8.h"
#include "core/text/unicode_text.h"
#include "runtime/client.h"
#include "runtime/refusals.h"

namespace velmoria::auth {
namespace {

// Names both causes because classify sees only the single `readable` flag.
constexpr std::string_view kUnreadableBody = "the reply body is over the size limit or not UTF-8 text";

// Sorts one exchange's outcome the way every scope-bridge call does.
template <class T, class Reader>
Expected<T, ScopeBridgeError> classify(Expected<ScopeReply, std::string> reply, Reader read) {
  // The order of the checks decides the error: a reply that fails ok() is reported with its status
  // even when its body is unreadable or not JSON, so a gateway's HTML page gives Status and not
  // Malformed. Parsing is reached only by a readable success.
  if (!reply) return std::unexpected(ScopeBridgeError::Http{std::move(reply).error()});
  if (!reply->ok()) return std::unexpected(ScopeBridgeError::Status{reply->status, std::move(reply->body)});
  if (!reply->readable) return std::unexpected(ScopeBridgeError::Http{fmt::format("response read failed: {}", kUnreadableBody)});
  auto doc = parse_json_strict(reply->body);
  if (!doc) return std::unexpected(ScopeBridgeError::Malformed{doc.error().message});
  auto value = read(*doc);
  if (!value) return std::unexpected(ScopeBridgeError::Malformed{value.error().message});
  return std::move(*value);
}

// TRY leaves at the first member that cannot be read, so the error names the earliest failure in
// this order and no half-filled response gets out.
Expected<SignInResponse, JsonReadError> read_sign_in(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct SignInResponse"));
  SignInResponse r;
  r.tenant_id = TRY(required_string(j, "tenant_id"));
  r.user_id = TRY(required_string(j, "user_id"));
  r.role = TRY(required_string(j, "role"));
  r.status = TRY(required_string(j, "status"));
  r.token = TRY(required_string(j, "token"));
  r.expires_in = TRY(required_i64(j, "expires_in"));
  r.workspace_display_name = TRY(optional_string(j, "workspace_display_name"));
  return r;
}

Expected<MembershipEntry, JsonReadError> read_membership(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct MembershipEntry"));
  MembershipEntry m;
  m.tenant_id = TRY(required_string(j, "tenant_id"));
  m.workos_org_id = TRY(optional_string(j, "workos_org_id"));
  m.role = TRY(required_string(j, "role"));
  m.status = TRY(required_string(j, "status"));
  m.kind = TRY(required_string(j, "kind"));
  m.workspace_display_name = TRY(optional_string(j, "workspace_display_name"));
  m.personal_access_mode = TRY(optional_string(j, "personal_access_mode"));
  m.personal_account_email = TRY(optional_string(j, "personal_account_email"));
  m.key_id = TRY(optional_string(j, "key_id"));
  m.binding_sig = TRY(optional_string(j, "binding_sig"));
  return m;
}

Expected<MembershipsResponse, JsonReadError> read_memberships(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct MembershipsResponse"));
  MembershipsResponse r;
  for (const auto& entry : *TRY(required_array(j, "memberships"))) {
    auto m = read_membership(entry);
    // One bad entry fails the whole reply, so a caller never acts on a shortened list; the prefix
    // tells which array the inner message came from.
    if (!m) return std::unexpected(JsonReadError{fmt::format("field `memberships`: {}", m.error().message)});
    r.memberships.push_back(std::move(*m));
  }
  // Joinable entries are taken over as raw JSON, so a malformed one does not cost the caller the
  // memberships; read_joinable_entry checks a single entry.
  if (const Json* joinable = TRY(optional_array(j, "joinable"))) r.joinable.assign(joinable->begin(), joinable->end());
  r.joinable_check = TRY(optional_string(j, "joinable_check"));
  return r;
}

// Guards the map below only, for the length of a lookup; it is not held while a scope is
// provisioned.
std::mutex g_provision_locks_mutex;
// Entries are never erased, so a tenant id maps to the same mutex for the life of the process, at
// the cost of one small entry per tenant seen.
std::unordered_map<std::string, std::shared_ptr<std::mutex>> g_provision_locks;

std::string trimmed(std::string_view text) { return std::string(text::trim_unicode_whitespace(text)); }

}  // namespace

namespace {

// A refusal's body as its display quotes it: a gateway's page says nothing of the runtime's own
// (the status stands in for it), and what is quoted is masked and cut, since a proxy between may
// echo the request's credentials.
std::string quoted(const ScopeBridgeError::Status& refused) {
  const std::string_view body = runtime::quotable_body(refused.body);
  // With nothing quotable left the status fills the gap, so the display reads "runtime returned
  // 502: 502" instead of ending in a bare colon.
  if (text::trim_unicode_whitespace(body).empty()) return std::to_string(refused.status);
  return text::returned_excerpt(body, runtime::kMaxDetailChars);
}

}  // namespace

// The last branch serves Runtime, whose error displays itself. An alternative added to the variant
// without its own branch lands there too, and compiles only if it has an `error` member with
// display().
std::string ScopeBridgeError::display() const {
  return std::visit(
      [](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Http>) return fmt::format("runtime sign-in HTTP error: {}", c.message);
        else if constexpr (std::is_same_v<C, Status>) return fmt::format("runtime returned {}: {}", c.status, quoted(c));
        else if constexpr (std::is_same_v<C, Malformed>) return fmt::format("runtime response malformed: {}", c.message);
        else if constexpr (std::is_same_v<C, KeychainStore>) return "keychain store error";
        else return c.error.display();
      },
      value_);
}

ScopeDeps ScopeDeps::from_process() { return ScopeDeps{&sign_in_context(), auth::keyring(), tenants_index()}; }

std::optional<std::uint64_t> unix_seconds(const Context& context) {
  auto since = context.now().time_since_epoch();
  // Tested before the conversion: half a second before the epoch would truncate to 0 and look
  // valid, and a larger negative count would wrap to a huge unsigned value.
  if (since.count() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// ---- sign-in exchange ---------------------------------------------------------------------------

Expected<SignInResponse, ScopeBridgeError> fetch_signin_workos(std::string_view base_url, std::string_view access_token,
                                                               std::optional<std::string_view> tenant_id) {
  runtime::HttpRequest request;
  request.method = "POST";
  request.url = without_trailing_slashes(base_url) + "/auth/sign-in/workos";
  Json body{{"workos_access_token", std::string(access_token)}};
  // The tenant is sent only when the caller names one. provision_scope_from_session names none and
  // learns the tenant from the reply.
  if (tenant_id) body["tenant_id"] = std::string(*tenant_id);
  request.json_body(body);
  request.set_header(runtime::kClientVersionHeader, runtime::client_version());
  return classify<SignInResponse>(send_scope_request(std::move(request)), read_sign_in);
}

// ---- memberships ----------------------------------------------------------------------------------

Expected<JoinableEntry, JsonReadError> read_joinable_entry(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct JoinableEntry"));
  JoinableEntry e;
  e.tenant_id = TRY(required_string(j, "tenant_id"));
  // Required here, whereas a membership entry may lack its organization id.
  e.workos_org_id = TRY(required_string(j, "workos_org_id"));
  e.binding_sig = TRY(optional_string(j, "binding_sig"));
  e.key_id = TRY(optional_string(j, "key_id"));
  e.via = TRY(required_string(j, "via"));
  e.seat_available = TRY(required_bool(j, "seat_available"));
  return e;
}

Expected<MembershipsResponse, ScopeBridgeError> post_memberships(std::string_view base_url,
                                                                 std::string_view access_token, bool include_joinable) {
  auto base = without_trailing_slashes(base_url);
  // Checked before any request is built, since the body carries the access token; a refused URL
  // sends nothing.
  if (auto secure = runtime::secure_runtime_url(base); !secure)
    return std::unexpected(ScopeBridgeError::Runtime{std::move(secure).error()});
  // Only the plain listing is retried. A call that asks for joinable workspaces gets a single
  // attempt.
  const int attempts = include_joinable ? 1 : 3;
  // A placeholder to give the variable a value; the loop runs at least once and overwrites it.
  Expected<ScopeReply, std::string> reply = std::unexpected(std::string("not sent"));
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    // Built afresh on each pass because the send takes the request by move.
    runtime::HttpRequest request;
    request.method = "POST";
    request.url = base + "/auth/memberships";
    Json body = Json::object();  // keys in sorted order
    if (include_joinable) body["include_joinable"] = true;
    body["workos_access_token"] = std::string(access_token);
    request.json_body(body);
    request.set_header(runtime::kClientVersionHeader, runtime::client_version());
    reply = send_scope_request(std::move(request));
    // Any reply ends the loop, even a 500, because only a failed exchange leaves `reply` without a
    // value. Two failures followed by an answer make three sends and two pauses; after the last
    // attempt there is no pause.
    if (reply || attempt == attempts) break;
    std::this_thread::sleep_for(kMembershipsRetryPause);
  }
  return classify<MembershipsResponse>(std::move(reply), read_memberships);
}

Expected<std::vector<MembershipEntry>, ScopeBridgeError> fetch_memberships(std::string_view base_url,
                                                                          std::string_view access_token) {
  auto response = TRY(post_memberships(base_url, access_token, false));
  return std::move(response.memberships);
}

// Best effort: nothing is returned, an unreadable index ends the work quietly, and a failure on
// one row is logged without stopping the others.
void apply_row_reconcile(const ScopeDeps& deps, const std::vector<MembershipEntry>& memberships) {
  if (memberships.empty()) return;  // an empty answer never removes anything
  auto rows = deps.index->read();
  if (!rows) return;
  enum class Action { Keep, Drop };
  // Decisions are made from one snapshot of the rows before the index is changed.
  std::vector<std::pair<std::string, Action>> plan;
  for (const auto& row : *rows) {
    auto personal = std::find_if(memberships.begin(), memberships.end(), [&](const MembershipEntry& m) {
      return m.kind == "personal" && m.tenant_id == row.tenant_id;
    });
    // Only rows the reply lists as "personal" are touched. A team row, or a row the reply does not
    // mention, stays as it is, so absence is never read as revocation.
    if (personal == memberships.end()) continue;
    // Any status other than exactly "active" drops the row, including one this code has no name
    // for.
    plan.emplace_back(row.tenant_id, personal->status == "active" ? Action::Keep : Action::Drop);
  }
  for (const auto& [tenant_id, action] : plan) {
    if (action == Action::Keep) {
      if (auto kept = deps.index->set_runtime_status(tenant_id, "active"); !kept)
        log_line("[personal-hydrate] status not recorded for {}: {}", tenant_id, kept.error().display());
      continue;
    }
    log_line("[personal-hydrate] dropping {}: the runtime reports it non-active for its own owner (VMA-3887)", tenant_id);
    // Recorded before the removal is tried, so the event alone does not prove that the row is
    // gone.
    record_scope_bridge("personal_row_reconciled_away", std::nullopt, tenant_id, std::nullopt);
    // The row goes first. If that fails, the `continue` leaves the bearer and session in place, so
    // they still have a row through which sign-out can reach them.
    if (auto removed = deps.index->remove(tenant_id); !removed) {
      log_line("[personal-hydrate] could not drop non-active row {}: {}", tenant_id, removed.error().display());
      continue;
    }
    // The row is gone: its bearer and personal session go with it. Sign-out and tenant removal reach
    // a scope's items only through its row, so left here they would stay on the device with no
    // owner. The personal credential stays: it is the member's own key material.
    if (auto gone = delete_token(deps.keyring, tenant_id); !gone)
      log_line("[personal-hydrate] could not delete the bearer of {}: {}", tenant_id, gone.error().display());
    if (auto gone = delete_personal_session(tenant_id); !gone)
      log_line("[personal-hydrate] could not delete the personal session of {}: {}", tenant_id, gone.error().display());
  }
}

// False means the runtime answered and listed no active team or personal membership for the
// tenant; an error means the question stayed open. Callers must keep the two apart. The call may
// block through the retries of post_memberships.
Expected<bool, ScopeBridgeError> session_has_active_tenant_membership(const Context& context,
                                                                      std::string_view access_token,
                                                                      std::string_view tenant_id) {
  auto base = runtime::runtime_base_url(context);
  if (!base) return std::unexpected(ScopeBridgeError::Runtime{std::move(base).error()});
  auto memberships = TRY(fetch_memberships(*base, access_token));
  return std::any_of(memberships.begin(), memberships.end(), [&](const MembershipEntry& m) {
    return m.tenant_id == tenant_id && m.status == "active" && (m.kind == "team" || m.kind == "personal");
  });
}

// ---- provisioning ---------------------------------------------------------------------------------

AdminCapability probe_admin_capability(std::string_view base_url, std::string_view tenant_id, std::string_view bearer) {
  runtime::HttpRequest request;
  request.url = without_trailing_slashes(base_url) + "/admin/retrieval/stats/" + std::string(tenant_id);
  request.set_header(runtime::kAuthorizationHeader, "Bearer " + std::string(bearer));
  auto reply = send_scope_request(std::move(request));
  // Three answers, so that an outage is not mistaken for a refusal: any status below 400 is
  // Capable, 401 and 403 are Denied, and no reply, a 404 or a 500 is Unknown.
  if (!reply) return AdminCapability::Unknown;
  if (reply->status < 400) return AdminCapability::Capable;
  if (reply->status == 401 || reply->status == 403) return AdminCapability::Denied;
  return AdminCapability::Unknown;
}

// Returns the tenant's mutex unlocked. The caller must keep the shared pointer for as long as it
// holds the lock.
std::shared_ptr<std::mutex> provision_lock_for_tenant(std::string_view tenant_id) {
  std::lock_guard lock(g_provision_locks_mutex);
  auto& entry = g_provision_locks[std::string(tenant_id)];
  if (!entry) entry = std::make_shared<std::mutex>();
  return entry;
}

Expected<ScopeConnectOutcome, ScopeBridgeError> provision_scope_from_session(const ScopeDeps& deps,
                                                                             std::string_view access_token) {
  auto base = runtime::runtime_base_url(*deps.context);
  if (!base) return std::unexpected(ScopeBridgeError::Runtime{std::move(base).error()});
  // Sign-in runs outside the lock because the tenant to lock is known only from its reply.
  auto reply = TRY(fetch_signin_workos(*base, access_token));
  // A reference into `reply`, which therefore must not be moved from before the function returns.
  const std::string& scope = reply.tenant_id;

  std::optional<std::string> server_name;
  if (reply.workspace_display_name) {
    // A name made only of whitespace counts as no name, so it can neither become the label nor
    // replace one.
    auto name = trimmed(*reply.workspace_display_name);
    if (!name.empty()) server_name = std::move(name);
  }
  const std::string initial_label = server_name ? *server_name : human_label(scope);

  // Two threads provisioning the same scope would otherwise both read the old bearer and overwrite
  // each other's choice. The handle is declared before the guard so that the mutex outlives the
  // unlock. Other processes are not held back by it.
  auto lock_handle = provision_lock_for_tenant(scope);
  std::lock_guard scope_lock(*lock_handle);

  auto existing = get_token(deps.keyring, scope);
  // A keyring read that fails is treated like an empty slot, which leads to storing the fresh
  // bearer.
  std::optional<std::string> existing_bearer = existing ? *existing : std::nullopt;

  // Stays false when the index cannot be read, the row is missing or no owner is recorded. The
  // fresh bearer is then stored without probing, so a bearer not known to be this user's is never
  // kept.
  bool same_user = false;
  if (auto rows = deps.index->load()) {
    const TenantRow* row = rows->find(scope);
    same_user = row && row->bound_principal_user_id && *row->bound_principal_user_id == reply.user_id;
  }

  bool store = true;
  if (existing_bearer && same_user) {
    // A held bearer that is expired, or too close to expiry, is never kept in place of a fresh
    // one: keeping it would answer success while the scope stays unusable.
    auto now = unix_seconds(*deps.context);
    auto exp = jwt_exp(*existing_bearer);
    // A missing clock or an unreadable expiry counts as not fresh. The comparison is strict: at
    // time 1000 with a margin of 60, an expiry of 1060 is too close and 1061 passes.
    bool existing_fresh = now && exp && *exp > *now + kBearerFreshnessMargin;
    // Short-circuiting spares requests: nothing is probed unless the held bearer is fresh, and the
    // held one is probed only if the new one is not Capable. Just a Denied rules the held bearer
    // out, so when both probes end in Unknown, as in an outage, it stays.
    if (existing_fresh && probe_admin_capability(*base, scope, reply.token) != AdminCapability::Capable &&
        probe_admin_capability(*base, scope, *existing_bearer) != AdminCapability::Denied) {
      store = false;
      log_line("[scope-bridge] kept existing admin-capable bearer for {} \u2014 refusing role downgrade (VMA-886)", scope);
    }
  }

  if (store) {
    // The only failure after sign-in that is returned as an error; without a stored bearer the
    // scope cannot be used. The later index failures are logged and the connect still succeeds.
    if (!store_token(deps.keyring, *deps.index, scope, LabelUpdate::keep_existing(initial_label), reply.token))
      return std::unexpected(ScopeBridgeError::KeychainStore{});
    // Written after the bearer, so the recorded owner is never newer than the token. If this write
    // fails, the next run may not recognize the user and then stores its fresh bearer without
    // probing.
    if (auto bound = deps.index->set_bound_principal_user_id(scope, reply.user_id); !bound)
      log_line("[scope-bridge] could not record slot owner for {}: {}", scope, bound.error().display());
  }

  // Loaded again because the store above may have changed the row, and the label decision needs
  // its present state.
  auto rows = deps.index->load();
  if (!rows) {
    log_line("[scope-bridge] could not read the tenant index for {}: {} \u2014 leaving the stored workspace name alone",
             scope, rows.error().display());
    return ScopeConnectOutcome{scope, initial_label};
  }
  std::optional<std::string> stored_label;
  // A blank label counts as none.
  if (const TenantRow* row = rows->find(scope); row && !trimmed(row->label).empty()) stored_label = row->label;

  if (server_name) {
    // The server's name wins only over a label nobody chose: none, a machine-generated one, or the
    // default derived from the scope id. A label such as "My team" that fits none of these is kept
    // even when the server sends "Acme".
    bool replace = !stored_label || is_machine_generated_label(scope, *stored_label) ||
                   trimmed(*stored_label) == human_label(scope);
    if (!replace) return ScopeConnectOutcome{scope, *stored_label};
    // If this write fails, the outcome still carries the server's name while the index keeps the
    // old label; a later run can try again.
    if (auto renamed = deps.index->upsert_inner(scope, LabelUpdate::replace(*server_name), true); !renamed)
      log_line("[scope-bridge] could not persist server-sent workspace name for {}: {}", scope, renamed.error().display());
    return ScopeConnectOutcome{scope, *server_name};
  }
  // Without a server name, initial_label is human_label(scope), so the outcome has the stored
  // label or that default.
  return ScopeConnectOutcome{scope, stored_label ? *stored_label : initial_label};
}

}  // namespace velmoria::auth
