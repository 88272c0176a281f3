/*
 * Serves the commands that list, read, switch, add and remove workspaces, on top of a stored
 * tenant index and a keyring of bearers. Adding stores the token first, then asks the runtime's
 * /tenants/me with it and lays the parsed reply over both the index and the answer. Removal reuses
 * that fetch and parse when the stored row has no classification yet, and goes on only once the
 * tenant is known not to be the default personal one. Switching answers within the call, while the
 * work on the index in the other commands goes through run_blocking.
 */
#include "commands/tenants/tenants.h"

#include <fmt/format.h>

#include "auth/scope_http.h"
#include "auth/scope_personal.h"
#include "auth/services.h"
#include "auth/session.h"
#include "auth/tenant_bearers.h"
#include "commands/tenants/workspace_name.h"
#include "runtime/client.h"

namespace velmoria::commands {
namespace {

using auth::ActiveTenant;
using auth::TenantRow;

IpcError index_to_ipc(const auth::IndexError& error) { return IpcError::tenant(error.display()); }

constexpr std::string_view kPersonalBrainStays =
    "Your personal brain stays connected. To delete its data, use account erasure.";
constexpr std::string_view kCannotVerifyRemoval =
    "Velmoria couldn't verify this workspace is safe to remove. Check your connection and try again.";

// Removal's live check: the runtime's classification of the tenant, authenticated by its bearer.
std::optional<bool> live_default_personal(std::string_view tenant_id) {
  // None comes back for a failed fetch, for a reply that cannot be parsed or names another tenant,
  // and for a reply that leaves the question open. tenant_remove treats the three alike and
  // refuses.
  auto body = fetch_tenant_me_body(tenant_id);
  if (!body) return std::nullopt;
  auto meta = parse_runtime_metadata_from_me_body(tenant_id, *body);
  if (!meta) return std::nullopt;
  return meta->is_default_personal;
}

}  // namespace

// Without an active id no row is marked active; otherwise the ids must match exactly. Eligibility
// and the wait for a first credential are not carried over, so a caller that cares has to test
// them on the row.
TenantSummary TenantSummary::from_row(const TenantRow& row, const std::optional<std::string>& active_id) {
  return TenantSummary{row.tenant_id,
                       row.label,
                       row.created_at,
                       active_id && *active_id == row.tenant_id,
                       row.purpose,
                       row.is_default_personal,
                       row.personal_access_mode,
                       row.personal_account_email};
}

std::optional<bool> is_personal_standalone_signal(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto tier = reply.find("tier");
  if (tier == reply.end() || !tier->is_string()) return std::nullopt;
  const auto& text = tier->get_ref<const std::string&>();
  if (text == "personal-standalone") return true;
  if (text == "team" || text == "enterprise") return false;
  return std::nullopt;
}

// The JSON type of has_personal_recovery decides first, not its value: a plain false still gives
// true here. With null the tier decides, so null with "personal-standalone" gives true and null
// with "team" gives false. When the field is missing or has another type, a standalone tier gives
// true and anything else gives none.
std::optional<bool> classified_default_personal(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  // Comparing the optional with true folds none and false together, so from here on a "team" tier
  // and a missing tier count the same.
  bool standalone = is_personal_standalone_signal(reply) == true;
  auto recovery = reply.find("has_personal_recovery");
  if (recovery != reply.end() && recovery->is_boolean()) return true;
  if (recovery != reply.end() && recovery->is_null()) return standalone;
  if (standalone) return true;
  return std::nullopt;
}

// The tier plays no part here. A reply with null and "personal-standalone" gives false, while
// classified_default_personal gives true for it, so a tenant can be the default personal one
// without requiring a credential.
std::optional<bool> classified_requires_credential(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto recovery = reply.find("has_personal_recovery");
  if (recovery == reply.end()) return std::nullopt;
  if (recovery->is_boolean()) return true;
  if (recovery->is_null()) return false;
  return std::nullopt;
}

// The reason for a failure is dropped, so callers cannot tell a missing bearer from a lost
// connection. tenant_add then answers with the stored row, and tenant_remove refuses.
std::optional<std::string> fetch_tenant_me_body(std::string_view tenant_id) {
  auto base = runtime::runtime_base_url(auth::sign_in_context());
  if (!base) return std::nullopt;
  auto bearer = auth::get_token(auth::keyring(), tenant_id);
  // The outer test catches a failed keyring read, the inner one a read that found no token.
  if (!bearer || !*bearer) return std::nullopt;
  runtime::HttpRequest request;
  request.url = *base + "/tenants/me";
  request.set_header(runtime::kAuthorizationHeader, "Bearer " + **bearer);
  // The header has its own copy by now, so this one can be cleared before the request goes out;
  // wiping any earlier would send an empty or damaged bearer.
  runtime::wipe(**bearer);
  auto reply = auth::send_scope_request(std::move(request));
  if (!reply || !reply->ok() || !reply->readable) return std::nullopt;
  return std::move(reply->body);
}

// Only a body that is not a JSON object or a tenant_id that does not match fails the whole parse.
// An optional field that is missing, empty or of the wrong type just stays none.
std::optional<RuntimeTenantMetadata> parse_runtime_metadata_from_me_body(std::string_view tenant_id,
                                                                         std::string_view body) {
  auto reply = parse_json(body);
  if (!reply || !reply->is_object()) return std::nullopt;
  auto id = reply->find("tenant_id");
  // A reply for another tenant never reaches the index.
  if (id == reply->end() || !id->is_string() || id->get_ref<const std::string&>() != tenant_id) return std::nullopt;
  RuntimeTenantMetadata meta;
  if (auto p = reply->find("purpose"); p != reply->end() && p->is_string() && !p->get_ref<const std::string&>().empty())
    meta.purpose = p->get<std::string>();
  if (auto m = reply->find("personal_access_mode"); m != reply->end() && m->is_string()) {
    const auto& mode = m->get_ref<const std::string&>();
    // Any other mode string is dropped, so the index is handed "credential", "account" or none.
    if (mode == "credential" || mode == "account") meta.personal_access_mode = mode;
  }
  // An e-mail sent with mode "credential" or without a recognised mode is ignored, because an
  // empty optional does not equal "account".
  if (meta.personal_access_mode == "account")
    if (auto e = reply->find("personal_account_email");
        e != reply->end() && e->is_string() && !e->get_ref<const std::string&>().empty())
      meta.personal_account_email = e->get<std::string>();
  meta.is_default_personal = classified_default_personal(*reply);
  meta.requires_personal_credential = classified_requires_credential(*reply);
  return meta;
}

IpcError keychain_to_ipc(const auth::KeychainError& error) { return IpcError::tenant(error.display()); }

// The active id is taken before the work is queued, so is_active shows the selection at the time
// of the call even if a switch lands meanwhile.
Async<Expected<std::vector<TenantSummary>, IpcError>> tenant_list(State<ActiveTenant> active) {
  auto active_id = active->get();
  auto index = active->index_handle();
  return run_blocking("tenant list", [index, active_id]() -> Expected<std::vector<TenantSummary>, IpcError> {
    auto rows = index->read();
    if (!rows) return std::unexpected(index_to_ipc(rows.error()));
    std::vector<TenantSummary> out;
    // tenant_switch refuses the same two groups of rows that are left out here, so keep both tests
    // in step or the list will offer workspaces that cannot be activated.
    for (const auto& row : *rows)
      if (row.is_runtime_eligible() && !row.awaiting_first_credential) out.push_back(TenantSummary::from_row(row, active_id));
    return out;
  });
}

Async<Expected<std::optional<TenantSummary>, IpcError>> tenant_active(State<ActiveTenant> active) {
  auto active_id = active->get();
  using R = Expected<std::optional<TenantSummary>, IpcError>;
  if (!active_id) return Async<R>::ready(std::optional<TenantSummary>{});  // no disk access at all
  auto index = active->index_handle();
  return run_blocking("tenant active", [index, active_id]() -> R {
    auto file = index->load();
    if (!file) return std::unexpected(index_to_ipc(file.error()));
    const TenantRow* row = file->find(*active_id);
    // A selection whose row is no longer in the index answers null, not an error.
    if (!row) return std::optional<TenantSummary>{};
    return std::optional<TenantSummary>(TenantSummary::from_row(*row, active_id));
  });
}

// Answered within the dispatcher's call: two switches take effect in the order they were sent.
Expected<TenantSummary, IpcError> tenant_switch(std::string tenant_id, State<ActiveTenant> active) {
  auto file = active->index().load();
  if (!file) return std::unexpected(index_to_ipc(file.error()));
  // The row points into the loaded file, so the file must stay alive until the summary is built.
  const TenantRow* row = file->find(tenant_id);
  if (!row) return std::unexpected(IpcError::tenant(fmt::format("unknown tenant: {}", tenant_id)));
  if (!row->is_runtime_eligible())
    return std::unexpected(
        IpcError::tenant(fmt::format("tenant {} is no longer active on the runtime and cannot be activated", tenant_id)));
  if (row->awaiting_first_credential)
    return std::unexpected(IpcError::tenant(
        fmt::format("tenant {} has not been opened on this device yet and cannot be activated", tenant_id)));
  // Activation comes after all the refusals, so a refused switch leaves the selection alone.
  // Passing tenant_id as the active id makes is_active true without reading the selection back.
  active->activate_persistent(tenant_id);
  return TenantSummary::from_row(*row, tenant_id);
}

Async<Expected<TenantSummary, IpcError>> tenant_add(std::string tenant_id, std::string label, std::string token,
                                                   State<ActiveTenant> active) {
  auto active_id = active->get();
  auto index = active->index_handle();
  // The lambda is mutable so that it can wipe its captured token, which would otherwise be const.
  return run_blocking("tenant add", [tenant_id = std::move(tenant_id), label = std::move(label), token = std::move(token),
                                     index, active_id]() mutable -> Expected<TenantSummary, IpcError> {
    auto given = given_workspace_name(label, "workspace label", kMaxWorkspaceLabelCharacters);
    if (!given) {
      runtime::wipe(token);
      return std::unexpected(std::move(given).error());
    }
    // This must come before the runtime read below, which fetches the bearer back from the keyring
    // by tenant id. The label stored is the normalised one, not the raw input.
    auto stored = auth::store_token(auth::keyring(), *index, tenant_id, auth::LabelUpdate::replace(*given), token);
    runtime::wipe(token);  // consumed: never echoed, kept no longer than needed
    if (!stored) return std::unexpected(keychain_to_ipc(stored.error()));

    auto file = index->load();
    if (!file) return std::unexpected(index_to_ipc(file.error()));
    const TenantRow* found = file->find(tenant_id);
    if (!found) return std::unexpected(IpcError::tenant("index missing newly-added row"));
    TenantRow row = *found;

    auto body = fetch_tenant_me_body(tenant_id);
    // The runtime read is best effort: the token and row are already stored, so its failure still
    // counts as a successful add.
    if (!body) return TenantSummary::from_row(row, active_id);
    auto meta = parse_runtime_metadata_from_me_body(tenant_id, *body);
    if (!meta) return TenantSummary::from_row(row, active_id);

    // Failures of these writes leave the index as it was; the answer carries what the runtime said.
    (void)index->update_row(tenant_id, [&](TenantRow& r) {
      // An unchanged purpose returns false without touching the row.
      if (r.purpose == meta->purpose) return false;
      r.purpose = meta->purpose;
      return true;
    });
    (void)index->set_is_default_personal(tenant_id, meta->is_default_personal);
    (void)index->set_requires_personal_credential(tenant_id, meta->requires_personal_credential);
    (void)index->set_personal_access_metadata(tenant_id, meta->personal_access_mode, meta->personal_account_email);

    // The row was copied before the index updates, so the runtime's values are laid over the
    // summary by hand. A none from the runtime replaces the stored value here as well.
    auto summary = TenantSummary::from_row(row, active_id);
    summary.purpose = meta->purpose;
    summary.personal_access_mode = meta->personal_access_mode;
    summary.personal_account_email = meta->personal_account_email;
    summary.is_default_personal = meta->is_default_personal;
    return summary;
  });
}

// The order matters: find the row, pass the gate, delete the secrets, remove the row, clear the
// selection. If the bearer cannot be deleted, the row is still in the index and the removal can be
// called again.
Async<Expected<std::monostate, IpcError>> tenant_remove(std::string tenant_id, State<ActiveTenant> active) {
  return run_blocking("tenant remove", [tenant_id = std::move(tenant_id), active]() -> Expected<std::monostate, IpcError> {
    auto& index = active->index();
    auto file = index.load();
    if (!file) return std::unexpected(index_to_ipc(file.error()));
    const TenantRow* row = file->find(tenant_id);
    if (!row) return std::unexpected(IpcError::tenant(fmt::format("unknown tenant: {}", tenant_id)));

    // The removal gate: never the personal brain, and never an unclassified tenant the runtime
    // could not classify.
    std::optional<bool> personal = row->is_default_personal;
    // A stored true or false is taken as it is; only an unclassified row costs a request to the
    // runtime, and a definite answer is written back to the index.
    if (!personal) {
      personal = live_default_personal(tenant_id);
      if (!personal) return std::unexpected(IpcError::sentence(IpcError::Kind::Tenant, std::string(kCannotVerifyRemoval)));
      (void)index.set_is_default_personal(tenant_id, personal);
    }
    if (*personal) return std::unexpected(IpcError::sentence(IpcError::Kind::Tenant, std::string(kPersonalBrainStays)));

    // The scope's own secrets leave the device with it: the personal credential its session names,
    // the personal session and the bearer. The organisation sign-in stays: another workspace of the
    // same organisation still signs in with it.
    auto keyring = auth::keyring();
    // The session has to be read before it is deleted below, because its cred_user_id is what
    // names the credential to delete.
    if (auto session = auth::get_personal_session(tenant_id); session && *session && !(*session)->cred_user_id.empty())
      auth::delete_personal_credential(keyring, tenant_id, (*session)->cred_user_id);
    (void)auth::delete_personal_session(tenant_id);
    if (auto gone = auth::delete_token(keyring, tenant_id); !gone) return std::unexpected(keychain_to_ipc(gone.error()));
    if (auto removed = index.remove(tenant_id); !removed)
      return std::unexpected(keychain_to_ipc(auth::KeychainError::of_index(removed.error().display())));

    // Only a selection still naming the removed tenant is cleared; no neighbour takes its place.
    if (active->get() == tenant_id) active->set(std::nullopt);
    return std::monostate{};
  });
}

void declare_tenant_commands(CommandTable& table) {
  table.add("tenant_active", &tenant_active)
      .owner(5)
      .doc(" The active workspace's summary, or null when none is selected yet.");
  // The names in braces cover the parameters sent by the caller, in signature order; the State
  // parameter is not among them.
  table.add("tenant_switch", &tenant_switch, {"tenant_id"})
      .inline_run()
      .owner(5)
      .doc(" Makes `tenant_id` the active workspace and answers its summary. The id must name a usable\n"
           " workspace of the index, so no arbitrary string becomes the active tenant.");
  table.add("tenant_remove", &tenant_remove, {"tenant_id"})
      .owner(5)
      .doc(" Detaches a company or practice workspace from this device with its secrets. The personal brain\n"
           " is never removable, and a workspace the runtime cannot classify is kept. Clears the selection\n"
           " when it was the active one.");
  table.add("tenant_list", &tenant_list)
      .owner(5)
      .doc(" Every usable workspace on this device, by id, for the scope switcher and the Scopes settings.");
  table.add("tenant_add", &tenant_add, {"tenant_id", "label", "token"})
      .owner(5)
      .doc(" Stores a workspace with its runtime bearer and answers its summary. The token is consumed: it\n"
           " is never echoed back, not even in an error.");
}

}  // namespace velmoria::commands
