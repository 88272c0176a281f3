/*
 * Fills a command table with the connector commands: consent links, connected accounts, webhook
 * secrets, OAuth apps, pasted tokens and a few status reads. Each entry ties a command name to a
 * handler's address and the names of its arguments, then chains an owner number and, for nearly
 * all of them, a help text. No handler is called here; the code only records what can be called.
 * The workspace id comes first in the argument list of every command that takes arguments.
 */
#include "commands/connectors/connector_commands.h"

namespace velmoria::commands {

// The argument names are spelled out as strings because C++ keeps no parameter names at run time.
// Renaming a handler changes only the pointer; the quoted name is what the table knows the command
// by, so it can stay the same.
void declare_connector_commands(CommandTable& table) {
  // The neighbouring string literals in a help text are joined by the compiler into one string, so
  // a line break appears only where \n is written.
  table.add("connector_oauth_begin", &connector_oauth_begin, {"tenant_id", "source", "for_self"})
      .owner(14)
      .doc(" GET {runtime}/admin/adapters/{tenant}/{source}/oauth/authorize (with `for_self=true` for GitHub\n"
           " when `forSelf`): the runtime's authorization link, passed through unchanged.");
  // The argument is the plural "sources": one call covers several products, where the neighbouring
  // consent commands take a single "source".
  table.add("connector_google_oauth_begin", &connector_google_oauth_begin, {"tenant_id", "sources", "account_label"})
      .owner(14)
      .doc(" One Google consent for the chosen read products (gmail, calendar, drive, each at most once); with\n"
           " a label, for an additional account.");
  table.add("connector_oauth_account_begin", &connector_oauth_account_begin, {"tenant_id", "source", "account_label"})
      .owner(14)
      .doc(" The consent link for one additional, labelled account of a source (not GitHub, whose extra\n"
           " accounts are tokens).");
  table.add("connector_oauth_status", &connector_oauth_status, {"tenant_id", "source"})
      .owner(14)
      .doc(" Whether a source is OAuth-connected for the workspace, as the runtime holds it.");
  table.add("connector_accounts_list", &connector_accounts_list, {"tenant_id", "source"})
      .owner(14)
      .doc(" Every connected account of one source; an answer for another source or with an invalid account\n"
           " is refused whole.");
  // The account is picked by account_id; account_label carries the new text, not a way to find the
  // account.
  table.add("connector_account_rename", &connector_account_rename, {"tenant_id", "source", "account_id", "account_label"})
      .owner(14)
      .doc(" Changes one account's label (trimmed) and answers the account as the runtime stored it.");
  // Takes an account_id, unlike document_source_disconnect below, which names only the source and
  // drops it as a whole.
  table.add("connector_account_disconnect", &connector_account_disconnect, {"tenant_id", "source", "account_id"})
      .owner(14)
      .doc(" Removes exactly one account and answers the runtime's receipt.");
  table.add("webhook_secret_set", &webhook_secret_set, {"tenant_id", "source", "secret"})
      .owner(14)
      .doc(" Stores or replaces one source's webhook secret at the runtime. The secret is sent once, never\n"
           " kept; the interface clears its own copy once this succeeds.");
  table.add("webhook_secret_list", &webhook_secret_list, {"tenant_id"})
      .owner(14)
      .doc(" Every source's webhook secret state, masked by the runtime, with its receiver URL.");
  table.add("webhook_secret_delete", &webhook_secret_delete, {"tenant_id", "source"})
      .owner(14)
      .doc(" Removes one source's webhook secret.");
  table.add("connector_oauth_app_set", &connector_oauth_app_set,
            {"tenant_id", "scope", "provider", "client_id", "client_secret"})
      .owner(14)
      .doc(" Stores a scope's OAuth app for one provider. The secret is sent once, never kept.");
  // No provider argument, since one answer covers them all; the set and delete entries beside it
  // need one.
  table.add("connector_oauth_app_list", &connector_oauth_app_list, {"tenant_id", "scope"})
      .owner(14)
      .doc(" Every provider's OAuth app state for one scope, masked by the runtime (\"__default__\" is the\n"
           " shared app, readable by operators only).");
  table.add("connector_oauth_app_delete", &connector_oauth_app_delete, {"tenant_id", "scope", "provider"})
      .owner(14)
      .doc(" Removes a scope's OAuth app for one provider.");
  // Everything but the workspace travels in the single "input" argument.
  table.add("connector_request_submit", &connector_request_submit, {"tenant_id", "input"})
      .owner(14);
  table.add("generation_backends_list", &generation_backends_list, {"tenant_id"})
      .owner(14)
      .doc(" The workspace's media-generation back ends and whether each one's key is configured.");
  table.add("connect_advanced_setup_capability", &connect_advanced_setup_capability, {"tenant_id"})
      .owner(14)
      .doc(" Which advanced connector set-up the signed-in member may manage in the workspace.");
  // The argument list is empty because the answer does not depend on a workspace.
  table.add("connector_oauth_configured", &connector_oauth_configured, {})
      .owner(14)
      .doc(" Per provider, whether an OAuth app is configured, from the runtime's readiness read (no bearer).\n"
           " On failure the interface falls back to its built-in catalogue.");
  table.add("hubspot_credential_set", &hubspot_credential_set, {"tenant_id", "access_token", "account_label", "new_account"})
      .owner(14)
      .doc(" Hands a HubSpot private-app token to the runtime and answers the masked credential state.");
  // Same four arguments in the same order as hubspot_credential_set.
  table.add("github_document_credential_set", &github_document_credential_set,
            {"tenant_id", "access_token", "account_label", "new_account"})
      .owner(14)
      .doc(" Hands a GitHub fine-grained token to the runtime and answers the masked credential state.");
  table.add("github_document_credential_status", &github_document_credential_status, {"tenant_id"})
      .owner(14)
      .doc(" The masked state of the stored GitHub document credential.");
  table.add("document_source_disconnect", &document_source_disconnect, {"tenant_id", "source"})
      .owner(14)
      .doc(" Disconnects a document source (drive, github, onedrive) as a whole and answers the runtime's\n"
           " purge receipt.");
}

}  // namespace velmoria::commands
