// The command-line sign-in's own steps against the stand-in `codex`: the URL scan, starting the
// login confined to a slot, draining its output, stopping it, and signing a slot out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "commands/cli_accounts/cli_login_sessions.h"
#include "core/text/base64.h"
#include "core/text/utf8.h"
#include "router_invoke/claude_runner.h"
#include "router/path_resolver.h"
#include "standins/clis/cli_standins.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria::commands {
namespace {

struct ScanCase {
  std::string name;
  std::string bytes;
  bool at_end;
  std::optional<std::string> url;
};

TEST(AuthorizeUrlScan, Cases) {
  const std::vector<ScanCase> cases{
      {"a plain line", "Open https://auth.example/authorize?a=1 now\n", false, "https://auth.example/authorize?a=1"},
      {"inside parentheses at the end of a sentence", "(see https://auth.example/x).\n", false,
       "https://auth.example/x"},
      {"in angle brackets", "<https://auth.example/y>", false, "https://auth.example/y"},
      {"in quotes", "url='https://auth.example/q' ok", false, "https://auth.example/q"},
      {"brackets and commas trail", "https://auth.example/z]],, and", false, "https://auth.example/z"},
      {"a scheme followed by a space is never taken, nor a later address", "https:// then https://late.example/\n",
       true, std::nullopt},
      {"nothing but the scheme yet", "https://", false, std::nullopt},
      {"an address still arriving is not taken half", "go to https://auth.exa", false, std::nullopt},
      {"the stream's end completes it", "go to https://auth.example/end", true, "https://auth.example/end"},
      {"ends at a non-ASCII space", "https://auth.example/nb\u00a0rest", false, "https://auth.example/nb"},
      {"invalid UTF-8 before it is replaced, not fatal", "\xff\xfe https://auth.example/u\n", false,
       "https://auth.example/u"},
      {"no address at all", "Starting local login server on http://localhost:1455.\n", true, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(accounts::find_sign_in_url(text::repair_utf8(c.bytes), c.at_end), c.url) << c.name;
}

TEST(SlotIdFromLabel, Cases) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Work Laptop", "work-laptop"}, {"Dev.Box", "devbox"},      {" Team_2 ", "-team2-"},
      {"!!!", ""},                    {"DEFAULT", "default"},     {"caf\u00e9\tX", "cafx"},
  };
  for (const auto& [label, id] : cases) EXPECT_EQ(slot_id_from_label(label), id) << label;
}

// The stand-in's token: header.claims. with the e-mail claim, unsigned.
std::string id_token(std::string_view email) {
  auto part = [](std::string_view json) { return text::base64url_encode(json, text::Base64Padding::without); };
  return part(R"({"alg":"none"})") + "." + part(fmt::format(R"({{"email":"{}"}})", email)) + ".";
}

Json auth_json(std::string_view email, std::string_view account) {
  return {{"tokens",
           {{"id_token", id_token(email)}, {"access_token", "tok-access"}, {"refresh_token", "tok-refresh"},
            {"account_id", account}}}};
}

class LoginChildWorld : public ::testing::Test {
 protected:
  LoginChildWorld() {
    env_->set("PATH", (home_.path() / "bin").string() + ":/usr/bin:/bin");
    env_->set("SHELL", (home_.path() / "bin" / "login-shell").string());
    env_->set("OPENAI_API_KEY", "sk-must-not-reach-the-login");
    EXPECT_TRUE(clis_.install(home_.path() / "bin"));
    router::invalidate_effective_path();
    slot_ = home_.path() / "slots" / "work";
    std::filesystem::create_directories(slot_);
  }
  ~LoginChildWorld() override { router::invalidate_effective_path(); }

  void play(Json steps) {
    ASSERT_TRUE(clis_.scenario({{"programs", {{"login-shell", {{"path", (home_.path() / "bin").string()}}}}},
                                {"rules", Json::array({{{"program", "codex"}, {"argv", {"login"}}, {"play", steps}}})}}));
  }
  Expected<StartedLogin, IpcError> start(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    return spawn_login_with_url_capture(context_, accounts::CODEX, slot_, wait);
  }
  // Waits for the program's end through the child itself.
  std::optional<int> wait_exit(LoginChild& child) {
    auto state = child.wait_exit(std::chrono::seconds(20));
    return state ? *state : std::nullopt;
  }

  testing::TempDir home_{"velmoria-cli-login"};
  std::shared_ptr<MapEnvironment> env_ = testing::home_environment(home_.path());
  Context context_{env_, std::make_shared<SystemClock>()};
  standin::clis::CliStandins clis_{home_.path()};
  std::filesystem::path slot_;
};

struct CaptureCase {
  std::string name;
  Json steps;
  std::string url;
};

TEST_F(LoginChildWorld, CapturesTheAuthorizeUrlFromEitherStream) {
  const std::vector<CaptureCase> cases{
      {"on standard error", Json::array({{{"err", "Open https://auth.example/e?x=1 to go on"}}, {{"hang", true}}}),
       "https://auth.example/e?x=1"},
      {"on standard output, in parentheses", Json::array({{{"out", "(https://auth.example/o)."}}, {{"hang", true}}}),
       "https://auth.example/o"},
      {"split across two writes",
       Json::array({{{"out", "https://auth.exa"}, {"newline", false}}, {{"delay_ms", 300}},
                    {{"out", "mple/split?y=2"}}, {{"hang", true}}}),
       "https://auth.example/split?y=2"},
      {"after more than 64 KiB of other output: not looked for",
       Json::array({{{"noise", 70000}}, {{"out", "https://late.example/x"}}, {{"exit", 0}}}), ""},
      {"never printed: empty once the program ended", Json::array({{{"err", "no address here"}}, {{"exit", 3}}}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    play(c.steps);
    auto started = start();
    ASSERT_TRUE(started) << started.error().display();
    EXPECT_EQ(started->authorize_url, c.url);
    auto stopped = stop_login_child(*started->child);
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(*stopped);
  }
  // Confined to the slot, without the provider's variables, with nothing to read on its input.
  auto runs = clis_.invocations();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.back().env["CODEX_HOME"], slot_.string());
  EXPECT_FALSE(runs.back().env.contains("OPENAI_API_KEY"));
}

TEST_F(LoginChildWorld, ASilentProgramGivesAnEmptyUrlAfterTheWait) {
  play(Json::array({{{"hang", true}}}));
  auto started = start(std::chrono::milliseconds(300));
  ASSERT_TRUE(started) << started.error().display();
  EXPECT_EQ(started->authorize_url, "");
  EXPECT_EQ(started->child->try_wait().value(), std::nullopt);  // still running: the sign-in goes on
  EXPECT_EQ(stop_login_child(*started->child).value(), true);
}

TEST_F(LoginChildWorld, AProgramWritingOnAfterItsUrlIsNotKilledByAClosedPipe) {
  // Long output after the address, then the identity: a reader that stopped at the address would
  // leave the program to die of a broken pipe before it stores the sign-in.
  play(Json::array({{{"err", "https://auth.example/drain"}},
                    {{"noise", 300000}, {"to", "stderr"}},
                    {{"noise", 300000}},
                    {{"write", "$CODEX_HOME/auth.json"}, {"json", auth_json("a@x.test", "acct-a")}},
                    {{"err", "Successfully logged in"}},
                    {{"exit", 0}}}));
  auto started = start();
  ASSERT_TRUE(started) << started.error().display();
  EXPECT_EQ(started->authorize_url, "https://auth.example/drain");
  EXPECT_EQ(wait_exit(*started->child), 0);
  auto live = accounts::CODEX.resolve_live_identity(context_, slot_);
  EXPECT_EQ(live.state, accounts::LiveIdentity::State::known);
  EXPECT_EQ(live.email, "a@x.test");
  EXPECT_EQ(live.account_uuid, "acct-a");
}

TEST_F(LoginChildWorld, StopAnswersTrueForAnEndedProgramAndForAKilledOne) {
  play(Json::array({{{"exit", 0}}}));
  auto ended = start(std::chrono::milliseconds(2000));
  ASSERT_TRUE(ended);
  ASSERT_EQ(wait_exit(*ended->child), 0);
  EXPECT_EQ(stop_login_child(*ended->child).value(), true);

  play(Json::array({{{"hang", true}}}));
  auto running = start(std::chrono::milliseconds(200));
  ASSERT_TRUE(running);
  EXPECT_EQ(stop_login_child(*running->child).value(), true);
  EXPECT_EQ(running->child->try_wait().value(), 128 + SIGKILL);
}

TEST_F(LoginChildWorld, ProgramNotFound) {
  env_->set("PATH", "/nonexistent");
  ASSERT_TRUE(clis_.scenario({{"programs", {{"login-shell", {{"path", "/nonexistent"}}}}}}));
  router::invalidate_effective_path();
  auto started = start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().display(),
            "shell error: the Codex CLI was not detected on this system; install it first");
}

TEST_F(LoginChildWorld, SigningASlotOut) {
  // An empty slot is already signed out.
  EXPECT_TRUE(ensure_slot_signed_out(context_, accounts::CODEX, slot_));

  // A stored sign-in is deleted; the folder and its other files stay.
  std::ofstream(slot_ / "auth.json") << auth_json("b@x.test", "acct-b").dump();
  std::ofstream(slot_ / "config.toml") << "model = \"x\"\n";
  EXPECT_TRUE(ensure_slot_signed_out(context_, accounts::CODEX, slot_));
  EXPECT_FALSE(std::filesystem::exists(slot_ / "auth.json"));
  EXPECT_TRUE(std::filesystem::exists(slot_ / "config.toml"));

  // A stored sign-in that cannot be deleted is reported with the file, never its content.
  std::filesystem::create_directories(slot_ / "auth.json" / "inner");
  auto stuck = ensure_slot_signed_out(context_, accounts::CODEX, slot_);
  ASSERT_FALSE(stuck);
  const std::string text = stuck.error().display();
  EXPECT_TRUE(text.starts_with("shell error: this account slot is still signed in and its stored session at " +
                               (slot_ / "auth.json").string() + " could not be cleared ("))
      << text;
  EXPECT_TRUE(text.ends_with("). Remove the slot or sign out in Codex first.")) << text;
}

TEST(CliLoginSessionsMap, OnlyOnePendingSignInWhateverItsId) {
  CliLoginSessions sessions;
  auto first = std::make_shared<LoginSession>();
  first->slot_id = "one";
  ASSERT_TRUE(sessions.insert("id-1", first));
  for (std::string id : {"id-1", "id-2"}) {
    auto refused = sessions.insert(id, std::make_shared<LoginSession>());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "shell error: Finish or cancel the current sign-in before starting another.");
  }
  EXPECT_EQ(sessions.remove("id-2"), nullptr);
  EXPECT_FALSE(sessions.remove_if_same("id-1", std::make_shared<LoginSession>()));
  EXPECT_EQ(sessions.remove("id-1"), first);
  EXPECT_TRUE(sessions.insert("id-3", std::make_shared<LoginSession>()));
}

}  // namespace
}  // namespace velmoria::commands
