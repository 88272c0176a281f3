// The connector commands: OAuth links, connected accounts, webhook secrets, workspace OAuth apps,
// provider credentials, connector requests, generation back ends, the set-up capability, the
// readiness read and the document source disconnect. Each checks its arguments first (a refusal
// sends nothing), then runs one runtime exchange through the connector network worker. None keeps
// state; entered secrets are sent once and wiped.
#pragma once

#include <map>
#include <variant>
#include <optional>
#include <string>
#include <vector>

#include "auth/active_tenant.h"
#include "commands/connectors/connector_records.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

namespace cx = connectors;

// OAuth links.
Async<Expected<cx::ConnectorOAuthAuthorize, IpcError>> connector_oauth_begin(std::string tenant_id, std::string source,
                                                                             std::optional<bool> for_self,
                                                                             State<auth::ActiveTenant> active);
// One call covers several Google sources, yet the returned ConnectorOAuthAuthorize has a single
// `source` string, so a caller that needs the full list must keep its own. The label may be left
// out here, while connector_oauth_account_begin requires one.
Async<Expected<cx::ConnectorOAuthAuthorize, IpcError>> connector_google_oauth_begin(
    std::string tenant_id, std::vector<std::string> sources, std::optional<std::string> account_label,
    State<auth::ActiveTenant> active);
// The label is a plain string, so a caller has to supply one; connector_oauth_begin takes no label
// at all. All three link commands answer with the same record, in which authorize_url is optional,
// so check that it is present before opening it.
Async<Expected<cx::ConnectorOAuthAuthorize, IpcError>> connector_oauth_account_begin(std::string tenant_id,
                                                                                     std::string source,
                                                                                     std::string account_label,
                                                                                     State<auth::ActiveTenant> active);

// Connected accounts.
Async<Expected<cx::ConnectorOAuthStatus, IpcError>> connector_oauth_status(std::string tenant_id, std::string source,
                                                                           State<auth::ActiveTenant> active);
// Takes no active tenant, so tenant_id is the only workspace it is told about. The account_id
// values in its answer are the ones that connector_account_rename and connector_account_disconnect
// expect.
Async<Expected<cx::ConnectorAccountsResponse, IpcError>> connector_accounts_list(std::string tenant_id,
                                                                                 std::string source);
// Answers with the same record type that the account list holds, so a caller can replace the one
// entry with this account_id instead of loading the list again.
Async<Expected<cx::ConnectorAccountStatus, IpcError>> connector_account_rename(std::string tenant_id,
                                                                               std::string source,
                                                                               std::string account_id,
                                                                               std::string account_label,
                                                                               State<auth::ActiveTenant> active);
// Acts on one account, not on the whole source. The result may name a promoted_account_id, in
// which case a list held by the caller also has a new primary: dropping the removed entry alone
// would leave is_primary out of date.
Async<Expected<cx::ConnectorAccountDisconnectResult, IpcError>> connector_account_disconnect(
    std::string tenant_id, std::string source, std::string account_id, State<auth::ActiveTenant> active);

// Admin set-up.
Async<Expected<std::monostate, IpcError>> webhook_secret_set(std::string tenant_id, std::string source,
                                                             std::string secret, State<auth::ActiveTenant> active);
Async<Expected<std::vector<cx::WebhookSecretStatus>, IpcError>> webhook_secret_list(std::string tenant_id,
                                                                                    State<auth::ActiveTenant> active);
// Success is std::monostate, which carries no data, so a caller that wants to show the new state
// has to ask webhook_secret_list for it.
Async<Expected<std::monostate, IpcError>> webhook_secret_delete(std::string tenant_id, std::string source,
                                                                State<auth::ActiveTenant> active);
// Neither client value is optional, so changing one means sending both again. The app is addressed
// by scope and provider, the same pair that connector_oauth_app_delete takes.
Async<Expected<std::monostate, IpcError>> connector_oauth_app_set(std::string tenant_id, std::string scope,
                                                                  std::string provider, std::string client_id,
                                                                  std::string client_secret);
Async<Expected<std::vector<cx::ConnectorOAuthAppStatus>, IpcError>> connector_oauth_app_list(std::string tenant_id,
                                                                                             std::string scope);
Async<Expected<std::monostate, IpcError>> connector_oauth_app_delete(std::string tenant_id, std::string scope,
                                                                     std::string provider);

// Requests, back ends, capability, readiness.
Async<Expected<cx::ConnectorRequestOutcome, IpcError>> connector_request_submit(std::string tenant_id,
                                                                                cx::ConnectorRequestInput input);
Async<Expected<std::vector<cx::GenerationBackendStatus>, IpcError>> generation_backends_list(std::string tenant_id);
Async<Expected<cx::ConnectAdvancedSetupCapability, IpcError>> connect_advanced_setup_capability(std::string tenant_id);
// Takes no workspace, unlike the other commands. The map holds its keys in sorted order, not in
// reply order, and an absent key is not the same as one mapped to false; look keys up with find,
// because operator[] would insert a false entry.
Async<Expected<std::map<std::string, bool>, IpcError>> connector_oauth_configured();

// Credentials and the source disconnect.
Async<Expected<cx::HubspotCredentialStatus, IpcError>> hubspot_credential_set(std::string tenant_id,
                                                                              std::string access_token,
                                                                              std::optional<std::string> account_label,
                                                                              bool new_account,
                                                                              State<auth::ActiveTenant> active);
Async<Expected<cx::GithubDocumentCredentialStatus, IpcError>> github_document_credential_set(
    std::string tenant_id, std::string access_token, std::optional<std::string> account_label, bool new_account,
    State<auth::ActiveTenant> active);
Async<Expected<cx::GithubDocumentCredentialStatus, IpcError>> github_document_credential_status(std::string tenant_id);
// Works on the source as a whole: there is no account_id to pass, and the result names no promoted
// account.
Async<Expected<cx::DocumentSourceDisconnectResult, IpcError>> document_source_disconnect(
    std::string tenant_id, std::string source, State<auth::ActiveTenant> active);

// Works on a table that the caller owns and returns nothing, so it has no IpcError to report
// through as the commands do.
void declare_connector_commands(CommandTable& table);

}  // namespace velmoria::commands
