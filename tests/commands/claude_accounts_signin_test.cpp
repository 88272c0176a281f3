// Sign-in flows that meet each other or a program that misbehaves, and identity drift seen by the
// list, through the back end against the stand-in `claude`.
#include <gtest/gtest.h>

#include <thread>

#include "claude_accounts_world.h"
#include "support/file_text.h"

namespace velmoria::testing {
namespace {

namespace fs = std::filesystem;

class ClaudeAccountsSignIn : public ClaudeAccountsWorld {};

TEST_F(ClaudeAccountsSignIn, TwoPollsOfASignedInSlotRecordItOnce) {
  ambient_login("me@example.test", "uuid-me");
  play();
  Json begin = ok("claude_accounts_login_begin", with_tenant({{"label", "Work"}}));
  ASSERT_TRUE(begin.is_object());
  ASSERT_TRUE(clis->release("claude-login"));
  wait_latest_login_ended();
  const std::string args = with_tenant({{"loginId", begin["login_id"]}});
  Json first, second;
  std::thread other([&] { second = Json::parse(call("claude_accounts_login_poll", args).json); });
  first = Json::parse(call("claude_accounts_login_poll", args).json);
  other.join();
  for (const Json* answer : {&first, &second}) {
    const bool linked = (*answer)["status"] == "linked";
    const bool waiting = (*answer)["status"] == "retryable" &&
                         ((*answer)["code"] == "completing" || (*answer)["code"] == "state_changed");
    EXPECT_TRUE(linked || waiting) << answer->dump();
  }
  EXPECT_TRUE(first["status"] == "linked" || second["status"] == "linked");
  // Afterwards every poll replays the one recorded end.
  EXPECT_EQ(ok("claude_accounts_login_poll", args)["status"], "linked");
  Json rows = list();
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  EXPECT_EQ(rows[1]["id"], "work");
}

TEST_F(ClaudeAccountsSignIn, AnUnverifiedCleanupStaysUntilCancelSucceeds) {
  ambient_login("me@example.test", "uuid-me");
  // The program exits without a login; then its sign-out answers more than the runner accepts.
  play(Json::parse(R"([{"program":"claude","argv":["auth","login"],
                        "play":[{"out":"https://claude.ai/oauth/authorize?y=2"},{"exit":1}]}])"));
  Json begin = ok("claude_accounts_login_begin", with_tenant({{"label", "Work"}}));
  ASSERT_TRUE(begin.is_object());
  wait_latest_login_ended();
  play(Json::parse(R"([{"program":"claude","argv":["auth","logout"],"play":[{"noise":70000}]}])"));
  const std::string args = with_tenant({{"loginId", begin["login_id"]}});
  Json ended = ok("claude_accounts_login_poll", args);
  EXPECT_EQ(ended, Json::parse(R"({"status":"cleanup_required","code":"sign_out_unverified",
      "message":"The sign-in ended, but Velmoria could not verify cleanup. Click Cancel to retry cleanup."})"));
  Json again = ok("claude_accounts_login_poll", args);
  EXPECT_EQ(again["message"], "This sign-in still needs cleanup. Click Cancel to retry cleanup.");
  EXPECT_EQ(ok("claude_accounts_pending_login", with_tenant())["phase"], "cleanup_required");
  EXPECT_EQ(ok("claude_accounts_login_complete", with_tenant({{"loginId", begin["login_id"]}, {"code", "CODE-42"}}))["message"],
            "This sign-in still needs cleanup. Click Cancel to retry cleanup.");
  std::string refused = err("claude_accounts_login_cancel", args);
  EXPECT_TRUE(refused.starts_with("shell error: Velmoria stopped the sign-in but could not verify that its Claude Code "
                                  "slot is signed out."))
      << refused;

  play();
  EXPECT_EQ(ok("claude_accounts_login_cancel", args), Json(nullptr));
  EXPECT_EQ(ok("claude_accounts_pending_login", with_tenant()), Json(nullptr));
  EXPECT_EQ(ok("claude_accounts_login_poll", args)["code"], "session_not_found");
}

TEST_F(ClaudeAccountsSignIn, ASignInWithoutAnAddressGoesOnWithAnEmptyOne) {
  ambient_login("me@example.test", "uuid-me");
  // Noise that only looks like an address, then a wait for the code.
  play(Json::parse(R"([{"program":"claude","argv":["auth","login"],
                        "play":[{"noise":20000,"to":"stderr"},{"out":"visit https:// now"},{"read_stdin":true},{"exit":1}]}])"));
  Json begin = ok("claude_accounts_login_begin", with_tenant({{"label", "Work"}}));
  ASSERT_TRUE(begin.is_object());
  EXPECT_EQ(begin["authorize_url"], "");
  EXPECT_EQ(ok("claude_accounts_pending_login", with_tenant())["begin"]["authorize_url"], "");
  Json rejected = ok("claude_accounts_login_complete", with_tenant({{"loginId", begin["login_id"]}, {"code", "CODE-42"}}));
  EXPECT_EQ(rejected["code"], "manual_completion_rejected") << rejected.dump();
  // The program read exactly the trimmed code and a line feed.
  bool read_code = false;
  for (const auto& run : clis->invocations())
    if (run.args() == std::vector<std::string>{"auth", "login"}) read_code = run.stdin_text == "CODE-42\n";
  EXPECT_TRUE(read_code);
}

TEST_F(ClaudeAccountsSignIn, SigningASlotInAgainKeepsItsPlace) {
  ambient_login("me@example.test", "uuid-me");
  play();
  for (const char* label : {"Work", "Side"}) {
    if (std::string(label) == "Side") play(Json::array(), {{"account", {{"email", "side@example.test"}, {"uuid", "uuid-side"}}}});
    Json begin = ok("claude_accounts_login_begin", with_tenant({{"label", label}}));
    ASSERT_TRUE(begin.is_object());
    ASSERT_EQ(ok("claude_accounts_login_complete", with_tenant({{"loginId", begin["login_id"]}, {"code", "CODE-42"}}))["status"],
              "linked");
  }
  // The slot's session expired; the member signs it in again, as the same account.
  play();
  Json begin = ok("claude_accounts_reauth_begin", with_tenant({{"id", "work"}}));
  ASSERT_TRUE(begin.is_object());
  EXPECT_EQ(begin["config_dir"], slot("work").string());
  EXPECT_FALSE(fs::exists(slot("work") / ".credentials.json")) << "signed out before the sign-in starts";
  Json linked = ok("claude_accounts_login_complete", with_tenant({{"loginId", begin["login_id"]}, {"code", "CODE-42"}}));
  ASSERT_EQ(linked["status"], "linked") << linked.dump();
  EXPECT_EQ(linked["account"]["id"], "work");
  Json rows = list();
  ASSERT_EQ(rows.size(), 3u) << rows.dump();
  EXPECT_EQ(rows[1]["id"], "work");
  EXPECT_EQ(rows[1]["label"], "Work");
  EXPECT_EQ(rows[2]["id"], "side");
}

TEST_F(ClaudeAccountsSignIn, SigningTheOrdinaryLoginInAgainSeatsIt) {
  play(Json::array(), {{"account", {{"email", "me@example.test"}, {"uuid", "uuid-me"}}}});
  Json begin = ok("claude_accounts_reauth_begin", with_tenant({{"id", "default"}}));
  ASSERT_TRUE(begin.is_object());
  EXPECT_EQ(begin["config_dir"], "");
  EXPECT_EQ(ok("claude_accounts_pending_login", with_tenant())["mode"], "reauth");
  Json linked = ok("claude_accounts_login_complete", with_tenant({{"loginId", begin["login_id"]}, {"code", "CODE-42"}}));
  ASSERT_EQ(linked["status"], "linked") << linked.dump();
  EXPECT_EQ(linked["account"]["id"], "default");
  EXPECT_EQ(linked["account"]["is_ambient"], true);
  EXPECT_EQ(linked["account"]["email"], "me@example.test");
  // The ordinary login's runs had no slot.
  for (const auto& run : clis->invocations()) EXPECT_FALSE(run.env.contains("CLAUDE_CONFIG_DIR")) << run.id;
}

TEST_F(ClaudeAccountsSignIn, ALoginChangedUnderASlotIsShownOnceThenAcknowledged) {
  ambient_login("me@example.test", "uuid-me");
  play();
  Json begin = ok("claude_accounts_login_begin", with_tenant({{"label", "Work"}}));
  ASSERT_TRUE(begin.is_object());
  ASSERT_EQ(ok("claude_accounts_login_complete", with_tenant({{"loginId", begin["login_id"]}, {"code", "CODE-42"}}))["status"],
            "linked");

  // Someone signs the slot into another account behind our back.
  Json identity = {{"oauthAccount", {{"emailAddress", "other@example.test"}, {"accountUuid", "uuid-other"}}}};
  ASSERT_TRUE(write_file_atomic(slot("work") / ".claude.json", identity.dump()));
  Json rows = list();
  EXPECT_EQ(rows[1]["drift_notice"], "work login changed: work@example.test → other@example.test");
  EXPECT_EQ(rows[1]["email"], "other@example.test");
  EXPECT_EQ(list()[1]["drift_notice"], Json(nullptr));
  EXPECT_NE(file_text(registry_path()).find("pending_identity_drifts"), std::string::npos);

  EXPECT_EQ(ok("claude_accounts_acknowledge_drift", with_tenant({{"id", "work"}})), Json(nullptr));
  Json after = Json::parse(file_text(registry_path()));
  for (const auto& drift : after.value("pending_identity_drifts", Json::array())) EXPECT_NE(drift["id"], "work");
  // Nothing left to acknowledge: the file is not written again.
  const auto bytes = file_text(registry_path());
  const auto written = fs::last_write_time(registry_path());
  EXPECT_EQ(ok("claude_accounts_acknowledge_drift", with_tenant({{"id", "work"}})), Json(nullptr));
  EXPECT_EQ(file_text(registry_path()), bytes);
  EXPECT_EQ(fs::last_write_time(registry_path()), written);

  // A slot whose identity cannot be read says so on every list, and is kept as it was.
  ASSERT_TRUE(write_file_atomic(slot("work") / ".claude.json", "{\"oauthAccount\": {"));
  for (int i = 0; i < 2; ++i) {
    Json row = list()[1];
    EXPECT_EQ(row["status"], "unavailable");
    EXPECT_EQ(row["email"], "other@example.test");
    EXPECT_EQ(row["drift_notice"], "work login could not be verified from its live Claude configuration");
  }
}

TEST_F(ClaudeAccountsSignIn, ASignInAnswersOnlyTheWorkspaceThatBeganIt) {
  // The member also belongs to a second workspace.
  const std::string other = "ws-other";
  standin::add_membership(standin_->store(),
                          {.user_id = std::string(kMember), .tenant_id = other, .org_id = "org_01VELMORIADEV"});
  ASSERT_TRUE(auth::tenants_index()->upsert_inner(other, auth::LabelUpdate::keep_existing(other), false));
  EXPECT_EQ(ok("claude_accounts_list", Json{{"tenantId", other}}.dump()).size(), 1u);

  ambient_login("me@example.test", "uuid-me");
  play();
  Json begin = ok("claude_accounts_login_begin", with_tenant({{"label", "Work"}}));
  ASSERT_TRUE(begin.is_object());
  const std::string again =
      "shell error: Machine subscription accounts require a current sign-in for this workspace. Sign in again, then "
      "try again.";
  const Json from_other = {{"tenantId", other}, {"loginId", begin["login_id"]}};
  EXPECT_EQ(err("claude_accounts_login_poll", from_other.dump()), again);
  EXPECT_EQ(err("claude_accounts_login_cancel", from_other.dump()), again);
  Json with_code = from_other;
  with_code["code"] = "CODE-42";
  EXPECT_EQ(err("claude_accounts_login_complete", with_code.dump()), again);
  EXPECT_EQ(err("claude_accounts_pending_login", Json{{"tenantId", other}}.dump()), again);
  // The flow is untouched and still answers its own workspace, named with surrounding spaces too:
  // the guard compares the trimmed id with the one the sign-in was bound to.
  EXPECT_EQ(ok("claude_accounts_login_poll", with_tenant({{"loginId", begin["login_id"]}})), Json({{"status", "pending"}}));
  const Json padded = {{"tenantId", " " + tenant() + "\t "}, {"loginId", begin["login_id"]}};
  EXPECT_EQ(ok("claude_accounts_login_poll", padded.dump()), Json({{"status", "pending"}}));
  EXPECT_TRUE(ok("claude_accounts_pending_login", Json{{"tenantId", "  " + tenant()}}.dump()).is_object());
  EXPECT_EQ(ok("claude_accounts_login_cancel", with_tenant({{"loginId", begin["login_id"]}})), Json(nullptr));
}

TEST_F(ClaudeAccountsSignIn, ChangesNeedTheSignedInMembersWorkspace) {
  const std::string denied =
      "shell error: Machine subscription accounts run only in a workspace the account signed in on this computer "
      "belongs to. This workspace is not one of them, or its membership could not be verified.";
  EXPECT_EQ(err("claude_accounts_list", Json{{"tenantId", "ws-unknown"}}.dump()), denied);
  EXPECT_EQ(err("claude_accounts_list", Json{{"tenantId", "   "}}.dump()), denied);
  // Surrounding spaces authorise as the trimmed workspace.
  EXPECT_EQ(ok("claude_accounts_list", Json{{"tenantId", "  " + tenant() + " "}}.dump()).size(), 1u);
  EXPECT_FALSE(fs::exists(registry_path()) && file_text(registry_path()).find("ws-unknown") != std::string::npos);
}

}  // namespace
}  // namespace velmoria::testing
