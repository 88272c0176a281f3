// Which linked account serves a subscription route: for "openai-codex" one linked Codex account
// granted to the workspace (or none, so the member's own login serves), and when two registry rows
// are still the same linked account.
#pragma once

#include <optional>

#include "core/context.h"
#include "ipc/ipc_error.h"
#include "router_invoke/account_descriptors.h"
#include "router_invoke/account_registry.h"
#include "router_invoke/authorizer.h"
#include "router_invoke/route_request.h"

namespace velmoria::router_invoke {

// A computer that never linked a Codex account answers none without asking the authorizer; otherwise
// the run must be authorised, and the request's (trimmed) account id moves to the front of the
// granted accounts. Pinned to "openai-codex" with an id nobody granted: the refusal naming it.
Expected<std::optional<accounts::CliAccount>, IpcError> resolve_codex_account_for_route(
    const Context& context, const RouterInvokeRequest& request, const RunAuthorizer& authorizer);

// Same id, same slot folder (compared as paths), same e-mail and same account uuid; labels aside.
bool same_linked_account(const accounts::CliAccount& a, const accounts::CliAccount& b);

}  // namespace velmoria::router_invoke
