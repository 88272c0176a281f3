// The member's stored servers as the commands and the start-up re-spawn handle them: registering
// (validation, governance, reserved names, secrets, the row, the start), listing, removing,
// restarting, and starting every stored server again at launch.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "auth/keyring.h"
#include "mcp_host/governance.h"
#include "mcp_host/host.h"
#include "mcp_host/registry.h"
#include "mcp_host/start_failures.h"

namespace velmoria::mcp_host {

// What the stored-server operations work on: the process's own by default.
struct StoreContext {
  McpHost* host = nullptr;
  std::function<Expected<Registry, RegistryError>()> registry;
  auth::Keyring keyring;
  GovernanceSources governance;
  // Why each server's last start failed; none: nothing is remembered and a list carries no reason.
  std::shared_ptr<StartFailures> failures;
};
StoreContext process_store_context(McpHost& host);

bool is_reserved_superhuman_docs_name(std::string_view name);
bool is_reserved_github_name(std::string_view name);
bool is_dedicated_connector_config(const StoredMcpConfig& row);

inline constexpr std::size_t kMaxServerNameCharacters = 64;

// The registration checks that need nothing but the configuration: the normalised one (the name
// in its one stored form, see text::normalise_given_name), or the refusal.
Expected<McpConfig, IpcError> validate_config(const McpConfig& config);

McpServerEntry entry_from_start(const StoredMcpConfig& row, const Expected<McpHandle, IpcError>& start);
McpConfig to_spawn_config(const StoredMcpConfig& row, const auth::Keyring& keyring);

Expected<McpServerEntry, IpcError> register_and_start(const StoreContext& store, const McpConfig& config);
Expected<std::vector<McpServerEntry>, IpcError> list_servers(const StoreContext& store);
Expected<void, IpcError> remove_server(const StoreContext& store, const std::string& name);
Expected<McpServerEntry, IpcError> restart_server(const StoreContext& store, const std::string& name);

// Stored rows in launch order: plain servers first, managed catalog installs after, each by name.
std::vector<StoredMcpConfig> launch_order(std::vector<StoredMcpConfig> rows);
// One pass of the start-up re-spawn; `stop` ends it between two servers (the process is leaving).
void respawn_stored_servers(const StoreContext& store, std::stop_token stop = {});

}  // namespace velmoria::mcp_host
