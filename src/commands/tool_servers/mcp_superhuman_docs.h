// The document connection's commands: connect with a pasted token, status, retry and disconnect,
// each bound to one Personal workspace.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "ipc/async.h"
#include "ipc/command_table.h"
#include "mcp_host/host.h"
#include "mcp_host/registry.h"

namespace velmoria::commands {

// Both texts are taken by value, so the work can own them after the caller has returned.
Async<Expected<mcp_host::McpServerEntry, IpcError>> mcp_connect_superhuman_docs(std::string token, std::string tenant_id,
                                                                              State<mcp_host::McpHost> host);
// An empty optional is a successful answer meaning that no connection is stored; a failure arrives
// as IpcError instead.
Async<Expected<std::optional<mcp_host::McpServerEntry>, IpcError>> mcp_superhuman_docs_status(
    std::string tenant_id, State<mcp_host::McpHost> host);
// Takes no token, so a changed token has to go through the connect command.
Async<Expected<mcp_host::McpServerEntry, IpcError>> mcp_retry_superhuman_docs(std::string tenant_id,
                                                                            State<mcp_host::McpHost> host);
Async<Expected<std::monostate, IpcError>> mcp_disconnect_superhuman_docs(std::string tenant_id,
                                                                         State<mcp_host::McpHost> host);

// Call this on the table that is to serve these commands; defining the functions alone does not
// register them.
void declare_superhuman_docs_commands(CommandTable& table);

}  // namespace velmoria::commands
