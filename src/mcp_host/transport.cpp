/*
 * Makes the stop one-way: the first stop takes the wake callback under the lock and runs it after
 * release, so the callback may lock freely.
 */
#include "mcp_host/transport.h"

namespace velmoria::mcp_host {

void McpStopSignal::stop() {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (stopped_.exchange(true, std::memory_order_acq_rel)) return;
    wake = wake_;
  }
  if (wake) wake();
}

void McpStopSignal::on_stop(std::function<void()> wake) {
  {
    std::lock_guard lock(mutex_);
    if (!stopped_.load(std::memory_order_acquire)) {
      wake_ = std::move(wake);
      return;
    }
  }
  if (wake) wake();
}

}  // namespace velmoria::mcp_host
