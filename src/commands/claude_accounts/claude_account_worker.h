// Every Claude account command runs its body on the blocking worker pool. A body that fails on
// its worker (throws, or is dropped at shutdown) is answered with the worker-failure refusal
// instead of leaving the interface waiting.
#pragma once

#include <exception>
#include <string>

#include "commands/claude_accounts/claude_account_guards.h"
#include "ipc/async.h"

namespace velmoria::commands::claude_accounts {

template <class T, class Body>
Async<Expected<T, IpcError>> on_account_worker(Body body) {
  auto guarded = [body = std::move(body)]() mutable -> Expected<T, IpcError> {
    try {
      return body();
    } catch (const std::exception& e) {
      return std::unexpected(
          IpcError::shell(std::string("the account operation could not finish on the background worker: ") + e.what()));
    }
  };
  return run_blocking_or(std::move(guarded), []() -> Expected<T, IpcError> { return std::unexpected(account_worker_dropped()); });
}

}  // namespace velmoria::commands::claude_accounts
