#include "commands/person_routing/person_routing.h"

namespace velmoria::commands {

void declare_person_routing_commands(CommandTable& table) {
  table.add("connector_person_routed_sync", &connector_person_routed_sync, {"tenant_id", "source", "account_id"})
      .owner(15)
      .doc(" Runs one person-routed sync of a Google read account and answers its status and counts (a failed\n"
           " run is an answer).");
  table.add("connector_person_routing_resolve", &connector_person_routing_resolve,
            {"tenant_id", "source", "review_id", "predicate", "target_tenant_id"})
      .owner(15)
      .doc(" Turns a review item into a rule routing matching items to the target workspace; answers the rule.");
  table.add("connector_person_routing_put", &connector_person_routing_put,
            {"tenant_id", "source", "account_id", "expected_revision", "rules"})
      .owner(15)
      .doc(" Replaces an account's routing rules, based on the state at `expectedRevision`; a stale revision\n"
           " is the runtime's refusal. Answers the new state.");
  table.add("connector_person_routing_receipts", &connector_person_routing_receipts, {"tenant_id"})
      .owner(15)
      .doc(" The routing receipts of a workspace: which rule of which account routed how many items.");
  table.add("connector_person_routing_targets", &connector_person_routing_targets, {"tenant_id", "source"})
      .owner(15)
      .doc(" The workspaces a routing rule may name.");
  table.add("connector_person_routing_get", &connector_person_routing_get, {"tenant_id", "source", "account_id"})
      .owner(15)
      .doc(" The person routing of one Gmail, Drive or Calendar account: its rules and review queue.");
}

}  // namespace velmoria::commands
