/*
 * Registers the person-routing commands by name, each with its handler, its argument names and an
 * owner number.
 */
#include "commands/person_routing/person_routing.h"

namespace velmoria::commands {

// For the handlers that take an account, the names follow the order of the parameters, and the
// trailing State parameter gets no name. Reordering a handler's parameters means reordering its
// list here.
void declare_person_routing_commands(CommandTable& table) {
  table.add("connector_person_routed_sync", &connector_person_routed_sync, {"tenant_id", "source", "account_id"})
      .owner(15);
  table.add("connector_person_routing_resolve", &connector_person_routing_resolve,
            {"tenant_id", "source", "review_id", "predicate", "target_tenant_id"})
      .owner(15);
  table.add("connector_person_routing_put", &connector_person_routing_put,
            {"tenant_id", "source", "account_id", "expected_revision", "rules"})
      .owner(15);
  table.add("connector_person_routing_receipts", &connector_person_routing_receipts, {"tenant_id"})
      .owner(15);
  table.add("connector_person_routing_targets", &connector_person_routing_targets, {"tenant_id", "source"})
      .owner(15);
  table.add("connector_person_routing_get", &connector_person_routing_get, {"tenant_id", "source", "account_id"})
      .owner(15);
}

}  // namespace velmoria::commands
