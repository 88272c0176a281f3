/*
 * Keeps one display text per server name behind a single mutex: a failed or refused start replaces
 * the entry, a successful start erases it, and a reader receives a copy.
 */
#include "mcp_host/start_failures.h"

#include "mcp_host/start_failure_text.h"

namespace velmoria::mcp_host {

// Takes no lock itself, because forget and note_refusal each lock the mutex and one thread must
// not lock it twice.
void StartFailures::note(const std::string& name, const Expected<McpHandle, IpcError>& start) {
  if (start) return forget(name);
  note_refusal(name, start.error());
}

void StartFailures::note_refusal(const std::string& name, const IpcError& refusal) {
  std::lock_guard lock(mutex_);
  // Kept only as it may be answered: masked and cut.
  by_name_[name] = shown_start_failure(refusal).display();
}

void StartFailures::forget(const std::string& name) {
  std::lock_guard lock(mutex_);
  by_name_.erase(name);
}

std::optional<std::string> StartFailures::last(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto found = by_name_.find(name);
  if (found == by_name_.end()) return std::nullopt;
  return found->second;
}

std::shared_ptr<StartFailures> process_start_failures() {
  static const auto failures = std::make_shared<StartFailures>();
  return failures;
}

}  // namespace velmoria::mcp_host
