// The call processor's own model operation, as `local_call_cycle` runs it: each unit on the
// member's Claude subscription through the `claude` stand-in program with the model its kind
// takes, each way the program fails as the cause the interface shows, and the probes that end a
// hold once the member has signed in again or granted another account.
#include <gtest/gtest.h>

#include <fstream>

#include "calls/own_call_world.h"
#include "calls/unit_fixtures.h"
#include "commands/calls/local_call.h"
#include "router_invoke/account_descriptors.h"
#include "router_invoke/call_consumer/consumer_state.h"
#include "router_invoke/health_store.h"
#include "standins/runtime/routes_calls.h"
#include "support/model_world.h"

namespace velmoria::calls {
namespace {

using testing::kMember;
using testing::kTenant;

const std::string kOwner = "6f1c2d3e-4b5a-4c6d-8e7f-a0b1c2d3e4f5";
const std::string kCall = "call_" + std::string(64, 'd');

// at() throws when a key is missing, so a changed scenario file fails the test instead of yielding
// an empty scenario.
Json valid_answers() {
  std::ifstream in(std::string(VELMORIA_SOURCE_DIR) + "/standins/clis/call-unit-scenarios.json");
  return Json::parse(std::string((std::istreambuf_iterator<char>(in)), {})).at("valid").at("scenario");
}

// Every unit run of `claude` (the prompt on standard input) plays `steps`.
Json every_unit_plays(Json steps) {
  // The rule matches on the "kind" key in standard input, the same mark unit_runs() looks for, so
  // a run of claude without it does not match this rule.
  return Json{{"rules", Json::array({Json{{"program", "claude"}, {"stdin", "*\"kind\":*"}, {"play", std::move(steps)}}})}};
}

// Bases are built in the order listed, so ModelStandins is complete before OwnCallWorld receives
// the hook that copies the settings into the environment. Swapping the two would break that.
class UnitModel : protected velmoria::testing::ModelStandins, public testing::OwnCallWorld {
 protected:
  UnitModel()
      : OwnCallWorld([this](MapEnvironment& env, const standin::idp::IdpStandin&) {
          // HOME is dereferenced without a check, so it must already be in the environment when
          // this hook runs.
          for (auto& [name, value] : settings(std::filesystem::path(*env.get("HOME")))) env.set(name, value);
        }) {}

  Json cycle() { return ok("local_call_cycle", Json{{"tenantId", kTenant}, {"ownerId", kOwner}}.dump()); }
  // The tests compare whole objects, so max_cause is written as null when there is no cause;
  // leaving the key out would make the comparison fail.
  static Json view(std::string state, Json cause = nullptr) {
    return Json{{"state", std::move(state)}, {"max_cause", std::move(cause)}};
  }
  void seed(std::vector<std::string> leases) {
    std::vector<Json> listed;
    for (const auto& l : leases) listed.push_back(testing::lease_json(l));
    standin::seed_call(standin_->store(), {.member = kMember, .call_id = kCall, .leases = listed});
  }
  std::string phase() { return standin::call_phase(standin_->store(), kCall); }
  // The runs of `claude` that were handed a unit.
  std::vector<standin::clis::CliInvocation> unit_runs() {
    // Runs without standard input, or whose input lacks the "kind" key, are left out, so the
    // counts in the tests cover units alone.
    std::vector<standin::clis::CliInvocation> out;
    for (auto& run : clis->invocations())
      if (run.program == "claude" && run.stdin_text && run.stdin_text->find("\"kind\":") != std::string::npos)
        out.push_back(run);
    return out;
  }
  static std::optional<std::string> after(const std::vector<std::string>& args, std::string_view flag) {
    // Stops one short of the end, so a flag in last place gives no value. Writing i + 1 < size()
    // also copes with an empty list, where size() - 1 would wrap round.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == flag) return args[i + 1];
    return std::nullopt;
  }
  std::filesystem::path health_path() { return accounts::CLAUDE.health_path(context_).value(); }
};

TEST_F(UnitModel, EachUnitRunsOnTheMembersClaudeWithTheModelOfItsKind) {
  ASSERT_TRUE(clis->scenario(valid_answers()));
  seed({"scan", "extract", "verify"});
  // One cycle need not finish the call, so up to six are allowed for the three units. The cycle
  // that completes the call must also answer WAITING, as the phase is looked at only after it
  // returns.
  for (int i = 0; i < 6 && phase() != "COMPLETE"; ++i) EXPECT_EQ(cycle(), view("WAITING")) << i;
  EXPECT_EQ(phase(), "COMPLETE");
  const auto runs = unit_runs();
  ASSERT_EQ(runs.size(), 3u);
  std::vector<std::pair<std::string, std::string>> models;
  for (const auto& run : runs) {
    const auto& prompt = *run.stdin_text;
    // VERIFY is the fallback: a prompt naming neither of the other kinds is counted as one.
    const std::string kind = prompt.find(R"("kind":"SCAN")") != std::string::npos      ? "SCAN"
                             : prompt.find(R"("kind":"EXTRACT")") != std::string::npos ? "EXTRACT"
                                                                                        : "VERIFY";
    models.emplace_back(kind, after(run.args(), "--model").value_or("none"));
    // The unit's prompt is the whole instruction: the program's own system prompt is replaced.
    EXPECT_EQ(after(run.args(), "--system-prompt"), std::optional<std::string>("")) << kind;
    // Held in one variable so that begin() and end() belong to the same vector.
    const auto args = run.args();
    EXPECT_EQ(std::find(args.begin(), args.end(), "--append-system-prompt"), args.end()) << kind;
  }
  // Comparing the vectors checks the order of the runs as well as the models, so the units must
  // run as seeded: scan, extract, verify.
  EXPECT_EQ(models, (std::vector<std::pair<std::string, std::string>>{
                        {"SCAN", "haiku"}, {"EXTRACT", "sonnet"}, {"VERIFY", "sonnet"}}));
}

struct FailureCase {
  std::string name;
  Json steps;  // what `claude` does with a unit; null: there is no `claude` on this computer
  Json answer;
  bool ran;  // a unit run of the program was made
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages,
// so it has to stay in the namespace of FailureCase.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class UnitModelFailures : public UnitModel, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UnitModelFailures, EachFailureIsTheCauseTheMemberIsShown) {
  const auto& c = GetParam();
  if (c.steps.is_null()) {
    // remove() returns true only if the file was there, so this also proves the program was in
    // place before the test took it away.
    ASSERT_TRUE(std::filesystem::remove(home_.path() / "bin" / "claude"));
  } else {
    ASSERT_TRUE(clis->scenario(every_unit_plays(c.steps)));
  }
  seed({"scan"});
  Json answer;
  // WAITING is passed over and the first other answer is kept. If three cycles all answer WAITING,
  // that is what gets compared, and the case fails.
  for (int i = 0; i < 3; ++i) {
    answer = cycle();
    if (answer != view("WAITING")) break;
  }
  EXPECT_EQ(answer, c.answer);
  EXPECT_EQ(unit_runs().empty(), !c.ran);
  EXPECT_NE(phase(), "COMPLETE");
}

// The signed-out and usage-limit cases both exit with 1, so the message is what separates their
// causes. A failure with no recognised message is still UNAVAILABLE, with a null cause. The case
// name becomes part of the test name, so it must be unique and hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Causes, UnitModelFailures,
    ::testing::Values(
        FailureCase{"signed_out", Json::array({Json{{"err", "Not logged in · Please run /login"}}, Json{{"exit", 1}}}),
                    Json{{"state", "UNAVAILABLE"}, {"max_cause", "NEEDS_REAUTH"}}, true},
        FailureCase{"usage_limit",
                    Json::array({Json{{"err", "You've hit your usage limit · resets 5pm"}}, Json{{"exit", 1}}}),
                    Json{{"state", "UNAVAILABLE"}, {"max_cause", "CAPPED"}}, true},
        FailureCase{"no_program", nullptr, Json{{"state", "UNAVAILABLE"}, {"max_cause", "NOT_LINKED"}}, false},
        FailureCase{"another_failure", Json::array({Json{{"err", "Segmentation fault"}}, Json{{"exit", 139}}}),
                    Json{{"state", "UNAVAILABLE"}, {"max_cause", nullptr}}, true}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

TEST_F(UnitModel, ASignInHoldLastsUntilTheLoginIsNoLongerMarked) {
  ASSERT_TRUE(clis->scenario(every_unit_plays(Json::array({Json{{"err", "Not logged in"}}, Json{{"exit", 1}}}))));
  seed({"scan"});
  const Json reauth = view("UNAVAILABLE", "NEEDS_REAUTH");
  Json answer;
  for (int i = 0; i < 3 && answer != reauth; ++i) answer = cycle();
  ASSERT_EQ(answer, reauth);
  ASSERT_EQ(accounts::HealthStore::load(health_path()).get("default"), accounts::AccountHealth::needs_reauth)
      << "the failed run marks the ordinary login";
  // Taken after the failing run, as the baseline: the held cycle must leave the count unchanged
  // and the one after the new sign-in must raise it by exactly one.
  const auto runs = unit_runs().size();
  EXPECT_EQ(cycle(), reauth) << "held while the mark stays";
  EXPECT_EQ(unit_runs().size(), runs) << "nothing runs during the hold";

  // The member signs in again: the mark goes and the next cycle runs the unit.
  ASSERT_TRUE(clis->scenario(valid_answers()));
  // The store is loaded from the file and changed in memory, so the cleared mark reaches the next
  // cycle only through save().
  auto store = accounts::HealthStore::load(health_path());
  ASSERT_TRUE(store.clear("default"));
  ASSERT_TRUE(store.save(health_path()).has_value());
  for (int i = 0; i < 3 && phase() != "COMPLETE"; ++i) EXPECT_EQ(cycle(), view("WAITING")) << i;
  EXPECT_EQ(phase(), "COMPLETE");
  EXPECT_EQ(unit_runs().size(), runs + 1);
}

// The probes themselves, on the files the Connect panel writes.
TEST_F(UnitModel, TheProbesReadTheGrantedAccountsAndTheirMarks) {
  using accounts::AccountHealth;
  const auto registry = accounts::CLAUDE.registry_path(context_).value();
  accounts::CliAccountRegistry linked;
  // Two linked accounts that differ in their grants: a null grant covers every workspace, while a
  // list covers the workspaces it names. For kTenant that leaves "work" alone.
  linked.accounts = {accounts::CliAccount{"work", "Work", home_.path() / "slots" / "work", "w@example.test", std::nullopt},
                     accounts::CliAccount{"side", "Side", home_.path() / "slots" / "side", "s@example.test", std::nullopt}};
  linked.grant_schema_version = 2;
  linked.grant_revision = 0;
  linked.owner_principal = accounts::MachinePrincipalOwner::for_workos_user(kMember)->primary;
  linked.account_grants["work"] = std::nullopt;                                   // every workspace
  linked.account_grants["side"] = std::vector<std::string>{"some-other-workspace"};  // not this one
  auto saved = linked.save(registry, accounts::CLAUDE.registry_noun);
  ASSERT_TRUE(saved) << saved.error().display();
  auto granted = commands::granted_accounts(context_, kTenant);
  ASSERT_TRUE(granted);
  ASSERT_EQ(granted->size(), 1u);
  EXPECT_EQ(granted->front().id, "work");

  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the next line reads it.
  std::ofstream(registry, std::ios::trunc) << "{not a registry";
  EXPECT_FALSE(commands::granted_accounts(context_, kTenant)) << "an unreadable registry is no answer";

  auto health = [](std::vector<std::pair<std::string, AccountHealth>> marks) {
    accounts::HealthStore store;
    for (auto& [id, mark] : marks) store.statuses[id] = mark;
    return store;
  };
  const std::vector<accounts::CliAccount> two = {{"a", "A", std::nullopt, std::nullopt, std::nullopt},
                                                 {"b", "B", std::nullopt, std::nullopt, std::nullopt}};
  struct Case {
    std::string what;
    // No value means the accounts could not be read, while an empty list means none are granted
    // and the ordinary login, kept under "default", is the one to look at. The two lead to
    // different answers.
    std::optional<std::vector<accounts::CliAccount>> granted;
    accounts::HealthStore health;
    bool done;
  };
  // Signing in counts as done once at least one usable login is free of the needs_reauth mark.
  // With "a" marked, "b" is still free, so the answer is true; with both marked it is false. A
  // capped login still counts as signed in, and unreadable accounts keep the hold.
  const std::vector<Case> cases = {
      {"unreadable accounts", std::nullopt, health({}), false},
      {"the ordinary login, unmarked", std::vector<accounts::CliAccount>{}, health({}), true},
      {"the ordinary login, capped only", std::vector<accounts::CliAccount>{}, health({{"default", AccountHealth::capped}}), true},
      {"the ordinary login, marked", std::vector<accounts::CliAccount>{}, health({{"default", AccountHealth::needs_reauth}}), false},
      {"one of two marked", two, health({{"a", AccountHealth::needs_reauth}}), true},
      {"both marked", two, health({{"a", AccountHealth::needs_reauth}, {"b", AccountHealth::needs_reauth}}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::resign_in_done(c.granted, c.health), c.done) << c.what;
}

}  // namespace
}  // namespace velmoria::calls
