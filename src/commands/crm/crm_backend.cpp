/*
 * Connects the sales tools to the workspace runtime and to the seller's own Claude account. Reads
 * and writes take a callback that builds the request, and supply its base URL and bearer: reads
 * use the stored workspace bearer, writes the authority of the member's own calls. Scan turns go
 * through the edge scan with the chosen account, and the e-mail backend also owns the connectors
 * its tools use.
 */
#include "commands/crm/crm_backend.h"

#include "auth/services.h"
#include "commands/crm/claude_session.h"
#include "commands/own_calls/own_call_frame.h"
#include "commands/retrieval/retrieval_edge_scan.h"
#include "retrieval/runtime_access.h"
#include "router_invoke/attempt.h"
#include "runtime/client.h"

namespace velmoria::commands::crm {

// Shared by `read` below and by commands that have no backend object, so both use the same stored
// bearer for a tenant.
Expected<std::string, IpcError> desk_bearer(std::string_view tenant_id) {
  return retrieval::stored_bearer(std::string(tenant_id));
}

Expected<std::string, IpcError> desk_base_url() { return retrieval::runtime_base(); }

RuntimeCrmBackend::RuntimeCrmBackend(const AppHandle& app, std::string tenant, std::optional<std::string> claude_account,
                                     router_invoke::RunAuthorizer authorizer,
                                     router_invoke::OwnSubscriptionServices services, std::shared_ptr<EmailBackend> email,
                                     bool keeps_conversations)
    : app_(app),
      tenant_(std::move(tenant)),
      claude_account_(std::move(claude_account)),
      authorizer_(std::move(authorizer)),
      services_(std::move(services)),
      email_(std::move(email)),
      keeps_conversations_(keeps_conversations) {}

Expected<std::string, IpcError> RuntimeCrmBackend::read(const CrmRequest& request) const {
  // `TRY` returns the error at once, so the request does not run without both a bearer and a base
  // URL.
  auto bearer = TRY(desk_bearer(tenant_));
  auto base = TRY(desk_base_url());
  return request(base, bearer);
}

// The base URL comes from the same authority as the bearer, not from `desk_base_url`, so the two
// belong together.
Expected<std::string, IpcError> RuntimeCrmBackend::write(const CrmRequest& request) const {
  // The same road as the member-attributed commands, on the caller's thread.
  auto work = [&](const calls::OwnCallAuthority& authority, const std::string& bearer) { return request(authority.base_url, bearer); };
  return with_own_authority<std::string>(app_, tenant_, work);
}

Expected<std::string, IpcError> RuntimeCrmBackend::scan_turn(std::string_view system, std::string_view turn) const {
  const auto scan = edge_scan::scan_request_for_account(tenant_, system, turn, claude_account_);
  // No stop signal from the run is passed on, so cancelling the run does not reach this scan
  // through here.
  return edge_scan::scan_completion_bounded(services_, scan, authorizer_, router_invoke::never_stopped());
}

// `connectors_` is built from the member `tenant_` because the parameter has already been moved
// from; `tenant_` must therefore stay declared before it. The account is moved into the connectors
// and not kept separately.
RuntimeEmailBackend::RuntimeEmailBackend(const Context& context, std::string tenant, std::optional<std::string> claude_account,
                                         router_invoke::RunAuthorizer authorizer, router_invoke::OwnSubscriptionServices services)
    : tenant_(std::move(tenant)),
      connectors_(std::make_unique<AccountConnectors>(context, tenant_, std::move(claude_account))),
      authorizer_(std::move(authorizer)),
      services_(std::move(services)) {}

// Defined here, where `AccountConnectors` is a complete type, as the `unique_ptr` needs in order
// to delete it.
RuntimeEmailBackend::~RuntimeEmailBackend() = default;

Expected<std::string, IpcError> RuntimeEmailBackend::scan_turn(std::string_view system, std::string_view turn) const {
  // The account is asked of the connectors, so scans and connector sessions start from the same
  // choice.
  const auto scan = edge_scan::scan_request_for_account(tenant_, system, turn, connectors_->preferred_account());
  return edge_scan::scan_completion_bounded(services_, scan, authorizer_, router_invoke::never_stopped());
}

// The reference is to an object this backend owns, so it must not outlive the backend.
const Connectors& RuntimeEmailBackend::connectors() const { return *connectors_; }

}  // namespace velmoria::commands::crm
