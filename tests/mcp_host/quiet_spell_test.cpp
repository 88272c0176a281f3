// The wait of one stdio request: signs of life at a notification's pace restart it, a flood does
// not, and nothing carries it past the deadline.
#include <gtest/gtest.h>

#include "mcp_host/quiet_spell.h"

namespace velmoria::mcp_host {
namespace {

using std::chrono::milliseconds;
using Clock = QuietSpell::Clock;

TEST(QuietSpell, PacedMessagesRestartTheWaitAFloodDoesNotAndTheDeadlineHolds) {
  const Clock::time_point t0{};
  const ReplyWait wait{.per_message = milliseconds(1000), .deadline = t0 + milliseconds(10000), .keep_alive_messages = 3};

  QuietSpell paced(wait, t0);
  EXPECT_EQ(paced.until(), t0 + milliseconds(1000));
  for (int i = 1; i <= 30; ++i) paced.message_at(t0 + milliseconds(400 * i));  // 2 or 3 per wait
  EXPECT_FALSE(paced.flooding());
  EXPECT_EQ(paced.until(), wait.deadline) << "restarted up to the deadline, never past it";

  QuietSpell flooded(wait, t0);
  for (int i = 1; i <= 3; ++i) flooded.message_at(t0 + milliseconds(i));
  EXPECT_FALSE(flooded.flooding()) << "three within one wait are still signs of life";
  EXPECT_EQ(flooded.until(), t0 + milliseconds(1003));
  flooded.message_at(t0 + milliseconds(4));
  ASSERT_TRUE(flooded.flooding());
  EXPECT_EQ(flooded.next_take(), t0 + milliseconds(4) + milliseconds(333)) << "taken at the pace from then on";
  // Slowed to the pace, the flood still extends nothing.
  for (int i = 1; i <= 20; ++i) flooded.message_at(t0 + milliseconds(500 * i));
  EXPECT_EQ(flooded.until(), t0 + milliseconds(1003));

  const ReplyWait short_deadline{.per_message = milliseconds(1000), .deadline = t0 + milliseconds(300)};
  EXPECT_EQ(QuietSpell(short_deadline, t0).until(), short_deadline.deadline);
}

}  // namespace
}  // namespace velmoria::mcp_host
