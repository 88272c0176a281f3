// The headless driver as a person or a script uses it: JSON lines in, JSON lines out.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/child_process.h"
#include "core/json.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

ChildResult run_headless(std::vector<std::string> args, std::string input = "") {
  args.insert(args.begin(), VELMORIA_HEADLESS_PATH);
  testing::TempDir home("velmoria-headless");
  ChildOptions options;
  options.stdin_bytes = std::move(input);
  options.timeout = std::chrono::seconds(60);
  // The schema grows with every command; it must arrive whole to be parsed.
  options.head_bytes = 4u << 20;
  options.env = testing::child_environment(home.path());
  auto result = run_child(args, options);
  EXPECT_TRUE(result.has_value());
  return result ? *result : ChildResult{};
}

TEST(Headless, ListsRegisteredCommands) {
  auto r = run_headless({"--list-commands"});
  ASSERT_TRUE(r.succeeded()) << r.stderr_text;
  for (const char* name : {"read_file", "write_file", "shell_exec", "peek_pending_deep_link_nav",
                           "acknowledge_pending_deep_link_nav", "open_external_url"})
    EXPECT_NE(r.stdout_text.find(std::string(name) + "\n"), std::string::npos) << name;
}

TEST(Headless, RefusesAnUpdateCheckLineThatIsNotTrue) {
  auto r = run_headless({}, R"({"id":1,"check_updates":false})" "\n" R"({"id":2,"check_updates":"yes"})" "\n"
                            R"({"check_updates":true})" "\n");
  ASSERT_TRUE(r.succeeded()) << r.stderr_text;
  std::vector<Json> replies;
  std::istringstream lines(r.stdout_text);
  for (std::string line; std::getline(lines, line);) replies.push_back(Json::parse(line));
  ASSERT_EQ(replies.size(), 2u) << r.stdout_text;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(replies[i]["id"], i + 1);
    EXPECT_EQ(replies[i]["err"], "\"check_updates\" must be true");
  }
}

TEST(Headless, PrintsTheSchema) {
  auto r = run_headless({"--schema"});
  ASSERT_TRUE(r.succeeded()) << r.stderr_text;
  auto schema = Json::parse(r.stdout_text);
  bool found = false;
  for (const auto& c : schema["commands"]) {
    if (c["name"] != "acknowledge_pending_deep_link_nav") continue;
    found = true;
    EXPECT_EQ(c["asynchronous"], false);
    EXPECT_EQ(c["arguments"][0]["name"], "generation");
    EXPECT_EQ(c["result"]["form"], "fallible");
    EXPECT_EQ(c["result"]["ok"]["primitive"], "bool");
  }
  EXPECT_TRUE(found);
}

TEST(Headless, AnswersEveryLineByItsId) {
  const std::string input =
      R"({"id":1,"cmd":"peek_pending_deep_link_nav"})" "\n"
      R"({"id":"two","cmd":"acknowledge_pending_deep_link_nav","args":{"generation":"1"}})" "\n"
      R"({"id":3,"cmd":"nope"})" "\n"
      R"({"id":4,"cmd":"read_file","bytes":"AAE="})" "\n"
      R"({"id":5,"cmd":"read_file","args":{"path":"/x"}})" "\n"
      R"({"id":6,"cmd":"read_file"})" "\n"
      R"({"id":7,"cmd":"open_external_url","args":{"url":"http://example.com"}})" "\n"
      "not json\n"
      "\n"
      R"({"id":8,"cmd":"read_file","bytes":"%%%"})" "\n";
  auto r = run_headless({}, input);
  ASSERT_TRUE(r.succeeded()) << r.stderr_text;

  std::map<std::string, Json> replies;
  std::istringstream lines(r.stdout_text);
  for (std::string line; std::getline(lines, line);) {
    auto j = Json::parse(line);
    replies[j["id"].dump()] = j;
  }
  ASSERT_EQ(replies.size(), 9u) << r.stdout_text;
  EXPECT_EQ(replies["1"]["ok"], nullptr);
  EXPECT_TRUE(replies["1"].contains("ok"));
  EXPECT_EQ(replies["\"two\""]["ok"], false);
  EXPECT_EQ(replies["3"]["err"], "Command nope not found");
  EXPECT_EQ(replies["4"]["err"],
            "invalid args `path` for command `read_file`: command read_file expected a value for key path but the IPC "
            "call used a bytes payload");
  EXPECT_EQ(replies["5"]["err"], "not implemented: fs::read_file");
  EXPECT_EQ(replies["6"]["err"], "invalid args `path` for command `read_file`: command read_file missing required key path");
  EXPECT_EQ(replies["7"]["err"], "external URL must be https:// (got: http://example.com)");
  EXPECT_TRUE(replies["null"]["err"].get<std::string>().starts_with("unreadable input line")) << replies["null"];
  EXPECT_TRUE(replies["8"]["err"].get<std::string>().starts_with("unreadable \"bytes\"")) << replies["8"];
}

}  // namespace
}  // namespace velmoria
