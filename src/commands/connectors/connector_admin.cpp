// Workspace set-up kept in the runtime (webhook secrets, OAuth apps), pasted provider credentials,
// connector requests, the facts the connect screens read, and the document source disconnect.
// Secrets cross the command boundary once, travel only in one request body, and are wiped after.
#include "auth/personal_plane.h"
#include "auth/scope_ids.h"
#include "commands/connectors/connector_commands.h"
#include "commands/connectors/connector_secret.h"
#include "commands/connectors/connectors.h"
#include "core/text/unicode_text.h"

namespace velmoria::commands {

using namespace connectors;
using runtime::HttpRequest;
using runtime::HttpResponse;
using runtime::RuntimeError;

namespace {

using Done = Expected<std::monostate, IpcError>;

// Builds and sends the runtime requests for workspace set-up, pasted credentials, connector
// requests and set-up facts. Where a command has an address or a token to check, it does so first
// and returns a refused reply on failure, before any worker starts. The rest runs in a
// run_connector_network lambda that owns its inputs and reads the reply into typed records.
// Secrets enter a SecretText, are written into a JSON body sized in advance, and leave through
// put_tenant_secret or put_credential. Addresses for one entry extend the list address, so the
// base and workspace checks run first.
Expected<std::string, IpcError> webhook_secret_list_url(std::string_view tenant_id) {
  auto base = TRY(connector_base_url());
  TRY(auth::runtime_path_segment("workspace id", tenant_id));
  return base + "/admin/webhook-secrets/" + std::string(tenant_id);
}

Expected<std::string, IpcError> webhook_secret_url(std::string_view tenant_id, std::string_view source) {
  auto list = TRY(webhook_secret_list_url(tenant_id));
  // Runs after the list address is built, so a bad workspace id is reported ahead of a bad source.
  TRY(auth::runtime_path_segment("source", source));
  return list + "/" + std::string(source);
}

Expected<std::string, IpcError> oauth_app_list_url(std::string_view scope) {
  auto base = TRY(connector_base_url());
  // `scope` is the id in the path and is called "workspace id" when refused. The bearer comes from
  // the separate tenant id that the commands take.
  TRY(auth::runtime_path_segment("workspace id", scope));
  return base + "/admin/connector-oauth-apps/" + std::string(scope);
}

Expected<std::string, IpcError> oauth_app_url(std::string_view scope, std::string_view provider) {
  auto list = TRY(oauth_app_list_url(scope));
  // A refused provider is reported under the name "source", the same label the webhook address
  // uses.
  TRY(auth::runtime_path_segment("source", provider));
  return list + "/" + std::string(provider);
}

// PUT of a JSON body that holds a secret, with the bearer alone; the body is wiped once sent.
Expected<HttpResponse, RuntimeError> put_tenant_secret(const std::string& url, const std::string& bearer,
                                                       SecretText& body) {
  auto request = connector_mutation_request("PUT", url, bearer, std::nullopt);
  request.set_header("Content-Type", "application/json");
  request.body = std::move(body.buffer());
  auto reply = send_connector(request);
  // Stands between sending and returning, so it runs whether the request succeeded or failed.
  cleanse_string(*request.body);
  return reply;
}

// DELETE with the bearer alone; any answer inside 200-299 is done, its body unread.
Done delete_with_bearer(const std::string& tenant, const std::string& url) {
  auto reply = with_connector_bearer(tenant, [&](const std::string& bearer) {
    return send_connector(connector_mutation_request("DELETE", url, bearer, std::nullopt));
  });
  if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
  return std::monostate{};
}

// GET with the bearer alone, the reply read as a list of records.
template <class T>
Expected<std::vector<T>, IpcError> list_with_bearer(const std::string& tenant, const std::string& url,
                                                    std::string_view type_name, std::string_view lead_in) {
  auto reply = with_connector_bearer(tenant, [&](const std::string& bearer) {
    return send_connector(connector_read_request(url, bearer));
  });
  if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
  // Each record type brings its own field table through wire(). `type_name` goes to the reader,
  // while `lead_in` only opens the message when reading fails.
  auto list = read_connector_list(*reply, type_name, T::wire());
  if (!list) return std::unexpected(IpcError::tenant(std::string(lead_in) + list.error()));
  return std::move(*list);
}

// "pat-", a region of two lower-case letters and one or two digits with its "-", then 30 to 200
// ASCII letters, digits or "-".
bool hubspot_token_shape(std::string_view token) {
  if (!token.starts_with("pat-")) return false;
  std::size_t i = 4;
  // Both tests look at the bound first, so a short token such as "pat-n" gives false instead of a
  // read past its end.
  auto lower = [&](std::size_t at) { return at < token.size() && token[at] >= 'a' && token[at] <= 'z'; };
  auto digit = [&](std::size_t at) { return at < token.size() && token[at] >= '0' && token[at] <= '9'; };
  if (!lower(i) || !lower(i + 1) || !digit(i + 2)) return false;
  // With "pat-na1-" the index is now 7, where the "-" stands, and the rest starts at 8. With
  // "pat-na12-" the second digit moves it to 8 and the rest starts at 9. "pat-na123-" fails,
  // because index 8 holds a digit where "-" must be.
  i += 3;
  if (digit(i)) ++i;
  if (i >= token.size() || token[i] != '-') return false;
  auto rest = token.substr(i + 1);
  // The limits count only the part after the region, so a whole token has 38 to 209 characters.
  if (rest.size() < 30 || rest.size() > 200) return false;
  // Ranges are spelled out because std::isalnum depends on the locale and is undefined for
  // negative char values.
  for (char c : rest)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// "github_pat_", 27 to 512 bytes in all, then only ASCII letters, digits and "_".
bool github_token_shape(std::string_view token) {
  constexpr std::string_view kPrefix = "github_pat_";
  // Here the limits count the whole token, unlike the HubSpot test. The prefix takes 11 bytes, so
  // 16 to 501 bytes follow it.
  if (!token.starts_with(kPrefix) || token.size() < 27 || token.size() > 512) return false;
  for (char c : token.substr(kPrefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// {"access_token": ..., "account_label": ... or null}, built in a buffer that is wiped.
void credential_body(SecretText& body, std::string_view token, const std::optional<std::string>& label) {
  std::string& out = body.buffer();
  // The fixed text takes 34 characters (16 for the first key, 17 for the second, 1 for the brace),
  // within the 40 added; the 4 is for "null". Reserving first matters because a string that grows
  // copies itself and frees the old buffer with the token still in it. A new key must raise this
  // sum.
  out.reserve(json_string_room(token) + (label ? json_string_room(*label) : 4) + 40);
  out.append("{\"access_token\":");
  append_json_string(out, token);
  out.append(",\"account_label\":");
  // The key is written in both cases, with null standing for no label.
  if (label) append_json_string(out, *label);
  else out.append("null");
  out.push_back('}');
}

// The PUT of a pasted credential: the member's personal credential when one is given, then the bearer.
Expected<HttpResponse, IpcError> put_credential(const std::string& tenant, const std::string& url, bool new_account,
                                                SecretText& body, std::optional<std::string> credential) {
  auto reply = with_connector_bearer(tenant, [&](const std::string& bearer) {
    auto request = connector_mutation_request("PUT", url, bearer, credential);
    // Sent as "true" or "false" in every case, unlike the OAuth link, which leaves the parameter
    // out when there is no label.
    request.add_query("new_account", new_account ? "true" : "false");
    request.set_header("Content-Type", "application/json");
    request.body = std::move(body.buffer());
    auto sent = send_connector(request);
    cleanse_string(*request.body);
    return sent;
  });
  // Must wait until the bearer wrapper has returned, since its lambda reads the credential by
  // reference, and must come before the error return so that both paths reach it. The parameter is
  // taken by value, so this wipes the function's own string.
  if (credential) runtime::wipe(*credential);
  if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
  return std::move(*reply);
}

// Shared by the set and the status command, so an unreadable record and a record for another
// source give the same message in both.
Expected<GithubDocumentCredentialStatus, IpcError> github_status_from(const HttpResponse& reply) {
  auto record = read_connector_reply(reply, "GithubDocumentCredentialStatus", GithubDocumentCredentialStatus::wire());
  if (!record || record->source != "github")
    return std::unexpected(IpcError::tenant("GitHub credential status is unavailable"));
  return std::move(*record);
}

// The envelope around the back-end list; generation_backends_list hands out only the list inside
// it.
struct GenerationBackendsResponse {
  std::vector<GenerationBackendStatus> backends;
};

// The one part of the readiness reply that is used here. The optional keeps "not given" apart from
// an empty map, and connector_oauth_configured treats the two differently.
struct ReadyzSlice {
  std::optional<std::map<std::string, bool>> connector_oauth_configured;
};

// Null becomes an unset optional. Anything else must read as members with boolean values, and a
// failure leaves through TRY. The pairs end up in a std::map, so they are ordered by name.
runtime::WireResult<std::optional<std::map<std::string, bool>>> read_provider_flags(const runtime::WireValue& v) {
  if (v.kind == runtime::WireValue::Kind::Null) return std::optional<std::map<std::string, bool>>{};
  auto members = TRY(runtime::read_wire_members(v, runtime::read_wire_bool));
  return std::optional<std::map<std::string, bool>>(std::map<std::string, bool>(members.begin(), members.end()));
}

}  // namespace

// ---- webhook secrets ----------------------------------------------------------------------------

Async<Done> webhook_secret_set(std::string tenant_id, std::string source, std::string secret, State<auth::ActiveTenant>) {
  // Taken over before the address check, so the secret is already in its SecretText when a bad
  // address ends the command early.
  SecretText entered(std::move(secret));
  auto url = webhook_secret_url(tenant_id, source);
  if (!url) return refused<std::monostate>(std::move(url).error());
  return run_connector_network([tenant = std::move(tenant_id), url = std::move(*url), entered = std::move(entered)]() mutable -> Done {
    SecretText body;
    // The fixed text takes 11 characters, 10 for the key part and 1 for the brace, so 12 is enough
    // beside the quoted secret. Reserving first keeps the buffer from moving while the secret is
    // being written.
    body.buffer().reserve(json_string_room(entered.view()) + 12);
    body.buffer().append("{\"secret\":");
    append_json_string(body.buffer(), entered.view());
    body.buffer().push_back('}');
    auto reply = with_connector_bearer(tenant, [&](const std::string& bearer) { return put_tenant_secret(url, bearer, body); });
    if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
    return std::monostate{};
  });
}

Async<Expected<std::vector<WebhookSecretStatus>, IpcError>> webhook_secret_list(std::string tenant_id,
                                                                                State<auth::ActiveTenant>) {
  auto url = webhook_secret_list_url(tenant_id);
  if (!url) return refused<std::vector<WebhookSecretStatus>>(std::move(url).error());
  return run_connector_network([tenant = std::move(tenant_id), url = std::move(*url)] {
    // The last argument ends in a colon and a space because the reader's detail is joined directly
    // to it.
    return list_with_bearer<WebhookSecretStatus>(tenant, url, "WebhookSecretStatus",
                                                 "malformed webhook-secret status response: ");
  });
}

Async<Done> webhook_secret_delete(std::string tenant_id, std::string source, State<auth::ActiveTenant>) {
  // The same address as in webhook_secret_set, so a source has to pass the same path check to be
  // removed as to be set.
  auto url = webhook_secret_url(tenant_id, source);
  if (!url) return refused<std::monostate>(std::move(url).error());
  return run_connector_network(
      [tenant = std::move(tenant_id), url = std::move(*url)] { return delete_with_bearer(tenant, url); });
}

// ---- workspace OAuth apps -----------------------------------------------------------------------

Async<Done> connector_oauth_app_set(std::string tenant_id, std::string scope, std::string provider,
                                    std::string client_id, std::string client_secret) {
  // Only the client secret goes into a SecretText; the client id stays an ordinary string.
  SecretText entered(std::move(client_secret));
  // The address is built from `scope`, while `tenant_id` goes on to the worker to select the
  // bearer. Keep the two apart when changing either.
  auto url = oauth_app_url(scope, provider);
  if (!url) return refused<std::monostate>(std::move(url).error());
  return run_connector_network([tenant = std::move(tenant_id), url = std::move(*url), client_id = std::move(client_id),
                                entered = std::move(entered)]() mutable -> Done {
    SecretText body;
    // The fixed text takes 31 characters: 13 for the client_id key, 17 for the client_secret key
    // and 1 for the brace. The 40 covers it, so the string does not grow after the secret is in.
    body.buffer().reserve(json_string_room(client_id) + json_string_room(entered.view()) + 40);
    body.buffer().append("{\"client_id\":");
    append_json_string(body.buffer(), client_id);
    body.buffer().append(",\"client_secret\":");
    append_json_string(body.buffer(), entered.view());
    body.buffer().push_back('}');
    auto reply = with_connector_bearer(tenant, [&](const std::string& bearer) { return put_tenant_secret(url, bearer, body); });
    if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
    return std::monostate{};
  });
}

Async<Expected<std::vector<ConnectorOAuthAppStatus>, IpcError>> connector_oauth_app_list(std::string tenant_id,
                                                                                         std::string scope) {
  auto url = oauth_app_list_url(scope);
  if (!url) return refused<std::vector<ConnectorOAuthAppStatus>>(std::move(url).error());
  return run_connector_network([tenant = std::move(tenant_id), url = std::move(*url)] {
    return list_with_bearer<ConnectorOAuthAppStatus>(tenant, url, "ConnectorOAuthAppStatus",
                                                     "malformed oauth-app status response: ");
  });
}

Async<Done> connector_oauth_app_delete(std::string tenant_id, std::string scope, std::string provider) {
  // Scope and provider are both checked as path parts before the worker starts; the delete itself
  // reads no reply body.
  auto url = oauth_app_url(scope, provider);
  if (!url) return refused<std::monostate>(std::move(url).error());
  return run_connector_network(
      [tenant = std::move(tenant_id), url = std::move(*url)] { return delete_with_bearer(tenant, url); });
}

// ---- requests, back ends, capability, readiness -------------------------------------------------

Async<Expected<ConnectorRequestOutcome, IpcError>> connector_request_submit(std::string tenant_id,
                                                                            ConnectorRequestInput input) {
  // The workspace id is checked before it is joined to the path. The inner lambda lets TRY end
  // these steps early, which the command itself cannot do while it returns an Async.
  auto url = [&]() -> Expected<std::string, IpcError> {
    auto base = TRY(connector_base_url());
    TRY(auth::runtime_path_segment("workspace id", tenant_id));
    return base + "/admin/connector-requests/" + tenant_id;
  }();
  if (!url) return refused<ConnectorRequestOutcome>(std::move(url).error());
  return run_connector_network([tenant = std::move(tenant_id), url = std::move(*url),
                                input = std::move(input)]() -> Expected<ConnectorRequestOutcome, IpcError> {
    // A missing text becomes null, so the body has all four keys whatever the caller filled in.
    auto optional_text = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    Json body{{"source", input.source},
              {"job_to_be_done", input.job_to_be_done},
              {"auth_model", optional_text(input.auth_model)},
              {"display_name", optional_text(input.display_name)}};
    auto reply = with_connector_bearer(tenant, [&](const std::string& bearer) {
      auto request = connector_mutation_request("POST", url, bearer, std::nullopt);
      request.json_body(body);
      // The request is moved into the call and must not be used after it, unlike the requests in
      // this file that are kept so their body can be wiped.
      return send_shared(std::move(request));
    });
    if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
    auto record = read_connector_reply(*reply, "ConnectorRequestOutcome", ConnectorRequestOutcome::wire());
    if (!record) return std::unexpected(IpcError::tenant("malformed connector request outcome: " + record.error()));
    return std::move(*record);
  });
}

Async<Expected<std::vector<GenerationBackendStatus>, IpcError>> generation_backends_list(std::string tenant_id) {
  // There is no address to check beforehand: the path is constant and authed_get receives the
  // tenant, so a failure shows up only in the worker's result.
  return run_connector_network([tenant = std::move(tenant_id)]() -> Expected<std::vector<GenerationBackendStatus>, IpcError> {
    auto reply = authed_get(tenant, "/media-gen/v1/backends");
    if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
    // Built on the first call and reused by later ones. The language makes concurrent first calls
    // wait for it, and being const it does not change afterwards.
    static const WireFields<GenerationBackendsResponse> fields{
        {"backends", runtime::WireField<GenerationBackendsResponse>::Presence::Required,
         runtime::wire_member(&GenerationBackendsResponse::backends,
                              runtime::wire_records(GenerationBackendStatus::wire(), "GenerationBackendStatus"))}};
    auto record = read_connector_reply(*reply, "GenerationBackendsResponse", fields);
    if (!record) return std::unexpected(IpcError::tenant("malformed generation backends: " + record.error()));
    // The record is local, so its list can be moved out without copying the entries.
    return std::move(record->backends);
  });
}

Async<Expected<ConnectAdvancedSetupCapability, IpcError>> connect_advanced_setup_capability(std::string tenant_id) {
  return run_connector_network([tenant = std::move(tenant_id)]() -> Expected<ConnectAdvancedSetupCapability, IpcError> {
    auto reply = authed_get(tenant, "/tenants/me/connect-capabilities");
    if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
    auto record =
        read_connector_reply(*reply, "ConnectAdvancedSetupCapability", ConnectAdvancedSetupCapability::wire());
    // The reader's detail is kept in the message here, while the credential commands below give a
    // fixed text instead.
    if (!record) return std::unexpected(IpcError::tenant("malformed Connect capability: " + record.error()));
    return std::move(*record);
  });
}

Async<Expected<std::map<std::string, bool>, IpcError>> connector_oauth_configured() {
  auto base = connector_base_url();
  if (!base) return refused<std::map<std::string, bool>>(std::move(base).error());
  // The command has no tenant, so the request is sent without the bearer wrapper that the others
  // use.
  return run_connector_network([url = *base + "/readyz"]() -> Expected<std::map<std::string, bool>, IpcError> {
    auto reply = send_connector(connector_anonymous_request(url));
    if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
    // Marked Defaulted rather than Required, so a reply without the key still reads and reaches
    // the clearer message below.
    static const WireFields<ReadyzSlice> fields{
        {"connector_oauth_configured", runtime::WireField<ReadyzSlice>::Presence::Defaulted,
         runtime::wire_member(&ReadyzSlice::connector_oauth_configured, read_provider_flags)}};
    auto record = read_connector_reply(*reply, "ReadyzSlice", fields);
    if (!record) return std::unexpected(IpcError::tenant("malformed readiness response: " + record.error()));
    // A missing key and a null both end here. An empty object is a set but empty map, so it passes
    // and is returned as it is.
    if (!record->connector_oauth_configured)
      return std::unexpected(IpcError::tenant("runtime readiness response has no connector_oauth_configured"));
    return std::move(*record->connector_oauth_configured);
  });
}

// ---- provider credentials -----------------------------------------------------------------------

Async<Expected<HubspotCredentialStatus, IpcError>> hubspot_credential_set(std::string tenant_id,
                                                                          std::string access_token,
                                                                          std::optional<std::string> account_label,
                                                                          bool new_account, State<auth::ActiveTenant>) {
  SecretText token(std::move(access_token));
  auto checked = [&]() -> Expected<std::pair<std::string, std::optional<std::string>>, IpcError> {
    TRY(document_source_tenant(tenant_id));
    // The shape is tested on the trimmed token, and the worker trims again before writing the
    // body, so the text that passed is the text sent. Change both places together.
    if (!hubspot_token_shape(text::trim_unicode_whitespace(token.view())))
      return std::unexpected(IpcError::tenant("a HubSpot private-app access token is required"));
    // The label is optional here: an unset result is valid and goes out as null, whereas the OAuth
    // account commands demand one.
    auto label = TRY(normalized_account_label(account_label));
    auto url = TRY(base_for(tenant_id, "hubspot", "credential"));
    return std::pair{std::move(url), std::move(label)};
  }();
  if (!checked) return refused<HubspotCredentialStatus>(std::move(checked).error());
  // Read on the command's own path, before the worker starts, and handed to it.
  auto credential = auth::cached_personal_credential_for(tenant_id);
  // The lambda is mutable so that the captured credential can be moved on. In a const lambda the
  // move would silently become a copy, and a second string would outlive the wipe in
  // put_credential.
  return run_connector_network([tenant = std::move(tenant_id), checked = std::move(*checked), new_account,
                                token = std::move(token), credential = std::move(credential)]() mutable
                               -> Expected<HubspotCredentialStatus, IpcError> {
    SecretText body;
    credential_body(body, text::trim_unicode_whitespace(token.view()), checked.second);
    auto reply = TRY(put_credential(tenant, checked.first, new_account, body, std::move(credential)));
    auto record = read_connector_reply(reply, "HubspotCredentialStatus", HubspotCredentialStatus::wire());
    // The record is looked at only when reading succeeded. A status for another source is refused
    // with the same text as an unreadable one.
    if (!record || record->source != "hubspot")
      return std::unexpected(IpcError::tenant("HubSpot credential status is unavailable"));
    return std::move(*record);
  });
}

Async<Expected<GithubDocumentCredentialStatus, IpcError>> github_document_credential_set(
    std::string tenant_id, std::string access_token, std::optional<std::string> account_label, bool new_account,
    State<auth::ActiveTenant>) {
  SecretText token(std::move(access_token));
  auto checked = [&]() -> Expected<std::pair<std::string, std::optional<std::string>>, IpcError> {
    TRY(document_source_tenant(tenant_id));
    // Nothing is trimmed here, unlike the HubSpot token: a trailing space or line break fails the
    // character test and the token is refused.
    if (!github_token_shape(token.view()))
      return std::unexpected(IpcError::tenant("a GitHub fine-grained token is required"));
    auto label = TRY(normalized_account_label(account_label));
    auto url = TRY(base_for(tenant_id, "github", "credential"));
    return std::pair{std::move(url), std::move(label)};
  }();
  if (!checked) return refused<GithubDocumentCredentialStatus>(std::move(checked).error());
  return run_connector_network([tenant = std::move(tenant_id), checked = std::move(*checked), new_account,
                                token = std::move(token)]() mutable -> Expected<GithubDocumentCredentialStatus, IpcError> {
    SecretText body;
    credential_body(body, token.view(), checked.second);
    // The cached credential is read inside the worker and passed straight into the by-value
    // parameter, so put_credential holds the string it wipes and no named copy stays in this
    // lambda.
    auto reply = TRY(put_credential(tenant, checked.first, new_account, body, auth::cached_personal_credential_for(tenant)));
    return github_status_from(reply);
  });
}

Async<Expected<GithubDocumentCredentialStatus, IpcError>> github_document_credential_status(std::string tenant_id) {
  auto url = [&]() -> Expected<std::string, IpcError> {
    TRY(document_source_tenant(tenant_id));
    return base_for(tenant_id, "github", "credential/status");
  }();
  if (!url) return refused<GithubDocumentCredentialStatus>(std::move(url).error());
  return run_connector_network([tenant = std::move(tenant_id), url = std::move(*url)]() -> Expected<GithubDocumentCredentialStatus, IpcError> {
    // Only reads the status, so the bearer is enough and no personal credential is fetched.
    auto reply = with_connector_bearer(tenant, [&](const std::string& bearer) {
      return send_connector(connector_read_request(url, bearer));
    });
    if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
    return github_status_from(*reply);
  });
}

// ---- document source disconnect -----------------------------------------------------------------

Async<Expected<DocumentSourceDisconnectResult, IpcError>> document_source_disconnect(std::string tenant_id,
                                                                                     std::string source,
                                                                                     State<auth::ActiveTenant>) {
  auto url = [&]() -> Expected<std::string, IpcError> {
    TRY(document_source_tenant(tenant_id));
    // Uses document_source, not the connector_account_source test of the account commands, and
    // must pass before the source goes into the address.
    TRY(document_source(source));
    return base_for(tenant_id, source, "connection");
  }();
  if (!url) return refused<DocumentSourceDisconnectResult>(std::move(url).error());
  return run_connector_network([tenant = std::move(tenant_id), source = std::move(source),
                                url = std::move(*url)]() -> Expected<DocumentSourceDisconnectResult, IpcError> {
    auto reply = send_document_mutation("DELETE", tenant, source, url);
    if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
    auto record =
        read_connector_reply(*reply, "DocumentSourceDisconnectResult", DocumentSourceDisconnectResult::wire());
    // The order of the two tests matters, since the record may be read only when it exists. A
    // reply for another source is not taken as proof that this one was disconnected.
    if (!record || record->source != source)
      return std::unexpected(IpcError::tenant("document source disconnect status is unavailable"));
    return std::move(*record);
  });
}

}  // namespace velmoria::commands
