// The frame of every command that calls the runtime in the member's own name: the member's call
// authority, then the work between the two authority checks, on the connector network worker.
#pragma once

#include <string>
#include <utility>

#include "commands/connectors/connectors.h"
#include "ipc/app_handle.h"
#include "ipc/async.h"
#include "router_invoke/call_consumer/authority.h"

namespace velmoria::commands {

// Blocking: the authority, then `work(authority, bearer)` (answering Expected<T, IpcError>)
// between the two checks; a failed check before or after replaces its answer.
template <class T, class Work>
Expected<T, IpcError> with_own_authority(const AppHandle& app, std::string_view tenant, Work& work) {
  auto authority = TRY(calls::own_call_authority_now(app, tenant));
  auto outcome = calls::with_authority(app, tenant, *authority, true, [&](const std::string& bearer) {
    return work(*authority, bearer);
  });
  if (!outcome) return std::unexpected(std::move(outcome).error());
  return std::move(*outcome);
}

// The same on the connector network worker.
template <class T, class Work>
Async<Expected<T, IpcError>> under_own_authority(AppHandle& app, std::string tenant, Work work) {
  return connectors::run_connector_network(
      [&app, tenant = std::move(tenant), work = std::move(work)]() mutable -> Expected<T, IpcError> {
        return with_own_authority<T>(app, tenant, work);
      });
}

}  // namespace velmoria::commands
