// The person-routing commands of a member's Gmail, Drive and Calendar accounts: read the routing
// state and replace its rules under the revision it was read at, turn a review item into a rule,
// list the workspaces a rule may name and the receipts of routing, and run a routed sync. Every
// argument is checked before the bearer is read; every answer is checked before it is passed on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "auth/active_tenant.h"
#include "commands/person_routing/person_routing_records.h"
#include "ipc/command_table.h"
#include "runtime/http.h"

namespace velmoria::commands {

namespace cx = connectors;

Async<Expected<cx::PersonRoutingState, IpcError>> connector_person_routing_get(std::string tenant_id,
                                                                               std::string source,
                                                                               std::string account_id,
                                                                               State<auth::ActiveTenant> active);
Async<Expected<cx::PersonRoutingState, IpcError>> connector_person_routing_put(
    std::string tenant_id, std::string source, std::string account_id, std::uint64_t expected_revision,
    std::vector<cx::PersonRoutingRuleDraft> rules, State<auth::ActiveTenant> active);
Async<Expected<cx::PersonRoutingRule, IpcError>> connector_person_routing_resolve(
    std::string tenant_id, std::string source, std::string review_id, cx::PersonRoutingPredicate predicate,
    std::string target_tenant_id, State<auth::ActiveTenant> active);
Async<Expected<cx::PersonRoutingTargets, IpcError>> connector_person_routing_targets(std::string tenant_id,
                                                                                    std::string source,
                                                                                    State<auth::ActiveTenant> active);
Async<Expected<cx::PersonRoutingReceipts, IpcError>> connector_person_routing_receipts(std::string tenant_id);
Async<Expected<cx::PersonRoutedSyncResult, IpcError>> connector_person_routed_sync(std::string tenant_id,
                                                                                   std::string source,
                                                                                   std::string account_id,
                                                                                   State<auth::ActiveTenant> active);

namespace connectors {

// One routing request with the bearer and, when one is cached for the workspace, the personal
// credential (whatever the source); the transport or a status outside 200-299 is the translated
// runtime error. `prepare` adds the query and the body.
Expected<runtime::HttpResponse, IpcError> send_routing(const std::string& tenant, std::string_view method,
                                                       const std::string& url,
                                                       const std::function<void(runtime::HttpRequest&)>& prepare);

}  // namespace connectors

void declare_person_routing_commands(CommandTable& table);

}  // namespace velmoria::commands
