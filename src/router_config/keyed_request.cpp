/*
 * Each step forwards to the runtime layer and moves the value out on success, or converts the
 * failure and stops. Nothing is retried or kept here between calls, so a caller asks for the
 * address and bearer again for each request.
 */
#include "router_config/keyed_request.h"

#include "auth/services.h"
#include "runtime/client.h"

namespace velmoria::router_config::keyed {

Expected<std::string, IpcError> base_url() {
  auto base = runtime::runtime_base_url(auth::sign_in_context());
  // Address errors have their own converter; the two steps below share another.
  if (!base) return std::unexpected(runtime::to_ipc_error(base.error()));
  return std::move(*base);
}

Expected<runtime::CallBearer, IpcError> bearer_for(runtime::TokenStore& tokens, const std::string& tenant_id) {
  auto bearer = runtime::read_call_bearer(tokens, tenant_id);
  if (!bearer) return std::unexpected(runtime::runtime_to_ipc(bearer.error()));
  return std::move(*bearer);
}

Expected<runtime::HttpResponse, IpcError> send(const runtime::KeyedCall& call, const runtime::CallBearer& bearer) {
  auto reply = runtime::send_keyed(call, bearer);
  if (!reply) return std::unexpected(runtime::runtime_to_ipc(reply.error()));
  return std::move(*reply);
}

}  // namespace velmoria::router_config::keyed
