// The Claude account commands through the back end against the stand-in `claude`: the list, the
// live check, reorder, remove, grants and the sign-in flows' edge cases.
#include <gtest/gtest.h>

#include <algorithm>

#include "claude_accounts_world.h"
#include "commands/claude_accounts/claude_account_program.h"
#include "router_invoke/health_store.h"
#include "support/file_text.h"

namespace velmoria::testing {
namespace {

namespace fs = std::filesystem;

class ClaudeAccountsCommands : public ClaudeAccountsWorld {
 protected:
  // Links an account by the browser's hand-back (the stand-in's release), polling to the end.
  Json link(const std::string& label, const std::string& email, const std::string& uuid) {
    play(Json::array(), {{"account", {{"email", email}, {"uuid", uuid}}}});
    Json begin = ok("claude_accounts_login_begin", with_tenant({{"label", label}}));
    if (!begin.is_object()) return begin;
    EXPECT_TRUE(clis->release("claude-login"));
    wait_latest_login_ended();
    return ok("claude_accounts_login_poll", with_tenant({{"loginId", begin["login_id"]}}));
  }
  std::vector<std::string> ids(const Json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["id"]);
    return out;
  }
};

TEST_F(ClaudeAccountsCommands, AnEmptyRegistryListsTheOrdinaryLogin) {
  ambient_login("me@example.test", "uuid-me");
  Json rows = list();
  ASSERT_EQ(rows.size(), 1u) << rows.dump();
  EXPECT_EQ(rows[0], Json::parse(R"j({"id":"default","label":"Default (~/.claude login)","email":"me@example.test",
                                     "is_ambient":true,"is_default":true,"status":"linked","drift_notice":null})j"));
  // The list starts no program.
  EXPECT_TRUE(clis->invocations().empty());
}

TEST_F(ClaudeAccountsCommands, RefreshReadsTheSlotFilesFirstAndAsksLiveOnlyWithoutALogin) {
  const Json prompt_exits_1 =
      Json::parse(R"([{"program":"claude","args":["Reply with exactly: OK"],"play":[{"exit":1}]}])");
  struct Case {
    const char* name;
    bool login_in_files;
    Json rules;
    std::string status;
    bool prompt_ran;
  };
  const Case cases[] = {
      {"a login in the files", true, prompt_exits_1, "logged_in", false},
      {"no login, the prompt answers", false, Json::array(), "logged_in", true},
      {"no login, the prompt exits 1", false, prompt_exits_1, "session_expired", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(health_path());
    if (c.login_in_files) ambient_login("me@example.test", "uuid-me");
    else fs::remove(home_.path() / ".claude.json");
    play(c.rules);
    clis->clear_invocations();
    Json answer = ok("claude_accounts_refresh", with_tenant({{"id", "default"}}));
    EXPECT_EQ(answer, Json({{"id", "default"}, {"status", c.status}}));
    std::vector<standin::clis::CliInvocation> prompts;
    for (const auto& run : clis->invocations())
      if (!run.args().empty() && run.args().front() == "-p") prompts.push_back(run);
    if (!c.prompt_ran) {
      // Nothing at all was started, not even the help check of the isolation arguments.
      EXPECT_TRUE(clis->invocations().empty());
      continue;
    }
    ASSERT_EQ(prompts.size(), 1u);
    const auto args = prompts[0].args();
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[1], "Reply with exactly: OK");
    EXPECT_TRUE(prompts[0].finished);
    // The ambient login: no slot folder is forced on it.
    EXPECT_FALSE(prompts[0].env.contains("CLAUDE_CONFIG_DIR"));
    // Only a signed-out verdict marks the account.
    const bool marked = accounts::HealthStore::load(health_path()).get("default").has_value();
    EXPECT_EQ(marked, c.status == "session_expired") << file_text(health_path());
  }
  // A login in the files clears the mark again without a program, and the list shows it; a cap
  // stays.
  ambient_login("me@example.test", "uuid-me");
  EXPECT_EQ(list()[0]["status"], "session_expired");
  clis->clear_invocations();
  EXPECT_EQ(ok("claude_accounts_refresh", with_tenant({{"id", "default"}}))["status"], "logged_in");
  EXPECT_TRUE(clis->invocations().empty());
  EXPECT_EQ(list()[0]["status"], "linked");
  ASSERT_TRUE(write_file_atomic(health_path(), R"({"statuses": {"default": "capped"}})"));
  EXPECT_EQ(ok("claude_accounts_refresh", with_tenant({{"id", "default"}}))["status"], "logged_in");
  EXPECT_NE(file_text(health_path()).find("capped"), std::string::npos);
  EXPECT_EQ(err("claude_accounts_refresh", with_tenant({{"id", "ghost"}})), "shell error: no account with id 'ghost'");
}

TEST_F(ClaudeAccountsCommands, ALoginItsFilesDoNotShowReadsAsTheProgramLastAnswered) {
  // This computer's own login with no identity file: the program may still be signed in.
  fs::remove(home_.path() / ".claude.json");
  play();
  EXPECT_EQ(list()[0]["status"], "needs_login");
  // A check the program answers signed in: the list says so, with no e-mail to show.
  EXPECT_EQ(ok("claude_accounts_refresh", with_tenant({{"id", "default"}}))["status"], "logged_in");
  Json rows = list();
  EXPECT_EQ(rows[0]["status"], "linked");
  EXPECT_EQ(rows[0]["email"], Json(nullptr));
  // The list itself still starts no program.
  clis->clear_invocations();
  EXPECT_EQ(list()[0]["status"], "linked");
  EXPECT_TRUE(clis->invocations().empty());
  // A check it answers signed out: the session has ended, whatever was remembered.
  play(Json::parse(R"([{"program":"claude","args":["Reply with exactly: OK"],"play":[{"exit":1}]}])"));
  EXPECT_EQ(ok("claude_accounts_refresh", with_tenant({{"id", "default"}}))["status"], "session_expired");
  EXPECT_EQ(list()[0]["status"], "session_expired");
  // A run it served, as the route records it, reads as signed in again.
  ASSERT_TRUE(accounts::change_health(health_path(), [](accounts::HealthStore& store) {
                return store.apply_observations({{"default", std::nullopt}});
              }).has_value());
  EXPECT_EQ(list()[0]["status"], "linked");
  // A usage limit is what the runs meet first: it wins over the remembered sign-in.
  ASSERT_TRUE(accounts::change_health(health_path(), [](accounts::HealthStore& store) {
                return store.apply_observations({{"default", accounts::AccountHealth::capped}});
              }).has_value());
  EXPECT_EQ(list()[0]["status"], "quota_limited");
}

TEST_F(ClaudeAccountsCommands, AnUnreadableLoginIsRefusedAndChangesNoHealth) {
  ASSERT_TRUE(write_file_atomic(home_.path() / ".claude.json", "{not json"));
  const std::string health = R"({"statuses": {"default": "needs_reauth"}})";
  ASSERT_TRUE(write_file_atomic(health_path(), health));
  play();
  clis->clear_invocations();
  const std::string refused = err("claude_accounts_refresh", with_tenant({{"id", "default"}}));
  EXPECT_TRUE(refused.starts_with("shell error: the sign-in state of this account could not be verified (")) << refused;
  EXPECT_TRUE(refused.ends_with("). No routing health was changed.")) << refused;
  EXPECT_TRUE(clis->invocations().empty());
  EXPECT_EQ(file_text(health_path()), health);
}

TEST_F(ClaudeAccountsCommands, APromptThatHangsIsKilledAtItsLimitWithoutAVerdict) {
  fs::remove(home_.path() / ".claude.json");
  play(Json::parse(R"([{"program":"claude","args":["Reply with exactly: OK"],"play":[{"hang":true}]}])"));
  clis->clear_invocations();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(commands::claude_accounts::prompt_sign_in_verdict(context_, std::nullopt, std::chrono::seconds(1)), "unverified");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
  auto runs = clis->invocations();
  auto prompt = std::find_if(runs.begin(), runs.end(), [](const auto& r) { return !r.args().empty() && r.args()[0] == "-p"; });
  ASSERT_NE(prompt, runs.end());
  // Killed from outside: the run never wrote its end.
  EXPECT_FALSE(prompt->finished);
  EXPECT_FALSE(fs::exists(health_path()));
}

TEST_F(ClaudeAccountsCommands, WithoutTheProgramTheLiveCheckHasNoVerdict) {
  // Neither the back end's PATH nor the login shell's offers the program.
  env_->set("PATH", "/usr/bin:/bin");
  ASSERT_TRUE(clis->scenario({{"programs", {{"login-shell", {{"path", "/usr/bin:/bin"}}}}}}));
  fs::remove(home_.path() / ".claude.json");
  EXPECT_EQ(ok("claude_accounts_refresh", with_tenant({{"id", "default"}})),
            Json({{"id", "default"}, {"status", "unverified"}}));
  EXPECT_FALSE(fs::exists(health_path()));
  EXPECT_EQ(err("claude_accounts_login_begin", with_tenant({{"label", "Work"}})),
            "shell error: the 'claude' CLI was not detected on this system; install Claude Code first");
  EXPECT_EQ(ok("claude_accounts_pending_login", with_tenant()), Json(nullptr));
}

TEST_F(ClaudeAccountsCommands, ReorderAcceptsOnlyPermutations) {
  ambient_login("me@example.test", "uuid-me");
  ASSERT_EQ(link("Work", "work@example.test", "uuid-work")["status"], "linked");
  ASSERT_EQ(link("Side", "side@example.test", "uuid-side")["status"], "linked");
  ASSERT_EQ(ids(list()), (std::vector<std::string>{"default", "work", "side"}));
  const std::string before = file_text(registry_path());
  struct Case {
    std::vector<std::string> order;
    std::string error;
  } refused[] = {
      {{"default", "work"}, "shell error: reorder list must be a permutation of existing accounts"},
      {{"default", "work", "work"}, "shell error: reorder list contains duplicate ids"},
      {{"default", "work", "ghost"}, "shell error: reorder list must be a permutation of existing accounts"},
  };
  for (const auto& c : refused) {
    std::string e = err("claude_accounts_reorder", with_tenant({{"orderedIds", c.order}}));
    EXPECT_TRUE(e.starts_with(c.error)) << e;
  }
  EXPECT_EQ(file_text(registry_path()), before);
  Json rows = ok("claude_accounts_reorder", with_tenant({{"orderedIds", {"side", "default", "work"}}}));
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"side", "default", "work"}));
  EXPECT_EQ(rows[0]["is_default"], true);
  EXPECT_EQ(rows[1]["is_ambient"], true);
  EXPECT_EQ(ids(list()), ids(rows));
}

TEST_F(ClaudeAccountsCommands, RemoveKeepsAnAccountItCannotVerifyAsSignedOut) {
  ambient_login("me@example.test", "uuid-me");
  ASSERT_EQ(link("Work", "work@example.test", "uuid-work")["status"], "linked");
  EXPECT_EQ(err("claude_accounts_remove", with_tenant({{"id", "default"}})),
            "shell error: the default (~/.claude) login cannot be removed here");
  EXPECT_EQ(err("claude_accounts_remove", with_tenant({{"id", "ghost"}})), "shell error: no account with id 'ghost'");
  // The program claims to sign out but the slot stays signed in.
  play(Json::array(), {{"logout_clears", false}});
  std::string refused = err("claude_accounts_remove", with_tenant({{"id", "work"}}));
  EXPECT_TRUE(refused.starts_with("shell error: Claude Code could not verify this account as signed out. The account "
                                  "was kept in Connect so you can retry Remove: shell error: This account slot is "
                                  "still signed in"))
      << refused;
  EXPECT_EQ(ids(list()), (std::vector<std::string>{"default", "work"}));
  // Once the change ended (refused), a new one is accepted.
  play();
  EXPECT_EQ(ids(ok("claude_accounts_remove", with_tenant({{"id", "work"}}))), (std::vector<std::string>{"default"}));
}

TEST_F(ClaudeAccountsCommands, RemoveRefusesWhenTheSlotChangedDuringItsSignOut) {
  ambient_login("me@example.test", "uuid-me");
  ASSERT_EQ(link("Work", "work@example.test", "uuid-work")["status"], "linked");
  // Another process moves the account to a new folder while this one signs the old one out.
  Json moved = Json::parse(file_text(registry_path()));
  for (auto& account : moved["accounts"])
    if (account["id"] == "work") account["config_dir"] = (home_.path() / "elsewhere").string();
  play(Json::array({{{"program", "claude"},
                     {"argv", {"auth", "logout"}},
                     {"times", 1},
                     {"play", {{{"write", registry_path().string()}, {"json", moved}}, {{"builtin", true}}}}}}));
  EXPECT_EQ(err("claude_accounts_remove", with_tenant({{"id", "work"}})),
            "shell error: account 'work' changed while its sign-out was being verified; refresh Connect");
  Json rows = list();
  ASSERT_EQ(ids(rows), (std::vector<std::string>{"default", "work"}));
}

TEST_F(ClaudeAccountsCommands, ARegistryLockHeldElsewhereTimesOut) {
  auto held = accounts::RegistryLock::acquire(registry_path());
  ASSERT_TRUE(held);
  std::string refused = err("claude_accounts_list", with_tenant());
  // The owner check meets the lock first and hides the cause behind its sentence.
  EXPECT_EQ(refused,
            "shell error: Velmoria could not read its linked-accounts file on this computer. Try again; if it keeps "
            "happening, report it from Settings.");
}

TEST_F(ClaudeAccountsCommands, ACorruptRegistryIsRefusedAndLeftInPlace) {
  const std::string corrupt = R"({"accounts": [], "accounts": []})";
  fs::create_directories(registry_path().parent_path());
  ASSERT_TRUE(write_file_atomic(registry_path(), corrupt));
  const std::string unreadable =
      "shell error: Velmoria could not read its linked-accounts file on this computer. Try again; if it keeps "
      "happening, report it from Settings.";
  for (const char* command : {"claude_accounts_list", "claude_account_grants_list"})
    EXPECT_EQ(err(command, with_tenant()), unreadable) << command;
  EXPECT_EQ(err("claude_accounts_login_begin", with_tenant({{"label", "Work"}})), unreadable);
  EXPECT_EQ(file_text(registry_path()), corrupt);
  EXPECT_TRUE(clis->invocations().empty());
}

TEST_F(ClaudeAccountsCommands, GrantsStoreEachWorkspaceAsItWasSent) {
  ambient_login("me@example.test", "uuid-me");
  ASSERT_EQ(link("Work", "work@example.test", "uuid-work")["status"], "linked");
  Json rows = ok("claude_account_grants_list", with_tenant());
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  EXPECT_EQ(rows[1]["unrestricted"], true);
  EXPECT_EQ(rows[1]["granted_workspaces"], Json::array());
  const std::uint64_t revision = rows[1]["grant_revision"];

  auto replace = [&](Json workspaces, std::uint64_t rev) {
    return with_tenant({{"accountId", "work"}, {"workspaceIds", std::move(workspaces)}, {"expectedRevision", rev}});
  };
  EXPECT_EQ(err("claude_account_grants_replace", replace({tenant(), tenant()}, revision)),
            "shell error: workspace grants must be non-empty and unique");
  EXPECT_EQ(err("claude_account_grants_replace", replace({tenant()}, revision + 1)),
            "shell error: Claude account grants changed; reload before saving");
  Json narrowed = ok("claude_account_grants_replace", replace({" " + tenant() + " "}, revision));
  ASSERT_EQ(narrowed.size(), 2u) << narrowed.dump();
  EXPECT_EQ(narrowed[1]["unrestricted"], false);
  // The id is kept exactly as it was sent.
  EXPECT_EQ(narrowed[1]["granted_workspaces"], Json::array({" " + tenant() + " "}));
  EXPECT_EQ(narrowed[1]["grant_revision"], revision + 1);
  EXPECT_EQ(ok("claude_account_grants_list", with_tenant()), narrowed);

  Json restored = ok("claude_account_grants_restore_unrestricted",
                     with_tenant({{"accountId", "work"}, {"expectedRevision", revision + 1}}));
  EXPECT_EQ(restored[1]["unrestricted"], true);
  EXPECT_EQ(restored[1]["grant_revision"], revision + 2);
  EXPECT_EQ(err("claude_account_grants_restore_unrestricted",
                with_tenant({{"accountId", "ghost"}, {"expectedRevision", revision + 2}})),
            "shell error: Claude account \"ghost\" is not linked");
}

TEST_F(ClaudeAccountsCommands, SignInsThatEndWithoutAnAccount) {
  ambient_login("me@example.test", "uuid-me");
  play();
  EXPECT_EQ(err("claude_accounts_login_begin", with_tenant({{"label", "?!."}})),
            "shell error: label '?!.' has no letters or digits; pick a label with some");
  EXPECT_EQ(err("claude_accounts_login_begin", with_tenant({{"label", "DeFault"}})),
            "shell error: 'default' is reserved for your existing ~/.claude login");
  EXPECT_EQ(err("claude_accounts_reauth_begin", with_tenant({{"id", "ghost"}})), "shell error: no account with id 'ghost'");
  EXPECT_EQ(ok("claude_accounts_pending_login", with_tenant()), Json(nullptr));

  // A wrong code: the program exits, the slot holds no login; the end is remembered.
  Json begin = ok("claude_accounts_login_begin", with_tenant({{"label", "Work"}}));
  ASSERT_TRUE(begin.is_object());
  EXPECT_EQ(err("claude_accounts_login_begin", with_tenant({{"label", "Other"}})),
            "shell error: Finish or cancel the current Claude sign-in before starting another.");
  Json rejected = ok("claude_accounts_login_complete", with_tenant({{"loginId", begin["login_id"]}, {"code", "WRONG"}}));
  EXPECT_EQ(rejected, Json::parse(R"({"status":"failed","code":"manual_completion_rejected",
      "message":"Claude did not accept that sign-in code. The failed sign-in was cleaned up; start again."})"));
  EXPECT_EQ(ok("claude_accounts_login_poll", with_tenant({{"loginId", begin["login_id"]}})), rejected);

  // Cancelled while it waits: forgotten, nothing remembered.
  begin = ok("claude_accounts_login_begin", with_tenant({{"label", "Work"}}));
  ASSERT_TRUE(begin.is_object());
  EXPECT_EQ(ok("claude_accounts_login_cancel", with_tenant({{"loginId", begin["login_id"]}})), Json(nullptr));
  EXPECT_EQ(ok("claude_accounts_login_poll", with_tenant({{"loginId", begin["login_id"]}}))["code"], "session_not_found");
  EXPECT_EQ(ok("claude_accounts_pending_login", with_tenant()), Json(nullptr));
  EXPECT_EQ(ok("claude_accounts_login_cancel", with_tenant({{"loginId", " "}})), Json(nullptr));

  // The program gives up on its own: the poll ends the flow.
  play(Json::parse(R"([{"program":"claude","argv":["auth","login"],
                        "play":[{"err":"(see https://claude.ai/oauth/authorize?x=1)."},{"exit":1}]}])"));
  begin = ok("claude_accounts_login_begin", with_tenant({{"label", "Work"}}));
  ASSERT_TRUE(begin.is_object());
  EXPECT_EQ(begin["authorize_url"], "https://claude.ai/oauth/authorize?x=1");
  wait_latest_login_ended();
  Json ended = ok("claude_accounts_login_poll", with_tenant({{"loginId", begin["login_id"]}}));
  EXPECT_EQ(ended, Json::parse(R"({"status":"failed","code":"child_exited",
      "message":"Claude sign-in ended before an account was linked. Start again to retry."})"));
  EXPECT_EQ(ids(list()), (std::vector<std::string>{"default"}));
}

TEST_F(ClaudeAccountsCommands, TheSameAccountIsNeverLinkedTwice) {
  ambient_login("me@example.test", "uuid-me");
  ASSERT_EQ(link("Work", "work@example.test", "uuid-work")["status"], "linked");
  Json twice = link("Again", "work@example.test", "uuid-work");
  EXPECT_EQ(twice["status"], "failed");
  EXPECT_EQ(twice["code"], "duplicate_account");
  EXPECT_EQ(twice["message"],
            "'work@example.test' is already linked as 'Work'. Linking the same account twice gives no failover. Sign "
            "out in your browser (or use the account switcher) and link a DIFFERENT Max account.");
  // The ordinary login itself is refused with the generic sentence.
  Json ambient = link("Mine", "me@example.test", "uuid-me");
  EXPECT_EQ(ambient["code"], "duplicate_account");
  EXPECT_EQ(ids(list()), (std::vector<std::string>{"default", "work"}));
}

}  // namespace
}  // namespace velmoria::testing
