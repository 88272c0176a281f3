// The Superhuman Docs commands through the headless driver on a machine without a Secret Service:
// the checks that come before the keychain answer as they do anywhere, and a token the keychain
// cannot take leaves nothing stored.
#include <gtest/gtest.h>

#include "core/json.h"
#include "runtime/token_store.h"
#include "support/app_home.h"
#include "support/headless_process.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;

TEST(HeadlessSuperhumanDocs, RefusalsAndAKeychainThatCannotTakeTheToken) {
  testing::TempDir home("velmoria-headless-docs");
  auto driver = testing::HeadlessProcess::start(
      {VELMORIA_HEADLESS_PATH},
      testing::child_environment(home.path(), {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/velmoria-test-bus",
                                               "VELMORIA_SUPERHUMAN_DOCS_MCP_URL=http://127.0.0.1:9/apis/mcp"}),
      home / "stderr.txt");
  ASSERT_TRUE(driver);
  int id = 0;
  auto ask = [&](const std::string& cmd, const Json& args) -> Json {
    const Json line = {{"id", ++id}, {"cmd", cmd}, {"args", args}};
    EXPECT_TRUE(driver->send(line.dump() + "\n"));
    auto reply = driver->next_line(std::chrono::seconds(60));
    EXPECT_TRUE(reply) << line.dump();
    return reply ? Json::parse(*reply) : Json();
  };
  const std::string binding = "mcp error: Superhuman Docs requires a valid Personal workspace binding";
  struct Case {
    const char* cmd;
    Json args;
    Json reply;  // the whole reply less its id
  };
  const Case cases[] = {
      {"mcp_superhuman_docs_status", {{"tenantId", "ws-1"}}, {{"ok", nullptr}}},
      {"mcp_superhuman_docs_status", {{"tenantId", "ws.1"}}, {{"err", binding}}},
      {"mcp_connect_superhuman_docs", {{"tenantId", std::string(129, 'w')}, {"token", "t"}}, {{"err", binding}}},
      {"mcp_connect_superhuman_docs", {{"tenantId", "ws-1"}, {"token", " \t "}},
       {{"err", "mcp error: Superhuman Docs MCP token must be 1 to 8192 characters"}}},
      {"mcp_connect_superhuman_docs", {{"tenantId", "ws-1"}, {"token", std::string(8193, 't')}},
       {{"err", "mcp error: Superhuman Docs MCP token must be 1 to 8192 characters"}}},
      {"mcp_connect_superhuman_docs", {{"tenantId", "ws-1"}, {"token", "to\tken"}},
       {{"err", "mcp error: Superhuman Docs MCP token contains invalid characters"}}},
      {"mcp_retry_superhuman_docs", {{"tenantId", "ws-1"}}, {{"err", "mcp error: Superhuman Docs is not connected yet"}}},
  };
  for (const auto& c : cases) {
    Json reply = ask(c.cmd, c.args);
    reply.erase("id");
    EXPECT_EQ(reply, c.reply) << c.cmd << " " << c.args.dump().substr(0, 80);
  }

  // No keyring answers: the command says so in the keyring's one sentence and nothing is stored.
  const Json refused = ask("mcp_connect_superhuman_docs", {{"tenantId", "ws-1"}, {"token", "a-good-token"}});
  ASSERT_TRUE(refused.contains("err")) << refused.dump();
  EXPECT_EQ(refused["err"], "mcp error: " + std::string(runtime::kKeyringUnavailable)) << refused.dump();
  EXPECT_EQ(ask("mcp_superhuman_docs_status", {{"tenantId", "ws-1"}})["ok"], nullptr);
  for (const auto& entry : fs::recursive_directory_iterator(home.path()))
    EXPECT_NE(entry.path().filename(), "mcp-servers.json") << "no row without its token: " << entry.path();

  driver->close_input();
  EXPECT_EQ(driver->wait(std::chrono::seconds(60)), 0);
}

}  // namespace
}  // namespace velmoria
