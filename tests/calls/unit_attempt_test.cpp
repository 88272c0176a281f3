// One leased unit's conversation with the runtime, against a scripted transport: which dispatches
// are admitted, how a settlement is delivered, kept, resent or dropped, and which requests still
// pass once the processor stops or the member leaves the workspace.
#include "router_invoke/call_consumer/unit_attempt.h"

#include <gtest/gtest.h>

#include <deque>

#include "router_invoke/call_processor/canonical.h"

namespace velmoria::calls {
namespace {

using Reply = Expected<UnitReply, UnitTransportError>;

// Digest-shaped values of 64 lower-case hex characters. In the fixture's lease, kHashA is the job
// id, kHashB the first dispatch id and kHashC the input hash; kHashA also serves as the outcome
// hash in replies.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');
const std::string kHashC(64, 'c');

// The next_dispatch_id key is present even when its value is null, because a reply without the key
// breaks the rules. The test for that case has to erase it by hand.
Json settled(std::string state, Json next = nullptr) {
  return Json{{"state", std::move(state)}, {"outcome_hash", kHashA}, {"next_dispatch_id", std::move(next)}};
}

// Replies are played first in, first out, and sent records each request in order. The transport
// captures this, so the Script must stay in place for as long as an attempt holds the transport.
struct Script {
  std::deque<Reply> replies;
  std::vector<std::pair<std::string, Json>> sent;
  UnitTransport transport() {
    return [this](std::string_view name, const Json& body) -> Reply {
      // Recorded before a reply is picked, so requests that end in a transport error count in sent
      // too.
      sent.emplace_back(std::string(name), body);
      // A request beyond the script fails as a transient error, since front() on an empty deque
      // would be undefined.
      if (replies.empty()) return std::unexpected(UnitTransportError::Transient);
      auto next = replies.front();
      replies.pop_front();
      return next;
    };
  }
};

struct AttemptTest : ::testing::Test {
  Script script;
  // The test keeps its own handle on both flags, so it can flip one while the attempt already
  // holds it. Script and flags are declared before the attempt because members are initialised in
  // that order and its initialiser uses them.
  std::shared_ptr<std::atomic<bool>> run_stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> admission_stop = std::make_shared<std::atomic<bool>>(false);
  LeasedAttempt attempt{LeaseTerms{kHashA, "lease", kHashB, kHashC, "local-call-prompts-v3"}, script.transport(),
                        [](std::string_view) { return std::optional<Json>(); }, run_stop, admission_stop};

  // A dispatch as the walk makes it, with its admission recorded.
  void admit(std::uint8_t attempt_no) {
    // A fatal assertion in a helper returns from the helper alone; the calling test is marked
    // failed but carries on.
    ASSERT_TRUE(attempt.can_admit());
    script.replies.push_back(UnitReply{201, Json{{"state", "ADMITTED"}, {"invoke_once", true},
                                                 {"attempt_no", attempt_no}, {"deadline", "2030-01-01T00:00:00Z"}}});
    auto reply = attempt.exchange("dispatch", Json{{"dispatch_id", attempt.dispatch_id()}});
    ASSERT_TRUE(reply);
    // The reply is checked first, and the attempt number and deadline it yields are then recorded
    // on the attempt. The later checks of the deadline and of can_admit() build on that record.
    auto ok = router_invoke::admitted(attempt, *reply);
    ASSERT_TRUE(ok);
    attempt.record_admission(ok->first.attempt_no, ok->second);
  }
};

TEST_F(AttemptTest, ASettleBodyCarriesTheLeaseAndTheOutcome) {
  admit(1);
  script.replies.push_back(UnitReply{200, settled("SETTLED")});
  const Json outcome{{"kind", "RESULT"}, {"result", {{"verdict", "NO"}}}};
  auto rejected = attempt.settle(outcome);
  // The answer has two layers: the outer one says the settlement was delivered, the inner bool
  // says whether the runtime refused the result. Here it is delivered and not refused.
  ASSERT_TRUE(rejected);
  EXPECT_FALSE(*rejected);
  ASSERT_EQ(script.sent.back().first, "settle");
  EXPECT_EQ(script.sent.back().second, (Json{{"job_id", kHashA}, {"lease_token", "lease"}, {"dispatch_id", kHashB},
                                             {"input_hash", kHashC}, {"prompt_version", "local-call-prompts-v3"},
                                             {"outcome", outcome}}));
  EXPECT_FALSE(attempt.has_pending());
  EXPECT_FALSE(attempt.admission_deadline()) << "an acknowledged settlement ends its admission";
  EXPECT_FALSE(attempt.can_admit()) << "the attempt stays closed without a next dispatch id";
}

TEST_F(AttemptTest, AResultTheRuntimeRecordsAsASafeFailureIsReported) {
  admit(1);
  script.replies.push_back(UnitReply{200, settled("SAFE_FAILURE")});
  auto rejected = attempt.settle(Json{{"kind", "RESULT"}, {"result", Json::object()}});
  ASSERT_TRUE(rejected);
  // The settlement was delivered, yet a RESULT came back as SAFE_FAILURE, so the inner value is
  // true. A RESULT answered with SETTLED gives false.
  EXPECT_TRUE(*rejected);
}

TEST_F(AttemptTest, SettlementRepliesOutsideTheRulesKeepTheSettlement) {
  struct Case {
    std::string what;
    std::string kind;
    Reply reply;
  };
  // The length is right and 'A' is a hex digit, so the upper case alone makes this hash
  // unacceptable.
  const Json bad_hash{{"state", "SAFE_FAILURE"}, {"outcome_hash", std::string(64, 'A')}, {"next_dispatch_id", nullptr}};
  Json missing_next = settled("SAFE_FAILURE");
  missing_next.erase("next_dispatch_id");
  // Each row breaks one rule, with kind being what was sent and reply what came back. The 202 row
  // carries a body that would pass with 200, and the "already tried" row offers kHashB, the
  // dispatch id the lease began with.
  const std::vector<Case> cases = {
      {"SETTLED for UNKNOWN", "UNKNOWN", UnitReply{200, settled("SETTLED")}},
      {"UNKNOWN for RESULT", "RESULT", UnitReply{200, settled("UNKNOWN")}},
      {"upper-case outcome hash", "SAFE_FAILURE", UnitReply{200, bad_hash}},
      {"no next_dispatch_id key", "SAFE_FAILURE", UnitReply{200, missing_next}},
      {"next id on a settled result", "RESULT", UnitReply{200, settled("SETTLED", kHashC + "")}},
      {"next id that is not a digest", "SAFE_FAILURE", UnitReply{200, settled("SAFE_FAILURE", "next")}},
      {"next id already tried", "SAFE_FAILURE", UnitReply{200, settled("SAFE_FAILURE", kHashB)}},
      {"status 500", "SAFE_FAILURE", UnitReply{500, Json::object()}},
      {"status 202", "SAFE_FAILURE", UnitReply{202, settled("SAFE_FAILURE")}},
      {"transport failure", "SAFE_FAILURE", std::unexpected(UnitTransportError::Transient)},
  };
  // A fresh script and attempt per row keep the count of sent requests, and any pending
  // settlement, from leaking into the next row. These attempts are built without stop flags.
  for (const auto& c : cases) {
    Script s;
    LeasedAttempt a{LeaseTerms{kHashA, "lease", kHashB, kHashC, "v"}, s.transport(),
                    [](std::string_view) { return std::optional<Json>(); }, nullptr, nullptr};
    s.replies.push_back(UnitReply{201, Json{{"state", "ADMITTED"}, {"invoke_once", true}, {"attempt_no", 1},
                                            {"deadline", "2030-01-01T00:00:00Z"}}});
    ASSERT_TRUE(a.exchange("dispatch", Json::object()));
    a.record_admission(1, 0);
    s.replies.push_back(c.reply);
    EXPECT_FALSE(a.settle(Json{{"kind", c.kind}})) << c.what;
    EXPECT_TRUE(a.has_pending()) << c.what;
    // The next reconcile resends the identical body.
    s.replies.push_back(UnitReply{200, settled(c.kind == "RESULT" ? "SETTLED" : c.kind)});
    // The retry is answered properly this time: a RESULT with SETTLED, the other kinds with their
    // own name as the state.
    EXPECT_TRUE(a.reconcile()) << c.what;
    // The three requests are the dispatch, the failed settle and the resend, so sent[1] and
    // sent[2] are the two deliveries that must match.
    ASSERT_EQ(s.sent.size(), 3u) << c.what;
    EXPECT_EQ(s.sent[1].second, s.sent[2].second) << c.what;
    EXPECT_FALSE(a.has_pending()) << c.what;
  }
}

TEST_F(AttemptTest, RefusingStatusesDropTheSettlementAndCloseTheAttempt) {
  struct Case {
    UnitReply reply;
    bool prompt_flag;
  };
  // Each status here is final, so a resend would be pointless. Among the 409 replies, the prompt
  // flag depends on the error inside detail: a null body or another error still closes the attempt
  // but leaves the flag unset.
  const std::vector<Case> cases = {
      {{401, nullptr}, false}, {{403, nullptr}, false}, {{404, nullptr}, false}, {{410, nullptr}, false},
      {{409, nullptr}, false},
      {{409, Json{{"detail", {{"error", "LOCAL_PROMPT_VERSION_CHANGED"}}}}}, true},
      {{409, Json{{"detail", {{"error", "SOMETHING_ELSE"}}}}}, false},
  };
  for (const auto& c : cases) {
    Script s;
    LeasedAttempt a{LeaseTerms{kHashA, "lease", kHashB, kHashC, "v"}, s.transport(),
                    [](std::string_view) { return std::optional<Json>(); }, nullptr, nullptr};
    s.replies.push_back(c.reply);
    EXPECT_FALSE(a.settle(Json{{"kind", "SAFE_FAILURE"}, {"code", "completed_failure"}})) << c.reply.status;
    // settle() fails here just as it does for a kept settlement; has_pending() is what tells
    // dropped from kept.
    EXPECT_FALSE(a.has_pending()) << c.reply.status;
    EXPECT_TRUE(a.closed()) << c.reply.status;
    EXPECT_EQ(a.prompt_version_was_changed(), c.prompt_flag) << c.reply.body.dump();
  }
}

// The dispatch id moves from kHashB to 64 ones and then 64 twos, with one admission on each. The
// third settlement is offered 64 threes, which would be a fourth admission.
TEST_F(AttemptTest, ANextDispatchIdReopensTheAttemptUpToThreeAdmissions) {
  admit(1);
  EXPECT_FALSE(attempt.can_admit()) << "closed while the admitted dispatch runs";
  script.replies.push_back(UnitReply{200, settled("SAFE_FAILURE", std::string(64, '1'))});
  ASSERT_TRUE(attempt.settle(Json{{"kind", "SAFE_FAILURE"}, {"code", "completed_invalid_output"}}));
  EXPECT_EQ(attempt.dispatch_id(), std::string(64, '1'));
  admit(2);
  script.replies.push_back(UnitReply{200, settled("SAFE_FAILURE", std::string(64, '2'))});
  ASSERT_TRUE(attempt.settle(Json{{"kind", "SAFE_FAILURE"}, {"code", "completed_failure"}}));
  admit(3);
  // A fourth id after the third admission is refused and the settlement stays.
  script.replies.push_back(UnitReply{200, settled("SAFE_FAILURE", std::string(64, '3'))});
  // Replies of this same shape were accepted after the first and second admissions, so the count
  // of three is what turns this one down.
  EXPECT_FALSE(attempt.settle(Json{{"kind", "SAFE_FAILURE"}, {"code", "completed_failure"}}));
  EXPECT_TRUE(attempt.has_pending());
  EXPECT_FALSE(attempt.can_admit());
}

TEST_F(AttemptTest, AdmissionChecks) {
  EXPECT_TRUE(attempt.can_admit());
  admission_stop->store(true);
  EXPECT_FALSE(attempt.can_admit()) << "a draining processor admits nothing new";
  admission_stop->store(false);
  // The admission stop is lifted first, so that the zero budget is the sole reason left for a
  // refusal.
  attempt.set_max_dispatch_ids(0);
  EXPECT_FALSE(attempt.can_admit()) << "the cycle's dispatch budget is spent";
  attempt.set_max_dispatch_ids(3);
  // A dispatch answered 200 is not an admission, and leaves the attempt closed with nothing pending.
  script.replies.push_back(UnitReply{200, Json{{"state", "ADMITTED"}, {"invoke_once", true}, {"attempt_no", 1},
                                               {"deadline", "2030-01-01T00:00:00Z"}}});
  auto reply = attempt.exchange("dispatch", Json::object());
  ASSERT_TRUE(reply);
  // The body is the same as that of a real admission; the status of 200 in place of 201 is what
  // makes it fail.
  EXPECT_FALSE(router_invoke::admitted(attempt, *reply));
  EXPECT_TRUE(attempt.closed());
  EXPECT_FALSE(attempt.has_pending());
}

// The two transport errors differ in effect: Transient keeps the settlement for a later reconcile,
// while Closed gives it up and closes the attempt.
TEST_F(AttemptTest, AClosedTransportDropsThePendingSettlement) {
  script.replies.push_back(std::unexpected(UnitTransportError::Transient));
  EXPECT_FALSE(attempt.settle(Json{{"kind", "UNKNOWN"}, {"reason", "execution_unobserved"}}));
  EXPECT_TRUE(attempt.has_pending());
  script.replies.push_back(std::unexpected(UnitTransportError::Closed));
  EXPECT_FALSE(attempt.reconcile());
  EXPECT_FALSE(attempt.has_pending());
  EXPECT_TRUE(attempt.closed());
  EXPECT_FALSE(attempt.reconcile()) << "nothing left to deliver";
}

TEST(UnitTransports, StopAndScopeLeaveOnlySettlementsGoing) {
  std::vector<std::string> member, settle;
  UnitTransport to_member = [&](std::string_view name, const Json&) -> Reply {
    member.emplace_back(name);
    return UnitReply{200, nullptr};
  };
  UnitTransport to_settle = [&](std::string_view name, const Json&) -> Reply {
    settle.emplace_back(name);
    return UnitReply{200, nullptr};
  };
  bool changed = false;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // The lambdas capture by reference and the stop flag is shared, so the same wrapped transport
  // can be tried under each condition in turn.
  UnitTransport t = cancel_when(unit_transport(to_member, to_settle, [&] { return changed; }), stop);
  for (auto name : {"dispatch", "authorize", "settle"}) EXPECT_TRUE(t(name, nullptr)) << name;
  // While the member is still in the workspace, settle travels through to_member like the other
  // two requests, hence three names there.
  EXPECT_EQ(member.size(), 3u);

  changed = true;  // the member switched workspace
  EXPECT_EQ(t("dispatch", nullptr).error(), UnitTransportError::Closed);
  EXPECT_EQ(t("authorize", nullptr).error(), UnitTransportError::Closed);
  EXPECT_TRUE(t("settle", nullptr));
  // One entry shows that the switch sent just the last settle this way, and that the refused
  // requests did not reach it.
  EXPECT_EQ(settle, (std::vector<std::string>{"settle"}));

  // The workspace is put back first, so the closed dispatch below can be due to the stop flag
  // alone.
  changed = false;
  stop->store(true);
  EXPECT_EQ(t("dispatch", nullptr).error(), UnitTransportError::Closed);
  EXPECT_TRUE(t("settle", nullptr)) << "a stopped processor still settles";
}

// The error must be a string under a detail object, in exact case. A null body has to be handled
// as well, since a refusing 409 can arrive without one.
TEST(UnitTransports, PromptVersionChangedReadsOnlyTheExactShape) {
  EXPECT_TRUE(prompt_version_changed(Json::parse(R"({"detail":{"error":"LOCAL_PROMPT_VERSION_CHANGED"}})")));
  EXPECT_FALSE(prompt_version_changed(Json::parse(R"({"detail":"LOCAL_PROMPT_VERSION_CHANGED"})")));
  EXPECT_FALSE(prompt_version_changed(Json::parse(R"({"error":"LOCAL_PROMPT_VERSION_CHANGED"})")));
  EXPECT_FALSE(prompt_version_changed(Json::parse(R"({"detail":{"error":"local_prompt_version_changed"}})")));
  EXPECT_FALSE(prompt_version_changed(nullptr));
}

}  // namespace
}  // namespace velmoria::calls
