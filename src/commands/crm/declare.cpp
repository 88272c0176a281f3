/*
 * Registers the CRM commands in the table it is given: for each a name, the handler's address, the
 * argument names, an owner number and a doc text. No handler runs here. Two patterns recur among
 * the writes: a change to an existing record takes expected_record_hash together with `set`, and a
 * create takes an id made beforehand, so that a retry can be told from a second save.
 */
#include "commands/crm/crm_commands.h"

namespace velmoria::commands::crm {

// Adjacent string literals join into one doc text, so each further line needs its own leading
// space and the line before it a closing \n; without them the words run together.
void declare_crm_commands(CommandTable& table) {
  table.add("crm_pipeline_put", &crm_pipeline_put, {"tenant_id", "setup"})
      .owner(18)
      .doc(" Save the team's statuses and close reasons from Quorvel's statuses screen. A renamed status takes its deals with it.");
  // Deleting and putting back have no command of their own; they travel in `set` under the
  // "deleted" key, which has to be the only key there.
  table.add("crm_touch_update", &crm_touch_update, {"tenant_id", "id", "expected_record_hash", "set"})
      .owner(18)
      .doc(" Change what the member touched on one activity entry, or delete it or put it back, against the hash the\n"
           " entry was read with. A member may change the entries they wrote and an admin any; the runtime says so\n"
           " with \"client_denied\" and \"client_changed\".");
  table.add("crm_panel_save", &crm_panel_save, {"tenant_id", "save_id", "admired", "saved_at"})
      .owner(18)
      .doc(" Save the member's own panel, whole, under the id the desk minted for this answer; a retry sends the same\n"
           " id as the idempotency key, so it replays the save and never adds a second.");
  table.add("crm_panels", &crm_panels, {"tenant_id"})
      .owner(18)
      .doc(" Every saved sales panel of the workspace on screen, newest first, read with the member's own authority.");
  table.add("crm_deal_update", &crm_deal_update, {"tenant_id", "id", "expected_record_hash", "set"})
      .owner(18)
      .doc(" Change the fields the member touched on a deal, against the record hash the card was read\n"
           " with. A field sent as null is cleared.");
  // Takes no `kind` and no separate company argument: the company is the account_id inside
  // `fields`, which the create spec for deals requires.
  table.add("crm_deal_create", &crm_deal_create, {"tenant_id", "id", "fields"})
      .owner(18)
      .doc(" Save a new deal under a company the same way: one typed record under the id the form minted,\n"
           " sent again as the idempotency key, so a retry replays the deal and cannot add a second one.");
  // Two ids are in play: `id` is the client's, while the stable one used on retry is the
  // touchpoint_id inside `request`.
  table.add("crm_client_touch", &crm_client_touch, {"tenant_id", "kind", "id", "request"})
      .owner(18)
      .doc(" Record the member's stated interaction or reschedule under the same stable ID on retry.");
  table.add("crm_client_update", &crm_client_update, {"tenant_id", "kind", "id", "expected_record_hash", "set"})
      .owner(18)
      .doc(" Change the fields the member touched on a company or person, against the record hash the\n"
           " card was opened with. A field sent as null is cleared.");
  // `body` stands apart from `fields` because create_body refuses a "body" key among them.
  table.add("crm_client_create", &crm_client_create, {"tenant_id", "kind", "id", "fields", "body"})
      .owner(18)
      .doc(" Save a new company or person: one typed record under the id the form minted, sent again\n"
           " as the idempotency key on every attempt, so a retry replays the record and cannot add a\n"
           " second one.");
  // From here on the tenant argument is named crm_tenant, not tenant_id as in the entries above,
  // so an entry copied from one group to the other needs its name list checked.
  table.add("crm_activate_sales", &crm_activate_sales, {"crm_tenant"})
      .owner(18)
      .doc(" Turn on the sales pack for the workspace on screen. Only a workspace admin may; the runtime refuses\n"
           " anyone else with a closed code the desk reads.");
  table.add("crm_history", &crm_history, {"crm_tenant", "kind", "id", "offset", "generation"})
      .owner(18)
      .doc(" One page of a selected company's or person's activity with the credential of this exact workspace;\n"
           " `generation` is the one earlier pages carried, or null for a first read.");
  table.add("crm_snapshot", &crm_snapshot, {"crm_tenant"})
      .owner(18)
      .doc(" The active company's CRM snapshot for the sales canvas; `crmTenant` is the exact runtime tenant id of\n"
           " the active company scope. Runs off the interface's thread.");
  table.add("crm_coaching_notes", &crm_coaching_notes, {"crm_tenant"})
      .owner(18)
      .doc(" The coaching notes the seller's chat kept on the workspace's deals, newest first.");
  table.add("crm_email_connection", &crm_email_connection, {"crm_tenant", "account_id"})
      .owner(18)
      .doc(" Whether the seller's Gmail can be read through their own Claude on this computer: one state, each with\n"
           " its own fix on the desk. Starts the member's claude program and ends it before answering.");
}

}  // namespace velmoria::commands::crm
