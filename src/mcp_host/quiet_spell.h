// How long a stdio request still waits for its reply. A message that is not the reply is a sign
// of life and starts the wait afresh, at a notification's pace: a server that writes more than
// `ReplyWait::keep_alive_messages` messages within one wait is flooding. From then on nothing it
// writes extends the wait, and its messages are taken at most at that pace, so the flood fills the
// server's own pipe instead of keeping a core busy here.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

#include "mcp_host/transport.h"

namespace velmoria::mcp_host {

class QuietSpell {
 public:
  using Clock = std::chrono::steady_clock;

  QuietSpell(const ReplyWait& wait, Clock::time_point started);

  // The request times out here unless its reply comes first; never past the deadline.
  Clock::time_point until() const { return until_; }
  // A message other than the reply was taken at `now`.
  void message_at(Clock::time_point now);
  bool flooding() const { return flooding_; }
  // While flooding, the next message is not taken before this.
  Clock::time_point next_take() const { return next_take_; }

 private:
  Clock::time_point later_by_wait(Clock::time_point from) const;

  ReplyWait wait_;
  Clock::time_point until_;
  Clock::time_point next_take_;
  std::deque<Clock::time_point> recent_;  // when the messages of the last wait came
  bool flooding_ = false;
};

}  // namespace velmoria::mcp_host
