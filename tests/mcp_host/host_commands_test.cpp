// The tool-server commands end to end: each row of host_command_cases.json writes its files into a
// fresh home, then sends its commands one after another through the dispatcher of a whole back
// end and checks every reply. "$STANDIN" is the scripted tool server, "$HOME" the home and
// "$APPDATA" the application data folder, "$CONFIG" the member's configuration folder. A step
// with "end_process_in" instead of a command ends the server whose pid that file holds.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "core/app_paths.h"
#include "auth/session.h"
#include "core/atomic_file.h"
#include "mcp_host/start_failures.h"
#include "quoting_server.h"
#include "standins/runtime/routes_router.h"
#include "support/backend_world.h"
#include "support/json_match.h"

namespace velmoria {
namespace {
namespace fs = std::filesystem;

const Json& table() {
  static const Json cases = [] {
    std::ifstream in(VELMORIA_MCP_HOST_CASES);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
  }();
  return cases;
}

void replace_all(std::string& text, std::string_view from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
}

class McpHostCommandCase : public testing::BackendWorld, public ::testing::WithParamInterface<std::size_t> {
 protected:
  const Json& row() const { return table()["cases"][GetParam()]; }
  std::string expand(std::string text) const {
    replace_all(text, "$STANDIN", VELMORIA_STANDIN_MCP_PATH);
    replace_all(text, "$APPDATA", resolve_app_data(context_).value().string());
    replace_all(text, "$CONFIG", context_.config_home().string());
    replace_all(text, "$HOME", home_.path().string());
    return text;
  }
  Json expand(const Json& value) const { return Json::parse(expand(value.dump())); }
};

TEST_P(McpHostCommandCase, AnswersAsTheRowSays) {
  const Json& c = row();
  SCOPED_TRACE(c["name"].get<std::string>());
  const Json files = c.value("files", Json::object());
  for (const auto& [name, text] : files.items()) {
    const fs::path path = expand(name);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << expand(text.get<std::string>());
  }
  // Files the commands must leave byte for byte as they were.
  std::vector<std::pair<fs::path, std::string>> before;
  Json unchanged = c.value("unchanged", Json::array());
  if (unchanged.is_string()) unchanged = Json::array({unchanged});
  for (const auto& name : unchanged) {
    const fs::path path = expand(name.get<std::string>());
    before.emplace_back(path, read_file(path).value());
  }

  std::set<pid_t> ended;
  std::size_t index = 0;
  for (const auto& step : c["steps"]) {
    if (step.contains("end_process_in")) {
      SCOPED_TRACE(fmt::format("step {} end the process in {}", index++, step["end_process_in"].get<std::string>()));
      const pid_t pid = std::stoi(read_file(expand(step["end_process_in"].get<std::string>())).value());
      ASSERT_TRUE(ended.insert(pid).second) << "the file still names a process ended before: " << pid;
      const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
      ASSERT_GE(exited, 0) << "process " << pid << " is not running";
      ASSERT_EQ(::kill(pid, SIGKILL), 0);
      pollfd fd{exited, POLLIN, 0};
      const int ready = ::poll(&fd, 1, 10'000);
      ::close(exited);
      ASSERT_EQ(ready, 1) << "process " << pid << " did not end";
      continue;
    }
    const std::string where = fmt::format("step {} {}", index++, step["command"].get<std::string>());
    SCOPED_TRACE(where);
    auto reply = call(step["command"].get<std::string>(), expand(step.value("args", Json::object())).dump());
    const Json answer = Json::parse(reply.json);
    if (step.contains("ok")) {
      ASSERT_TRUE(reply.ok) << reply.json;
      testing::expect_matches(expand(step["ok"]), answer, "reply");
      if (step.contains("ok_error_prefix")) {
        ASSERT_TRUE(answer["error"].is_string()) << reply.json;
        EXPECT_TRUE(answer["error"].get<std::string>().starts_with(step["ok_error_prefix"].get<std::string>())) << reply.json;
      }
      if (step.contains("tool_names")) {
        std::vector<std::string> names;
        for (const auto& tool : answer[0]["tools"]) names.push_back(tool["name"].get<std::string>());
        EXPECT_EQ(step["tool_names"].get<std::vector<std::string>>(), names);
      }
    } else {
      ASSERT_FALSE(reply.ok) << reply.json;
      ASSERT_TRUE(answer.is_string()) << reply.json;
      if (step.contains("err")) {
        EXPECT_EQ(step["err"].get<std::string>(), answer.get<std::string>());
      }
      if (step.contains("err_prefix")) {
        EXPECT_TRUE(answer.get<std::string>().starts_with(step["err_prefix"].get<std::string>())) << answer;
      }
    }
    if (step.contains("absent")) {
      EXPECT_EQ(reply.json.find(step["absent"].get<std::string>()), std::string::npos) << reply.json;
    }
  }
  for (const auto& [path, text] : before) EXPECT_EQ(text, read_file(path).value()) << path;
}

INSTANTIATE_TEST_SUITE_P(Rows, McpHostCommandCase, ::testing::Range<std::size_t>(0, table()["cases"].size()),
                         [](const auto& row_info) { return fmt::format("row{:02}", row_info.param); });

// A server whose start fails with an error quoting its secrets: the add, the retry and the list
// answer the reason without them, and so do the list and app.log once the back end has started
// again and re-spawned it from its stored row and keychain values.
class McpHostStartFailure : public testing::BackendWorld {
 protected:
  // The back end started again over the same keychain, as the next launch finds it.
  void start_backend() {
    backend_.reset();
    backend_ = std::make_unique<Backend>(context_, events_, testing::test_backend_options(opener_, secrets_));
    ASSERT_TRUE(auth::keyring_token_store()->store("velmoria-dev", standin_->seed().bearer).has_value());
  }
  std::shared_ptr<auth::MemorySecretStore> secrets_ = std::make_shared<auth::MemorySecretStore>();
};

TEST_F(McpHostStartFailure, IsAnsweredWithoutItsSecretsAlsoAfterTheBackEndStartsAgain) {
  start_backend();
  const mcp_host::QuotingServer server;
  const auto config = server.config("vault", home_.path() / "tail.json");
  const Json given = {{"name", config.name}, {"command", config.command}, {"args", config.args}, {"env", config.env}};
  const auto error_of = [](const Json& entry) -> std::optional<std::string> {
    if (!entry.is_object() || !entry["error"].is_string()) return std::nullopt;
    return entry["error"].get<std::string>();
  };
  const auto added = call("mcp_add_server", Json{{"config", given}}.dump());
  ASSERT_TRUE(added.ok) << added.json.substr(0, 400);
  EXPECT_LT(added.json.size(), 8u << 10);
  server.expect_shown(error_of(Json::parse(added.json)), "mcp_add_server");
  server.expect_shown(error_of(ok("mcp_restart_server", R"({"name":"vault"})")), "mcp_restart_server");
  server.expect_shown(error_of(ok("mcp_list_servers").at(0)), "mcp_list_servers");

  // A new process remembers no failure of the last one.
  backend_.reset();
  mcp_host::process_start_failures()->forget("vault");
  start_backend();
  std::optional<std::string> relisted;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !relisted && std::chrono::steady_clock::now() < until;) {
    const Json listed = ok("mcp_list_servers");
    if (listed.size() == 1) relisted = error_of(listed[0]);
    if (!relisted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  server.expect_shown(relisted, "mcp_list_servers after the back end started again");
  const auto log = read_file(telemetry::AppLog::dir_for(context_).value() / "app.log");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("[mcp_host] failed to re-spawn 'vault': mcp error: "), std::string::npos);
  EXPECT_NE(log->find(" so nothing started\n"), std::string::npos);
  for (const auto& secret : server.secrets()) EXPECT_EQ(log->find(secret), std::string::npos) << secret;
}

// A workspace with a team session governs this machine: its allowlist, read live from the runtime,
// decides registration, and once the runtime is unreachable the cached reading still does.
class McpHostGovernance : public testing::BackendWorld {};

TEST_F(McpHostGovernance, ATeamAllowlistDecidesLiveThenFromItsCache) {
  ASSERT_TRUE(auth::store_session("velmoria-dev", auth::SessionRecord{"a", "r", "u", "e", "o", 4102444800, std::nullopt}));
  Json record = standin::default_governance("velmoria-dev");
  record["mcp_allowlist"] = Json::array(
      {Json{{"command", VELMORIA_STANDIN_MCP_PATH}, {"args", {"stdio"}}, {"cwd", nullptr}, {"env_keys", Json::array()}}});
  standin::set_governance(standin_->store(), "velmoria-dev", record);

  auto view = ok("mcp_governance_view");
  EXPECT_EQ(view["governed"], true);
  EXPECT_EQ(view["unresolved"], false);
  ASSERT_EQ(view["scopes"].size(), 1u);
  EXPECT_EQ(view["scopes"][0]["state"], "allowed");
  EXPECT_EQ(view["scopes"][0]["allowed"][0]["command"], VELMORIA_STANDIN_MCP_PATH);

  const std::string approved = Json{{"config", {{"name", "ok"}, {"command", VELMORIA_STANDIN_MCP_PATH}, {"args", {"stdio"}}}}}.dump();
  const std::string other =
      Json{{"config", {{"name", "other"}, {"command", VELMORIA_STANDIN_MCP_PATH}, {"args", {"stdio", "--tools", "1"}}}}}.dump();
  EXPECT_EQ(ok("mcp_add_server", approved)["connected"], true);
  EXPECT_NE(err("mcp_add_server", other).find("is not on the MCP server allowlist for team scope `"), std::string::npos);
  ASSERT_TRUE(fs::exists(resolve_app_data(context_).value() / "mcp-policy-cache.json"));

  // The runtime stops answering: the cached allowlist still governs.
  standin::ScriptRule down;
  down.path = "/tenants/me/governance";
  down.status = 503;
  down.body = "{}";
  standin_->script(down);
  EXPECT_EQ(ok("mcp_governance_view")["scopes"][0]["state"], "allowed");
  EXPECT_NE(err("mcp_add_server", other).find("is not on the MCP server allowlist"), std::string::npos);
  EXPECT_EQ(ok("mcp_restart_server", R"({"name":"ok"})")["connected"], true);
}

}  // namespace
}  // namespace velmoria
