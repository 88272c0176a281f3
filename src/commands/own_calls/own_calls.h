// The member's own call connections: list them, grant or withdraw consent for an account, link a
// Zoom account (the runtime's OAuth link) or a Granola account (a pasted key), unlink one, and keep
// an account's association rules. One request road for all of them, in the member's own name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/connectors/connector_records.h"
#include "commands/own_calls/own_calls_records.h"
#include "ipc/app_handle.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "ipc/ipc_error.h"
#include "router_invoke/call_consumer/authority.h"
#include "runtime/call_wire.h"

namespace velmoria::commands {

inline constexpr std::string_view kConnectionsUnavailable = "call_connections_unavailable";
inline constexpr std::size_t kMaxGranolaKeyBytes = 512;

// "zoom" and "granola"; anything else is refused with call_authority_unavailable.
Expected<std::string, IpcError> own_call_source(std::string source);

// The outcome of one send as the road sees it: 2xx passes; a refusal's "/detail/error" passes
// when it is one of the runtime's six codes; everything else is call_connections_unavailable.
Expected<runtime::HttpResponse, IpcError> own_call_response(runtime::HttpResult sent);

// One request of the road, its reply read and checked as the own-call page.
Expected<OwnCallConnections, IpcError> own_call_request(const calls::OwnCallAuthority& authority,
                                                        const std::string& bearer, std::string_view method,
                                                        std::string_view path,
                                                        const runtime::call_wire::QueryPairs& query,
                                                        const std::optional<Json>& body);

// A Zoom authorization link: https, no user information, the Zoom host or one of its subdomains.
bool zoom_link(std::string_view url);

Async<Expected<OwnCallConnections, IpcError>> connector_own_calls_list(AppHandle& app, std::string tenant_id);
Async<Expected<OwnCallConnections, IpcError>> connector_own_calls_consent(
    AppHandle& app, std::string tenant_id, std::string source, std::string account_id, std::int32_t expected_revision,
    bool enabled, std::string consent_version, std::optional<std::string> destination_connection_id);
Async<Expected<connectors::ConnectorOAuthAuthorize, IpcError>> connector_own_calls_zoom(AppHandle& app,
                                                                                        std::string tenant_id,
                                                                                        std::string label);
Async<Expected<OwnCallConnections, IpcError>> connector_own_calls_granola(AppHandle& app, std::string tenant_id,
                                                                          std::string api_key, std::string label);
Async<Expected<OwnCallConnections, IpcError>> connector_own_calls_disconnect(AppHandle& app, std::string tenant_id,
                                                                             std::string source, std::string account_id,
                                                                             std::int32_t expected_revision);
Async<Expected<OwnCallConnections, IpcError>> call_association_rule_put(AppHandle& app, std::string tenant_id,
                                                                        std::string source, std::string account_id,
                                                                        std::string rule_id, CallRuleWrite body);
Async<Expected<OwnCallConnections, IpcError>> call_association_rule_delete(AppHandle& app, std::string tenant_id,
                                                                           std::string source, std::string account_id,
                                                                           std::string rule_id,
                                                                           std::int32_t expected_consent_revision);

// "/calls/connections/granola/<account>/association-rules/<rule>", or association_unavailable.
Expected<std::string, IpcError> rule_path(std::string_view source, std::string_view account_id, std::string_view rule_id);

void declare_own_call_commands(CommandTable& table);

}  // namespace velmoria::commands
