// What every Claude account command checks and shares: who may control this computer's Claude
// accounts for a workspace, that the registry belongs to that person, the registry loaded and
// healed to the slots' live identities, the row shown for one account, how registry failures are
// worded, and the audit row of an account change. Refusals are the shell kind of IpcError.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/claude_accounts/claude_account_logins.h"
#include "commands/claude_accounts/claude_account_views.h"
#include "commands/cli_accounts/cli_accounts.h"
#include "core/context.h"
#include "ipc/app_handle.h"
#include "ipc/ipc_error.h"
#include "router_invoke/account_descriptors.h"
#include "router_invoke/health_store.h"

namespace velmoria::commands::claude_accounts {

inline constexpr std::string_view kSignInAgain =
    "Machine subscription accounts require a current sign-in for this workspace. Sign in again, then try again.";

// The proven principal with the workspace id trimmed; `expected` is the authorization a pending
// sign-in was bound to, when a step of that sign-in asks.
Expected<PendingLoginAuthorization, IpcError> authorize_account_control(
    const AppHandle& app, std::string_view tenant_id, const std::optional<PendingLoginAuthorization>& expected);

// The member's owner binding, checked against (and on first use bound to) the registry at `path`.
Expected<accounts::MachinePrincipalOwner, IpcError> require_machine_owner_at(const std::filesystem::path& path,
                                                                            std::string_view user_id);
// The same on the Claude registry, for the principal of an authorization.
Expected<accounts::MachinePrincipalOwner, IpcError> require_machine_owner(const Context& context,
                                                                         const PendingLoginAuthorization& control);

// Both steps above, as every command that needs no reservation begins.
Expected<PendingLoginAuthorization, IpcError> authorize_with_owner(const AppHandle& app, std::string_view tenant_id);

// Lock, load, heal to the live identities, save, unlock; each drift is logged here.
Expected<accounts::ReconciledRegistry, IpcError> load_registry_reconciled(const Context& context);

// One locked pass over the Claude registry: lock, load, heal to the live identities, run `edit` on a
// copy (true: keep and save the edit; false: the edit is dropped, a refusal is the caller's to
// record), save when the edit is kept or something drifted, unlock, then one audit row per drift.
// Failures are the lock, load or save; after a failed save no audit row is written.
struct RegistryPass {
  accounts::CliAccountRegistry registry;  // as saved (or as loaded when nothing was saved)
  std::vector<accounts::IdentityDrift> drifts;
  std::vector<accounts::IdentityReadIssue> issues;
};
using RegistryEdit =
    std::function<bool(accounts::CliAccountRegistry& registry, const accounts::LiveIdentitySnapshot& snapshot)>;
accounts::AccountResult<RegistryPass> registry_pass(const Context& context, const RegistryEdit& edit);

// Lock, load, change, save (when `change` says so) the Claude health store.
accounts::AccountResult<bool> change_claude_health(const Context& context,
                                                   const std::function<bool(accounts::HealthStore&)>& change);

// The ambient login as an account of its own ("default", no slot), with its e-mail when readable.
accounts::CliAccount ambient_account(const Context& context);

ClaudeAccountView view_of(const Context& context, const accounts::CliAccount& account, std::size_t position,
                          const accounts::HealthStore& health);
// One row per account in rotation order, no drift notices.
std::vector<ClaudeAccountView> views_of(const Context& context, const accounts::CliAccountRegistry& registry,
                                        const accounts::HealthStore& health);

// One log line per drift: "claude_accounts: {notice}".
void audit_reconciled_drifts(const std::vector<accounts::IdentityDrift>& drifts);

// The audit row of an account change (`add`, `remove`, `reorder`); a failed write is ignored.
void audit_account_change(const Context& context, std::string_view action, std::string_view id,
                          const std::optional<std::string>& email, const std::optional<std::filesystem::path>& slot);

// The worker-failure refusal of every account command.
IpcError account_worker_dropped();

}  // namespace velmoria::commands::claude_accounts
