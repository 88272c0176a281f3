// The member's workspaces on this device: list, active, switch, add and remove, and the runtime
// classification read that feeds the index on add and guards removal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "auth/active_tenant.h"
#include "auth/keyring.h"
#include "core/record.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

struct TenantSummary {
  std::string tenant_id;
  std::string label;
  std::string created_at;
  bool is_active = false;
  std::optional<std::string> purpose;
  std::optional<bool> is_default_personal;
  std::optional<std::string> personal_access_mode;
  std::optional<std::string> personal_account_email;

  VELMORIA_RECORD(TenantSummary, " One workspace known on this device; it never carries the bearer.")
  static constexpr auto fields() {
    return std::tuple{
        field("tenant_id", &TenantSummary::tenant_id, " The tenant (scope) id."),
        field("label", &TenantSummary::label, " The label as stored."),
        field("created_at", &TenantSummary::created_at, " When the workspace was first recorded on this device."),
        field("is_active", &TenantSummary::is_active, " True for the workspace runtime calls currently act for."),
        field("purpose", &TenantSummary::purpose,
              " The runtime's purpose tag (\"writing\" for a writing practice scope); null for an ordinary tenant."),
        field("is_default_personal", &TenantSummary::is_default_personal,
              " True for the always-on personal brain, false for a detachable tenant, null while unknown\n"
              " (checked with the runtime before anything destructive)."),
        field("personal_access_mode", &TenantSummary::personal_access_mode,
              " How the personal layer is opened: \"credential\" or \"account\"."),
        field("personal_account_email", &TenantSummary::personal_account_email,
              " The personal account's e-mail when the mode is \"account\".")};
  }
  static TenantSummary from_row(const auth::TenantRow& row, const std::optional<std::string>& active_id);
  bool operator==(const TenantSummary&) const = default;
};

// What a GET /tenants/me reply tells the index about a tenant.
struct RuntimeTenantMetadata {
  std::optional<std::string> purpose;
  std::optional<std::string> personal_access_mode;
  std::optional<std::string> personal_account_email;
  std::optional<bool> is_default_personal;
  std::optional<bool> requires_personal_credential;
  bool operator==(const RuntimeTenantMetadata&) const = default;
};

// `tier` "personal-standalone" → true, "team" or "enterprise" → false, anything else → none.
std::optional<bool> is_personal_standalone_signal(const Json& reply);
// The two classification hints of a reply, from the JSON type of `has_personal_recovery` and the
// standalone signal.
std::optional<bool> classified_default_personal(const Json& reply);
std::optional<bool> classified_requires_credential(const Json& reply);
// The body of GET /tenants/me with the tenant's own bearer, or none on any failure.
std::optional<std::string> fetch_tenant_me_body(std::string_view tenant_id);
// The metadata of a reply that names exactly this tenant; none otherwise.
std::optional<RuntimeTenantMetadata> parse_runtime_metadata_from_me_body(std::string_view tenant_id,
                                                                         std::string_view body);
// The tenant kind carrying the keychain error's sentence.
IpcError keychain_to_ipc(const auth::KeychainError& error);

Async<Expected<std::vector<TenantSummary>, IpcError>> tenant_list(State<auth::ActiveTenant> active);
Async<Expected<std::optional<TenantSummary>, IpcError>> tenant_active(State<auth::ActiveTenant> active);
Expected<TenantSummary, IpcError> tenant_switch(std::string tenant_id, State<auth::ActiveTenant> active);
Async<Expected<TenantSummary, IpcError>> tenant_add(std::string tenant_id, std::string label, std::string token,
                                                   State<auth::ActiveTenant> active);
Async<Expected<std::monostate, IpcError>> tenant_remove(std::string tenant_id, State<auth::ActiveTenant> active);

void declare_tenant_commands(CommandTable& table);

}  // namespace velmoria::commands
