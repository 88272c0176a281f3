/*
 * Forwards four panel commands for one workspace's document connection to the mcp_host functions
 * that do the work. Each command takes the address of the shared host, moves its text arguments
 * into a closure and passes that closure to run_blocking. The closure builds a store context from
 * the host when it runs, and the result or error travels back through the Async value.
 */
#include "commands/tool_servers/mcp_superhuman_docs.h"

#include "mcp_host/superhuman_docs.h"

namespace velmoria::commands {
namespace mh = mcp_host;

// Nothing is checked here: an error from connect_superhuman_docs becomes the command's own answer.
Async<Expected<mh::McpServerEntry, IpcError>> mcp_connect_superhuman_docs(std::string token, std::string tenant_id,
                                                                        State<mh::McpHost> host) {
  mh::McpHost* h = &*host;
  // The closure keeps a raw pointer, so the host must outlive the work. It is mutable because the
  // captured token is overwritten below.
  return run_blocking("mcp connect superhuman docs", [h, token = std::move(token), tenant_id = std::move(tenant_id)]() mutable {
    auto entry = mh::connect_superhuman_docs(mh::process_store_context(*h), token, tenant_id);
    // The result is held in entry first so that this overwrite also runs when connecting returned
    // an error. It clears this closure's copy only.
    std::fill(token.begin(), token.end(), '\0');
    return entry;
  });
}

Async<Expected<std::optional<mh::McpServerEntry>, IpcError>> mcp_superhuman_docs_status(std::string tenant_id,
                                                                                       State<mh::McpHost> host) {
  mh::McpHost* h = &*host;
  return run_blocking("mcp superhuman docs status", [h, tenant_id = std::move(tenant_id)]() {
    return mh::superhuman_docs_status(mh::process_store_context(*h), tenant_id);
  });
}

Async<Expected<mh::McpServerEntry, IpcError>> mcp_retry_superhuman_docs(std::string tenant_id, State<mh::McpHost> host) {
  mh::McpHost* h = &*host;
  return run_blocking("mcp retry superhuman docs", [h, tenant_id = std::move(tenant_id)]() {
    return mh::retry_superhuman_docs(mh::process_store_context(*h), tenant_id);
  });
}

// The inner call's success value is dropped; callers learn only success or the error.
Async<Expected<std::monostate, IpcError>> mcp_disconnect_superhuman_docs(std::string tenant_id, State<mh::McpHost> host) {
  mh::McpHost* h = &*host;
  // The return type is spelled out because TRY returns an error while the last line returns a
  // monostate, and the two would not deduce to one type.
  return run_blocking("mcp disconnect superhuman docs", [h, tenant_id = std::move(tenant_id)]() -> Expected<std::monostate, IpcError> {
    TRY(mh::disconnect_superhuman_docs(mh::process_store_context(*h), tenant_id));
    return std::monostate{};
  });
}

// The names in braces cover the text parameters in signature order; the host parameter is not
// listed. Keep them in step with the signatures.
void declare_superhuman_docs_commands(CommandTable& table) {
  table.add("mcp_connect_superhuman_docs", &mcp_connect_superhuman_docs, {"token", "tenant_id"})
      .owner(13)
      .doc(" Stores the pasted Superhuman Docs token (keychain) and the connection's row for one Personal\n"
           " workspace, then starts it; a failed start is answered in `error` and can be retried.");
  table.add("mcp_superhuman_docs_status", &mcp_superhuman_docs_status, {"tenant_id"})
      .owner(13)
      .doc(" The Superhuman Docs connection of this workspace with its live tools; null when none is stored.");
  table.add("mcp_retry_superhuman_docs", &mcp_retry_superhuman_docs, {"tenant_id"})
      .owner(13)
      .doc(" Starts the stored Superhuman Docs connection again with the token in the keychain.");
  table.add("mcp_disconnect_superhuman_docs", &mcp_disconnect_superhuman_docs, {"tenant_id"})
      .owner(13)
      .doc(" Stops the Superhuman Docs connection and deletes its token and row.");
}

}  // namespace velmoria::commands
