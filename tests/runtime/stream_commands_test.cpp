// The two stream commands through the headless driver, as the interface invokes them.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/child_process.h"
#include "core/json.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

// One child process takes the whole script on standard input, so the streams set by one line are
// still there for the next. Status lines read what the set lines before them left behind.
TEST(StreamCommands, AnswerThroughTheHeadlessDriver) {
  // Order matters: 2 reads the streams opened by 1, 3 and 4 are refused for a missing key and a
  // wrong type, and 6 reads what the empty list of 5 leaves.
  const std::string input =
      R"({"id":1,"cmd":"master_stream_set","args":{"tenantIds":["ws-b","ws-a","ws-b"]}})" "\n"
      R"({"id":2,"cmd":"master_stream_status"})" "\n"
      R"({"id":3,"cmd":"master_stream_set","args":{}})" "\n"
      R"({"id":4,"cmd":"master_stream_set","args":{"tenantIds":"ws-a"}})" "\n"
      R"({"id":5,"cmd":"master_stream_set","args":{"tenantIds":[]}})" "\n"
      R"({"id":6,"cmd":"master_stream_status","args":{"ignored":true}})" "\n";
  ChildOptions options;
  options.stdin_bytes = input;
  options.timeout = std::chrono::seconds(60);
  // The streams of this run have no bearer, so they never reach for the network; the runtime URL
  // points at a closed loopback port all the same.
  testing::TempDir home("velmoria-stream-commands");
  options.env = testing::child_environment(home.path(), {"VELMORIA_RUNTIME_URL=http://127.0.0.1:1"});
  auto result = run_child({VELMORIA_HEADLESS_PATH}, options);
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->succeeded()) << result->stderr_text;

  // Keyed by id, so the checks below do not depend on the order of the output lines, and a line
  // without an id is passed over.
  std::map<int, Json> replies;
  std::istringstream lines(result->stdout_text);
  for (std::string line; std::getline(lines, line);) {
    auto j = Json::parse(line);
    if (j.contains("id")) replies[j["id"].get<int>()] = j;
  }
  ASSERT_EQ(replies.size(), 6u) << result->stdout_text;
  EXPECT_EQ(replies[1].dump(), R"({"id":1,"ok":null})");
  // Three ids were given as ws-b, ws-a, ws-b. The repeat opens no second stream, and the answer
  // lists ws-a first whatever order was asked for.
  EXPECT_EQ(replies[2]["ok"].dump(),
            R"({"open_stream_count":2,"cap":32,"last_event_at_ms":null,"streams":[)"
            R"({"tenant_id":"ws-a","connected":false,"last_event_at_ms":null,"events_seen":0,"closed_reason":null},)"
            R"({"tenant_id":"ws-b","connected":false,"last_event_at_ms":null,"events_seen":0,"closed_reason":null}]})");
  EXPECT_EQ(replies[3]["err"],
            "invalid args `tenantIds` for command `master_stream_set`: command master_stream_set missing required key "
            "tenantIds");
  EXPECT_TRUE(replies[4]["err"].get<std::string>().starts_with("invalid args `tenantIds` for command `master_stream_set`"))
      << replies[4];
  EXPECT_EQ(replies[5].dump(), R"({"id":5,"ok":null})");
  // The unknown argument on this status call is ignored, not refused.
  EXPECT_EQ(replies[6]["ok"].dump(), R"({"open_stream_count":0,"cap":32,"last_event_at_ms":null,"streams":[]})");
}

}  // namespace
}  // namespace velmoria
