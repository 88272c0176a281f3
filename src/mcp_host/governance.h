// Which team scopes govern tool-server registration on this machine, what each allows (read live
// from the hosted runtime, else from the last-known-good cache `mcp-policy-cache.json`), and the
// check of one launch against all of them. It fails closed: a governing scope whose policy cannot
// be read and was never cached refuses everything.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/record.h"
#include "ipc/ipc_error.h"
#include "mcp_host/registry.h"
#include "router_invoke/governance.h"

namespace velmoria::mcp_host {

using router_invoke::McpAllowlist;
using router_invoke::McpAllowlistEntry;

struct GoverningScope {
  std::string tenant_id;
  std::string label;
  // The label when it is not blank, else the tenant id.
  std::string display_name() const;
};

enum class PolicyState { Ungoverned, Allowed, Unresolved };
struct TenantPolicy {
  PolicyState state = PolicyState::Ungoverned;
  std::vector<McpAllowlistEntry> allowed;  // only for Allowed; empty there means deny-all
};

using Resolution = std::vector<std::pair<GoverningScope, TenantPolicy>>;

// What the resolution reads; the process's sources read the tenants index, the keychain peeks and
// the runtime. A peek answers whether a session is present, or the store's error text.
struct GovernanceSources {
  struct IndexRow {
    std::string tenant_id;
    std::string label;
  };
  std::function<Expected<std::vector<IndexRow>, std::string>()> index_rows;
  std::function<Expected<bool, std::string>(std::string_view tenant_id)> peek_personal_session;
  std::function<Expected<bool, std::string>(std::string_view tenant_id)> peek_team_session;
  // The tenant's allowlist as the runtime returns it, or the error's display text.
  std::function<Expected<McpAllowlist, std::string>(std::string_view tenant_id)> fetch_allowlist;
  // Where the cache lives; none: no cache (reads as empty, nothing written).
  std::function<std::optional<std::filesystem::path>()> cache_folder;
};

GovernanceSources process_governance_sources();

// ---- the cache ----------------------------------------------------------------------------------

struct PolicyCache {
  std::uint32_t version = 0;
  std::map<std::string, McpAllowlist> tenants;
};
// Missing, unreadable or not of the layout: the empty cache (version 0).
PolicyCache cache_load(const std::filesystem::path& folder);
std::string cache_to_text(const PolicyCache& cache);
// Records a live reading when it differs from the cached one; failures are silent. One process-wide
// lock spans the read, the comparison and the write, so two refreshes never lose each other's tenant.
void cache_refresh(const std::filesystem::path& folder, const std::string& tenant_id, const McpAllowlist& live);

// ---- resolution and checks ------------------------------------------------------------------------

Expected<Resolution, IpcError> resolve_governing_policies(const GovernanceSources& sources);
Expected<void, IpcError> ensure_allowed_with(const McpConfig& config, const Resolution& resolution);
Expected<void, IpcError> ensure_allowed(const McpConfig& config, const GovernanceSources& sources);
bool entry_matches(const McpAllowlistEntry& entry, const McpConfig& config);

// ---- the view -----------------------------------------------------------------------------------

struct McpAllowlistView {
  std::string command;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  std::vector<std::string> env_keys;
  // Exported under the name of the governance reply's entry it shows, which the client knows it by.
  static constexpr std::string_view schema_name = "McpAllowlistEntry";
  static constexpr std::string_view schema_docs =
      " One launch a team approved: exact command, arguments, folder and variable names.";
  static constexpr std::source_location schema_where() { return std::source_location::current(); }
  static constexpr auto fields() {
    using V = McpAllowlistView;
    return std::tuple{field("command", &V::command, " The program of the approved launch."),
                      field("args", &V::args, " The arguments of the approved launch."),
                      field("cwd", &V::cwd,
                            " The approved working directory, matched exactly; null means the server runs with none\n"
                            " configured."),
                      field("env_keys", &V::env_keys,
                            " The names of the environment variables the server may receive; an empty list approves\n"
                            " none.")};
  }
};

struct McpGovernanceScope {
  std::string scope_id;
  std::string scope_label;
  std::string state;  // "ungoverned", "allowed" or "unresolved"
  std::vector<McpAllowlistView> allowed;
  VELMORIA_RECORD(McpGovernanceScope, " One team scope that governs tool-server registration here.")
  static constexpr auto fields() {
    using S = McpGovernanceScope;
    return std::tuple{field("scope_id", &S::scope_id), field("scope_label", &S::scope_label),
                      field("state", &S::state, " \"ungoverned\", \"allowed\" or \"unresolved\"."),
                      field("allowed", &S::allowed, " The approved launches when allowed (empty: deny-all).")};
  }
};

struct McpGovernanceView {
  bool governed = false;
  bool unresolved = false;
  std::vector<McpGovernanceScope> scopes;
  VELMORIA_RECORD(McpGovernanceView, " The tool-server governance of this machine.")
  static constexpr auto fields() {
    using V = McpGovernanceView;
    return std::tuple{field("governed", &V::governed, " Some scope restricts registration."),
                      field("unresolved", &V::unresolved, " Some scope's policy cannot be read: registration fails closed."),
                      field("scopes", &V::scopes, " One entry per governing scope, each with its allow-list of `McpAllowlistEntry`.")};
  }
};

McpGovernanceView governance_view(const Resolution& resolution);

}  // namespace velmoria::mcp_host
