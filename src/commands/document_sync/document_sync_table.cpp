/*
 * Registers the document sync and ingestion rule commands in the table it is given, tying each
 * public name to its handler, argument names, owner number and help text. No handler runs here;
 * each is only passed by address.
 */
#include "commands/document_sync/document_sync.h"

namespace velmoria::commands {

void declare_document_sync_commands(CommandTable& table) {
  table.add("connector_ingestion_config_set", &connector_ingestion_config_set, {"tenant_id", "source", "rules"})
      .owner(15)
      .doc(" Persist per-tenant ingestion rules for `source` (the wizard's scope step). Answers the rules the\n"
           " runtime stored; a folder-scope refusal answers its code.");
  table.add("connector_ingestion_config_get", &connector_ingestion_config_get, {"tenant_id", "source"})
      .owner(15)
      .doc(" Read the current per-tenant ingestion rules for `source`.");
  table.add("connector_document_sync_authoritative_status", &connector_document_sync_authoritative_status,
            {"tenant_id", "source", "run_id", "account_id"})
      .owner(15)
      .doc(" Poll one authoritative Documents run (an account's run with `accountId`).");
  // The list names the caller's arguments in the handler's parameter order. The handler's trailing
  // ActiveTenant state is not named in it, and the same holds for connector_sync_state and
  // connector_sync_trigger below.
  table.add("connector_document_sync_authoritative", &connector_document_sync_authoritative, {"tenant_id", "source"})
      .owner(15)
      .doc(" Queue a fresh full snapshot for a connected Documents source (drive, github, onedrive); answers\n"
           " the queued run ids before the provider is walked.");
  table.add("connector_sync_state", &connector_sync_state, {"tenant_id", "source"})
      .owner(15)
      .doc(" The runtime's sync state of a source, null before its first sync.");
  table.add("connector_sync_trigger", &connector_sync_trigger, {"tenant_id", "source"})
      .owner(15)
      .doc(" Runs a source's bootstrap sync and answers its outcome; a failed run is an answer carrying its\n"
           " error text.");
}

}  // namespace velmoria::commands
