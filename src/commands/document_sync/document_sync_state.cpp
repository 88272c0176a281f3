// The bootstrap sync of one source and the sync state the runtime keeps for it. Any source that is
// a plain path segment reaches the runtime (HubSpot's projection counters come this way), and the
// answers are passed on as the runtime named them: a storage source may differ from the one asked.
#include "commands/connectors/connectors.h"
#include "commands/document_sync/document_sync.h"
#include "commands/document_sync/sync_post.h"
#include "commands/document_sync/sync_reply.h"
#include "auth/personal_plane.h"
#include "runtime/refusals.h"

namespace velmoria::commands {

using namespace connectors;
using runtime::HttpResponse;
using runtime::RuntimeError;

Async<Expected<std::optional<ConnectorSyncState>, IpcError>> connector_sync_state(std::string tenant_id,
                                                                                   std::string source,
                                                                                   State<auth::ActiveTenant>) {
  using Answer = Expected<std::optional<ConnectorSyncState>, IpcError>;
  auto url = base_for(tenant_id, source, "state");
  if (!url) return refused<std::optional<ConnectorSyncState>>(std::move(url).error());
  return run_connector_network([tenant = std::move(tenant_id), url = std::move(*url)]() -> Answer {
    auto sent = with_connector_bearer(tenant, [&](const std::string& bearer) {
      auto request = connector_read_request(url, bearer);
      // A body that breaks off after the head is an unreadable state, not an unreachable runtime.
      request.keep_partial = true;
      return send_connector_any(request);
    });
    if (!sent) return std::unexpected(runtime_to_ipc(sent.error()));
    // No state before the first sync.
    if (sent->status == 404) return std::optional<ConnectorSyncState>{};
    if (sent->status >= 400)
      return std::unexpected(runtime_to_ipc(runtime::translate_ureq_error(runtime::HttpError::status(std::move(*sent)))));
    auto state = read_sync_reply(*sent, "ConnectorSyncState", ConnectorSyncState::wire());
    if (!state) return std::unexpected(IpcError::tenant("malformed sync state response: " + state.error()));
    return std::optional<ConnectorSyncState>(std::move(*state));
  });
}

Async<Expected<ConnectorSyncResult, IpcError>> connector_sync_trigger(std::string tenant_id, std::string source,
                                                                      State<auth::ActiveTenant>) {
  auto url = base_for(tenant_id, source, "sync");
  if (!url) return refused<ConnectorSyncResult>(std::move(url).error());
  return run_connector_network([tenant = std::move(tenant_id), url = std::move(*url)]() -> Expected<ConnectorSyncResult, IpcError> {
    // A personal workspace's owner fills its brain with their own credential, whatever the source.
    // A personal workspace's owner fills its brain with their own credential, whatever the source.
    auto reply = post_sync_request(tenant, url, auth::cached_personal_credential_for(tenant));
    if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
    auto result = read_sync_reply(*reply, "ConnectorSyncResult", ConnectorSyncResult::wire());
    if (!result) return std::unexpected(IpcError::tenant("malformed sync response: " + result.error()));
    return std::move(*result);
  });
}

}  // namespace velmoria::commands
