// The tool-server panel's commands: stored servers (add, list, remove, restart), usage, governance,
// discovery and import of other programs' servers, and the managed Python runtime.
#pragma once

#include <variant>
#include <vector>

#include "ipc/async.h"
#include "ipc/command_table.h"
#include "mcp_host/governance.h"
#include "mcp_host/host.h"
#include "mcp_host/import.h"
#include "mcp_host/managed_runtime.h"
#include "mcp_host/registry.h"
#include "mcp_host/stored_servers.h"
#include "mcp_host/usage.h"

namespace velmoria::commands {

using mcp_host::McpHost;

// One server the discovery found, as the panel lists it: name and launch only, never its
// environment.
struct DiscoveredMcpServer {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  bool operator==(const DiscoveredMcpServer&) const = default;
  VELMORIA_RECORD(DiscoveredMcpServer, " One server the import would register: every command is shown before Import.")
  static constexpr auto fields() {
    return std::tuple{field("name", &DiscoveredMcpServer::name), field("command", &DiscoveredMcpServer::command),
                      field("args", &DiscoveredMcpServer::args)};
  }
};

Async<Expected<mcp_host::McpServerEntry, IpcError>> mcp_add_server(mcp_host::McpConfig config, State<McpHost> host);
Async<Expected<std::vector<mcp_host::McpServerEntry>, IpcError>> mcp_list_servers(State<McpHost> host);
Async<Expected<std::monostate, IpcError>> mcp_remove_server(std::string name, State<McpHost> host);
Async<Expected<mcp_host::McpServerEntry, IpcError>> mcp_restart_server(std::string name, State<McpHost> host);
Async<Expected<mcp_host::McpUsageStats, IpcError>> mcp_usage_stats(State<McpHost> host);
Async<Expected<mcp_host::McpGovernanceView, IpcError>> mcp_governance_view();
Async<Expected<std::vector<DiscoveredMcpServer>, IpcError>> mcp_discover_importable_servers();
Async<Expected<mcp_host::ImportResult, IpcError>> mcp_import_fleet(State<McpHost> host);
Async<Expected<mcp_host::ManagedRuntimeStatus, IpcError>> mcp_prepare_managed_runtime();

// The usage figures without the built-in connections (the body of mcp_usage_stats).
mcp_host::McpUsageStats usage_stats_of(McpHost& host);
// The fleet import over the member's folders (the body of mcp_import_fleet).
mcp_host::ImportResult import_fleet(const mcp_host::StoreContext& store, const Context& context);

void declare_mcp_server_commands(CommandTable& table);

}  // namespace velmoria::commands
