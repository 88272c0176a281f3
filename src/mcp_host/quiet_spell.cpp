/*
 * Moves a request's time-out forward as messages come in, until there are too many of them and the
 * time-out stays where it is.
 */
#include "mcp_host/quiet_spell.h"

#include <algorithm>

namespace velmoria::mcp_host {

QuietSpell::QuietSpell(const ReplyWait& wait, Clock::time_point started)
    : wait_(wait), until_(later_by_wait(started)), next_take_(started) {}

QuietSpell::Clock::time_point QuietSpell::later_by_wait(Clock::time_point from) const {
  // Comparing before adding keeps the sum from passing the deadline or overflowing.
  if (wait_.deadline - from <= wait_.per_message) return wait_.deadline;
  return from + wait_.per_message;
}

void QuietSpell::message_at(Clock::time_point now) {
  if (flooding_) {
    // 60 seconds and 30 messages give one every 2 seconds; at least 1 avoids dividing by zero.
    const auto pace = wait_.per_message / static_cast<std::int64_t>(std::max<std::size_t>(wait_.keep_alive_messages, 1));
    next_take_ = now + pace;
    return;
  }
  while (!recent_.empty() && now - recent_.front() >= wait_.per_message) recent_.pop_front();
  if (recent_.size() >= wait_.keep_alive_messages) {
    // Kept from here on: a flood that slowed to the pace would otherwise live until the deadline.
    flooding_ = true;
    recent_.clear();
    message_at(now);
    return;
  }
  recent_.push_back(now);
  until_ = std::max(until_, later_by_wait(now));
}

}  // namespace velmoria::mcp_host
