// The processor's way to the runtime: read requests reuse the cycle's authority from the slot and
// replace it once when the runtime refuses it; claims and commits always run under a fresh one.
// The unit exchange turns a lease into an attempt whose requests are attributed to the member the
// unit was leased for, so that an outcome already obtained can still be settled after a switch.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "ipc/app_handle.h"
#include "router_invoke/call_consumer/authority.h"
#include "router_invoke/call_consumer/processor.h"

namespace velmoria::calls {

struct ExchangeScope {
  const AppHandle* app = nullptr;
  std::string tenant;
  std::string slug;
  std::string subject;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> drain;
  std::shared_ptr<AuthoritySlot> slot;
};

decltype(Io::request) production_request(ExchangeScope scope);
decltype(Io::exchange) production_exchange(ExchangeScope scope);

}  // namespace velmoria::calls
