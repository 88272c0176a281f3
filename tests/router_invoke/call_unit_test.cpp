// The account walk inside a meeting-call unit, against a scripted unit attempt and a scripted
// program: admission before each run, the settlement after it, and the unit's account memory.
#include "router_invoke/call_unit.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "router_invoke/claude_route.h"
#include "support/app_home.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velmoria::router_invoke {
namespace {

using accounts::AccountHealth;
using accounts::CliAccount;
using accounts::HealthStore;
using shell::ShellError;
using shell::ShellOutput;
using Kind = ProviderError::Kind;

// Equal to 1,893,456,000 seconds after the epoch. It lies ahead of the fake clock until the case
// that sets the clock to 1,900,000,000.
constexpr const char* kLater = "2030-01-01T00:00:00Z";

// Builds a reply that passes admission, with an unknown field that has to be tolerated. The
// refusal cases start from it and spoil one part at a time.
UnitReply admit(int attempt_no, std::string deadline = kLater) {
  return UnitReply{201, Json{{"state", "ADMITTED"}, {"invoke_once", true}, {"attempt_no", attempt_no},
                             {"deadline", deadline}, {"extra", "ignored"}}};
}

// Plays the unit's side of the walk. A test fills in the replies before the walk and afterwards
// reads what was exchanged, settled and counted. The memory comes from the caller, so several
// units can share one and act as successive calls.
class ScriptedUnit final : public CallUnitAttempt {
 public:
  explicit ScriptedUnit(std::shared_ptr<AccountMemory> memory) : memory_(std::move(memory)) {}

  // Queued answers are used up first, one for each check. Once they run out the answer is `open`,
  // so a `close()` during the walk makes the checks after it fail.
  bool can_admit() override {
    ++admit_checks;
    if (admit_answers.empty()) return open;
    bool answer = admit_answers.front();
    admit_answers.pop_front();
    return answer;
  }
  // The call is recorded before its answer is chosen, so failed exchanges show up in `exchanges`
  // too. Apart from "authorize", an action takes the next reply from `dispatch_replies`.
  Expected<UnitReply, ProviderError> exchange(std::string_view action, const Json& body) override {
    exchanges.emplace_back(std::string(action), body);
    if (action == "authorize") {
      if (authorize_fails) return std::unexpected(unavailable());
      return UnitReply{200, Json::object()};
    }
    // An empty queue counts as a failed exchange. Tests rely on this to play a transport failure,
    // and it also means a run without a prepared admission cannot start.
    if (dispatch_replies.empty()) return std::unexpected(unavailable());
    auto reply = dispatch_replies.front();
    dispatch_replies.pop_front();
    return reply;
  }
  // True means the runtime refused the result. Just a "RESULT" can be refused this way; failure
  // settlements answer false even with `reject_result` set.
  Expected<bool, ProviderError> settle(const Json& outcome) override {
    settled.push_back(outcome);
    if (settle_fails) return std::unexpected(ProviderError::transport("settle failed"));
    return reject_result && outcome.at("kind") == "RESULT";
  }
  void close() override { open = false; }
  // Counts the call and gives the error that the walk is expected to hand back for output the unit
  // cannot use.
  ProviderError miss() override {
    ++misses;
    return ProviderError::shape_unexpected(std::string(kUnitInvalidResult));
  }
  // Accepts a JSON object and nothing else, so prose, an array or a bare number comes back as no
  // value.
  std::optional<Json> read_output(std::string_view answer) override {
    auto parsed = parse_json(answer);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return *parsed;
  }
  const std::string& job_id() const override { return job_; }
  const std::string& lease_token() const override { return lease_; }
  const std::string& dispatch_id() const override { return dispatch_; }
  const std::shared_ptr<AccountMemory>& memory() const override { return memory_; }
  std::shared_ptr<const std::atomic<bool>> cancellation() const override { return cancel; }

  bool open = true;
  std::deque<bool> admit_answers;
  int admit_checks = 0;
  std::deque<UnitReply> dispatch_replies;
  bool authorize_fails = false;
  bool settle_fails = false;
  bool reject_result = false;
  int misses = 0;
  std::vector<std::pair<std::string, Json>> exchanges;
  std::vector<Json> settled;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

 private:
  std::shared_ptr<AccountMemory> memory_;
  std::string job_ = "job-1", lease_ = "lease-1", dispatch_ = "dispatch-1";
};

// Describes a program that ran to its end, whatever its exit code. A run whose end was not
// observed is scripted as a `ShellError` instead.
Expected<ShellOutput, ShellError> ran(std::int32_t code, std::string out, std::string err = {}) {
  return ShellOutput{std::move(out), std::move(err), code, 0, 0};
}
// The text goes in as a string value. An answer that is itself JSON is therefore encoded twice,
// and the walk has to unpack the envelope before the unit can read it.
std::string success(std::string text) {
  return Json{{"type", "result"}, {"is_error", false}, {"subtype", "success"}, {"result", text}}.dump();
}

// The slot folder ends in the id, which lets the scripted runner recover the account from the
// command's environment.
CliAccount account(std::string id) {
  return CliAccount{id, id, std::filesystem::path("/slots/" + id), id + "@example.com", std::nullopt};
}

class UnitWalk : public ::testing::Test {
 protected:
  // `home_` and `clock_` are declared before `context_`, so both are ready when it is built from
  // them.
  UnitWalk() : context_(testing::home_environment(home_.path()), clock_) {}

  // Replaces the program lookup, the isolation arguments and the run itself, and keeps the health
  // store in the temporary home. Replies are taken per slot from `script_`.
  ClaudeRunner runner() {
    ClaudeRunner r{context_, {}, {}, {}, home_ / "health.json", std::chrono::milliseconds(200), {}};
    r.find_program = [] { return std::optional<std::string>("/opt/bin/claude"); };
    r.isolation_args = [](const std::filesystem::path&) { return std::vector<std::string>{}; };
    r.run = [this](const shell::ShellCommand& command, const shell::StopProbe& stop) -> Expected<ShellOutput, ShellError> {
      // Takes the first environment variable as the slot folder. `at(0)` throws when there is
      // none, so this runner suits just accounts that have a folder.
      std::string slot = std::filesystem::path(command.env.at(0).second).filename().string();
      ran_.push_back(slot);
      stdin_.push_back(command.stdin_text);
      // The probe handed to the run reflects the unit's `cancellation()` flag, which these tests
      // leave clear.
      EXPECT_FALSE(stop()) << "the cancellation flag is clear";
      auto& queue = script_[slot];
      // A slot with no script, or with its script used up, succeeds. Tests therefore write down
      // just the runs that should go wrong.
      if (queue.empty()) return ran(0, success(R"({"ok":true})"));
      auto next = queue.front();
      queue.pop_front();
      return next;
    };
    return r;
  }
  // The default check returns no value, which permits the account; a string would be the reason
  // for a refusal.
  MaxWalkResult walk(ScriptedUnit& unit, std::vector<CliAccount> accounts,
                     AccountCheck authorize = [](const CliAccount&) { return std::nullopt; }) {
    ProviderRequest request{"sys", "unit prompt", "haiku", std::nullopt, 512};
    return invoke_via_claude_max_failover_with_unit(runner(), request, std::move(accounts), authorize, &unit, false,
                                                    never_stopped());
  }

  testing::TempDir home_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  Context context_;
  std::map<std::string, std::deque<Expected<ShellOutput, ShellError>>> script_;
  std::vector<std::string> ran_;
  std::vector<std::optional<std::string>> stdin_;
  // One memory for the whole test, so units built from it see the refusals and the order left by
  // earlier ones.
  std::shared_ptr<AccountMemory> memory_ = AccountMemory::make_default();
};

// Follows one run through its whole path: dispatch, authorize, the program, then the settlement.
// With "a" served, "b" is not touched.
TEST_F(UnitWalk, AnAdmittedRunSettlesItsResult) {
  ScriptedUnit unit(memory_);
  unit.dispatch_replies = {admit(1)};
  testing::LogCapture log;
  auto served = walk(unit, {account("a"), account("b")});
  ASSERT_TRUE(served) << served.error().error.display();
  EXPECT_EQ(served->response.account, "a");
  EXPECT_EQ(ran_, (std::vector<std::string>{"a"}));
  EXPECT_EQ(stdin_.front(), "unit prompt") << "inside a unit the prompt goes on standard input";
  // The size is asserted because the lines below index into the list.
  ASSERT_EQ(unit.exchanges.size(), 2u);
  EXPECT_EQ(unit.exchanges[0].first, "dispatch");
  EXPECT_EQ(unit.exchanges[0].second.dump(),
            R"({"dispatch_id":"dispatch-1","job_id":"job-1","lease_token":"lease-1"})");
  EXPECT_EQ(unit.exchanges[1].first, "authorize");
  EXPECT_TRUE(unit.exchanges[1].second.is_null());
  ASSERT_EQ(unit.settled.size(), 1u);
  // The answer text `{"ok":true}` has passed through `read_output`, so it is settled as an object
  // and not as a string.
  EXPECT_EQ(unit.settled[0], (Json{{"kind", "RESULT"}, {"result", {{"ok", true}}}}));
  EXPECT_EQ(unit.last_attempt_no(), 1);
  EXPECT_EQ(unit.admitted_dispatch_ids(), (std::vector<std::string>{"dispatch-1"}));
  EXPECT_TRUE(unit.dispatch_sent());
  EXPECT_EQ(memory_->order(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(log.containing("claude_max_walk: attempt").size(), 1u);
}

// A reply that differs from a good one in a single part must count as no admission. Nothing runs,
// nothing is settled, no attempt line is logged, and the walk ends without turning to "b".
TEST_F(UnitWalk, RepliesThatDoNotAdmitStopTheWalk) {
  // Works on a fresh `admit(1)` for each case, so one change cannot leak into the next.
  auto with = [](auto change) {
    UnitReply reply = admit(1);
    change(reply);
    return std::optional<UnitReply>(reply);
  };
  struct Case {
    std::string name;
    std::optional<UnitReply> reply;  // none: the exchange fails
  };
  // Attempt numbers 0, 4 and 300 are refused while 1 and 2 are admitted elsewhere in these tests.
  // The number must also be a JSON number, so the text "1" fails.
  const std::vector<Case> cases = {
      {"status 200", with([](UnitReply& r) { r.status = 200; })},
      {"not admitted", with([](UnitReply& r) { r.body["state"] = "QUEUED"; })},
      {"invoke_once false", with([](UnitReply& r) { r.body["invoke_once"] = false; })},
      {"attempt 0", with([](UnitReply& r) { r.body["attempt_no"] = 0; })},
      {"attempt 4", with([](UnitReply& r) { r.body["attempt_no"] = 4; })},
      {"attempt 300", with([](UnitReply& r) { r.body["attempt_no"] = 300; })},
      {"attempt as text", with([](UnitReply& r) { r.body["attempt_no"] = "1"; })},
      {"unreadable deadline", with([](UnitReply& r) { r.body["deadline"] = "tomorrow"; })},
      {"no deadline", with([](UnitReply& r) { r.body.erase("deadline"); })},
      {"transport failure", std::nullopt},
  };
  for (const Case& c : cases) {
    ScriptedUnit unit(AccountMemory::make_default());
    if (c.reply) unit.dispatch_replies = {*c.reply};
    ran_.clear();
    testing::LogCapture log;
    auto result = walk(unit, {account("a"), account("b")});
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().error, unavailable()) << c.name;
    EXPECT_TRUE(ran_.empty()) << c.name;
    EXPECT_TRUE(unit.settled.empty()) << c.name;
    EXPECT_TRUE(log.containing("claude_max_walk: attempt").empty()) << c.name;
    // The account counts as tried although its program did not start, because the walk had got as
    // far as the dispatch exchange.
    EXPECT_EQ(unit.memory()->order(), (std::vector<std::string>{"a"})) << c.name;
  }
}

// Each block stops the walk at a different point before the program runs. Once a run has been
// admitted, the deadline and lost-authority cases still owe a settlement, given as a SAFE_FAILURE
// with the reason in its code.
TEST_F(UnitWalk, ChecksBeforeTheProgramStarts) {
  {
    ScriptedUnit unit(memory_);
    unit.open = false;
    auto closed = walk(unit, {account("a")});
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().error, unavailable());
    EXPECT_TRUE(unit.exchanges.empty());
    EXPECT_TRUE(memory_->order().empty()) << "stopped at the first admission check: not remembered";
  }
  {
    ScriptedUnit unit(memory_);
    // Passes the first check and fails the second. Both come before the dispatch, as the empty
    // `exchanges` shows.
    unit.admit_answers = {true, false};
    auto closed_late = walk(unit, {account("a")});
    ASSERT_FALSE(closed_late);
    EXPECT_EQ(unit.admit_checks, 2);
    EXPECT_TRUE(unit.exchanges.empty());
  }
  {
    ScriptedUnit unit(memory_);
    // The reply itself is valid, so the run is admitted; its deadline is the epoch, which is not
    // ahead of the fake clock. That is why this case settles where an unreadable deadline does
    // not.
    unit.dispatch_replies = {admit(1, "1970-01-01T00:00:00Z")};
    auto late = walk(unit, {account("a")});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().error, unavailable());
    EXPECT_EQ(unit.settled, (std::vector<Json>{{{"code", "deadline_elapsed_before_start"}, {"kind", "SAFE_FAILURE"}}}));
    EXPECT_TRUE(ran_.empty());
  }
  {
    ScriptedUnit unit(memory_);
    unit.dispatch_replies = {admit(1)};
    int asked = 0;
    // The account is checked twice for one run, and the second check follows the admission. Its
    // reason "gone" does not reach the caller, who gets a fixed message.
    auto lost = walk(unit, {account("a")}, [&](const CliAccount&) {
      return ++asked == 2 ? std::optional<std::string>("gone") : std::nullopt;
    });
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().error, ProviderError::machine_provider_denied("Call processing authority changed"));
    EXPECT_EQ(unit.settled, (std::vector<Json>{{{"code", "authorization_lost_before_start"}, {"kind", "SAFE_FAILURE"}}}));
    EXPECT_TRUE(ran_.empty());
    EXPECT_FALSE(unit.open) << "the attempt is closed once its authority is lost";
  }
  {
    // The deadline passes while the run is being authorized.
    ScriptedUnit unit(memory_);
    unit.dispatch_replies = {admit(1)};
    int asked = 0;
    auto late = walk(unit, {account("a")}, [&](const CliAccount&) {
      // Moves the clock past `kLater` during the second check, so the deadline has to be compared
      // again after that check and not just on admission.
      if (++asked == 2) clock_->set(std::chrono::system_clock::time_point(std::chrono::seconds(1'900'000'000)));
      return std::nullopt;
    });
    // Back to the epoch, since the clock belongs to the fixture and the next block again needs
    // `kLater` to be ahead.
    clock_->set({});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().error, unavailable());
    EXPECT_EQ(unit.settled, (std::vector<Json>{{{"code", "deadline_elapsed_before_start"}, {"kind", "SAFE_FAILURE"}}}));
    EXPECT_TRUE(ran_.empty());
  }
  {
    ScriptedUnit unit(memory_);
    unit.dispatch_replies = {admit(1)};
    unit.authorize_fails = true;
    auto failed = walk(unit, {account("a")});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error.kind(), Kind::MachineProviderDenied);
    EXPECT_TRUE(ran_.empty());
  }
}

// Each of these outcomes ends the walk on "a": one settlement, no turn to "b". The settlement
// tells the runtime what happened, while the error tells the caller, and the two can differ.
TEST_F(UnitWalk, SettlementsAndWhatTheWalkAnswers) {
  struct Case {
    std::string name;
    Expected<ShellOutput, ShellError> run;
    // Makes `settle` refuse the result, although the run itself succeeded.
    bool reject_result = false;
    Json settled;
    ProviderError error;
    int misses = 0;
  };
  auto safe = [](const char* code) { return Json{{"code", code}, {"kind", "SAFE_FAILURE"}}; };
  // A timeout is settled as UNKNOWN because nobody saw how the run ended, so it cannot be called a
  // safe failure. In the last case the program's output holds a home path, and the error carries a
  // fixed sentence in its place.
  const std::vector<Case> cases = {
      {"result refused by the runtime", ran(0, success(R"({"ok":1})")), true, {{"kind", "RESULT"}, {"result", {{"ok", 1}}}},
       ProviderError::shape_unexpected("Invalid call unit result"), 1},
      {"output the reader refuses", ran(0, success("prose, not a value")), false, safe("completed_invalid_output"),
       ProviderError::shape_unexpected("Invalid call unit result"), 1},
      {"the program never ran", std::unexpected(ShellError::timed_out(std::chrono::seconds(300))), false,
       {{"kind", "UNKNOWN"}, {"reason", "execution_unobserved"}}, unavailable()},
      {"a connectivity banner stays", ran(1, "", "Unable to connect to API"), false, safe("completed_failure"),
       ProviderError::refusal_banner()},
      {"anything else carries no output", ran(0, "not an envelope /home/ann"), false, safe("completed_failure"),
       ProviderError::shape_unexpected("Call unit provider failed")},
  };
  for (const Case& c : cases) {
    // A new memory for each case; otherwise a refusal noted for "a" in one case could change which
    // account the next one starts with.
    ScriptedUnit unit(AccountMemory::make_default());
    unit.dispatch_replies = {admit(1)};
    unit.reject_result = c.reject_result;
    script_["a"] = {c.run};
    auto result = walk(unit, {account("a"), account("b")});
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().error, c.error) << c.name << ": " << result.error().error.display();
    ASSERT_EQ(unit.settled.size(), 1u) << c.name;
    EXPECT_EQ(unit.settled[0], c.settled) << c.name;
    EXPECT_EQ(unit.misses, c.misses) << c.name;
  }
}

// Four calls on two accounts. The first three share a memory and show a refusal being noted,
// respected and cleared; the fourth starts afresh to test the count of admissions.
TEST_F(UnitWalk, RefusalsRotateAndTheMemoryRemembersThem) {
  ScriptedUnit first(memory_);
  // A second account needs an admission of its own, and its number goes up: 1 for "a", then 2 for
  // "b".
  first.dispatch_replies = {admit(1), admit(2)};
  script_["a"] = {ran(0, Json{{"type", "result"}, {"is_error", true}, {"subtype", "success"}, {"result", "API Error: odd"}}.dump())};
  auto served = walk(first, {account("a"), account("b")});
  ASSERT_TRUE(served) << served.error().error.display();
  EXPECT_EQ(served->response.account, "b");
  // The failure on "a" is settled before "b" is tried, so it stands at the front.
  EXPECT_EQ(first.settled.front(), (Json{{"code", "completed_failure"}, {"kind", "SAFE_FAILURE"}}));
  EXPECT_EQ(memory_->excluded(), (std::set<std::string>{"a"}));
  EXPECT_EQ(memory_->order(), (std::vector<std::string>{"a", "b"}));

  // The next call of the unit is not offered "a" while "b" can serve.
  ran_.clear();
  ScriptedUnit second(memory_);
  second.dispatch_replies = {admit(1)};
  ASSERT_TRUE(walk(second, {account("a"), account("b")}));
  EXPECT_EQ(ran_, (std::vector<std::string>{"b"}));

  // With "b" capped, "a" is the only one left and comes back by the least-recently-tried rule.
  ASSERT_TRUE(accounts::change_health(home_ / "health.json", [](HealthStore& s) {
    // Now "b" is held back by its health and "a" by the memory. That leaves the usual pool empty
    // and forces the fallback.
    s.statuses["b"] = AccountHealth::capped;
    return true;
  }));
  ran_.clear();
  ScriptedUnit third(memory_);
  third.dispatch_replies = {admit(1)};
  auto back = walk(third, {account("a"), account("b")});
  ASSERT_TRUE(back);
  EXPECT_EQ(ran_, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(memory_->excluded().empty()) << "a success clears the refusal";

  // A second admission must count on from the first.
  std::filesystem::remove(home_ / "health.json");
  // Needs a new memory as well as an empty health store, so that "a" is first in line again.
  ScriptedUnit fourth(AccountMemory::make_default());
  // Both replies say attempt 1. The second does not go beyond the first, so it is no admission and
  // "b" does not run, even though "a" failed in a way that rotates.
  fourth.dispatch_replies = {admit(1), admit(1)};
  script_["a"] = {ran(1, "", "You've hit your usage limit")};
  ran_.clear();
  auto recount = walk(fourth, {account("a"), account("b")});
  ASSERT_FALSE(recount);
  EXPECT_EQ(recount.error().error, unavailable());
  EXPECT_EQ(ran_, (std::vector<std::string>{"a"}));
  EXPECT_EQ(fourth.settled.front(), (Json{{"code", "completed_quota"}, {"kind", "SAFE_FAILURE"}}));
}

// Exercises the memory directly: the pool of accounts still on offer, the fallback for when it is
// empty, and the readers for admissions and deadlines.
TEST(AccountMemory, PoolAndLeastRecentlyTried) {
  auto memory = AccountMemory::make_default();
  const std::vector<CliAccount> abc = {account("a"), account("b"), account("c")};
  HealthStore health;
  health.statuses["c"] = AccountHealth::capped;
  // The first flag keeps "b" out of the pool. With "c" capped in the health store, just "a"
  // remains.
  memory->note_attempt("b", true, false);
  auto pool = memory->pool(abc, health);
  ASSERT_EQ(pool.size(), 1u);
  EXPECT_EQ(pool[0].id, "a");

  // "a" never tried wins; then the front of the order.
  memory->note_attempt("c", false, false);
  // An account without an entry in the order goes before those that have one. Taking it also
  // records it, which turns b, c into b, c, a.
  EXPECT_EQ(memory->take_least_recent(abc, health)->id, "a");
  EXPECT_EQ(memory->order(), (std::vector<std::string>{"b", "c", "a"}));
  // Takes the front, and neither the earlier refusal of "b" nor a cap rules an account out here.
  // The order becomes c, a, b; the next call passes over "c", which needs sign-in, and lands on
  // "a".
  EXPECT_EQ(memory->take_least_recent(abc, health)->id, "b");
  health.statuses["c"] = AccountHealth::needs_reauth;
  EXPECT_EQ(memory->take_least_recent(abc, health)->id, "a") << "a needs_reauth account is passed over";
  EXPECT_FALSE(memory->take_least_recent({}, health));

  // An admission may also come as an array in the order state, invoke_once, attempt_no, deadline.
  // Leaving out the last item makes it unreadable.
  EXPECT_EQ(read_admission(Json::array({"ADMITTED", true, 2, kLater}))->attempt_no, 2);
  EXPECT_FALSE(read_admission(Json::array({"ADMITTED", true, 2})));
  EXPECT_FALSE(read_admission(Json{{"state", "ADMITTED"}, {"invoke_once", true}, {"attempt_no", -1}, {"deadline", kLater}}));
  // The result is in nanoseconds since the epoch, so one second reads as 1,000,000,000. A date
  // without a time is not accepted.
  EXPECT_EQ(deadline("1970-01-01T00:00:01Z"), 1'000'000'000);
  EXPECT_FALSE(deadline("1970-01-01"));
}

}  // namespace
}  // namespace velmoria::router_invoke
