// The interface's routed text call: one request, decided and run on a blocking worker, answered
// with the reply text and who served it, or the decision's error.
#pragma once

#include "ipc/command_table.h"
#include "router_invoke/attempt.h"
#include "router_invoke/key_choice.h"
#include "router_invoke/route_request.h"

namespace velmoria::commands {

// The providers a routed call can reach. `accounts` must outlive the table.
router_invoke::DriverTable router_invoke_drivers(const Context& context, router_invoke::KeyAccounts& accounts);

// Blocking: captures who is signed in, then decides and runs the routes.
Expected<router_invoke::RouterInvokeResponse, IpcError> router_invoke_blocking(
    const AppHandle& app, const router_invoke::RouterInvokeRequest& req);

Async<Expected<router_invoke::RouterInvokeResponse, IpcError>> router_invoke(AppHandle& app,
                                                                            router_invoke::RouterInvokeRequest req);

void declare_router_invoke_command(CommandTable& table);

}  // namespace velmoria::commands
