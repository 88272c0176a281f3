/*
 * Runs the packaged MCP tools program through uvx and checks its answers, once with a bridge that
 * a Supervisor started and once with no usable bridge. session() hands the JSON-RPC requests to
 * the child's input in one go and sorts its output lines by id. The program learns the bridge's
 * port from the file named in its environment, so the bridge has to be up before a session that
 * counts on it.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/atomic_file.h"
#include "core/child_process.h"
#include "support/temp_dir.h"
#include "whatsapp/saved_state.h"
#include "whatsapp/supervisor.h"

namespace velmoria::whatsapp {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// The stand-in tools wheel, installed and run by our uvx, reaching the stand-in bridge through the
// port file the supervisor watches.
class WhatsAppToolsPackage : public ::testing::Test {
 protected:
  // One MCP session over stdio: the requests in order, then the input closes; the answers by id.
  std::map<int, Json> session(const std::vector<Json>& requests, const std::filesystem::path& port_file) {
    std::string input;
    // The stdio transport takes one message per line, so the newline is what ends a request.
    for (const auto& r : requests) input += r.dump() + "\n";
    ChildOptions options;
    options.stdin_bytes = input;
    options.timeout = 120s;
    // HOME and UV_TOOL_DIR lie in the test's own folder, which keeps the installed tool out of the
    // home folder of whoever runs the tests.
    options.env = std::vector<std::string>{"PATH=/usr/bin:/bin",
                                           "HOME=" + dir_.path().string(),
                                           "UV_TOOL_DIR=" + (dir_ / "tools").string(),
                                           "WHATSAPP_API_TOKEN=" + api_token(),
                                           "WHATSAPP_BRIDGE_HOST=127.0.0.1",
                                           "WHATSAPP_BRIDGE_PORT_FILE=" + port_file.string()};
    auto run = run_child({VELMORIA_UVX, "--from", VELMORIA_STANDIN_WHATSAPP_WHEEL, "whatsapp-mcp"}, options);
    EXPECT_TRUE(run && run->succeeded()) << (run ? run->stderr_text : run.error().display());
    std::map<int, Json> answers;
    // Without a run the map stays empty and the caller's check of the answer count fails; a run
    // that ended badly still has its output read.
    if (!run) return answers;
    std::istringstream lines(run->stdout_text);
    for (std::string line; std::getline(lines, line);) {
      auto message = Json::parse(line);
      // Throws when a line has no number as its id, so the output has to hold answers and nothing
      // else.
      answers[message["id"].get<int>()] = message;
    }
    return answers;
  }
  static Json call(int id, std::string_view tool, Json arguments = Json::object()) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}};
  }

  TempDir dir_;
};

TEST_F(WhatsAppToolsPackage, ServesTheBridgeAsTools) {
  ASSERT_TRUE(write_file_atomic(dir_ / "standin-scenario.json", R"({"auth_states":["paired"],"chats":7})"));
  FakeClock clock;
  Supervisor supervisor(clock);
  supervisor.start(LaunchSpec{VELMORIA_STANDIN_WHATSAPP_BRIDGE, dir_.path(), dir_ / "bridge.port",
                              {{"WHATSAPP_API_TOKEN", api_token()}, {"WHATSAPP_DAILY_SEND_LIMIT", "1"}}});
  ASSERT_TRUE(supervisor.wait_until([](const auto& s) { return s.port.has_value(); }, 20s));

  auto answers = session({{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                           {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()}}}},
                          {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}},
                          {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}},
                          call(3, "get_status"),
                          call(4, "list_chats", {{"limit", 5}}),
                          call(5, "send_message", {{"recipient", "+15550100"}, {"message", "hi"}}),
                          call(6, "send_message", {{"recipient", "+15550100"}, {"message", "again"}})},
                         dir_ / "bridge.port");
  // Seven messages go out and six answers come back: the initialized notification has no id and
  // gets none.
  ASSERT_EQ(answers.size(), 6u);
  EXPECT_EQ(answers[1]["result"]["protocolVersion"], "2025-06-18");
  std::vector<std::string> names;
  for (const auto& tool : answers[2]["result"]["tools"]) names.push_back(tool["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"get_status", "list_chats", "send_message"}));
  EXPECT_EQ(answers[3]["result"]["structuredContent"]["auth_state"], "paired");
  // The scenario holds 7 chats, so a count of 5 shows that the limit was applied.
  EXPECT_EQ(answers[4]["result"]["structuredContent"], Json({{"count", 5}}));
  EXPECT_EQ(answers[5]["result"]["structuredContent"]["sends_today"], 1);
  // With a daily limit of 1 the first send succeeds and the second is refused, as a tool result
  // rather than a JSON-RPC error.
  EXPECT_EQ(answers[6]["result"]["isError"], true) << "past the daily limit";
  EXPECT_EQ(answers[6]["result"]["content"][0]["text"], "the bridge refused: daily_send_limit_reached");
}

TEST_F(WhatsAppToolsPackage, ABridgeThatIsNotThereIsAToolError) {
  for (const char* port_text : {"", "0", "letters"}) {
    SCOPED_TRACE(port_text);
    // The empty text stands for no file at all. It has to come first, because the later rounds
    // leave their file in place.
    if (*port_text) {
      ASSERT_TRUE(write_file_atomic(dir_ / "bridge.port", port_text));
    }
    auto answers = session({call(1, "get_status")}, dir_ / "bridge.port");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[1]["result"]["isError"], true);
  }
}

}  // namespace
}  // namespace velmoria::whatsapp
