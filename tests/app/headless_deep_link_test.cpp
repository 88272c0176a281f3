// Links without a window: "deep_link" lines reach the router the way a forwarded second launch
// does, so link handling is scriptable through the headless driver.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "core/child_process.h"
#include "core/json.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

// Feeds a batch of input lines to a new headless process and returns what it printed, parsed line
// by line in output order. Each call has its own temporary home, so a pending link cannot carry
// over from one test to the other. Within a batch the lines share one process, which is how a link
// given first can be peeked at and acknowledged by later commands.
std::vector<Json> run_lines(const std::string& input) {
  testing::TempDir home("velmoria-headless-links");
  ChildOptions options;
  options.stdin_bytes = input;
  options.timeout = std::chrono::seconds(60);
  options.env = testing::child_environment(home.path());
  auto result = run_child({VELMORIA_HEADLESS_PATH}, options);
  EXPECT_TRUE(result && result->succeeded()) << (result ? result->stderr_text : "not started");
  std::vector<Json> lines;
  if (!result) return lines;
  std::istringstream out(result->stdout_text);
  for (std::string line; std::getline(out, line);) lines.push_back(Json::parse(line));
  return lines;
}

TEST(HeadlessDeepLinks, AnAllowedLinkNavigatesAndIsPendingForThePage) {
  auto lines = run_lines(R"({"deep_link":"velmoria-studio://onboarding/team-admin?invite=a%20b"})" "\n"
                         R"({"id":1,"cmd":"peek_pending_deep_link_nav"})" "\n"
                         R"({"id":2,"cmd":"acknowledge_pending_deep_link_nav","args":{"generation":"1"}})" "\n");
  // The link alone accounts for two of the four lines, its two events; each command adds one
  // reply.
  ASSERT_EQ(lines.size(), 4u);
  // The received event leaves out the query, so the invite value does not appear in it. The
  // navigation event and the peek below keep it, with a leading slash added and %20 still encoded.
  EXPECT_EQ(lines[0].dump(), R"({"event":"app:deep-link-received","payload":{"allowed":true,"path":"onboarding/team-admin"}})");
  EXPECT_EQ(lines[1].dump(),
            R"({"event":"app:navigate","payload":{"path":"/onboarding/team-admin?invite=a%20b","generation":"1"}})");
  EXPECT_EQ(lines[2].dump(), R"({"id":1,"ok":{"generation":"1","path":"/onboarding/team-admin?invite=a%20b"}})");
  // The acknowledgement names the generation as the text "1", the same value the navigation event
  // and the peek carried.
  EXPECT_EQ(lines[3].dump(), R"({"id":2,"ok":true})");
}

TEST(HeadlessDeepLinks, OtherArgumentsAreDiscardedAndUnknownCallbacksRefused) {
  // Of the five lines, the https link and "--flag" print nothing. The settings link is reported as
  // not allowed, the callback fails because no sign-in has the state "s", and the number is
  // refused with its id.
  auto lines = run_lines(R"({"deep_link":"https://example.com/onboarding/team-admin"})" "\n"
                         R"({"deep_link":"--flag"})" "\n"
                         R"({"deep_link":"velmoria-studio://settings"})" "\n"
                         R"({"deep_link":"velmoria-studio-dev://callback?code=c&state=s"})" "\n"
                         R"({"id":3,"deep_link":42})" "\n");
  // The refusal comes from the blocking pool, so it may come before or after the reply to line 3.
  std::set<std::string> got;
  for (const auto& line : lines) got.insert(line.dump());
  EXPECT_EQ(got, (std::set<std::string>{
                     R"({"event":"app:deep-link-received","payload":{"allowed":false,"path":"settings"}})",
                     R"({"id":3,"err":"\"deep_link\" must be a text"})",
                     R"({"event":"auth:sign-in-failed","payload":"sign-in state unknown to this process: no pending sign-in in this app matches it"})"}));
  // A set drops duplicates, so the count is checked too: a line printed twice would pass the
  // comparison above.
  EXPECT_EQ(lines.size(), 3u);
}

}  // namespace
}  // namespace velmoria
