// Authoritative runs of a document source: the runtime acknowledges the queued run before it walks
// the provider, and the interface follows each run id with the status read. Every URL is built here
// from checked ids, and every answer is compared with what was asked before it is passed on.
#include "commands/connectors/connectors.h"
#include "commands/document_sync/document_sync.h"
#include "commands/document_sync/sync_post.h"

namespace velmoria::commands {

using namespace connectors;
using runtime::HttpResponse;

namespace {

bool optional_id_ok(const std::optional<std::string>& id) { return !id || is_connector_account_id(*id); }

// Fails at the first mismatch. Tenant and source must equal the request exactly; the top run and
// each entry in accounts must then carry a well-formed run id, an account id that is absent or
// well formed, and a live state. An empty accounts list passes on the top run alone, while one bad
// entry rejects the whole acknowledgement.
bool acknowledgement_matches(const ConnectorDocumentSyncEnqueue& ack, std::string_view tenant, std::string_view source) {
  if (ack.tenant_id != tenant || ack.source != source) return false;
  if (!is_connector_account_id(ack.run_id) || !optional_id_ok(ack.account_id) || !is_live_job_state(ack.state))
    return false;
  for (const auto& account : ack.accounts)
    if (!is_connector_account_id(account.run_id) || !optional_id_ok(account.account_id) ||
        !is_live_job_state(account.state))
      return false;
  return true;
}

}  // namespace

namespace connectors {

// Hands the id back unchanged when it passes, so a caller can check it and use it in one step.
Expected<std::string, IpcError> document_sync_run_id(std::string run_id) {
  // Run ids and account ids share the form.
  if (!is_connector_account_id(run_id)) return std::unexpected(IpcError::tenant("invalid document sync run id"));
  return run_id;
}

}  // namespace connectors

Async<Expected<ConnectorDocumentSyncEnqueue, IpcError>> connector_document_sync_authoritative(
    std::string tenant_id, std::string source, State<auth::ActiveTenant>) {
  // The checks sit in a lambda run on the spot, so a failing TRY leaves only the lambda, and its
  // error becomes a refusal before any network job is queued. The lambda borrows the arguments by
  // reference, so it has to run before they are moved into the job.
  auto url = [&]() -> Expected<std::string, IpcError> {
    TRY(document_source_tenant(tenant_id));
    TRY(document_source(source));
    return base_for(tenant_id, source, "sync/authoritative");
  }();
  if (!url) return refused<ConnectorDocumentSyncEnqueue>(std::move(url).error());
  return run_connector_network([tenant = std::move(tenant_id), source = std::move(source),
                                url = std::move(*url)]() -> Expected<ConnectorDocumentSyncEnqueue, IpcError> {
    // The credential is looked up when the job runs, not when the command is called.
    auto reply = post_sync_request(tenant, url, personal_credential_for_document_mutation(tenant, source));
    if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
    auto ack = read_connector_reply(*reply, "ConnectorDocumentSyncEnqueue", ConnectorDocumentSyncEnqueue::wire());
    // post_sync_request keeps partial bodies, so a reply cut short arrives here marked broken
    // instead of as an error. It is refused even when a record could be read from it.
    if (!ack || reply->broken) return std::unexpected(IpcError::tenant("document sync acknowledgement is unavailable"));
    if (!acknowledgement_matches(*ack, tenant, source))
      return std::unexpected(IpcError::tenant("document sync acknowledgement did not match the request"));
    return std::move(*ack);
  });
}

Async<Expected<ConnectorDocumentSyncJob, IpcError>> connector_document_sync_authoritative_status(
    std::string tenant_id, std::string source, std::string run_id, std::optional<std::string> account_id) {
  auto url = [&]() -> Expected<std::string, IpcError> {
    TRY(document_source_tenant(tenant_id));
    TRY(document_source(source));
    // The run id becomes part of the URL path, so its form is checked before the join. The account
    // id travels as a query parameter and is checked only when given.
    TRY(document_sync_run_id(run_id));
    if (account_id) TRY(connector_account_id(*account_id));
    return base_for(tenant_id, source, "sync/authoritative/" + run_id);
  }();
  if (!url) return refused<ConnectorDocumentSyncJob>(std::move(url).error());
  return run_connector_network([tenant = std::move(tenant_id), source = std::move(source), run = std::move(run_id),
                                account = std::move(account_id),
                                url = std::move(*url)]() -> Expected<ConnectorDocumentSyncJob, IpcError> {
    auto reply = with_connector_bearer(tenant, [&](const std::string& bearer) {
      auto request = connector_read_request(url, bearer);
      if (account) request.add_query("account_id", *account);
      // With the partial body kept, a reply that breaks off reaches the broken test below and is
      // answered as an unavailable status.
      request.keep_partial = true;
      return send_connector_read(request);
    });
    if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
    auto job = read_connector_reply(*reply, "ConnectorDocumentSyncJob", ConnectorDocumentSyncJob::wire());
    if (!job || reply->broken) return std::unexpected(IpcError::tenant("document sync status is unavailable"));
    if (job->tenant_id != tenant || job->source != source || job->run_id != run)
      return std::unexpected(IpcError::tenant("document sync status did not match the request"));
    return std::move(*job);
  });
}

}  // namespace velmoria::commands
