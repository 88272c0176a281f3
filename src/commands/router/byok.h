// The bring-your-own provider keys of a workspace and of the member, kept by the hosted runtime's
// key service (router_config/key_accounts.h holds the wire). Every command names its workspace
// with `tenantId` and sends one request with that workspace's bearer; none writes a log line or
// an audit row, and the plain key of an add goes nowhere but into its one request.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "ipc/command_table.h"
#include "router_config/key_accounts.h"

namespace velmoria::commands {

Async<Expected<router_config::StatusResponse, IpcError>> byok_list(std::string tenant_id);
Async<Expected<router_config::AddAccountResponse, IpcError>> byok_add_account(std::string tenant_id,
                                                                              router_config::AddAccountInput payload);
Async<Expected<std::monostate, IpcError>> byok_delete_account(std::string tenant_id, std::string provider,
                                                              std::string account_id);
Async<Expected<std::monostate, IpcError>> byok_set_default(std::string tenant_id, std::string provider,
                                                           std::string account_id);
Async<Expected<router_config::PrincipalAccountsResponse, IpcError>> byok_principal_accounts_list(
    std::string tenant_id);
Async<Expected<router_config::PrincipalAccountSummary, IpcError>> byok_principal_account_grants_replace(
    std::string tenant_id, std::string provider, std::string account_id, std::vector<std::string> workspace_ids,
    std::uint64_t expected_revision);

// Empties the model router's cache of revealed keys, for every tenant, so that a key change made in
// Settings reaches the next model call at once. Answered on the calling thread; never waits.
void byok_invalidate_resolver_cache();

void declare_byok_commands(CommandTable& table);

}  // namespace velmoria::commands
