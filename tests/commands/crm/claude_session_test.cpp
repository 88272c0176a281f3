// The connector session on the stand-in `claude`: which linked account it is opened on, how it is
// started and confined, the control exchange in both directions, its failures, and that nothing of
// it outlives the session.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>

#include "commands/crm/claude_session.h"
#include "commands/crm/client_email_read.h"
#include "core/atomic_file.h"
#include "router_invoke/account_descriptors.h"
#include "standins/clis/cli_standins.h"
#include "support/temp_dir.h"

namespace velmoria::commands::crm {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The file is read again on each call, and an unknown name makes `at` throw, so a misspelled
// scenario stops the test instead of playing nothing.
Json named_scenario(std::string_view name) {
  std::ifstream file(std::string(VELMORIA_SOURCE_DIR) + "/standins/clis/gmail-scenarios.json");
  return Json::parse(file).at(std::string(name));
}

// Member order matters: `clis_` is built from the path of `home_` and `context_` from `env_`, so
// both sources are declared first and destroyed last.
class ClaudeSessionTest : public ::testing::Test {
 protected:
  ClaudeSessionTest() : clis_(home_.path()) {
    EXPECT_TRUE(clis_.install(home_.path() / "bin"));
    env_->set("HOME", home_.path().string());
    env_->set("PATH", (home_.path() / "bin").string() + ":/usr/bin:/bin");
    env_->set("LANG", "C.UTF-8");
    // Set only to be missed: the first test checks that this variable does not reach the started
    // program.
    env_->set("VELMORIA_TEST_SECRET", "must-not-pass");
    // Session folders are made under TMPDIR. Pointing it inside the test's own home lets a test
    // list what is left there without seeing files of other processes.
    env_->set("TMPDIR", (home_.path() / "tmp").string());
    fs::create_directories(home_.path() / "tmp");
  }
  std::string program() const { return (home_.path() / "bin" / "claude").string(); }
  // A failed ASSERT returns from this helper only; the calling test goes on and fails at its next
  // step.
  void play(std::string_view name) { ASSERT_TRUE(clis_.scenario(named_scenario(name))); }
  // No account slot is passed, so the program runs on the default login, with no
  // CLAUDE_CONFIG_DIR. A test shortens `limit` when it has to wait for the deadline.
  Expected<std::unique_ptr<ConnectorSession>, ConnectorError> open(milliseconds limit = kAnswerLimit) {
    return open_session(context_, program(), std::nullopt, limit);
  }
  // Every run the test started has ended.
  void expect_all_ended() {
    // Waits for as many runs as have been seen so far, up to ten seconds. The session has to be
    // destroyed before this call, because an open one still has its program running.
    auto runs = clis_.wait_for_invocations(clis_.invocations().size(), std::chrono::seconds(10));
    ASSERT_TRUE(runs) << runs.error();
    for (const auto& run : *runs) EXPECT_TRUE(run.finished) << run.id;
  }

  testing::TempDir home_;
  std::shared_ptr<MapEnvironment> env_ = std::make_shared<MapEnvironment>();
  Context context_{env_, std::make_shared<SystemClock>()};
  standin::clis::CliStandins clis_;
};

TEST_F(ClaudeSessionTest, GmailThroughTheSessionThenNothingLeft) {
  play("gmail");
  // Declared outside the block because the path is needed after the session, and its folder with
  // it, is gone.
  std::string folder;
  {
    auto session = open();
    ASSERT_TRUE(session) << session.error().message;
    auto servers = (*session)->servers();
    ASSERT_TRUE(servers) << servers.error().message;
    // This is the first poll of the scenario, which lists three servers until the fifth one.
    ASSERT_EQ(servers->size(), 3u);
    const Json& gmail = servers->front();
    EXPECT_TRUE(is_claudeai(gmail));
    EXPECT_TRUE(reads_gmail(gmail, "search_threads") && reads_gmail(gmail, "get_thread"));
    // Tool names are built from the server's own name, so a server called "claude.ai Gmail" gives
    // the prefix mcp__claude_ai_Gmail__.
    const std::string prefix = "mcp__" + tool_prefix(gmail["name"].get<std::string>()) + "__";

    const std::vector<std::string> card{"ana@acme.io", "bo@acme.io"};
    auto found = (*session)->call(prefix + "search_threads", Json{{"query", client_query(card)}, {"pageSize", 10}});
    ASSERT_TRUE(found) << found.error().message;
    const auto threads = client_threads(*found, card);
    // Each pair is a thread id and the day of its last message. The vectors are compared in order,
    // so t-pilot has to come first.
    const std::vector<ThreadPair> expected{{"t-pilot", "2026-03-04"}, {"t-older", "2026-01-10"}};
    EXPECT_EQ(threads, expected);

    auto thread = (*session)->call(prefix + "get_thread", Json{{"threadId", "t-pilot"}});
    ASSERT_TRUE(thread) << thread.error().message;  // its JSON came split over two text items
    // The thread being read is taken out of the list of others, which leaves t-older there.
    const auto read = thread_read("t-pilot", *thread, card, {}, other_threads(threads, "t-pilot"));
    ASSERT_EQ(read.items.size(), 3u);
    EXPECT_EQ(read.items[1].role, SourceRole::Seller);
    EXPECT_EQ(read.items[1].text, "Two teams works for us. I will send the plan on Friday.");
    EXPECT_EQ(read.items[2].from, "ana@acme.io");

    auto missing = (*session)->call(prefix + "get_thread", Json{{"threadId", "t-none"}});
    ASSERT_FALSE(missing);
    // The refusal has a fixed text and does not carry the id that was asked for. The polls that
    // follow show that the session still answers after it.
    EXPECT_EQ(missing.error(), ConnectorError::refused("the connector reported an error"));

    // Connectors still starting show up on a later poll.
    for (int poll = 2; poll < 5; ++poll) EXPECT_EQ((*session)->servers()->size(), 3u);
    // Poll 1 was the `servers` call at the top and the loop made polls 2, 3 and 4, so this is the
    // fifth. One more `servers` call anywhere above would shift the count and break the loop's
    // expectation.
    EXPECT_EQ((*session)->servers()->size(), 4u);

    // Looked up while the session is open, because its folder and the permissions checked below
    // exist only until it ends.
    auto runs = clis_.wait_for_invocations(1, std::chrono::seconds(10), true);
    ASSERT_TRUE(runs) << runs.error();
    const auto& run = runs->back();
    folder = run.cwd;
    // The whole list is compared in order, so a flag that is added, dropped or moved has to be
    // changed here too.
    EXPECT_EQ(run.args(), (std::vector<std::string>{"-p", "--input-format", "stream-json", "--output-format", "stream-json",
                                                    "--verbose", "--restricted", "--tools", "", "--no-session-persistence"}));
    // The fixture did set this variable, so its absence shows that the program gets a chosen
    // environment and does not inherit everything.
    EXPECT_EQ(run.env.count("VELMORIA_TEST_SECRET"), 0u);
    EXPECT_EQ(run.env.count("CLAUDE_CONFIG_DIR"), 0u);
    EXPECT_EQ(run.env.at("LANG"), "C.UTF-8");
    EXPECT_TRUE(fs::path(folder).parent_path() == home_.path() / "tmp") << folder;
    // The mask drops the set-id and sticky bits before the comparison. What remains must be 0700,
    // with nothing for group or others.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  // The session was destroyed at the closing brace, and its folder has to be gone by then, not at
  // some later cleanup.
  EXPECT_FALSE(fs::exists(folder));
  expect_all_ended();
  const auto runs = clis_.invocations();
  // Every poll and tool call above went through a single run of the program.
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_GE(runs[0].input_lines.size(), 3u);
  const Json third = Json::parse(runs[0].input_lines[2]);
  // Request ids count from 1 in the order sent, so the line at index 2 carries studio-3.
  EXPECT_EQ(third["request_id"], "studio-3");
  EXPECT_EQ(third["type"], "control_request");
  EXPECT_EQ(third["request"]["result_not_for_model"], true);
}

// The session for a workspace is opened on the linked account granted to it, the run's own account
// first when that one is granted; with no linked account, on the member's default login when the
// default grants admit the workspace.
TEST_F(ClaudeSessionTest, OpenedOnTheAccountGrantedToTheWorkspace) {
  constexpr std::string_view kWorkspace = "ws-sales";
  using accounts::CLAUDE;
  const auto slot = [&](const std::string& id) { return CLAUDE.slot_dir(context_, id).value(); };
  // Slots a (another workspace only), b (this one) and c (every workspace), in that order; or the
  // grants of `grants` when given.
  const auto registry = [&](std::map<std::string, accounts::Grant> grants) {
    accounts::CliAccountRegistry r;
    r.grant_schema_version = 2;
    r.grant_revision = 1;
    r.owner_principal = accounts::owner_digest("owner-1");
    // A std::map iterates in key order, so the accounts are added as a, b, c. The cases about the
    // first granted account depend on that.
    for (const auto& [id, grant] : grants) {
      // "default" stands for the member's default login: it has a grant, but no slot folder and no
      // entry among the accounts.
      if (id == "default") continue;
      fs::create_directories(slot(id));
      const Json identity = {{"oauthAccount", {{"emailAddress", id + "@example.test"}, {"accountUuid", "uuid-" + id}}}};
      EXPECT_TRUE(write_file_atomic(slot(id) / ".claude.json", identity.dump()).has_value());
      r.accounts.push_back(accounts::CliAccount{id, "Account " + id, slot(id), id + "@example.test", "uuid-" + id});
    }
    // Moved only after the loop, which still reads the map.
    r.account_grants = std::move(grants);
    return r;
  };
  const std::map<std::string, accounts::Grant> three{
      {"a", std::vector<std::string>{"ws-other"}}, {"b", std::vector<std::string>{std::string(kWorkspace)}}, {"c", std::nullopt}};
  const std::map<std::string, accounts::Grant> none{{"a", std::vector<std::string>{"ws-other"}},
                                                    {"b", std::vector<std::string>{"ws-third"}}};
  // An empty Grant means every workspace, whereas an empty `grants` in a Case means there is no
  // registry at all. The two must not be confused.
  const std::map<std::string, accounts::Grant> default_everywhere{{"default", std::nullopt}};
  const std::map<std::string, accounts::Grant> default_elsewhere{{"default", std::vector<std::string>{"ws-other"}}};
  struct Case {
    const char* what;
    std::optional<std::map<std::string, accounts::Grant>> grants;  // none: no registry file
    std::optional<std::string> preferred;
    std::optional<std::string> config_slot;  // the slot the session was started on; none: the default login
    // Empty when the session is expected to open.
    std::optional<ConnectorError> error;
  };
  // Traced for ws-sales with `three`: a admits only ws-other and is passed over, so b is the first
  // match. Preferring c picks c, although b comes earlier, because c admits every workspace.
  // Preferring a or the unknown zed falls back to b.
  const Case cases[] = {
      {"no linked account, default grants for every workspace: the default login", default_everywhere, std::nullopt,
       std::nullopt, std::nullopt},
      // Without a registry there are no grants yet, so nothing is granted.
      {"no registry", std::nullopt, std::nullopt, std::nullopt, ConnectorError::not_granted()},
      {"the first granted account in registry order", three, std::nullopt, "b", std::nullopt},
      {"the run's own account first", three, "c", "c", std::nullopt},
      {"a preferred account not granted changes nothing", three, "a", "b", std::nullopt},
      {"a preferred account that is not linked changes nothing", three, "zed", "b", std::nullopt},
      {"no account granted", none, "a", std::nullopt, ConnectorError::not_granted()},
      {"default grants that leave the workspace out", default_elsewhere, std::nullopt, std::nullopt, ConnectorError::not_granted()},
  };
  play("gmail");
  const auto path = CLAUDE.registry_path(context_).value();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    // Without this, the case that needs no registry would find the one saved by the case before
    // it.
    fs::remove(path, ignored);
    if (c.grants) {
      auto saved = registry(*c.grants).save(path, CLAUDE.registry_noun);
      ASSERT_TRUE(saved) << saved.error().display();
    }
    clis_.clear_invocations();
    {
      // The block ends the session before the runs are checked, since an open session would keep
      // its run from finishing.
      const AccountConnectors connectors(context_, std::string(kWorkspace), c.preferred);
      auto session = connectors.open();
      // `error()` may be called only when there is no value, so the message picks its text by the
      // outcome.
      ASSERT_EQ(session.has_value(), !c.error) << (session ? "opened" : Json{{"kind", static_cast<int>(session.error().kind)}, {"message", session.error().message}}.dump());
      if (c.error) {
        EXPECT_EQ(session.error(), *c.error);
      } else {
        EXPECT_TRUE((*session)->servers());
      }
    }
    expect_all_ended();
    // Only runs started with --input-format count as sessions, so any other run of the program
    // during opening does not disturb the count.
    std::vector<standin::clis::CliInvocation> sessions;
    for (const auto& run : clis_.invocations())
      if (std::ranges::find(run.argv, "--input-format") != run.argv.end()) sessions.push_back(run);
    // A workspace no account may serve starts no session at all.
    ASSERT_EQ(sessions.size(), c.error ? 0u : 1u);
    // There is no session to look at, and `sessions[0]` would be out of range.
    if (c.error) continue;
    const auto dir = sessions[0].env.find("CLAUDE_CONFIG_DIR");
    if (c.config_slot) {
      ASSERT_NE(dir, sessions[0].env.end());
      EXPECT_EQ(dir->second, slot(*c.config_slot).string());
    } else {
      EXPECT_EQ(dir, sessions[0].env.end());
    }
  }

  // A registry that cannot be read fails with its own text; a computer without `claude` before
  // anything is read.
  ASSERT_TRUE(write_file_atomic(path, "{").has_value());
  // The expected text comes from loading the same broken file, so the test does not fix the
  // wording of the parse error.
  const auto unreadable = accounts::load_default(CLAUDE, context_);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(AccountConnectors(context_, std::string(kWorkspace), std::nullopt).open().error(),
            ConnectorError::unavailable(unreadable.error().message));
  fs::create_directories(home_.path() / "empty-bin");
  // The registry is still unreadable here. Getting the missing-program error instead of the
  // registry's shows that the program is looked for first.
  env_->set("PATH", (home_.path() / "empty-bin").string());
  EXPECT_EQ(AccountConnectors(context_, std::string(kWorkspace), std::nullopt).open().error(),
            ConnectorError::unavailable("no claude CLI"));
  expect_all_ended();
  // The loop body runs only for an entry that was left, so an empty folder passes.
  for (const auto& entry : fs::directory_iterator(home_.path() / "tmp")) ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(ClaudeSessionTest, EnvironmentIsTheListedVariablesOnly) {
  MapEnvironment env{{"HOME", "/h"}, {"PATH", "/p"}, {"no_proxy", "x"}, {"AWS_SECRET_ACCESS_KEY", "k"}, {"LD_PRELOAD", "/evil.so"}};
  // The order of the entries is compared too. The key and the preload variable are dropped because
  // they are not on the list, while lower-case no_proxy is.
  EXPECT_EQ(session_environment(env, std::nullopt), (std::vector<std::string>{"HOME=/h", "PATH=/p", "no_proxy=x"}));
  // The slot is added after the variables that were let through.
  EXPECT_EQ(session_environment(env, fs::path("/slots/work")),
            (std::vector<std::string>{"HOME=/h", "PATH=/p", "no_proxy=x", "CLAUDE_CONFIG_DIR=/slots/work"}));
}

TEST_F(ClaudeSessionTest, OpenFailures) {
  struct Case {
    const char* scenario;
    ConnectorError error;
    // `limit` is handed to the session, while `within` bounds the whole opening as the test
    // measures it, start and cleanup included.
    milliseconds limit;
    milliseconds within;
  };
  // Three scenarios end with the same text and differ in how they get there. Only silent has to
  // wait out its deadline, so it gets 500 ms to keep the test short.
  const Case cases[] = {
      {"no-capability", ConnectorError::unavailable("this claude cannot call a tool for a program"), kAnswerLimit, milliseconds(8000)},
      {"not-signed-in", ConnectorError::not_signed_in(), kAnswerLimit, milliseconds(8000)},
      {"refused", ConnectorError::refused("this account may not be used here"), kAnswerLimit, milliseconds(8000)},
      {"silent", ConnectorError::unavailable("claude did not answer"), milliseconds(500), milliseconds(8000)},
      // The program ends mid-exchange: the failure comes at once, not at the deadline.
      {"exits", ConnectorError::unavailable("claude did not answer"), kAnswerLimit, milliseconds(8000)},
      {"huge-line", ConnectorError::unavailable("claude did not answer"), kAnswerLimit, milliseconds(20000)},
  };
  for (const auto& c : cases) {
    play(c.scenario);
    // A steady clock, so a change of the system time cannot distort the measured span.
    const auto started = std::chrono::steady_clock::now();
    auto session = open(c.limit);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(session) << c.scenario;
    EXPECT_EQ(session.error(), c.error) << c.scenario << ": " << session.error().message;
    EXPECT_LT(took, c.within) << c.scenario;
    expect_all_ended();
    // The next case then waits for and checks its own runs only.
    clis_.clear_invocations();
  }
  // A failed opening returns no session whose destruction could clean up, so `open` has to remove
  // the folder itself.
  for (const auto& entry : fs::directory_iterator(home_.path() / "tmp")) ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(ClaudeSessionTest, NoiseAndOtherIdsSkipped) {
  play("noise-first");
  auto session = open();
  ASSERT_TRUE(session) << session.error().message;
  // Opening alone is not enough: a later request must also find its own answer.
  EXPECT_TRUE((*session)->servers());
}

TEST_F(ClaudeSessionTest, RequestFailures) {
  play("status-refused");
  {
    auto session = open();
    ASSERT_TRUE(session) << session.error().message;
    // A refused status request is reported as unavailable with the program's own text, whereas a
    // refused tool call below is reported as refused.
    EXPECT_EQ((*session)->servers().error(), ConnectorError::unavailable("status is not available"));
    // A failed exchange leaves the session usable.
    EXPECT_EQ((*session)->call("mcp__x__none", Json::object()).error(), ConnectorError::refused("unknown tool: mcp__x__none"));
  }
  // Played only after the block has ended the first session, so the second one starts a new
  // program on the new scenario.
  play("tool-errors");
  auto session = open();
  ASSERT_TRUE(session) << session.error().message;
  EXPECT_EQ((*session)->call("mcp__x__fails", Json::object()).error(), ConnectorError::refused("the connector reported an error"));
  EXPECT_EQ((*session)->call("mcp__x__prose", Json::object()).error(), ConnectorError::refused("the connector's answer was not JSON"));
  auto both = (*session)->call("mcp__x__both", Json::object());
  ASSERT_TRUE(both);
  // An empty list is a valid answer, not a failure. The extra parentheses keep the macro from
  // splitting its argument at the commas inside the braces.
  EXPECT_EQ(*both, (Json{{"threads", Json::array()}}));
}

TEST(ConnectorAnswers, LinesAndToolResults) {
  EXPECT_FALSE(session_message(""));
  EXPECT_FALSE(session_message("   "));
  EXPECT_FALSE(session_message("Welcome to claude"));
  EXPECT_FALSE(session_message("{\"type\":"));
  EXPECT_EQ(session_message(R"({"type":"x"})"), (Json{{"type", "x"}}));

  struct Case {
    Json answer;
    // Empty when the answer has to be turned down.
    std::optional<Json> value;
  };
  // The text items {"a" and :2} are joined before parsing and give {"a":2}. Items that are not
  // objects or whose text is not a string are skipped. A structuredContent that is not an object
  // gives way to the text. Only the boolean true in isError marks an error, and it wins even when
  // structured content is present.
  const Case cases[] = {
      {Json{{"structuredContent", {{"a", 1}}}}, Json{{"a", 1}}},
      {Json{{"content", Json::array({Json{{"type", "text"}, {"text", "{\"a\""}}, Json{{"type", "text"}, {"text", ":2}"}}})}}, Json{{"a", 2}}},
      {Json{{"content", Json::array({Json{{"text", 5}}, "x", Json{{"text", "[1]"}}})}}, Json::array({1})},
      {Json{{"structuredContent", "text"}, {"content", Json::array({Json{{"text", "{}"}}})}}, Json::object()},
      {Json{{"isError", "true"}, {"content", Json::array({Json{{"text", "{}"}}})}}, Json::object()},
      {Json{{"isError", true}, {"structuredContent", Json::object()}}, std::nullopt},
      {Json{{"content", Json::array()}}, std::nullopt},
      {Json(nullptr), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = tool_result(c.answer);
    EXPECT_EQ(got.has_value(), c.value.has_value()) << c.answer.dump();
    // When only one side has a value, the mismatch is already reported and dereferencing the other
    // would be undefined.
    if (got && c.value) {
      EXPECT_EQ(*got, *c.value) << c.answer.dump();
    }
  }
}

}  // namespace
}  // namespace velmoria::commands::crm
