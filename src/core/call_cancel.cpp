/*
 * A per-thread pointer names the check to ask, and scopes stack by saving the previous one.
 */
#include "core/call_cancel.h"

namespace velmoria {

namespace {
thread_local const std::function<bool()>* current = nullptr;
}  // namespace

CallCancelScope::CallCancelScope(const std::function<bool()>& cancelled) : outer_(current) {
  // An empty check leaves the outer one in force.
  if (cancelled) current = &cancelled;
}

CallCancelScope::~CallCancelScope() { current = outer_; }

bool call_cancel_watched() { return current != nullptr; }

bool call_cancelled() { return current != nullptr && (*current)(); }

}  // namespace velmoria
