/*
 * Registers the finance commands on the command table. Each entry binds a command name to its
 * function and lists the argument names in the order of the function's parameters.
 */
#include "commands/finance/finance_commands.h"

namespace velmoria::commands::finance {

void declare_finance_commands(CommandTable& table) {
  // The names are matched to parameters by position, so reordering the parameters in
  // finance_commands.h means reordering this list too; two string parameters swapped would still
  // compile.
  table.add("finance_sox_stamp", &finance_sox_stamp, {"tenant_id", "decision_type", "decision_ref", "evidence_refs", "control_ids"}).owner(23);
  table.add("finance_evidence_write", &finance_evidence_write, {"tenant_id", "record", "body"}).owner(23);
  table.add("finance_deal_write", &finance_deal_write, {"tenant_id", "record", "body"}).owner(23);
  table.add("finance_evidence_list", &finance_evidence_list, {"tenant_id", "limit", "offset"}).owner(23);
  table.add("finance_deal_list", &finance_deal_list, {"tenant_id", "limit", "offset"}).owner(23);
  table.add("finance_provision_state", &finance_provision_state, {"tenant_id"}).owner(23);
  table.add("finance_spend_ingest", &finance_spend_ingest, {"tenant_id", "entries"}).owner(23);
  table.add("finance_spend_personas", &finance_spend_personas, {"tenant_id"}).owner(23);
  table.add("finance_spend_query", &finance_spend_query, {"tenant_id", "period", "personas", "limit", "offset"}).owner(23);
}

}  // namespace velmoria::commands::finance
