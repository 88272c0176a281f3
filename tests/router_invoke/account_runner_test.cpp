#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "router_invoke/account_descriptors.h"
#include "router_invoke/claude_runner.h"
#include "standins/clis/cli_standins.h"
#include "support/temp_dir.h"

namespace velmoria::accounts {
namespace {

namespace fs = std::filesystem;
using standin::clis::CliStandins;
using namespace std::chrono_literals;

// The stand-in programs installed in a temporary home, and the environment a child starts from.
struct Clis {
  // Declared first because members are built in declaration order: the two below take their paths
  // from this folder, which must also outlive them.
  testing::TempDir home{"velmoria-runner"};
  CliStandins clis{home.path()};
  fs::path claude = home / "bin" / "claude";

  // A constructor cannot use the ASSERT macros, which return from the function, so a failed
  // install is recorded and the test goes on.
  Clis() {
    EXPECT_TRUE(clis.install(home / "bin").has_value());
    EXPECT_TRUE(clis.scenario(Json::object()).has_value());
  }
  // Carries an API key, a token and a config folder on purpose, so the tests can tell which
  // variables a child loses and which it keeps.
  std::vector<std::string> env() const {
    return {"HOME=" + home.path().string(), "PATH=" + (home / "bin").string() + ":/usr/bin:/bin",
            "ANTHROPIC_API_KEY=sk-from-app", "CLAUDE_CODE_OAUTH_TOKEN=oauth-from-app",
            "CLAUDE_CONFIG_DIR=" + (home / "ambient-config").string()};
  }
  // The middle value is the output cap in bytes, 64 * 1024 = 65536; the size rows of the first
  // test sit right around it.
  OneshotLimits limits(std::chrono::milliseconds deadline = 20s) const { return {deadline, 64 * 1024, env()}; }
  // A failing ASSERT here leaves this helper and not the calling test, which then carries on with
  // the scenario unset.
  void play(const Json& rule) const { ASSERT_TRUE(clis.scenario({{"rules", Json::array({rule})}}).has_value()); }
  // Creates the missing parents too and accepts a folder that already exists; a failure throws,
  // since the function has to return a path.
  fs::path slot(std::string_view name) const {
    fs::path dir = home / "slots" / std::string(name);
    fs::create_directories(dir);
    return dir;
  }
  // Writes the identity and the tokens, as the account's state is spread over two files in the
  // slot.
  void sign_in(const fs::path& dir) const {
    ASSERT_TRUE(write_file_atomic(dir / ".claude.json", R"({"oauthAccount": {"emailAddress": "a@x", "accountUuid": "u"}})").has_value());
    ASSERT_TRUE(write_file_atomic(dir / ".credentials.json", R"({"claudeAiOauth": {"accessToken": "at", "refreshToken": "rt"}})").has_value());
  }
};

TEST(AccountRunner, OneshotAnswersAreBoundedInTimeAndSize) {
  Clis c;
  fs::path slot = c.slot("s1");
  std::string exact(64 * 1024, 'x');
  struct Case {
    const char* name;
    Json play;
    std::chrono::milliseconds deadline;
    std::optional<std::string> output;  // none: `error`
    std::string error;
  };
  std::vector<Case> cases = {
      {"signed out, non-zero exit", Json::array({{{"out", R"({"loggedIn": false})"}}, {{"exit", 1}}}), 20s,
       "{\"loggedIn\": false}\n", ""},
      {"exactly 64 KiB", Json::array({{{"out", exact}, {"newline", false}}}), 20s, exact, ""},
      {"one byte more", Json::array({{{"out", exact + "y"}, {"newline", false}}}), 20s, std::nullopt,
       "claude auth status could not finish safely: claude auth output exceeded the 64 KiB safety limit"},
      {"far over", Json::array({{{"noise", 300000}}}), 20s, std::nullopt,
       "claude auth status could not finish safely: claude auth output exceeded the 64 KiB safety limit"},
      {"hangs", Json::array({{{"out", "{"}}, {{"hang", true}}}), 1s, std::nullopt,
       "claude auth status could not finish safely: timed out after 1s; child was killed and reaped"},
  };
  for (const auto& k : cases) {
    c.play({{"program", "claude"}, {"argv", {"auth", "status"}}, {"play", k.play}});
    auto result = run_claude_oneshot(c.claude, {"auth", "status"}, slot, c.limits(k.deadline));
    // An absent `output` means the run must fail, so `error` is compared only in that branch.
    if (k.output) {
      ASSERT_TRUE(result.has_value()) << k.name << ": " << result.error();
      EXPECT_EQ(*result, *k.output) << k.name;
    } else {
      ASSERT_FALSE(result.has_value()) << k.name;
      EXPECT_EQ(result.error(), k.error) << k.name;
    }
  }
  // The command named in the message follows the arguments, here logout. Just the prefix is
  // compared, because the rest depends on why the start failed.
  auto missing = run_claude_oneshot(c.home / "bin" / "nothing-here", {"auth", "logout"}, slot, c.limits());
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("claude auth logout could not finish safely: ")) << missing.error();
}

TEST(AccountRunner, OneshotIsConfinedToTheSlotAndReadsNothingFromUs) {
  Clis c;
  fs::path slot = c.slot("s1");
  // The child reads its input before it answers, so an input left open could hold it until the 5 s
  // deadline and fail the run.
  c.play({{"program", "claude"}, {"argv", {"auth", "status"}}, {"play", Json::array({{{"read_stdin", true}}, {{"out", "{}"}}})}});
  ASSERT_TRUE(run_claude_oneshot(c.claude, {"auth", "status"}, slot, c.limits(5s)).has_value());
  ASSERT_TRUE(run_claude_oneshot(c.claude, {"auth", "status"}, std::nullopt, c.limits(5s)).has_value());
  auto runs = c.clis.wait_for_invocations(2);
  ASSERT_TRUE(runs.has_value()) << runs.error();
  // The two runs are made one after the other, so record 0 belongs to the slot and record 1 to the
  // call without one.
  const auto& confined = (*runs)[0];
  EXPECT_EQ(confined.env.at("CLAUDE_CONFIG_DIR"), slot.string());
  EXPECT_FALSE(confined.env.contains("ANTHROPIC_API_KEY"));
  EXPECT_FALSE(confined.env.contains("CLAUDE_CODE_OAUTH_TOKEN"));
  // Present but empty: the child did read its input and met the end at once.
  EXPECT_EQ(confined.stdin_text, std::optional<std::string>(""));
  // The ambient account keeps the inherited folder and still loses the key and the token.
  const auto& ambient = (*runs)[1];
  EXPECT_EQ(ambient.env.at("CLAUDE_CONFIG_DIR"), (c.home / "ambient-config").string());
  EXPECT_FALSE(ambient.env.contains("ANTHROPIC_API_KEY"));
}

TEST(AccountRunner, LoggedInIsReadOnlyFromABooleanMember) {
  struct Case {
    std::string text;
    std::optional<bool> value;
  };
  // No value is different from false: it means the text gave no usable answer. A string "true", an
  // object inside an array, a repeated key and text after the object all end up there, even where
  // a lenient parser would find a boolean.
  std::vector<Case> cases = {
      {R"({"loggedIn": true, "email": "a@x"})", true},
      {R"({"loggedIn": false})", false},
      {R"({"loggedIn": "true"})", std::nullopt},
      {R"([{"loggedIn": true}])", std::nullopt},
      {"", std::nullopt},
      {"Not logged in", std::nullopt},
      {R"({"email": "a@x"})", std::nullopt},
      {R"({"loggedIn": true, "loggedIn": false})", std::nullopt},
      {"{\"loggedIn\": true}\ntrailing", std::nullopt},
  };
  for (const auto& k : cases) EXPECT_EQ(parse_auth_status_logged_in_value(k.text), k.value) << k.text;
}

TEST(AccountRunner, SignOutIsVerifiedByAStatusCheck) {
  const std::string still = "This account slot is still signed in after Claude Code tried to sign it out. Remove the existing slot or retry after signing out in Claude Code.";
  const std::string unreadable = "Claude Code did not return a readable signed-out status for this account slot. No sign-in was started. Retry, or remove the existing slot first.";
  struct Case {
    const char* name;
    Expected<std::string, std::string> logout, status;
    std::optional<std::string> error;
  };
  // In the "logout failed" row the status is an empty text, unreadable by itself, yet the logout
  // error is the one expected: it takes precedence over whatever the status says.
  std::vector<Case> cases = {
      {"signed out", "", R"({"loggedIn": false})", std::nullopt},
      {"still signed in", "", R"({"loggedIn": true})", still},
      {"not JSON", "", "oops", unreadable},
      {"logout failed", std::unexpected<std::string>("claude auth logout could not finish safely: x"), "", "claude auth logout could not finish safely: x"},
      {"status failed", "", std::unexpected<std::string>("claude auth status could not finish safely: y"), "claude auth status could not finish safely: y"},
  };
  for (const auto& k : cases) {
    std::vector<std::string> asked;
    // Answers by the second argument and records it, so the order of the commands can be checked
    // without starting a process.
    OneshotRunner fake = [&](const std::vector<std::string>& args, const std::optional<fs::path>& slot) {
      EXPECT_EQ(slot, fs::path("/slot"));
      asked.push_back(args[1]);
      return args[1] == "logout" ? k.logout : k.status;
    };
    auto result = ensure_slot_signed_out_with(fake, fs::path("/slot"));
    if (k.error) {
      ASSERT_FALSE(result.has_value()) << k.name;
      EXPECT_EQ(result.error(), *k.error) << k.name;
    } else {
      EXPECT_TRUE(result.has_value()) << k.name;
    }
    // A status read before the logout would say nothing about its effect.
    EXPECT_EQ(asked.front(), "logout") << k.name;
  }

  // Against the stand-in: a signed-in slot is signed out; one whose logout clears nothing is not.
  Clis c;
  fs::path slot = c.slot("s1");
  c.sign_in(slot);
  OneshotRunner real = [&](const std::vector<std::string>& args, const std::optional<fs::path>& s) {
    return run_claude_oneshot(c.claude, args, s, c.limits());
  };
  EXPECT_TRUE(ensure_slot_signed_out_with(real, slot).has_value());
  // Reads the slot by a separate route, so the result does not rest on the status answer alone.
  EXPECT_EQ(CLAUDE.resolve_live_identity(Context::process(), slot).state, LiveIdentity::State::signed_out);
  // The first logout cleared the slot, so it needs an account again before a logout that clears
  // nothing can be seen to fail.
  c.sign_in(slot);
  ASSERT_TRUE(c.clis.scenario({{"programs", {{"claude", {{"logout_clears", false}}}}}}).has_value());
  auto kept = ensure_slot_signed_out_with(real, slot);
  ASSERT_FALSE(kept.has_value());
  EXPECT_EQ(kept.error(), still);
}

TEST(AccountRunner, SignInAddressIsFoundInTheOutput) {
  struct Case {
    std::string text;
    std::optional<std::string> url;
  };
  std::vector<Case> cases = {
      {"Open https://claude.ai/oauth?x=1 to sign in", "https://claude.ai/oauth?x=1"},
      {"(see https://a.example/p).", "https://a.example/p"},
      {"\"https://a.example/q\" opened", "https://a.example/q"},
      {"<https://a.example/r>", "https://a.example/r"},
      {"'https://a.example/s'", "https://a.example/s"},
      {"[https://a.example/t],", "https://a.example/t"},
      {"https:// then space", std::nullopt},
      {"https://", std::nullopt},
      {"https://x", "https://x"},
      {"http://not-secure.example", std::nullopt},
      {"noise\nhttps://a.example/u\u00a0tail", "https://a.example/u"},
  };
  for (const auto& k : cases) EXPECT_EQ(find_sign_in_url(k.text), k.url) << k.text;
  // With false the text may still continue, so an address that touches its end is held back; the
  // newline in the next line proves it complete.
  EXPECT_EQ(find_sign_in_url("https://a.example/p", false), std::nullopt);
  EXPECT_EQ(find_sign_in_url("https://a.example/p\n", false), "https://a.example/p");

  // Split across reads, after more than a window of noise, and the first stream to find one wins.
  auto slot = std::make_shared<UrlSlot>();
  // Both scanners write to one shared slot, which keeps the first address: the one fed to `err`
  // below arrives second and changes nothing.
  UrlScanner out(slot), err(slot);
  out.feed(std::string(40000, 'n'));
  out.feed("visit https://clau");
  EXPECT_FALSE(slot->get());
  out.feed("de.ai/login?code=1 now");
  err.feed("https://other.example/x ");
  EXPECT_EQ(slot->get(), "https://claude.ai/login?code=1");
  // An address that ends the output is taken when the stream closes.
  auto last = std::make_shared<UrlSlot>();
  UrlScanner tail(last);
  tail.feed("go to https://a.example/end");
  EXPECT_FALSE(last->get());
  // An empty feed marks the end of the stream, after which nothing can extend the held address.
  tail.feed({});
  EXPECT_EQ(last->get(), "https://a.example/end");
}

// A login child that is always stopped, whatever the test's outcome.
struct LoginRun {
  // Empty until the start succeeds, so the destructor has nothing to stop when an assertion ends
  // the test before that.
  std::optional<LoginSpawn> spawn;
  // Runs on an early return from a failed ASSERT too. Stopping a child that was already stopped is
  // fine, as the first block below shows, and a destructor has nowhere to report the result.
  ~LoginRun() {
    if (spawn && spawn->child) (void)stop_login_child(*spawn->child);
  }
};

TEST(AccountRunner, LoginChildTakesACodeAndIsStoppedOnRequest) {
  Clis c;
  fs::path slot = c.slot("s1");
  ASSERT_TRUE(c.clis.scenario({{"programs", {{"claude", {{"accepted_code", "CODE-42"}, {"account", {{"email", "ada@x"}}}}}}}}).has_value());
  {
    LoginRun run;
    auto started = spawn_login_with_url_capture(c.claude, slot, 6s, c.env());
    ASSERT_TRUE(started.has_value()) << started.error();
    run.spawn = std::move(*started);
    EXPECT_TRUE(run.spawn->authorize_url.starts_with("https://")) << run.spawn->authorize_url;
    // The outer value is the success of the call, the inner one the exit status. The check is for
    // presence, so an exit status of 0 would also count as ended.
    EXPECT_FALSE(*run.spawn->child->try_wait());
    ASSERT_TRUE(run.spawn->child->write_stdin("CODE-42\n").has_value());
    // Lets the child finish by itself. A kill right after the write could end it before it stored
    // the account, and the exit status would not be 0.
    ASSERT_TRUE(run.spawn->child->wait_streams_closed(10s));
    auto reaped = run.spawn->child->kill_and_reap(5s);  // already ended: counts as reaped
    ASSERT_TRUE(reaped.has_value());
    EXPECT_TRUE(*reaped);
    EXPECT_EQ(*run.spawn->child->try_wait(), std::optional<int>(0));
    EXPECT_EQ(CLAUDE.resolve_live_identity(Context::process(), slot).email, "ada@x");
    struct stat st {};
    ASSERT_EQ(::stat((slot / ".credentials.json").c_str(), &st), 0);
    // The mask keeps the group and other bits: 0600 gives 0 and passes, 0644 gives 044 and fails.
    EXPECT_EQ(st.st_mode & 077, 0u);
    // A code that comes after the program ended is an error here, not a SIGPIPE for the process.
    auto late = run.spawn->child->write_stdin("LATE\n");
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().code, EPIPE);
    EXPECT_TRUE(stop_login_child(*run.spawn->child).has_value());
  }
  {
    LoginRun run;
    auto started = spawn_login_with_url_capture(c.claude, c.slot("s2"), 6s, c.env());
    ASSERT_TRUE(started.has_value());
    run.spawn = std::move(*started);
    ASSERT_TRUE(run.spawn->child->write_stdin("WRONG\n").has_value());
    ASSERT_TRUE(run.spawn->child->wait_streams_closed(10s));
    ASSERT_TRUE(run.spawn->child->kill_and_reap(5s).has_value());
    // A refused code shows as exit status 1, against 0 for the accepted one above.
    EXPECT_EQ(*run.spawn->child->try_wait(), std::optional<int>(1));
  }
  {
    // Still waiting for the member: stopped by a kill, reaped in time.
    LoginRun run;
    auto started = spawn_login_with_url_capture(c.claude, c.slot("s3"), 6s, c.env());
    ASSERT_TRUE(started.has_value());
    run.spawn = std::move(*started);
    EXPECT_TRUE(stop_login_child(*run.spawn->child).has_value());
    // Asks just for the presence of a status, which shows the child was reaped; its value is left
    // open because a kill ended it.
    EXPECT_TRUE(run.spawn->child->try_wait()->has_value());
    EXPECT_TRUE(run.spawn->child->wait_streams_closed(10s));
  }
  // Three logins were started but two records are enough here, so the check does not depend on one
  // from the killed child.
  auto runs = c.clis.wait_for_invocations(2);
  ASSERT_TRUE(runs.has_value());
  for (const auto& r : *runs) {
    EXPECT_FALSE(r.env.contains("ANTHROPIC_API_KEY"));
    EXPECT_FALSE(r.env.contains("CLAUDE_CODE_OAUTH_TOKEN"));
  }
  // A program that cannot be started is an error of the call itself, unlike a missing address,
  // which the next test covers.
  auto missing = spawn_login_with_url_capture(c.home / "bin" / "absent", std::nullopt, 1s, c.env());
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("failed to spawn 'claude auth login': ")) << missing.error();
}

TEST(AccountRunner, AddressLateOrNeverLeavesItEmpty) {
  Clis c;
  // Prints a line without an address and then stays alive, so the 300 ms wait has to run out.
  c.play({{"program", "claude"}, {"argv", {"auth", "login"}}, {"play", Json::array({{{"err", "starting"}}, {{"hang", true}}})}});
  LoginRun run;
  auto started = spawn_login_with_url_capture(c.claude, c.slot("s1"), 300ms, c.env());
  ASSERT_TRUE(started.has_value());
  run.spawn = std::move(*started);
  // Running out of time is still a success with an empty address. The child is left running, and
  // the caller has to stop it.
  EXPECT_EQ(run.spawn->authorize_url, "");
  EXPECT_TRUE(stop_login_child(*run.spawn->child).has_value());
}

}  // namespace
}  // namespace velmoria::accounts
