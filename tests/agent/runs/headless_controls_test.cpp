// The run controls and the undo as the interface reaches them through the headless driver, with no
// run live and nothing recorded: each answers, in order, without an error of its own.
#include <gtest/gtest.h>

#include "core/json.h"
#include "support/app_home.h"
#include "support/headless_process.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

// One driver process answers the whole table, and each request is sent only after the previous
// reply has been read, so a reply always belongs to the line just sent. The test registers no run
// `r`, which is why well-formed controls give `ok:false`.
TEST(HeadlessRunControls, NoLiveRunAnswersFalseAndNothingRecordedIsRefused) {
  testing::TempDir home("velmoria-headless-runs");
  auto driver = testing::HeadlessProcess::start({VELMORIA_HEADLESS_PATH}, testing::child_environment(home.path()),
                                                home / "stderr.txt");
  ASSERT_TRUE(driver);
  struct Case {
    const char* line;
    const char* reply;
  };
  // Ids 3 and 4 address the same unknown run and differ only in the answer: `{"deny":null}` can be
  // read and yields `false`, while `7` cannot be read as an answer and yields `err`. An unreadable
  // argument is thus told apart from a run that is not live.
  const Case cases[] = {
      {R"({"id":1,"cmd":"agent_cancel","args":{"runId":"r"}})", R"({"id":1,"ok":false})"},
      {R"({"id":2,"cmd":"agent_steer","args":{"runId":"r","message":"go on"}})", R"({"id":2,"ok":false})"},
      {R"({"id":3,"cmd":"agent_consent_answer","args":{"runId":"r","requestId":"q","answer":{"deny":null}}})",
       R"({"id":3,"ok":false})"},
      {R"({"id":4,"cmd":"agent_consent_answer","args":{"runId":"r","requestId":"q","answer":7}})",
       R"({"id":4,"err":"invalid args `answer` for command `agent_consent_answer`: invalid type: integer `7`, expected enum ConsentAnswer"})"},
      {R"({"id":5,"cmd":"agent_revert_file","args":{"runId":"r","path":"a.txt"}})",
       R"({"id":5,"err":"runtime error: `a.txt` can no longer be undone from here: undo only covers what a recent run changed since the app last started."})"},
      {R"({"id":6,"cmd":"agent_revert_file","args":{"path":"a.txt"}})",
       R"({"id":6,"err":"invalid args `runId` for command `agent_revert_file`: command agent_revert_file missing required key runId"})"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(driver->send(std::string(c.line) + "\n"));
    auto reply = driver->next_line(std::chrono::seconds(60));
    ASSERT_TRUE(reply) << c.line;
    EXPECT_EQ(*reply, c.reply);
  }
  // The input has to close before the wait: no quit command is sent, so end of input is the
  // driver's cue to exit.
  driver->close_input();
  EXPECT_EQ(driver->wait(std::chrono::seconds(60)), 0);
}

}  // namespace
}  // namespace velmoria
