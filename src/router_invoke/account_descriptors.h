// What differs between the two command-line programs whose accounts can be linked is data in one
// constant record per provider: where the registry, the slot folders and the health store live,
// how a child is confined to one slot, where the program records the signed-in account. The
// registry operations that need the files (reconciled load, transaction, owner binding) are
// written once against it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audit/action_type.h"
#include "core/context.h"
#include "router_invoke/account_registry.h"
#include "runtime/wire_json.h"

namespace velmoria::accounts {

struct ParsedIdentity {
  std::optional<std::string> email;
  std::optional<std::string> account_uuid;
};
using IdentityParser = Expected<ParsedIdentity, std::string> (*)(const runtime::WireValue&);

struct ProviderDescriptor {
  std::string_view binary;        // "claude" / "codex"; also the drift rows' provider
  std::string_view display_name;  // "Claude Code" / "Codex"
  std::string_view registry_noun; // "Claude" / "Codex": the provider in registry texts
  std::string_view identity_file;
  std::optional<std::string_view> ambient_subdir;
  std::optional<std::string_view> credential_file;
  std::string_view isolation_env;
  std::vector<std::string_view> scrubbed_env;
  std::string_view registry_path_env;
  std::string_view registry_file;
  std::string_view slot_root_env;
  std::string_view slot_folder;
  std::string_view health_path_env;
  std::string_view health_file;
  std::string_view default_label;
  std::string_view install_url;
  std::string_view audit_source;  // also the log area
  audit::ActionType audit_action;
  std::vector<std::string_view> login_args;
  std::vector<std::string_view> logout_args;
  std::vector<std::string_view> status_args;
  std::vector<std::string_view> probe_args;
  IdentityParser parse_identity;

  // The configuration root is the member's config folder (XDG), refused without a home folder.
  AccountResult<std::filesystem::path> registry_path(const Context& context) const;
  AccountResult<std::filesystem::path> health_path(const Context& context) const;
  // The slot root: the override folder, else `slot_folder` inside the configuration root.
  AccountResult<std::filesystem::path> slot_root(const Context& context) const;
  AccountResult<std::filesystem::path> slot_dir(const Context& context, std::string_view slot_id) const;
  // Creates the slot root and the slot folder 0700 and narrows a wider existing slot folder.
  AccountResult<std::filesystem::path> prepare_slot_dir(const Context& context, std::string_view slot_id) const;

  // The child's environment, "NAME=value" entries from `base`: `isolation_env` set to the slot
  // folder when one is given, every `scrubbed_env` variable removed.
  std::vector<std::string> isolated_env(const std::vector<std::string>& base,
                                        const std::optional<std::filesystem::path>& slot) const;
  std::vector<std::pair<std::string, std::string>> account_env_pairs(const std::filesystem::path& slot) const;

  LiveIdentity resolve_live_identity(const Context& context, const std::optional<std::filesystem::path>& slot) const;
  LiveIdentitySnapshot live_identity_snapshot(const Context& context, const CliAccountRegistry& registry) const;

  enum class Liveness { linked, needs_login };
  // Reads files only. The error is the identity's unreadable message.
  Expected<Liveness, std::string> cheap_liveness(const Context& context,
                                                 const std::optional<std::filesystem::path>& slot) const;
};

extern const ProviderDescriptor CLAUDE;
extern const ProviderDescriptor CODEX;

Expected<ParsedIdentity, std::string> parse_claude_identity(const runtime::WireValue& value);
Expected<ParsedIdentity, std::string> parse_codex_identity(const runtime::WireValue& value);
// The "email" claim of a token's payload; anything that does not read gives none.
std::optional<std::string> email_claim_from_jwt(std::string_view token);
// $HOME when set and not empty, else the user database's home folder.
std::optional<std::filesystem::path> user_home_dir(const Context& context);

struct ReconciledRegistry {
  CliAccountRegistry registry;
  std::vector<IdentityDrift> drifts;
  std::vector<IdentityReadIssue> issues;
};

// Timing of the file locks; tests shorten the wait.
struct LockWaits {
  std::chrono::milliseconds registry = std::chrono::seconds{10};
};

// Lock, load, reconcile with the slots' live identities, save when something drifted, unlock,
// then one audit row per new drift.
AccountResult<ReconciledRegistry> load_default(const ProviderDescriptor& provider, const Context& context,
                                               LockWaits waits = {});

// The body of a transaction: changes the registry and says whether it did.
struct TransactionOutcome {
  bool changed = false;
};
using TransactionBody = std::function<Expected<TransactionOutcome, AccountError>(
    CliAccountRegistry& registry, const LiveIdentitySnapshot& snapshot)>;

// Runs `body` on the reconciled registry under the lock. Saves when the body changed the registry
// or the reconciliation found drifts (a failed body only keeps the healed identities). A failed
// save wins over the body's outcome.
AccountResult<TransactionOutcome> transact_registry(const ProviderDescriptor& provider, const Context& context,
                                                    const TransactionBody& body, LockWaits waits = {});

void audit_identity_drifts(const ProviderDescriptor& provider, const Context& context,
                           const std::vector<IdentityDrift>& drifts);

// Under the registry lock of `registry_path`: bind or check the owner, save when that changed it.
Expected<void, BindOwnerError> resolve_owner_at(const std::filesystem::path& registry_path,
                                                const MachinePrincipalOwner& owner, std::string_view provider,
                                                LockWaits waits = {});

// resolve_owner_at on the provider's registry, then a reconciled binding pass with drift rows.
Expected<void, BindOwnerError> bind_default_grants(const ProviderDescriptor& provider, const Context& context,
                                                   const MachinePrincipalOwner& owner, LockWaits waits = {});

}  // namespace velmoria::accounts
