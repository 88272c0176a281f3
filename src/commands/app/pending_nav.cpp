/*
 * Holds at most one navigation in a slot guarded by a mutex, with a counter that stamps each new
 * one. The commands pass straight through to the shared state: peek reads the slot, and
 * acknowledge empties it when given the generation that peek or publish answered.
 */
#include "commands/app/pending_nav.h"

namespace velmoria::commands {

std::string PendingDeepLinkNav::publish(std::string target) {
  std::lock_guard lock(mutex_);
  // Unsigned overflow wraps to 0, which is skipped: after 18446744073709551615 comes 1.
  last_generation_ = last_generation_ + 1 == 0 ? 1 : last_generation_ + 1;
  pending_ = PendingDeepLinkNavEntry{std::to_string(last_generation_), std::move(target)};
  return pending_->generation;
}

std::optional<PendingDeepLinkNavEntry> PendingDeepLinkNav::peek() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

// Compares text, not numbers. After publishes "1" and "2", acknowledging "1" answers false and
// keeps "2"; acknowledging "2" twice answers true, then false.
bool PendingDeepLinkNav::acknowledge(const std::string& generation) {
  std::lock_guard lock(mutex_);
  if (!pending_ || pending_->generation != generation) return false;
  pending_.reset();
  return true;
}

void PendingDeepLinkNav::set_last_generation_for_tests(std::uint64_t last) {
  std::lock_guard lock(mutex_);
  last_generation_ = last;
}

Expected<std::optional<PendingDeepLinkNavEntry>, std::string> peek_pending_deep_link_nav(State<PendingDeepLinkNav> nav) {
  return nav->peek();
}

Expected<bool, std::string> acknowledge_pending_deep_link_nav(std::string generation, State<PendingDeepLinkNav> nav) {
  return nav->acknowledge(generation);
}

void declare_pending_nav_commands(CommandTable& table) {
  table.add("acknowledge_pending_deep_link_nav", &acknowledge_pending_deep_link_nav, {"generation"})
      .inline_run()
      .owner(1)
      .doc(" Clears the pending deep-link navigation only when it is still the generation the interface\n"
           " accepted; answers false, clearing nothing, when a newer link replaced it.");
  table.add("peek_pending_deep_link_nav", &peek_pending_deep_link_nav)
      .inline_run()
      .owner(1)
      .doc(" Answers the pending deep-link navigation without clearing it; null when there is none.");
}

}  // namespace velmoria::commands
