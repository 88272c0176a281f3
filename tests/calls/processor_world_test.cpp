// The processor with its production exchange (member authority, unit transports) against the
// runtime stand-in's call pipeline, the model played by a scripted program behind the real Claude
// account walk: units of every kind to COMPLETE, settlements kept and delivered later (also after
// a workspace switch), an outdated prompt version, and replies that arrive after the authority
// they were asked under has changed.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <future>

#include "calls/own_call_world.h"
#include "calls/unit_fixtures.h"
#include "router_invoke/call_consumer/exchange.h"
#include "router_invoke/claude_route.h"
#include "runtime/call_wire.h"
#include "standins/clis/cli_standins.h"
#include "standins/runtime/routes_calls.h"

namespace velmoria::calls {
namespace {

using testing::kMember;
using testing::kSlug;
using testing::kTenant;

const std::string kCall = "call_" + std::string(64, 'e');

// A valid answer for each golden lease's unit.
std::string valid_answer(Kind kind) {
  if (kind == Kind::Scan) return R"({"verdict":"NO"})";
  if (kind == Kind::Extract)
    return R"({"clauses":[],"next_step":null,"assertions":[],"context":{"client":"matched","event":"single"}})";
  // A verification has to repeat the hashes and claim ids it was asked with, so its answer is
  // built from the same golden lease the tests seed. A supported claim is accepted only with a
  // span inside the unit, hence the five scalars from the unit's own start.
  const Lease lease = testing::golden_lease("verify");
  Json claims = Json::array();
  for (const auto& c : lease.unit.proposal->claims)
    claims.push_back(Json{{"claim_id", c.claim_id},
                          {"verdict", "supported"},
                          {"span", {{"start_scalar", lease.unit.start_scalar}, {"end_scalar", lease.unit.start_scalar + 5}}}});
  return Json{{"manifest_hash", lease.manifest_hash}, {"proposal_hash", lease.unit.proposal->proposal_hash},
              {"part_index", lease.unit.index}, {"claims", claims}}
      .dump();
}

class ProcessorWorld : public testing::OwnCallWorld {
 protected:
  router_invoke::ClaudeRunner runner() {
    if (program_) return *program_;
    router_invoke::ClaudeRunner r{context_, {}, {}, {}, std::nullopt, std::chrono::milliseconds(200), {}};
    r.find_program = [] { return std::optional<std::string>("/opt/bin/claude"); };
    r.isolation_args = [](const std::filesystem::path&) { return std::vector<std::string>{}; };
    // kind_ is read when the command would run, not when the runner is built, so the reply fits
    // the unit in hand. The answer travels as a string inside the result envelope and is therefore
    // JSON-encoded twice.
    r.run = [this](const shell::ShellCommand&, const shell::StopProbe&) -> Expected<shell::ShellOutput, shell::ShellError> {
      return shell::ShellOutput{
          Json{{"type", "result"}, {"is_error", false}, {"subtype", "success"}, {"result", valid_answer(kind_)}}.dump(),
          "", 0, 0, 0};
    };
    return r;
  }

  std::unique_ptr<Processor> make() {
    ExchangeScope scope{&app(), kTenant, kSlug, kMember, stop_, drain_, slot_};
    Io io{production_request(scope), production_exchange(scope),
          [this](const std::string& prompt, Kind kind, LeasedAttempt& attempt) -> Expected<void, Failure> {
            // Must be set before the walk below: the scripted reply is chosen by this field.
            kind_ = kind;
            models_.push_back(kind == Kind::Scan ? "haiku" : "sonnet");
            router_invoke::ProviderRequest request{"", prompt, models_.back(), std::nullopt, 4096};
            // Success returns no value, so the answer can reach the processor only through the
            // attempt handed to the walk. A failed walk becomes Unavailable, whatever its cause.
            auto walked = router_invoke::invoke_via_claude_max_failover_with_unit(
                runner(), request, {}, [](const accounts::CliAccount&) { return std::nullopt; }, &attempt, true,
                [] { return false; });
            if (!walked) return std::unexpected(Failure::of(Failure::Kind::Unavailable));
            return {};
          }};
    auto p = Processor::create(context_, home_.path() / "call-discovery" / "k.json", "inv", std::move(io), stop_);
    EXPECT_TRUE(p);
    (*p)->set_drain(drain_);
    return std::move(*p);
  }

  std::string phase() { return standin::call_phase(standin_->store(), kCall); }
  // Matches the end of the path, so "/calls" counts the listing but not a longer path that ends in
  // "/dispatch". Only requests logged since the last clear_requests() are counted.
  std::size_t sent_to(const std::string& suffix) {
    std::size_t n = 0;
    for (const auto& r : standin_->requests()) n += r.path.ends_with(suffix);
    return n;
  }

  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> drain_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<AuthoritySlot> slot_ = std::make_shared<AuthoritySlot>();
  Kind kind_ = Kind::Scan;
  std::vector<std::string> models_;
  // Set: the `claude` stand-in program answers, run as the real one is.
  std::optional<router_invoke::ClaudeRunner> program_;
};

// Waiting is not the same as idle: a cycle that settles the last unit and completes the call
// answers this as well.
const CycleAnswer kWaiting{std::nullopt, CallCycleState::Waiting};
const CycleAnswer kUnavailable{std::nullopt, CallCycleState::Unavailable};

TEST_F(ProcessorWorld, AUnitOfEachKindCarriesTheCallToComplete) {
  standin::seed_call(standin_->store(),
                     {.member = kMember,
                      .call_id = kCall,
                      .leases = {testing::lease_json("scan"), testing::lease_json("extract"),
                                 testing::lease_json("verify")}});
  auto p = make();
  for (int i = 0; i < 3 && phase() != "COMPLETE"; ++i) EXPECT_EQ(p->cycle(), kWaiting) << i;
  EXPECT_EQ(phase(), "COMPLETE");
  // One model run per unit, in lease order: the scan goes to haiku, the other two to sonnet. Three
  // dispatches against a single commit show that the commit belongs to the call, not to each unit.
  EXPECT_EQ(models_, (std::vector<std::string>{"haiku", "sonnet", "sonnet"}));
  EXPECT_EQ(sent_to("/dispatch"), 3u);
  EXPECT_EQ(sent_to("/commit"), 1u);
}

TEST_F(ProcessorWorld, ASettlementRefusedWith500IsResentIdenticallyByTheNextCycle) {
  standin::seed_call(standin_->store(), {.member = kMember, .call_id = kCall, .leases = {testing::lease_json("scan")}});
  standin::arm_call_fault(standin_->store(), kMember, "settle_500", 1);
  auto p = make();
  EXPECT_EQ(p->cycle(), kUnavailable);
  EXPECT_TRUE(p->has_pending_unit());
  EXPECT_EQ(phase(), "SCANNING");
  EXPECT_EQ(p->cycle(), kWaiting);
  EXPECT_EQ(phase(), "COMPLETE");
  std::vector<std::string> settles;
  for (const auto& r : standin_->requests())
    if (r.path.find("/units/SCAN/") != std::string::npos) settles.push_back(r.body);
  // The bodies are compared as text, so even a changed key order or a newly made value in the
  // resend would fail.
  ASSERT_EQ(settles.size(), 2u);
  EXPECT_EQ(settles[0], settles[1]);
  EXPECT_EQ(sent_to("/dispatch"), 1u) << "the unit never runs twice";
}

TEST_F(ProcessorWorld, AKeptSettlementIsDeliveredAfterTheMemberSwitchedWorkspace) {
  standin::seed_call(standin_->store(), {.member = kMember, .call_id = kCall, .leases = {testing::lease_json("scan")}});
  standin::arm_call_fault(standin_->store(), kMember, "settle_500", 1);
  auto p = make();
  EXPECT_EQ(p->cycle(), kUnavailable);
  // The switch falls between the refusal and the resend. In the test above the same second cycle
  // ends in COMPLETE; here it has to stop at READY, with the settlement delivered and no commit
  // sent.
  app().state<auth::ActiveTenant>()->set(testing::kOther);
  EXPECT_EQ(p->cycle(), kWaiting) << "the workspace is no longer active";
  EXPECT_EQ(phase(), "READY") << "the settlement went out for the member the unit was leased for";
  EXPECT_FALSE(p->has_pending_unit());
  EXPECT_EQ(sent_to("/commit"), 0u) << "nothing else is done for a workspace left";
}

TEST_F(ProcessorWorld, AnOutdatedPromptVersionStopsProcessingForAnUpdate) {
  standin::seed_call(standin_->store(), {.member = kMember, .call_id = kCall, .leases = {testing::lease_json("scan")}});
  standin::arm_call_fault(standin_->store(), kMember, "prompt_version_changed", 1);
  auto p = make();
  const CycleAnswer update{std::nullopt, CallCycleState::UpdateRequired};
  EXPECT_EQ(p->cycle(), update);
  EXPECT_EQ(p->paused(), Hold::UpdateRequired);
  EXPECT_FALSE(p->has_pending_unit());
}

TEST_F(ProcessorWorld, ADispatchAnswered200IsNotAnAdmission) {
  standin::seed_call(standin_->store(), {.member = kMember, .call_id = kCall, .leases = {testing::lease_json("scan")}});
  // 200 is a success in HTTP terms, yet the processor has to treat it as a refusal. Accepting any
  // 2xx status for a dispatch would break this test.
  standin::arm_call_fault(standin_->store(), kMember, "dispatch_200", 1);
  auto p = make();
  EXPECT_EQ(p->cycle(), kUnavailable);
  EXPECT_EQ(p->paused(), Hold::Unavailable) << "the attempt closed on a refused dispatch holds the processor";
  EXPECT_EQ(sent_to("/units/SCAN/3"), 0u) << "nothing admitted, nothing settled";
}

// Both rounds keep one order: hold the listing back, start the cycle on another thread, wait until
// the request is logged, change the authority, then collect the answer.
TEST_F(ProcessorWorld, AReplyIsDroppedWhenTheAuthorityChangesMidRequest) {
  standin::seed_call(standin_->store(), {.member = kMember, .call_id = kCall, .leases = {testing::lease_json("scan")}});
  const std::string seeded = phase();
  // The listing exactly as the runtime answers it to the member, replayed slowly so that the
  // authority can change while the processor waits for it.
  const auto bearer = auth::keyring_token_store()->get(kTenant);
  ASSERT_TRUE(bearer && *bearer);
  const auto listing = runtime::call_wire::send(standin_->base_url(), **bearer, "GET", "/calls", {{"limit", "50"}}, std::nullopt);
  ASSERT_TRUE(listing);
  // With an empty listing the rounds below would pass without proving that the reply was dropped.
  ASSERT_NE(listing->body.find(kCall), std::string::npos) << "the seeded call is listed";
  const auto session = auth::get_session(kSlug);
  ASSERT_TRUE(session && *session);
  const auto original = **session;

  struct Change {
    std::string what;
    std::function<void()> change, restore;
    CycleAnswer answer;
  };
  const std::vector<Change> changes = {
      {"the session refreshed", [this] { replace_session(); },
       [&] { ASSERT_TRUE(auth::store_session(kSlug, original).has_value()); }, kUnavailable},
      {"the workspace switched", [this] { app().state<auth::ActiveTenant>()->set(testing::kOther); },
       [this] { app().state<auth::ActiveTenant>()->set(kTenant); }, kWaiting},
  };
  // One processor goes through both rounds and the final run, so a hold or a unit left over from a
  // dropped reply would show up later.
  auto p = make();
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    // The listing fetched above and the requests of an earlier round would otherwise count towards
    // the single "/calls" expected below.
    standin_->clear_requests();
    standin::ScriptRule slow;
    slow.method = "GET";
    slow.path = "/calls";
    slow.body = listing->body;
    // The change has to land inside this delay: the request is logged while its answer is still
    // held back.
    slow.delay = std::chrono::milliseconds(1500);
    slow.times = 1;
    standin_->script(slow);
    // launch::async is needed: a deferred task would not start until get(), and no request would
    // arrive to wait for.
    auto cycled = std::async(std::launch::async, [&] { return p->cycle(); });
    // The result is kept and asserted only after the restore and the clean-up, so a timeout does
    // not leave the authority changed.
    const bool asked = standin_->wait_for_requests("/calls", 1, std::chrono::seconds(10));
    if (asked) c.change();
    // get() comes before restore(): putting the old authority back while the reply is still on its
    // way would undo the very change under test.
    const auto answer = cycled.get();
    c.restore();
    standin_->clear_scripts();
    ASSERT_TRUE(asked);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(sent_to("/calls"), 1u) << "the listing is not asked again under the changed authority";
    for (const auto& r : standin_->requests())
      EXPECT_EQ(r.path.find("/processing"), std::string::npos) << "nothing follows a dropped reply: " << r.path;
    EXPECT_EQ(phase(), seeded);
    EXPECT_FALSE(p->has_pending_unit());
  }
  // Nothing was taken from the dropped replies: once the authority is back (and the idle back-off
  // the cycle of a workspace left began is over) the call runs as usual.
  clock_->advance(std::chrono::seconds(61));
  for (int i = 0; i < 3 && phase() != "COMPLETE"; ++i) EXPECT_EQ(p->cycle(), kWaiting) << i;
  EXPECT_EQ(phase(), "COMPLETE");
  EXPECT_EQ(sent_to("/dispatch"), 1u);
}

// ---- the model played by the `claude` stand-in program, from standins/clis/call-unit-scenarios.json

struct ProgramCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique.
  std::string name;
  std::string lease;     // the golden lease of the call's one unit
  std::string scenario;  // in call-unit-scenarios.json
  bool over_size = false;  // each answer padded with white space to one byte past 98,304
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

class ProcessorWithClaudeProgram : public ProcessorWorld, public ::testing::WithParamInterface<ProgramCase> {
 protected:
  ProcessorWithClaudeProgram() {
    EXPECT_TRUE(clis_.install(home_.path() / "bin").has_value());
    // Only the program lookup and the isolation arguments are replaced. The run function stays as
    // for_context() made it, so the answers come from a started program and not from the lambda in
    // runner().
    auto r = router_invoke::ClaudeRunner::for_context(context_);
    r.find_program = [bin = (home_.path() / "bin" / "claude").string()] { return std::optional<std::string>(bin); };
    r.isolation_args = [](const std::filesystem::path&) { return std::vector<std::string>{}; };
    program_.emplace(r);
  }

  void play(const std::string& name, bool over_size) {
    std::ifstream in(std::string(VELMORIA_SOURCE_DIR) + "/standins/clis/call-unit-scenarios.json");
    Json scenario = Json::parse(std::string((std::istreambuf_iterator<char>(in)), {})).at(name).at("scenario");
    if (over_size)
      for (auto& rule : scenario["rules"]) {
        auto answer = rule["values"]["answer"].get<std::string>();
        // White space is allowed around a JSON value, so size is the only reason left to refuse
        // the answer. A 16-byte answer such as {"verdict":"NO"} would gain 98,289 spaces.
        answer.resize(98305, ' ');
        rule["values"]["answer"] = answer;
      }
    ASSERT_TRUE(clis_.scenario(scenario).has_value());
  }

  // The settlements sent for units of `kind`: each outcome's kind and, for a failure, its code.
  std::vector<std::string> settled(std::string_view kind) {
    std::vector<std::string> out;
    for (const auto& r : standin_->requests()) {
      if (r.path.find("/units/" + std::string(kind) + "/") == std::string::npos) continue;
      const Json outcome = Json::parse(r.body).at("outcome");
      std::string line = outcome.value("kind", "");
      // Whichever of these keys hold a string are appended in this order. Kind SAFE_FAILURE with
      // code completed_invalid_output gives "SAFE_FAILURE completed_invalid_output"; an outcome
      // with none of the keys gives its kind alone.
      for (const char* key : {"code", "reason", "reason_code"})
        if (outcome.contains(key) && outcome[key].is_string()) line += " " + outcome[key].get<std::string>();
      out.push_back(line);
    }
    return out;
  }

  standin::clis::CliStandins clis_{home_.path()};
};

TEST_F(ProcessorWithClaudeProgram, ValidAnswersOfEachKindCarryTheCallToComplete) {
  play("valid", false);
  standin::seed_call(standin_->store(),
                     {.member = kMember,
                      .call_id = kCall,
                      .leases = {testing::lease_json("scan"), testing::lease_json("extract"),
                                 testing::lease_json("verify")}});
  auto p = make();
  for (int i = 0; i < 3 && phase() != "COMPLETE"; ++i) EXPECT_EQ(p->cycle(), kWaiting) << i;
  EXPECT_EQ(phase(), "COMPLETE");
  for (const char* kind : {"SCAN", "EXTRACT", "VERIFY"}) EXPECT_EQ(settled(kind), std::vector<std::string>{"RESULT"}) << kind;
  const auto runs = clis_.invocations();
  ASSERT_EQ(runs.size(), 3u);
  for (const auto& run : runs) EXPECT_EQ(run.program, "claude");
}

// Fenced, over-size and outside answers are invalid output: settled as a safe failure, never a result.
TEST_P(ProcessorWithClaudeProgram, InvalidAnswersSettleAsSafeFailures) {
  const auto& c = GetParam();
  standin::seed_call(standin_->store(), {.member = kMember, .call_id = kCall, .leases = {testing::lease_json(c.lease)}});
  play(c.scenario, c.over_size);
  auto p = make();
  (void)p->cycle();
  std::string kind = c.lease;
  // Lease names are lower case and unit paths upper case: "scan" becomes "SCAN". The cast to
  // unsigned char is needed because toupper is undefined for most negative values.
  for (char& ch : kind) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const auto outcomes = settled(kind);
  ASSERT_FALSE(outcomes.empty());
  for (const auto& o : outcomes) EXPECT_EQ(o, "SAFE_FAILURE completed_invalid_output");
  // READY is where a call stands once its settlement is taken and the commit remains, as the
  // workspace test shows. A refused answer must not bring it that far.
  EXPECT_NE(phase(), "READY");
  EXPECT_NE(phase(), "COMPLETE");
  EXPECT_FALSE(clis_.invocations().empty()) << "the program itself answered";
}

// Three kinds by three defects. The over-size cases play the "valid" scenario, so that padding
// alone makes their answers invalid.
INSTANTIATE_TEST_SUITE_P(
    Answers, ProcessorWithClaudeProgram,
    ::testing::Values(ProgramCase{"scan_fenced", "scan", "fenced"}, ProgramCase{"scan_off_vocabulary", "scan", "outside"},
                      ProgramCase{"scan_over_size", "scan", "valid", true},
                      ProgramCase{"extract_fenced", "extract", "fenced"},
                      ProgramCase{"extract_outside", "extract", "outside"},
                      ProgramCase{"extract_over_size", "extract", "valid", true},
                      ProgramCase{"verify_fenced", "verify", "fenced"},
                      ProgramCase{"verify_outside", "verify", "outside"},
                      ProgramCase{"verify_over_size", "verify", "valid", true}),
    [](const ::testing::TestParamInfo<ProgramCase>& param) { return param.param.name; });

}  // namespace
}  // namespace velmoria::calls
