// The local call processor's cycle against an in-memory runtime and the real Claude account walk
// with a scripted program: what a cycle sends, what it saves, and what it answers.
#include "router_invoke/call_consumer/processor.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "calls/unit_fixtures.h"
#include "core/atomic_file.h"
#include "router_invoke/claude_route.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria::calls {
namespace {

using namespace std::chrono_literals;
using router_invoke::UnitReply;
using FKind = Failure::Kind;

// call_ and 64 lower-case hex digits, the only form the discovery file reader takes back. A call
// id of another shape could be saved but not resumed.
const std::string kCall = "call_" + std::string(64, 'c');
const std::string kOtherCall = "call_" + std::string(64, 'd');
const std::string kJob = std::string(64, '1');
const std::string kStage = std::string(64, '2');
const std::string kV1 = "quorvel_client_history_v1";

// Ready for automation by default. The consent is a Json and not a string so that a test can pass
// null for a call without any.
Json listed(const std::string& id, bool authorized = true, Json consent = kV1) {
  return Json{{"call_id", id},
              {"source_revision", "rev-1"},
              {"provider", "zoom"},
              {"occurred_at", "2026-11-02T15:30:00Z"},
              {"retention_expires_at", "2027-11-02T15:30:00Z"},
              {"availability", "ready"},
              {"automation_authorized", authorized},
              {"consent_version", std::move(consent)}};
}

// By default the page is also the last one: no next cursor and the end of the pass reached. The
// discovery state is therefore empty again once its calls are dealt with.
Json page(Json items, Json next = nullptr, bool end = true) {
  return Json{{"items", std::move(items)}, {"next_cursor", std::move(next)}, {"pass_end_reached", end},
              {"coverage", "new_format_sources_only"}};
}

// The phase steers the processor in these tests: SCANNING with a next unit leads to a claim, READY
// to a commit, and COMPLETE leaves nothing to do.
Json status(std::string phase, Json next_unit = nullptr, Json dispatch = nullptr) {
  return Json{{"job_id", kJob},          {"stage_hash", kStage},         {"phase", std::move(phase)},
              {"next_unit", next_unit},  {"dispatch_state", dispatch},   {"history_status", "PENDING"},
              {"event_status", "NOT_REQUESTED"}, {"reason_code", nullptr}, {"history_reason_code", nullptr},
              {"event_reason_code", nullptr},    {"resolution", nullptr}};
}

using Answer = Expected<Json, Failure>;

// The runtime as the processor's request operation sees it: answers by method and path, in order;
// the last answer of a route repeats.
struct FakeRuntime {
  // Keyed by method and path without the query, so a scripted answer holds whatever the query
  // says.
  std::map<std::string, std::deque<Answer>> answers;
  // Holds the requests with their queries and the unit calls as \"unit\" and a name, in one list,
  // so that a test can check the order across both.
  std::vector<std::string> log;
  // One entry for each request and none for unit calls, so an index here falls behind the log's as
  // soon as a unit has run.
  std::vector<Json> bodies;
  std::vector<Json> settlements;
  // Taken first, one for each settlement; once empty, settlements are answered with success.
  std::deque<UnitReply> settle_replies;

  void on(const std::string& route, Answer a) { answers[route].push_back(std::move(a)); }

  Answer request(std::string_view method, std::string_view path, const runtime::call_wire::QueryPairs& query,
                 const std::optional<Json>& body) {
    std::string target = std::string(method) + " " + std::string(path);
    std::string q;
    for (auto& [k, v] : query) q += (q.empty() ? "?" : "&") + k + "=" + v;
    // Logged before the answer is looked up, so a request to a route nobody scripted shows up too.
    log.push_back(target + q);
    // A request without a body still adds a null, which keeps the entries in step with the
    // requests.
    bodies.push_back(body.value_or(Json()));
    auto it = answers.find(target);
    // A route without answers reports Gone, so a request a test didn't expect turns into a failure
    // and not into invented data.
    if (it == answers.end() || it->second.empty()) return std::unexpected(Failure::of(FKind::Gone));
    Answer a = it->second.front();
    // The last answer is left in place. A test that wants a different one later has to replace the
    // queue, as adding to it would first serve the old answer once more.
    if (it->second.size() > 1) it->second.pop_front();
    return a;
  }

  UnitTransport transport() {
    // Plays the three steps of a unit: dispatch admits one attempt with a far deadline, authorize
    // answers 204 without a body, and anything else is taken as a settlement. It keeps a pointer
    // to this object, which must outlive the attempts that use it.
    return [this](std::string_view name, const Json& body) -> Expected<UnitReply, UnitTransportError> {
      log.push_back(std::string("unit ") + std::string(name));
      if (name == "dispatch")
        return UnitReply{201, Json{{"state", "ADMITTED"}, {"invoke_once", true}, {"attempt_no", 1},
                                   {"deadline", "2099-01-01T00:00:00Z"}}};
      if (name == "authorize") return UnitReply{204, nullptr};
      // Recorded before the reply is chosen, so a settlement that is answered with an error counts
      // as sent.
      settlements.push_back(body);
      if (!settle_replies.empty()) {
        auto r = settle_replies.front();
        settle_replies.pop_front();
        return r;
      }
      // The state follows from the outcome in the body: RESULT gives SETTLED, UNKNOWN stays
      // UNKNOWN and anything else gives SAFE_FAILURE.
      return UnitReply{200, Json{{"state", body["outcome"]["kind"] == "UNKNOWN" ? "UNKNOWN"
                                           : body["outcome"]["kind"] == "RESULT" ? "SETTLED" : "SAFE_FAILURE"},
                                 {"outcome_hash", std::string(64, 'e')}, {"next_dispatch_id", nullptr}}};
    };
  }
};

class ProcessorTest : public ::testing::Test {
 protected:
  ProcessorTest() : context_(velmoria::testing::home_environment(home_.path()), clock_) {}

  // Only the edges of the account walk are replaced: finding the program, its isolation arguments
  // and running it. The walk between them is the real one.
  router_invoke::ClaudeRunner runner() {
    router_invoke::ClaudeRunner r{context_, {}, {}, {}, std::nullopt, 200ms, {}};
    r.find_program = [] { return std::optional<std::string>("/opt/bin/claude"); };
    r.isolation_args = [](const std::filesystem::path&) { return std::vector<std::string>{}; };
    // Each run takes the next scripted text and wraps it in a success envelope, so a bad answer
    // reaches the parser as a run that worked. With nothing scripted the model says NO, which is a
    // valid scan verdict.
    r.run = [this](const shell::ShellCommand&, const shell::StopProbe&) -> Expected<shell::ShellOutput, shell::ShellError> {
      std::string text = answers_.empty() ? R"({"verdict":"NO"})" : answers_.front();
      if (!answers_.empty()) answers_.pop_front();
      // Noted here and not where the model is chosen, so the list holds only the runs that really
      // took place.
      models_.push_back(last_model_);
      return shell::ShellOutput{
          Json{{"type", "result"}, {"is_error", false}, {"subtype", "success"}, {"result", text}}.dump(), "", 0, 0, 0};
    };
    return r;
  }

  // The three operations a processor needs: plain requests go to the fake runtime, exchange turns
  // a lease into an attempt that can be dispatched and settled, and model runs the prompt under
  // that attempt. All of them capture the fixture, which outlives each processor.
  Io io() {
    Io out;
    out.request = [this](auto m, auto p, const auto& q, const auto& b) { return runtime_.request(m, p, q, b); };
    out.exchange = [this](const std::string&, const Lease& lease) -> Expected<std::shared_ptr<LeasedAttempt>, Failure> {
      // The attempt gets its own copy of the lease's identifiers, and the parser below copies the
      // unit and manifest hash, so neither depends on the lease still being there.
      LeaseTerms terms{lease.job_id, lease.lease_token, lease.next_dispatch_id, lease.unit.input_hash,
                       lease.prompt_version};
      return std::make_shared<LeasedAttempt>(
          terms, runtime_.transport(),
          [unit = lease.unit, manifest = lease.manifest_hash](std::string_view answer) {
            return unit.parse(manifest, answer);
          },
          stop_, drain_);
    };
    out.model = [this](const std::string& prompt, Kind kind, LeasedAttempt& attempt) -> Expected<void, Failure> {
      // Returns before the walk starts, so a failure set by a test means that no program ran.
      if (model_failure_) return std::unexpected(*model_failure_);
      // Scan units go to the small model and other kinds to the larger. The choice is kept in a
      // member because the scripted program has no other way to learn it.
      last_model_ = kind == Kind::Scan ? "haiku" : "sonnet";
      router_invoke::ProviderRequest request{"", prompt, last_model_, std::nullopt, 4096};
      auto walked = router_invoke::invoke_via_claude_max_failover_with_unit(
          runner(), request, {}, [](const accounts::CliAccount&) { return std::nullopt; }, &attempt, true,
          [] { return false; });
      // Whatever stopped the walk is reduced to Unavailable. A cap can therefore only come from
      // model_failure_.
      if (!walked) return std::unexpected(Failure::of(FKind::Unavailable));
      return {};
    };
    return out;
  }

  // Each call builds a new processor on the same discovery path, clock and runtime. Calling it
  // again after the first one is gone is how the tests restart the processor.
  std::unique_ptr<Processor> make() {
    auto p = Processor::create(context_, discovery_, "invocation-1", io(), stop_);
    EXPECT_TRUE(p);
    (*p)->set_drain(drain_);
    return std::move(*p);
  }

  // Matches by prefix, so a path is counted whatever query follows it.
  std::size_t count(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& line : runtime_.log) n += line.starts_with(prefix);
    return n;
  }

  // The order of these members matters. They are initialized as declared: context_ is built from
  // home_ and clock_, and discovery_ from home_, so both have to come first.
  velmoria::testing::TempDir home_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(std::chrono::system_clock::now());
  Context context_;
  std::filesystem::path discovery_ = home_.path() / "call-discovery" / "key.json";
  // Shared with the processor and with each attempt, so a test can flip either flag while they are
  // alive.
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> drain_ = std::make_shared<std::atomic<bool>>(false);
  FakeRuntime runtime_;
  std::deque<std::string> answers_;
  std::vector<std::string> models_;
  std::string last_model_;
  // Stays set until a test resets it, and fails each model call until then.
  std::optional<Failure> model_failure_;
};

const CycleAnswer kWaiting{std::nullopt, CallCycleState::Waiting};
const CycleAnswer kUnavailable{std::nullopt, CallCycleState::Unavailable};

// The wait doubles from 60 s and stops at 300: after 240 the next would be 480. Each round checks
// both sides of the limit, with nothing sent one second before it and one listing at it.
TEST_F(ProcessorTest, AnEmptyListingBacksOffSixtyThenDoubling) {
  runtime_.on("GET /calls", page(Json::array()));
  auto p = make();
  const std::chrono::seconds waits[] = {60s, 120s, 240s, 300s, 300s};
  for (auto wait : waits) {
    // The size is taken anew each round, since the log keeps growing over the whole test.
    const auto before = runtime_.log.size();
    EXPECT_EQ(p->cycle(), kWaiting);
    EXPECT_EQ(runtime_.log.size(), before + 1) << "one listing";
    clock_->advance(wait - 1s);
    EXPECT_EQ(p->cycle(), kWaiting);
    EXPECT_EQ(runtime_.log.size(), before + 1) << "inside the back-off nothing is sent (" << wait.count() << " s)";
    clock_->advance(1s);
  }
}

TEST_F(ProcessorTest, ACallNotReadyForAutomationIsSavedAndReleasedInTheSamePass) {
  // Three ways of not being ready: not authorized, no consent version, and a version the processor
  // doesn't know. A known version is needed even when the flag says authorized.
  const Json cases[] = {listed(kCall, false), listed(kCall, true, nullptr), listed(kCall, true, "other_v9")};
  for (const auto& item : cases) {
    // The discovery folder is removed together with the old answers, because a saved state from
    // the case before would be read by the next processor.
    runtime_ = FakeRuntime{};
    std::filesystem::remove_all(discovery_.parent_path());
    runtime_.on("GET /calls", page(Json::array({item})));
    auto p = make();
    EXPECT_EQ(p->cycle(), kWaiting) << item.dump();
    EXPECT_EQ(runtime_.log, (std::vector<std::string>{"GET /calls?limit=50"})) << "no status read";
    // Neither a call nor a cursor is left: the call was released and its page was the last of the
    // pass.
    EXPECT_EQ(p->discovery(), (Discovery{std::nullopt, std::nullopt}));
  }
}

TEST_F(ProcessorTest, ACallRunsAScanUnitAndIsCommitted) {
  runtime_.on("GET /calls", page(Json::array({listed(kCall)})));
  const std::string status_path = "GET /calls/" + kCall + "/processing";
  // Two answers in order. The first sends the processor to claim a scan unit; the second, read
  // after the unit has settled, tells it that the call can be committed.
  runtime_.on(status_path, status("SCANNING", Json{{"kind", "SCAN"}, {"index", 3}}));
  runtime_.on(status_path, status("READY"));
  runtime_.on("POST /calls/" + kCall + "/processing/claim", testing::lease_json("scan"));
  runtime_.on("POST /calls/" + kCall + "/processing/commit", status("COMPLETE"));
  auto p = make();
  EXPECT_EQ(p->cycle(), kWaiting);
  // The whole path of one call within a single cycle. The status is read again after settling, and
  // the commit depends on what that second read says.
  EXPECT_EQ(runtime_.log, (std::vector<std::string>{
                              "GET /calls?limit=50",
                              status_path + "?source_revision=rev-1",
                              "POST /calls/" + kCall + "/processing/claim",
                              "unit dispatch",
                              "unit authorize",
                              "unit settle",
                              status_path + "?source_revision=rev-1",
                              "POST /calls/" + kCall + "/processing/commit",
                          }));
  EXPECT_EQ(models_, (std::vector<std::string>{"haiku"}));
  // Index 2 is the claim, after the listing and the first status. The three unit calls add no
  // body, so the commit is at 4 here but at 7 in the log.
  EXPECT_EQ(runtime_.bodies[2], (Json{{"source_revision", "rev-1"}, {"expected_job_id", kJob},
                                      {"invocation_id", "invocation-1"}}));
  EXPECT_EQ(runtime_.bodies[4], (Json{{"job_id", kJob}, {"expected_stage_hash", kStage}}));
  ASSERT_EQ(runtime_.settlements.size(), 1u);
  EXPECT_EQ(runtime_.settlements[0]["outcome"]["kind"], "RESULT");
  EXPECT_FALSE(p->has_pending_unit());
  EXPECT_EQ(p->discovery(), (Discovery{std::nullopt, std::nullopt})) << "the committed call is given up";
}

TEST_F(ProcessorTest, UntrustedAnswersSettleAsInvalidOutputNeverAsResults) {
  const Lease scan = testing::golden_lease("scan");
  // A fenced answer, one with words around it, a verdict that isn't on the list, and a good
  // verdict whose trailing spaces take it over the size limit. Each might look usable, and none
  // may be stored as a result.
  const std::string cases[] = {
      "```json\n{\"verdict\":\"NO\"}\n```",
      "Sure! {\"verdict\":\"NO\"}",
      R"({"verdict":"maybe"})",
      R"({"verdict":"NO"})" + std::string(kMaxAnswerBytes, ' '),
  };
  for (const auto& answer : cases) {
    runtime_ = FakeRuntime{};
    std::filesystem::remove_all(discovery_.parent_path());
    runtime_.on("GET /calls", page(Json::array({listed(kCall)})));
    runtime_.on("GET /calls/" + kCall + "/processing", status("SCANNING", Json{{"kind", "SCAN"}, {"index", 3}}));
    runtime_.on("POST /calls/" + kCall + "/processing/claim", testing::lease_json("scan"));
    // As many copies as the cycle can dispatch. With fewer, the queue would run dry and the
    // default NO would settle as a real result.
    answers_ = std::deque<std::string>(kMaxDispatches, answer);
    auto p = make();
    (void)p->cycle();
    // Each miss is settled, the unit claimed again, until the cycle's five dispatches are spent.
    ASSERT_EQ(runtime_.settlements.size(), kMaxDispatches) << answer.substr(0, 40);
    for (const auto& settled : runtime_.settlements) {
      EXPECT_EQ(settled["outcome"]["kind"], "SAFE_FAILURE") << answer.substr(0, 40);
      EXPECT_EQ(settled["outcome"]["code"], "completed_invalid_output") << answer.substr(0, 40);
    }
  }
}

// The claim fails each time while listing and status work, so the failures count against this one
// call. The clock doesn't move between the cycles: a failed claim brings no wait, and the third
// one drops the call.
TEST_F(ProcessorTest, ThreeFailedCyclesOnOneCallGiveItUp) {
  runtime_.on("GET /calls", page(Json::array({listed(kCall)})));
  runtime_.on("GET /calls/" + kCall + "/processing", status("SCANNING", Json{{"kind", "SCAN"}, {"index", 3}}));
  runtime_.on("POST /calls/" + kCall + "/processing/claim", std::unexpected(Failure::of(FKind::Unavailable)));
  auto p = make();
  EXPECT_EQ(p->cycle(), kUnavailable);
  ASSERT_TRUE(p->discovery().current);
  EXPECT_EQ(p->discovery().current->failed, 1);
  EXPECT_EQ(p->cycle(), kUnavailable);
  EXPECT_EQ(p->discovery().current->failed, 2);
  EXPECT_EQ(p->cycle(), kUnavailable);
  EXPECT_FALSE(p->discovery().current) << "given up after the third failure";
}

// A claim can also come back as a conflict or as a status in place of a lease. Neither is a
// failure: the call is let go at once, nothing stays pending and the cycle answers Waiting, not
// Unavailable.
TEST_F(ProcessorTest, AClaimThatConflictsOrAnswersAStatusReleasesTheCall) {
  const Answer replies[] = {std::unexpected(Failure::of(FKind::Conflict)), status("COMPLETE")};
  for (const auto& reply : replies) {
    runtime_ = FakeRuntime{};
    std::filesystem::remove_all(discovery_.parent_path());
    runtime_.on("GET /calls", page(Json::array({listed(kCall)})));
    runtime_.on("GET /calls/" + kCall + "/processing", status("SCANNING", Json{{"kind", "SCAN"}, {"index", 3}}));
    runtime_.on("POST /calls/" + kCall + "/processing/claim", reply);
    auto p = make();
    EXPECT_EQ(p->cycle(), kWaiting);
    EXPECT_FALSE(p->discovery().current);
    EXPECT_FALSE(p->has_pending_unit());
  }
}

TEST_F(ProcessorTest, ANewerPromptVersionHoldsForAnUpdate) {
  Json lease = testing::lease_json("scan");
  // A version this processor doesn't run. The lease is otherwise valid, so the version alone
  // brings on the hold.
  lease["prompt_version"] = "local-call-prompts-v4";
  runtime_.on("GET /calls", page(Json::array({listed(kCall)})));
  runtime_.on("GET /calls/" + kCall + "/processing", status("SCANNING", Json{{"kind", "SCAN"}, {"index", 3}}));
  runtime_.on("POST /calls/" + kCall + "/processing/claim", lease);
  auto p = make();
  const CycleAnswer update{std::nullopt, CallCycleState::UpdateRequired};
  EXPECT_EQ(p->cycle(), update);
  EXPECT_EQ(p->paused(), Hold::UpdateRequired);
  EXPECT_FALSE(std::filesystem::exists(hold_path(discovery_))) << "an update hold is never written";
  // While it holds, the call waiting for a claim is given up and nothing is claimed.
  const auto claims = count("POST /calls/" + kCall + "/processing/claim");
  EXPECT_EQ(p->cycle(), update);
  EXPECT_EQ(count("POST /calls/" + kCall + "/processing/claim"), claims);
  // The hold ends by time, 900 s after it began, without a new processor being made.
  clock_->advance(900s);
  EXPECT_FALSE(p->paused());
}

TEST_F(ProcessorTest, ASettlementLostToA500IsDeliveredByALaterCycle) {
  runtime_.on("GET /calls", page(Json::array({listed(kCall)})));
  runtime_.on("GET /calls/" + kCall + "/processing", status("SCANNING", Json{{"kind", "SCAN"}, {"index", 3}}));
  runtime_.on("POST /calls/" + kCall + "/processing/claim", testing::lease_json("scan"));
  // Only the first settlement fails. After it the queue is empty and the next attempt to deliver
  // succeeds.
  runtime_.settle_replies = {UnitReply{500, Json::object()}};
  auto p = make();
  EXPECT_EQ(p->cycle(), kUnavailable);
  EXPECT_TRUE(p->has_pending_unit()) << "the undelivered settlement is kept";
  ASSERT_EQ(runtime_.settlements.size(), 1u);
  // Replaces the queue and doesn't add to it, since the SCANNING answer would otherwise be served
  // once more and lead to another claim.
  runtime_.answers["GET /calls/" + kCall + "/processing"] = {status("COMPLETE")};
  EXPECT_EQ(p->cycle(), kWaiting);
  ASSERT_EQ(runtime_.settlements.size(), 2u);
  EXPECT_EQ(runtime_.settlements[0], runtime_.settlements[1]) << "the identical body is resent";
  EXPECT_FALSE(p->has_pending_unit());
  // What is retried is the delivery of a finished answer. Dispatching again would run the model a
  // second time for the same unit.
  EXPECT_EQ(count("unit dispatch"), 1u) << "never run twice";
}

TEST_F(ProcessorTest, ARestartedProcessorResumesItsCallAfterARecheck) {
  // The unauthorized call stands first, so the processor has to release it before it reaches the
  // one that is saved.
  runtime_.on("GET /calls", page(Json::array({listed(kOtherCall, false), listed(kCall)})));
  runtime_.on("GET /calls/" + kCall + "/processing", std::unexpected(Failure::of(FKind::Unavailable)));
  {
    // The inner block destroys the first processor before the second is made, so the second can
    // know of the call only through the file.
    auto p = make();
    EXPECT_EQ(p->cycle(), kUnavailable);
    ASSERT_TRUE(p->discovery().current);
    EXPECT_EQ(p->discovery().current->call_id, kCall);
  }
  // Cleared so that the list compared below holds the restarted processor's requests alone.
  runtime_.log.clear();
  runtime_.answers["GET /calls/" + kCall + "/processing"] = {status("READY")};
  runtime_.on("POST /calls/" + kCall + "/processing/commit", status("COMPLETE"));
  auto again = make();
  ASSERT_TRUE(again->discovery().current) << "read back from the discovery file";
  // The failure count is saved with the call, so a restart doesn't give a failing call three new
  // tries.
  EXPECT_EQ(again->discovery().current->failed, 1);
  EXPECT_EQ(again->cycle(), kWaiting);
  // The call read back is re-checked against the listing before the commit. The released call in
  // front of it was forgotten with the old page, so it is taken and released again first.
  const std::string status_read = "GET /calls/" + kCall + "/processing?source_revision=rev-1";
  EXPECT_EQ(runtime_.log, (std::vector<std::string>{status_read, "GET /calls?limit=50", status_read,
                                                    "GET /calls?limit=50",
                                                    "POST /calls/" + kCall + "/processing/commit"}));
  EXPECT_FALSE(again->discovery().current);
}

TEST_F(ProcessorTest, AStoppedProcessorAnswersClosedAndADrainingOneTakesNoNewWork) {
  runtime_.on("GET /calls", page(Json::array({listed(kCall)})));
  auto p = make();
  // Draining answers Waiting without even a listing. The flag stays set when stop follows, and the
  // answer becomes Closed, so stop is looked at ahead of drain.
  drain_->store(true);
  EXPECT_EQ(p->cycle(), kWaiting);
  EXPECT_TRUE(runtime_.log.empty());
  stop_->store(true);
  EXPECT_EQ(p->cycle(), (CycleAnswer{std::nullopt, CallCycleState::Closed}));
  EXPECT_TRUE(runtime_.log.empty());
}

TEST_F(ProcessorTest, ACappedHoldEndsEarlyWhenAnAccountIsGrantedAndGrowsAcrossRestarts) {
  runtime_.on("GET /calls", page(Json::array({listed(kCall)})));
  runtime_.on("GET /calls/" + kCall + "/processing", status("SCANNING", Json{{"kind", "SCAN"}, {"index", 3}}));
  runtime_.on("POST /calls/" + kCall + "/processing/claim", testing::lease_json("scan"));
  model_failure_ = Failure::max(CallMaxCause::Capped);
  // The probe below captures this list by reference, so the account added later is seen without
  // setting the probe again.
  std::vector<std::string> granted = {"acct-1"};
  const CycleAnswer capped{CallMaxCause::Capped, CallCycleState::Unavailable};
  {
    auto p = make();
    p->set_probes([] { return false; }, [&] { return std::optional(granted); });
    EXPECT_EQ(p->cycle(), capped);
    auto saved = load_hold(hold_path(discovery_));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->hold, Hold::Capped);
    EXPECT_EQ(saved->failures, 1u);
    const auto now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                    clock_->now().time_since_epoch()).count());
    // The end is saved as an absolute time in Unix seconds, which lets a restarted processor read
    // the same hold. The first one lasts 900 s.
    EXPECT_EQ(saved->until, now + 900);
    // Held: the call waiting for a claim is given up and nothing new is claimed.
    const auto claims = count("POST /calls/" + kCall + "/processing/claim");
    EXPECT_EQ(p->cycle(), capped);
    EXPECT_EQ(count("POST /calls/" + kCall + "/processing/claim"), claims);
    granted.push_back("acct-2");
    // 301 of the 900 seconds have passed, so time alone can't have ended the hold; the second
    // account did.
    clock_->advance(301s);
    // Reset before the cycle, or the claim that follows would run into the same cap and set a new
    // hold.
    model_failure_.reset();
    EXPECT_EQ(p->cycle(), kWaiting) << "a newly granted account lifts the hold";
    EXPECT_FALSE(p->paused());
  }
}

TEST_F(ProcessorTest, HoldsThatEndByTimeGrowAcrossRestartsUntilProgress) {
  runtime_.on("GET /calls", page(Json::array({listed(kCall)})));
  runtime_.on("GET /calls/" + kCall + "/processing", status("SCANNING", Json{{"kind", "SCAN"}, {"index", 3}}));
  runtime_.on("POST /calls/" + kCall + "/processing/claim", testing::lease_json("scan"));
  model_failure_ = Failure::max(CallMaxCause::Capped);
  const CycleAnswer capped{CallMaxCause::Capped, CallCycleState::Unavailable};
  // Each hold is twice as long as the one before: failures 1, 2 and 3 give 900, 1800 and 3600 s.
  const std::uint64_t expected[] = {900, 1800, 3600};
  for (std::uint32_t round = 0; round < 3; ++round) {
    auto p = make();  // a restart each round
    // Read back from the hold file by the new processor: 0, 1, then 2. The count outlives the hold
    // itself, which has just run out.
    EXPECT_EQ(p->failures(), round);
    EXPECT_EQ(p->cycle(), capped);
    auto saved = load_hold(hold_path(discovery_));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->failures, round + 1);
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock_->now().time_since_epoch()).count());
    EXPECT_EQ(saved->until, now + expected[round]);
    // Moves exactly to the end of the hold, where the next processor is free to claim again.
    clock_->advance(std::chrono::seconds(expected[round]));
  }
  model_failure_.reset();
  auto p = make();
  (void)p->cycle();
  EXPECT_EQ(p->failures(), 0u) << "a unit that ran resets the back-off";
  // Progress removes the file as well, so a later restart begins at 0 and at 900 s.
  EXPECT_FALSE(std::filesystem::exists(hold_path(discovery_)));
}

TEST(DiscoveryFiles, TheDiscoveryFileIsReadStrictly) {
  const std::string id = "call_" + std::string(64, 'a');
  // The text is compared in full, which fixes the order of the keys and shows that an absent
  // resume cursor is written as null and not left out.
  const Discovery full{"cursor", Current{id, "rev", std::nullopt, true, 2}};
  EXPECT_EQ(read_discovery(discovery_json(full)), full);
  EXPECT_EQ(discovery_json(full),
            R"({"pass_cursor":"cursor","current":{"call_id":")" + id +
                R"(","source_revision":"rev","resume_cursor":null,"pass_end_reached":true,"failed":2}})");
  struct Case {
    std::string what;
    std::string text;
    bool valid;
  };
  // Padding with spaces keeps the JSON valid, so this row and the next differ only in size:
  // exactly kDiscoveryFileMax bytes are read and one more is refused.
  const std::string padded_ok = discovery_json({}) + std::string(kDiscoveryFileMax - discovery_json({}).size(), ' ');
  // Each bad row breaks a single rule. The upper-case id still has 64 digits, so only its case is
  // wrong. An absent cursor has to be null and never an empty string, and failed has to fit in 0
  // to 255.
  const std::vector<Case> cases = {
      {"empty state", R"({"pass_cursor":null,"current":null})", true},
      {"exactly the size limit", padded_ok, true},
      {"one byte over", padded_ok + " ", false},
      {"upper-case call id", R"({"pass_cursor":null,"current":{"call_id":"call_)" + std::string(63, 'a') +
                                 R"(A","source_revision":"r","resume_cursor":null,"pass_end_reached":false,"failed":0}})",
       false},
      {"63 digits", R"({"pass_cursor":null,"current":{"call_id":"call_)" + std::string(63, 'a') +
                        R"(","source_revision":"r","resume_cursor":null,"pass_end_reached":false,"failed":0}})",
       false},
      {"extra key", R"({"pass_cursor":null,"current":null,"x":1})", false},
      {"missing key", R"({"pass_cursor":null})", false},
      {"empty cursor", R"({"pass_cursor":"","current":null})", false},
      {"failed over 255", R"({"pass_cursor":null,"current":{"call_id":")" + id +
                              R"(","source_revision":"r","resume_cursor":null,"pass_end_reached":false,"failed":256}})",
       false},
      {"trailing text", R"({"pass_cursor":null,"current":null} x)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_discovery(c.text).has_value(), c.valid) << c.what;
}

// An unreadable state is not an error for the caller. It gives the empty state, the same as a
// missing file, at the cost of starting the pass over.
TEST(DiscoveryFiles, AnInvalidDiscoveryFileIsDeletedAndThePassRestarts) {
  velmoria::testing::TempDir dir;
  const auto path = dir.path() / "k.json";
  // Good JSON but for one extra key, so it is the strict reader that rejects it.
  ASSERT_TRUE(write_file_atomic(path, R"({"pass_cursor":"c","current":null,"extra":true})"));
  auto loaded = load_discovery(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, Discovery{});
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(load_discovery(dir.path() / "missing.json").value(), Discovery{});
}

TEST(DiscoveryFiles, HoldFiles) {
  // Names are in lower case with underscores and the keys have a fixed order. All three keys are
  // required when reading, and an unknown hold, an extra key or a negative time makes the whole
  // file invalid.
  EXPECT_EQ(hold_json(SavedHold{Hold::NeedsReauth, 42, 3}), R"({"hold":"needs_reauth","until":42,"failures":3})");
  EXPECT_TRUE(read_hold(R"({"hold":"update_required","until":1,"failures":0})")) << "read, though never written";
  EXPECT_FALSE(read_hold(R"({"hold":"paused","until":1,"failures":0})"));
  EXPECT_FALSE(read_hold(R"({"hold":"capped","until":1})"));
  EXPECT_FALSE(read_hold(R"({"hold":"capped","until":1,"failures":0,"x":0})"));
  EXPECT_FALSE(read_hold(R"({"hold":"capped","until":-1,"failures":0})"));
  // Only the extension changes, so the hold lies beside the discovery file and goes with it when
  // the tests remove that folder.
  EXPECT_EQ(hold_path("/a/key.json"), std::filesystem::path("/a/key.hold"));
}

TEST_F(ProcessorTest, AHoldFileAWeekAheadHoldsFiveHoursAtMost) {
  // Taken from the fake clock, as the saved end is absolute and is measured against that clock.
  const auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(clock_->now().time_since_epoch()).count());
  std::filesystem::create_directories(discovery_.parent_path());
  // The file asks for 604800 s, but the processor cuts it to 18000 s from the time it is read. A
  // wrong clock or a damaged file can't hold it for longer. The failure count of 4 is taken over
  // unchanged.
  ASSERT_TRUE(write_file_atomic(hold_path(discovery_), hold_json(SavedHold{Hold::Unavailable, now + 7 * 86400, 4})));
  auto p = make();
  EXPECT_EQ(p->paused(), Hold::Unavailable);
  EXPECT_EQ(p->failures(), 4u);
  // Checks both sides of the limit: still held at 17999 s, free at 18000 s.
  clock_->advance(18000s - 1s);
  EXPECT_EQ(p->paused(), Hold::Unavailable);
  clock_->advance(1s);
  EXPECT_FALSE(p->paused());
}

}  // namespace
}  // namespace velmoria::calls
