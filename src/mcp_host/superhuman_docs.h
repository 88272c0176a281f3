// The document connection: one remote tool server at a fixed endpoint, reached with a token the
// member pastes once, kept as a dedicated registry row (one Personal workspace) with the token in
// the keychain, and offering agents only its reviewed read-only tools.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp_host/stored_servers.h"

namespace velmoria::mcp_host {

inline constexpr std::string_view kSuperhumanDocsServerName = "velmoria-superhuman-docs";
inline constexpr std::string_view kSuperhumanDocsTokenKey = "SUPERHUMAN_DOCS_MCP_TOKEN";
inline constexpr std::size_t kSuperhumanDocsTokenLimit = 8192;

Expected<void, IpcError> validate_superhuman_docs_tenant(std::string_view tenant_id);
// The token trimmed, or the refusal of its length or characters.
Expected<std::string, IpcError> validated_superhuman_docs_token(std::string_view token);
// The fixed endpoint as this process resolves it.
std::string superhuman_docs_endpoint(const Context& context);
StoredMcpConfig superhuman_docs_stored_config(const std::string& tenant_id, const std::string& endpoint);
Expected<void, IpcError> validate_superhuman_docs_stored(const StoredMcpConfig& row, std::string_view endpoint);
// The stored row, none, or why it cannot be used (a legacy stdio row, metadata failing validation).
Expected<std::optional<StoredMcpConfig>, IpcError> existing_superhuman_docs_config(const StoreContext& store);
Expected<void, IpcError> ensure_superhuman_docs_tenant(const StoredMcpConfig& row, std::string_view tenant_id);
std::vector<McpToolDef> filter_superhuman_docs_tools(std::vector<McpToolDef> tools);

// Starts the connection from its stored row (connect, retry and the start-up re-spawn).
Expected<McpHandle, IpcError> start_stored(const StoreContext& store, const StoredMcpConfig& row);

// The four commands' bodies.
Expected<McpServerEntry, IpcError> connect_superhuman_docs(const StoreContext& store, std::string_view token,
                                                           const std::string& tenant_id);
Expected<std::optional<McpServerEntry>, IpcError> superhuman_docs_status(const StoreContext& store,
                                                                         const std::string& tenant_id);
Expected<McpServerEntry, IpcError> retry_superhuman_docs(const StoreContext& store, const std::string& tenant_id);
Expected<void, IpcError> disconnect_superhuman_docs(const StoreContext& store, const std::string& tenant_id);

}  // namespace velmoria::mcp_host
