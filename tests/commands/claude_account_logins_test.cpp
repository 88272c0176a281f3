// The pending sign-in state on its own: who may start what while something else is pending, the
// hand-over of a session to one completer, and the ring of remembered outcomes. Also the wire
// shapes of the sign-in records, which the interface reads key by key.
#include <gtest/gtest.h>

#include "commands/claude_accounts/claude_account_logins.h"
#include "commands/claude_accounts/claude_accounts.h"

namespace velmoria::commands::claude_accounts {
namespace {

// The same principal each time, so a later member() compares equal to the authorization a flow was
// reserved with.
PendingLoginAuthorization member(std::string workspace = "ws1") {
  return {router_invoke::TeamPrincipal{"velmoria-dev", "user_1"}, std::move(workspace)};
}

// A session as a completed begin would leave it. The tests pass the id the flow was reserved
// under, so the reservation and the session name the same sign-in.
std::unique_ptr<LoginSession> session_for(const std::string& login_id, std::string account = "work") {
  auto s = std::make_unique<LoginSession>();
  s->authorization = member();
  s->account_id = std::move(account);
  s->label = "Work";
  s->begin = LoginBeginResponse{login_id, "https://example.test/authorize", "/slots/work"};
  s->config_dir = "/slots/work";
  return s;
}

std::string shell_text(const IpcError& e) { return e.display(); }

// A reservation is an object whose lifetime is the claim: the inner blocks keep one alive while
// others are refused, and leaving the block releases it.
TEST(PendingLoginsState, ReservationsRefuseInTheirOrderAndVanishWhenDropped) {
  PendingLogins logins;
  {
    // Kept in a named variable on purpose of scope: it must outlive every refusal checked in this
    // block.
    auto first = logins.reserve("a", PendingLoginMode::add, member());
    ASSERT_TRUE(first);
    auto view = logins.current_view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->phase, PendingLoginPhase::preparing);
    EXPECT_FALSE(view->begin.has_value());
    // Before the session exists the interface still gets the `begin` key, with null as its value.
    EXPECT_EQ(write_json(*view)["begin"], Json(nullptr));

    // The same id gets a message of its own, and a different id below gets the general one, so the
    // id is compared before the refusal is worded.
    auto same = logins.reserve("a", PendingLoginMode::add, member());
    ASSERT_FALSE(same);
    EXPECT_EQ(shell_text(same.error()), "shell error: this sign-in is already in progress; finish or cancel it first");
    auto other = logins.reserve("b", PendingLoginMode::reauth, member());
    ASSERT_FALSE(other);
    EXPECT_EQ(shell_text(other.error()),
              "shell error: Finish or cancel the current Claude sign-in before starting another.");
    auto change = logins.reserve_mutation();
    ASSERT_FALSE(change);
    EXPECT_EQ(shell_text(change.error()), "shell error: Finish the current account change before starting another.");
  }
  // The begin that held the reservation failed: nothing stays pending, nothing is remembered.
  EXPECT_FALSE(logins.current_view());
  // A flow that never got past its reservation leaves no authorization behind, unlike a finished
  // one.
  EXPECT_FALSE(logins.authorization_for("a"));
  {
    // The exclusion works the other way round too: while an account change is held, both a second
    // change and a new sign-in are refused.
    auto change = logins.reserve_mutation();
    ASSERT_TRUE(change);
    auto second_change = logins.reserve_mutation();
    ASSERT_FALSE(second_change);
    auto sign_in = logins.reserve("c", PendingLoginMode::add, member());
    ASSERT_FALSE(sign_in);
    EXPECT_EQ(shell_text(sign_in.error()),
              "shell error: Wait for the current account change to finish before starting a sign-in.");
  }
  // Succeeds only because the change held in the block above was released when the block ended.
  EXPECT_TRUE(logins.reserve_mutation());
}

// Walks one flow through its phases: preparing, awaiting_code, completing, cleanup_required after
// a restore, completing again, and then gone with its outcome remembered.
TEST(PendingLoginsState, OneCompleterOwnsASessionUntilItRestoresOrFinishesIt) {
  PendingLogins logins;
  auto reservation = logins.reserve("flow", PendingLoginMode::add, member());
  ASSERT_TRUE(reservation);
  // While the flow is only reserved there is no session to hand over, and this is reported as an
  // error the caller can retry, not as an unknown flow.
  auto preparing = logins.take_session("flow");
  ASSERT_FALSE(preparing);
  EXPECT_EQ(shell_text(preparing.error()), "shell error: this sign-in is still preparing; retry in a moment");
  reservation->activate(session_for("flow"));
  EXPECT_EQ(logins.current_view()->phase, PendingLoginPhase::awaiting_code);
  EXPECT_EQ(logins.lookup("flow").where, LoginLookup::Where::session);

  auto taken = logins.take_session("flow");
  // Two layers are checked: the outer one fails when the session may not be taken now, and the
  // inner one is empty when no such flow is pending.
  ASSERT_TRUE(taken && *taken);
  EXPECT_EQ(logins.current_view()->phase, PendingLoginPhase::completing);
  EXPECT_EQ(logins.lookup("flow").where, LoginLookup::Where::completing);
  // The session has moved to the first completer, so a second one, such as a cancel, is refused
  // until it is restored or finished.
  auto again = logins.take_session("flow");
  ASSERT_FALSE(again);
  EXPECT_EQ(shell_text(again.error()), "shell error: this sign-in is already completing and cannot be canceled");
  EXPECT_FALSE(logins.reserve_mutation());

  // A cleanup that could not be confirmed puts it back for Cancel.
  (*taken)->session->cleanup_required = true;
  (*taken)->completion.restore(std::move((*taken)->session));
  // The flag set on the session before it was given back decides the phase. Without it the flow
  // would not be shown as waiting for cleanup.
  EXPECT_EQ(logins.current_view()->phase, PendingLoginPhase::cleanup_required);
  EXPECT_TRUE(logins.lookup("flow").cleanup_required);

  // A session waiting for cleanup can be taken again, which is what lets a later cancel finish the
  // job.
  auto last = logins.take_session("flow");
  ASSERT_TRUE(last && *last);
  (*last)->completion.finish({TerminalLoginOutcome::Kind::failed, LoginFailureCode::child_exited, "ended"});
  EXPECT_FALSE(logins.current_view());
  ASSERT_TRUE(logins.newest_terminal("flow"));
  // No longer pending, yet the authorization is still known: it now comes from the remembered
  // outcome, so a late question about the flow can still be checked against its owner.
  EXPECT_EQ(logins.authorization_for("flow"), member());
  auto none = logins.take_session("flow");
  // A finished flow is not an error here: the call succeeds with an empty result.
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST(PendingLoginsState, ADroppedCompletionRemovesTheFlowWithoutARecord) {
  PendingLogins logins;
  auto reservation = logins.reserve("flow", PendingLoginMode::reauth, member());
  ASSERT_TRUE(reservation);
  reservation->activate(session_for("flow"));
  { auto taken = logins.take_session("flow"); }
  // The block above dropped the completion without restore() or finish(). That frees the pending
  // place, so the next sign-in can start, but records no outcome.
  EXPECT_FALSE(logins.current_view());
  EXPECT_FALSE(logins.newest_terminal("flow"));
  EXPECT_TRUE(logins.reserve("next", PendingLoginMode::add, member()));
}

TEST(PendingLoginsState, RemembersTheSixteenNewestOutcomes) {
  PendingLogins logins;
  // Seventeen outcomes go into a ring of sixteen, so flow-0 is pushed out and flow-1 to flow-16
  // remain. Each flow has to be finished before the next reserve(), as only one may be pending.
  for (int i = 0; i < 17; ++i) {
    const std::string id = "flow-" + std::to_string(i);
    auto reservation = logins.reserve(id, PendingLoginMode::add, member());
    ASSERT_TRUE(reservation) << i;
    reservation->activate(session_for(id));
    auto taken = logins.take_session(id);
    ASSERT_TRUE(taken && *taken);
    (*taken)->completion.finish({TerminalLoginOutcome::Kind::linked, {}, {}});
  }
  EXPECT_FALSE(logins.newest_terminal("flow-0"));
  // The authorization goes together with the outcome, so nothing is known any more about a flow
  // that has left the ring.
  EXPECT_FALSE(logins.authorization_for("flow-0"));
  for (int i = 1; i < 17; ++i) EXPECT_TRUE(logins.newest_terminal("flow-" + std::to_string(i))) << i;
}

// Compares the dumped text, so key names, key order and nulls are all fixed by these lines.
TEST(SignInRecords, WireShapes) {
  EXPECT_EQ(write_json(LoginFlowResponse::pending()).dump(), R"({"status":"pending"})");
  // The caller passes only the code, and the delay of 2000 ms is added on the way to the wire.
  EXPECT_EQ(write_json(LoginFlowResponse::retryable(LoginRetryableCode::status_unreadable)).dump(),
            R"({"status":"retryable","code":"status_unreadable","retry_after_ms":2000})");
  // A missing account is written as null and its key is kept.
  EXPECT_EQ(write_json(LoginFlowResponse::attention(LoginAttentionCode::durable_state_needs_refresh, "m", std::nullopt)).dump(),
            R"({"status":"linked_needs_attention","code":"durable_state_needs_refresh","message":"m","account":null})");
  EXPECT_EQ(write_json(LoginFlowResponse::cleanup(LoginCleanupCode::child_stop_failed, "m")).dump(),
            R"({"status":"cleanup_required","code":"child_stop_failed","message":"m"})");
  ClaudeAccountView view{"work", "Work", std::nullopt, false, true, "linked", std::nullopt};
  Json linked = write_json(LoginFlowResponse::linked(view));
  EXPECT_EQ(linked.dump(),
            R"({"status":"linked","account":{"id":"work","label":"Work","email":null,"is_ambient":false,"is_default":true,"status":"linked","drift_notice":null}})");
  // The linked form is also read back, and its nested account with the null fields must come out
  // equal to what was written.
  auto back = read_json<LoginFlowResponse>(linked);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, LoginFlowResponse::linked(view));
  LoginBeginResponse begin{"id", "", "/slot"};
  // An empty authorize_url is written as an empty string and not as null.
  EXPECT_EQ(write_json(begin).dump(), R"({"login_id":"id","authorize_url":"","config_dir":"/slot"})");
}

// Letters become lower case, digits stay, each blank becomes a dash and other characters are
// dropped without leaving one, so "Ops2 ÉQUIPE" gives "ops2-quipe".
TEST(SignInRecords, SlotIdsFromLabels) {
  struct Case {
    std::string_view label, id;
  } cases[] = {
      {"My Work Account!", "my-work-account"},
      {"Ops2 ÉQUIPE", "ops2-quipe"},
      {"?!.", ""},
      {"DeFault", "default"},
      {"  ", "--"},
  };
  // Dashes are neither merged nor trimmed, so two blanks give "--", and a label made only of
  // punctuation gives an empty id. A label that is not empty therefore does not promise a usable
  // id.
  for (const auto& c : cases) EXPECT_EQ(slot_id_from_label(c.label), c.id) << c.label;
}

}  // namespace
}  // namespace velmoria::commands::claude_accounts
