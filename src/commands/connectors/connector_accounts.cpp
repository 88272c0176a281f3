// OAuth links and connected accounts: the runtime owns every provider client and every account;
// the desktop checks what it sends and refuses an answer that does not match what it asked.
#include <array>

#include "commands/connectors/connector_commands.h"
#include "commands/connectors/connectors.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::commands {

using namespace connectors;
using runtime::HttpResponse;
using runtime::RuntimeError;

namespace {

// Starts OAuth links, reads their status, and lists, renames and disconnects connected accounts
// through the runtime. Each command checks its arguments and builds the address first, and a
// failure there returns a refused reply before any request is made. What passes is moved into a
// lambda for run_connector_network, which sends the request, turns a transport error into an
// IpcError and reads the reply into a typed record. The three begin commands share
// fetch_authorize, while list and rename share valid_connector_account. Replies about accounts
// must also name the source or account that was asked for.
constexpr std::size_t kMaxAccountLabelChars = 128;
// The order here fixes the order of the `sources` query, whatever order the caller used.
constexpr std::array<std::string_view, 3> kGoogleProducts = {"gmail", "calendar", "drive"};

// One GET of an OAuth link: the personal credential for the source, then the bearer.
Expected<ConnectorOAuthAuthorize, IpcError> fetch_authorize(const std::string& tenant, const std::string& source,
                                                            const std::string& url,
                                                            const std::optional<std::string>& label,
                                                            std::optional<std::string_view> unreadable_text) {
  // Fetched once, outside the bearer lambda, which only refers to it; it may be absent.
  auto credential = personal_credential_for_document_mutation(tenant, source);
  auto reply = with_connector_bearer(tenant, [&](const std::string& bearer) {
    auto request = connector_mutation_request("GET", url, bearer, credential);
    // A label marks the link as one for a further account. Without a label neither parameter is
    // sent.
    if (label) request.add_query("new_account", "true").add_query("account_label", *label);
    return send_connector(request);
  });
  // Placed before the first return, so the failed and the successful path both pass through the
  // wipe.
  if (credential) runtime::wipe(*credential);
  if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
  auto record = read_connector_reply(*reply, "ConnectorOAuthAuthorize", ConnectorOAuthAuthorize::wire());
  if (!record) {
    // A caller that supplies a fixed text hides the reader's detail; otherwise the detail is added
    // to the message.
    if (unreadable_text) return std::unexpected(IpcError::tenant(std::string(*unreadable_text)));
    return std::unexpected(IpcError::tenant("malformed oauth authorize response: " + record.error()));
  }
  return std::move(*record);
}

// The accounts of a source live under the credential path for GitHub, the OAuth path otherwise.
std::string accounts_suffix(std::string_view source) {
  // No trailing slash, because rename and disconnect append "/" and the account id themselves.
  return source == "github" ? "credential/accounts" : "oauth/accounts";
}

// The test every account the runtime answers must pass against the requested source.
bool valid_connector_account(const ConnectorAccountStatus& account, std::string_view source) {
  if (account.source != source) return false;
  // An unset storage source passes, and so does one equal to the source. The one other value
  // accepted is "google" for the three Google products: "drive" stored under "google" passes,
  // "github" stored under "google" does not.
  if (account.storage_source && *account.storage_source != source &&
      !(*account.storage_source == "google" && (source == "gmail" || source == "drive" || source == "calendar")))
    return false;
  // An account id can come back as a path part in rename or disconnect, so its form is checked on
  // arrival.
  if (!is_connector_account_id(account.account_id)) return false;
  // Blank labels fail; the length counts characters, surrounding white space included.
  if (text::trim_unicode_whitespace(account.label).empty()) return false;
  // The label fits when cutting it to 128 characters removes nothing. With two-byte characters,
  // 128 of them give 256 bytes on both sides and pass; 129 give a prefix of 256 against 258 and
  // fail.
  if (text::utf8_prefix_chars(account.label, kMaxAccountLabelChars).size() != account.label.size()) return false;
  // An account reported as not connected counts as a mismatch, and in a list that refuses the
  // whole list.
  return account.connected;
}

}  // namespace

Async<Expected<ConnectorOAuthAuthorize, IpcError>> connector_oauth_begin(std::string tenant_id, std::string source,
                                                                         std::optional<bool> for_self,
                                                                         State<auth::ActiveTenant>) {
  // `for_self` counts for GitHub alone. For another source it is dropped without an error, and
  // unset means false.
  const bool self = source == "github" && for_self.value_or(false);
  auto url = base_for(tenant_id, source, self ? "oauth/authorize?for_self=true" : "oauth/authorize");
  if (!url) return refused<ConnectorOAuthAuthorize>(std::move(url).error());
  // The lambda owns the tenant, source and address, since the command's parameters may be gone
  // when the work runs. The address is built before these moves because it needs both strings
  // intact.
  return run_connector_network([tenant = std::move(tenant_id), source = std::move(source), url = std::move(*url)] {
    return fetch_authorize(tenant, source, url, std::nullopt, std::nullopt);
  });
}

Async<Expected<ConnectorOAuthAuthorize, IpcError>> connector_google_oauth_begin(std::string tenant_id,
                                                                                std::vector<std::string> sources,
                                                                                std::optional<std::string> account_label,
                                                                                State<auth::ActiveTenant>) {
  // The known products form the outer loop, so {"drive", "gmail"} is kept as gmail, drive. The
  // views point into the constant table, not into `sources`.
  std::vector<std::string_view> kept;
  for (auto product : kGoogleProducts)
    for (const auto& asked : sources)
      if (asked == product) {
        kept.push_back(product);
        // Stopping at the first match keeps a repeated product once, which the size test below
        // relies on.
        break;
      }
  // The sizes agree only when every asked source is known and none is repeated. {"gmail", "gmail"}
  // keeps 1 of 2, and so does {"gmail", "mail"}, so both are refused; an empty list fails the
  // first test.
  if (kept.empty() || kept.size() != sources.size())
    return refused<ConnectorOAuthAuthorize>(IpcError::tenant("choose one or more unique Google read sources"));
  // An absent label stays absent and starts a plain link, but a label that was given and fails its
  // check stops the command.
  std::optional<std::string> label;
  if (account_label) {
    auto required = required_account_label(account_label);
    if (!required) return refused<ConnectorOAuthAuthorize>(std::move(required).error());
    label = std::move(*required);
  }
  auto url = base_for(tenant_id, "google", "oauth/authorize");
  if (!url) return refused<ConnectorOAuthAuthorize>(std::move(url).error());
  std::string address = std::move(*url);
  // The first product opens the query and the others join it: "?sources=gmail&sources=drive".
  // Nothing is escaped here, which holds because the names come from the constant table.
  for (std::size_t i = 0; i < kept.size(); ++i) address.append(i == 0 ? "?" : "&").append("sources=").append(kept[i]);
  return run_connector_network([tenant = std::move(tenant_id), url = std::move(address), label = std::move(label)] {
    return fetch_authorize(tenant, "google", url, label, std::nullopt);
  });
}

Async<Expected<ConnectorOAuthAuthorize, IpcError>> connector_oauth_account_begin(std::string tenant_id,
                                                                                 std::string source,
                                                                                 std::string account_label,
                                                                                 State<auth::ActiveTenant>) {
  // The inner lambda returns an Expected, so TRY can leave at the first failed check and the
  // command turns that one error into its refused reply.
  auto checked = [&]() -> Expected<std::pair<std::string, std::string>, IpcError> {
    TRY(document_source_tenant(tenant_id));
    TRY(connector_account_source(source));
    // The other account commands have a GitHub path, but adding a GitHub account takes a token
    // instead of a link, so this stops before an address is built.
    if (source == "github") return std::unexpected(IpcError::tenant("GitHub accounts require a fine-grained token"));
    auto label = TRY(required_account_label(account_label));
    auto url = TRY(base_for(tenant_id, source, "oauth/authorize"));
    return std::pair{std::move(url), std::move(label)};
  }();
  if (!checked) return refused<ConnectorOAuthAuthorize>(std::move(checked).error());
  return run_connector_network([tenant = std::move(tenant_id), source = std::move(source), checked = std::move(*checked)] {
    // `checked` holds the address first and the label second. The fixed text replaces the reader's
    // detail if the reply cannot be read.
    return fetch_authorize(tenant, source, checked.first, checked.second, "OAuth account setup is unavailable");
  });
}

Async<Expected<ConnectorOAuthStatus, IpcError>> connector_oauth_status(std::string tenant_id, std::string source,
                                                                       State<auth::ActiveTenant>) {
  auto url = base_for(tenant_id, source, "oauth/status");
  if (!url) return refused<ConnectorOAuthStatus>(std::move(url).error());
  return run_connector_network([tenant = std::move(tenant_id), url = std::move(*url)]() -> Expected<ConnectorOAuthStatus, IpcError> {
    // A read takes the bearer only, so there is no personal credential to fetch or wipe.
    auto reply = with_connector_bearer(tenant, [&](const std::string& bearer) {
      return send_connector(connector_read_request(url, bearer));
    });
    if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
    auto record = read_connector_reply(*reply, "ConnectorOAuthStatus", ConnectorOAuthStatus::wire());
    if (!record) return std::unexpected(IpcError::tenant("malformed oauth status response: " + record.error()));
    return std::move(*record);
  });
}

Async<Expected<ConnectorAccountsResponse, IpcError>> connector_accounts_list(std::string tenant_id, std::string source) {
  auto url = [&]() -> Expected<std::string, IpcError> {
    TRY(document_source_tenant(tenant_id));
    TRY(connector_account_source(source));
    return base_for(tenant_id, source, accounts_suffix(source));
  }();
  if (!url) return refused<ConnectorAccountsResponse>(std::move(url).error());
  return run_connector_network([tenant = std::move(tenant_id), source = std::move(source),
                                url = std::move(*url)]() -> Expected<ConnectorAccountsResponse, IpcError> {
    auto reply = with_connector_bearer(tenant, [&](const std::string& bearer) {
      return send_connector(connector_read_request(url, bearer));
    });
    if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
    auto record = read_connector_reply(*reply, "ConnectorAccountsResponse", ConnectorAccountsResponse::wire());
    if (!record) return std::unexpected(IpcError::tenant("connected accounts are unavailable"));
    // The reply names its source once and each account names it again, and all of them must match.
    // An empty account list passes on the first test alone, while one bad account refuses the
    // whole reply.
    bool matches = record->source == source;
    for (const auto& account : record->accounts) matches = matches && valid_connector_account(account, source);
    if (!matches) return std::unexpected(IpcError::tenant("connected accounts did not match the requested source"));
    return std::move(*record);
  });
}

Async<Expected<ConnectorAccountStatus, IpcError>> connector_account_rename(std::string tenant_id, std::string source,
                                                                           std::string account_id,
                                                                           std::string account_label,
                                                                           State<auth::ActiveTenant>) {
  auto checked = [&]() -> Expected<std::pair<std::string, std::string>, IpcError> {
    TRY(document_source_tenant(tenant_id));
    TRY(connector_account_source(source));
    // Must come before the address is built, because the id is joined to the path by plain
    // concatenation.
    TRY(connector_account_id(account_id));
    auto label = TRY(required_account_label(account_label));
    auto url = TRY(base_for(tenant_id, source, accounts_suffix(source) + "/" + account_id));
    return std::pair{std::move(url), std::move(label)};
  }();
  if (!checked) return refused<ConnectorAccountStatus>(std::move(checked).error());
  return run_connector_network([tenant = std::move(tenant_id), source = std::move(source), account_id = std::move(account_id),
                                checked = std::move(*checked)]() -> Expected<ConnectorAccountStatus, IpcError> {
    auto credential = personal_credential_for_document_mutation(tenant, source);
    auto reply = with_connector_bearer(tenant, [&](const std::string& bearer) {
      auto request = connector_mutation_request("PATCH", checked.first, bearer, credential);
      // Sends the label as required_account_label returned it, not the raw argument.
      request.json_body(Json{{"label", checked.second}});
      return send_connector(request);
    });
    if (credential) runtime::wipe(*credential);
    if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
    auto record = read_connector_reply(*reply, "ConnectorAccountStatus", ConnectorAccountStatus::wire());
    if (!record) return std::unexpected(IpcError::tenant("connected account rename is unavailable"));
    // The account must pass the general test and also be the very one asked for. The label in the
    // reply is not compared with the one sent.
    if (!valid_connector_account(*record, source) || record->account_id != account_id)
      return std::unexpected(IpcError::tenant("renamed account did not match the request"));
    return std::move(*record);
  });
}

Async<Expected<ConnectorAccountDisconnectResult, IpcError>> connector_account_disconnect(std::string tenant_id,
                                                                                         std::string source,
                                                                                         std::string account_id,
                                                                                         State<auth::ActiveTenant>) {
  auto url = [&]() -> Expected<std::string, IpcError> {
    TRY(document_source_tenant(tenant_id));
    TRY(connector_account_source(source));
    TRY(connector_account_id(account_id));
    return base_for(tenant_id, source, accounts_suffix(source) + "/" + account_id);
  }();
  if (!url) return refused<ConnectorAccountDisconnectResult>(std::move(url).error());
  return run_connector_network([tenant = std::move(tenant_id), source = std::move(source), account_id = std::move(account_id),
                                url = std::move(*url)]() -> Expected<ConnectorAccountDisconnectResult, IpcError> {
    // Uses the same helper as document_source_disconnect instead of building the request here.
    auto reply = send_document_mutation("DELETE", tenant, source, url);
    if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
    auto record =
        read_connector_reply(*reply, "ConnectorAccountDisconnectResult", ConnectorAccountDisconnectResult::wire());
    if (!record) return std::unexpected(IpcError::tenant("connected account removal is unavailable"));
    // The reply is a removal result and not an account, so only the id and the source are
    // compared.
    if (record->account_id != account_id || record->source != source)
      return std::unexpected(IpcError::tenant("removed account did not match the request"));
    return std::move(*record);
  });
}

}  // namespace velmoria::commands
