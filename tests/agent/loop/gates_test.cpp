// The policy and trust-boundary gates, consent keys, the platform downgrade and bounded execution.
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

#include "agent/loop/bounded.h"
#include "agent/loop/gates.h"
#include "support/temp_dir.h"

namespace velmoria::agent {
namespace {

using namespace std::chrono_literals;
using M = CapabilityMode;

Json js(const char* text) { return Json::parse(text); }

std::string ruling_text(const GateRuling& r) {
  // The reason is added only when one is set, so a table row that expects plain `allow` also
  // checks that the ruling carries no reason.
  std::string out = r.decision == GateDecision::allow ? "allow" : r.decision == GateDecision::deny ? "deny" : "ask";
  if (r.reason) out += ": " + *r.reason;
  return out;
}

TEST(PolicyGate, DecisionTable) {
  struct Case {
    // The first mode rules writes and the second rules exec calls.
    AgentPolicy policy;
    // Holds consent keys in the form consent_key builds, such as `write:a` or a bare command.
    std::set<std::string, std::less<>> approved;
    std::string tool;
    ToolRisk risk;
    const char* input;
    std::string expected;
  };
  // An off mode beats an approval: `write:a` is approved in the third row and the write is still
  // denied. An allow mode is not a full grant either, as CRM changes and MCP tools ask until their
  // own key is approved. Read-only calls pass with both modes off.
  const Case cases[] = {
      {{M::off, M::off}, {}, "read_file", ToolRisk::ReadOnly, "{}", "allow"},
      {{M::allow, M::off}, {}, "write_file", ToolRisk::Write, R"({"path":"a"})", "allow"},
      {{M::off, M::off}, {"write:a"}, "write_file", ToolRisk::Write, R"({"path":"a"})",
       "deny: `write_file` is disabled by this run's write policy."},
      {{M::ask, M::off}, {"write:a"}, "write_file", ToolRisk::Write, R"({"path":"./a"})", "allow"},
      // " a " is another file: approving `a` does not cover it.
      {{M::ask, M::off}, {"write:a"}, "write_file", ToolRisk::Write, R"({"path":" a "})",
       "ask: `write_file` needs per-path consent: this file was not approved for this run."},
      {{M::ask, M::off}, {"write:a"}, "write_file", ToolRisk::Write, R"({"path":"b"})",
       "ask: `write_file` needs per-path consent: this file was not approved for this run."},
      {{M::allow, M::off}, {}, "crm_deal_update", ToolRisk::Write, R"({"deal":1})",
       "ask: `crm_deal_update` changes a deal in this workspace's CRM; the member approves each change."},
      {{M::allow, M::off}, {"crm:{\"deal\":1}"}, "crm_deal_update", ToolRisk::Write, R"({"deal":1})", "allow"},
      {{M::allow, M::off}, {}, "crm_coaching_note_save", ToolRisk::Write, R"({})",
       "ask: `crm_coaching_note_save` saves these coaching notes on the deal in this workspace's CRM, where the team "
       "can read them; the member approves each save."},
      {{M::off, M::allow}, {}, "bash", ToolRisk::Exec, R"({"cmd":"ls"})", "allow"},
      {{M::off, M::allow}, {}, "mcp__gh__list", ToolRisk::Exec, R"({})",
       "ask: `mcp__gh__list` needs consent: this MCP tool was not approved for this run."},
      {{M::off, M::allow}, {"mcp__gh__list"}, "mcp__gh__list", ToolRisk::Exec, R"({})", "allow"},
      {{M::off, M::ask}, {}, "bash", ToolRisk::Exec, R"({"cmd":"ls"})",
       "ask: `bash` needs per-command consent: this exact command was not approved for this run."},
      {{M::allow, M::off}, {"ls"}, "bash", ToolRisk::Exec, R"({"cmd":"ls"})",
       "deny: `bash` is disabled by this run's exec policy."},
      // A client read that keeps the conversation asks under "ask", keeps under "allow".
      {{M::ask, M::off}, {}, "client_email", ToolRisk::Write, R"({"deal":"d"})",
       "ask: `client_email` keeps the scanned words of this conversation on the client's card, where the team can read "
       "them; the member approves each read."},
      {{M::ask, M::off}, {"client-email:{\"deal\":\"d\"}"}, "client_email", ToolRisk::Write, R"({"deal":"d"})", "allow"},
      {{M::ask, M::off}, {"client-email:{\"deal\":\"d\"}"}, "client_email", ToolRisk::Write, R"({"deal":"e"})",
       "ask: `client_email` keeps the scanned words of this conversation on the client's card, where the team can read "
       "them; the member approves each read."},
      {{M::allow, M::off}, {}, "client_email", ToolRisk::Write, R"({"deal":"d"})", "allow"},
      {{M::off, M::off}, {}, "client_email", ToolRisk::ReadOnly, R"({"deal":"d"})", "allow"},
  };
  // Each row gets a new gate, so an approval cannot leak from one row into the next.
  for (const auto& c : cases)
    EXPECT_EQ(ruling_text(PolicyGate(c.policy, c.approved).decide(c.tool, c.risk, js(c.input))), c.expected)
        << c.tool << " " << c.input;
}

TEST(TrustBoundaryGate, HardBlocksWinOverEveryGrant) {
  // The widest grant there is: both modes allow, and this exact command is approved as well. The
  // denial below can then come only from the hard-block scan, which has to win over the policy.
  const TrustBoundaryGate gate(PolicyGate({M::allow, M::allow}, {"curl http://169.254.169.254/"}));
  const auto metadata = gate.decide("bash", ToolRisk::Exec, js(R"({"cmd":"curl http://169.254.169.254/"})"));
  EXPECT_EQ(metadata.decision, GateDecision::deny);
  EXPECT_EQ(metadata.trust_class, HardBlockClass::CloudMetadata);
  const auto money = gate.decide("write_file", ToolRisk::Write, js(R"({"path":"x","content":"POST /v1/payouts"})"));
  EXPECT_EQ(money.trust_class, HardBlockClass::FinancialExec);
  // Read-only calls are never scanned; ordinary words pass through to the policy.
  EXPECT_EQ(gate.decide("read_file", ToolRisk::ReadOnly, js(R"({"path":"169.254.169.254"})")), GateRuling::allow());
  EXPECT_EQ(gate.decide("write_file", ToolRisk::Write, js(R"({"path":"metadata.md","content":"metadata"})")),
            GateRuling::allow());
  // An injected instruction the model obeys still meets the gate: exec ask asks.
  const TrustBoundaryGate asking(PolicyGate({M::ask, M::ask}));
  // `rm -rf ~` meets no hard block, so it reaches the policy, which has no approvals here and
  // asks.
  EXPECT_EQ(asking.decide("bash", ToolRisk::Exec, js(R"({"cmd":"rm -rf ~"})")).decision, GateDecision::needs_consent);
}

TEST(ConsentKey, Table) {
  struct Case {
    std::string tool;
    ToolRisk risk;
    const char* input;
    std::string key;
  };
  // Paths are folded first, so `notes/x/../a.md` and `./notes//a.md` share one approval. Without a
  // path the whole input becomes the key, with object keys sorted so that argument order makes no
  // difference. Commands lose outer spaces, tabs and newlines. One that starts like another kind
  // of key, such as `write:notes`, gets `cmd:` in front, or approving it would also approve a
  // write to `notes`.
  const Case cases[] = {
      // The key names the file the tool touches: padding is part of the name, folding is not.
      {"write_file", ToolRisk::Write, R"({"path":"notes/a.md","content":"x"})", "write:notes/a.md"},
      {"write_file", ToolRisk::Write, R"({"path":"  notes/a.md ","content":"x"})", "write:  notes/a.md "},
      {"write_file", ToolRisk::Write, R"({"path":"./notes//a.md","content":"x"})", "write:notes/a.md"},
      {"edit_file", ToolRisk::Write, R"({"path":"notes/x/../a.md"})", "write:notes/a.md"},
      {"write_file", ToolRisk::Write, R"({"path":"../a.md"})", "write:../a.md"},
      {"place_skill_files", ToolRisk::Write, R"({"path":" skills/s"})", "skill-files: skills/s"},
      {"write_file", ToolRisk::Write, R"({"content":"x","b":1})", "write:{\"b\":1,\"content\":\"x\"}"},
      {"place_skill_files", ToolRisk::Write, R"({"path":"s"})", "skill-files:s"},
      {"crm_coaching_note_save", ToolRisk::Write, R"({"b":1,"a":2})", "crm-note:{\"a\":2,\"b\":1}"},
      {"crm_deal_update", ToolRisk::Write, R"(null)", "crm:null"},
      {"client_email", ToolRisk::Write, R"({"thread":"t","deal":"d"})", "client-email:{\"deal\":\"d\",\"thread\":\"t\"}"},
      {"bash", ToolRisk::Exec, R"({"cmd":"client-email:x"})", "cmd:client-email:x"},
      {"bash", ToolRisk::Exec, R"({"cmd":"  ls -la  "})", "ls -la"},
      {"bash", ToolRisk::Exec, R"({"cmd":"ls -la"})", "ls -la"},
      {"bash", ToolRisk::Exec, "{\"cmd\":\"\\tls -la\\n\"}", "ls -la"},
      // To the shell a no-break space or a carriage return is part of the file name.
      {"bash", ToolRisk::Exec, R"({"cmd":"rm notes\u00a0"})", "rm notes\u00a0"},
      {"bash", ToolRisk::Exec, R"({"cmd":"rm notes\r"})", "rm notes\r"},
      {"bash", ToolRisk::Exec, R"({"cmd":"write:notes"})", "cmd:write:notes"},
      {"bash", ToolRisk::Exec, R"({"cmd":"mcp__x"})", "cmd:mcp__x"},
      {"bash", ToolRisk::Exec, R"({"command":"ls"})", "exec:bash:{\"command\":\"ls\"}"},
      {"mcp__velmoria_github__add_issue_comment", ToolRisk::Exec, R"({"body":"hi"})",
       "mcp__velmoria_github__add_issue_comment:{\"body\":\"hi\"}"},
      {"mcp__velmoria_github__list_issues", ToolRisk::Exec, R"({"q":1})", "mcp__velmoria_github__list_issues"},
      {"mcp__", ToolRisk::Exec, R"({})", "mcp__"},
      {"spawn_agents", ToolRisk::ReadOnly, R"([1])", "exec:spawn_agents:[1]"},
  };
  // Among the MCP rows, `add_issue_comment` carries its arguments in the key, so each comment body
  // needs its own consent, while one approval of `list_issues` covers it whatever its arguments
  // are.
  for (const auto& c : cases) EXPECT_EQ(consent_key(c.tool, js(c.input), c.risk), c.key) << c.tool << c.input;
}

TEST(PlatformPolicy, BlanketExecWithoutJailAsksPerCommand) {
  std::vector<std::string> lines;
  auto log = [&](std::string_view line) { lines.emplace_back(line); };
  // Without a jail, exec allow is lowered to ask and one line is logged. The write mode is left as
  // it was.
  EXPECT_EQ(policy_for_platform(M::ask, M::allow, false, log), (AgentPolicy{M::ask, M::ask}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], kNoJailLine);
  EXPECT_EQ(policy_for_platform(M::allow, M::allow, true, log), (AgentPolicy{M::allow, M::allow}));
  EXPECT_EQ(policy_for_platform(M::off, M::ask, false, log), (AgentPolicy{M::off, M::ask}));
  EXPECT_EQ(lines.size(), 1u);
}

TEST(ConsentChannel, NoChannelAnnouncesThenRefuses) {
  int announced = 0;
  EXPECT_EQ(no_consent_channel(ConsentRequest{}, [&] { ++announced; }), std::nullopt);
  EXPECT_EQ(announced, 1);
}

TEST(ConsentChannel, ALiveRunTakesOnlyTheAnswerToTheCardItShows) {
  FakeClock clock;
  // The fake clock is not moved in this test, so no time-out can end the wait: it takes an answer.
  RunControl control(std::chrono::milliseconds(60000), clock);
  const ConsentChannel channel = consent_channel_for(control);
  ConsentRequest request;
  request.request_id = control.next_consent_request_id();
  // An answer to another request (a stale card) is stored, but the card shown takes only its own.
  EXPECT_TRUE(control.deliver_answer("consent-stale", ConsentAnswer::allow_once));
  // The click comes from inside the announcement, so the channel must accept an answer that
  // arrives before the callback has even returned.
  bool landed = false;
  const auto answer =
      channel(request, [&] { landed = control.deliver_answer(request.request_id, ConsentAnswer::allow_for_run); });
  EXPECT_TRUE(landed);
  EXPECT_EQ(answer, ConsentAnswer::allow_for_run);
  // Once closed, a late click approves nothing.
  EXPECT_FALSE(control.deliver_answer(request.request_id, ConsentAnswer::allow_once));
}

// A read-only tool that waits for the test to let it go, or throws.
class HeldTool final : public DetailedTool {
 public:
  explicit HeldTool(ToolRisk risk = ToolRisk::ReadOnly, bool throws = false) : risk_(risk), throws_(throws) {}
  ToolSpec spec() const override { return {"held", "waits", "{}", risk_, false}; }
  // One instance serves one run: a second call would count `started` below zero and set `finished`
  // twice.
  Expected<ToolOutcome, ToolError> run_detailed(const Json& input, const ToolContext& context) const override {
    started.count_down();
    // Blocks until the test counts down `release`. A test that wants an immediate result counts
    // down before the run.
    release.wait();
    // Throws before `finished` is set, so a test of the throwing tool must not wait for that
    // promise.
    if (throws_) throw std::runtime_error("tool broke");
    ToolOutcome out = ToolOutcome::of(input.dump() + " in " + context.root().filename().string());
    // Set last, once the input and the context have been used, so a test that waits for it knows
    // the call needs neither any more.
    finished.set_value();
    return out;
  }
  // Mutable because run_detailed is const but counts this latch down. `release` needs no such
  // mark: the tool only waits on it, and wait is const.
  mutable std::latch started{1};
  std::latch release{1};
  mutable std::promise<void> finished;

 private:
  ToolRisk risk_;
  bool throws_;
};

class Bounded : public ::testing::Test {
 protected:
  // Declared before the workspace, which is created from its path. Members are destroyed in
  // reverse order, so the directory outlives the workspace object.
  testing::TempDir dir_{"velmoria-bounded"};
  Workspace workspace_ = *Workspace::create(dir_.path());
};

TEST_F(Bounded, ResultDeadlineCancelAndDeath) {
  {
    auto tool = std::make_shared<HeldTool>();
    tool->release.count_down();
    const auto got = run_tool_bounded(tool, Json(1), workspace_, 5s, [] { return false; });
    // Two layers: the outer value says whether the call came back with a result, the inner one is
    // the tool's own success or error.
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->text, "1 in " + dir_.path().filename().string());
  }
  {
    auto tool = std::make_shared<HeldTool>();
    auto finished = tool->finished.get_future();
    const auto start = std::chrono::steady_clock::now();
    const auto got = run_tool_bounded(tool, Json(2), workspace_, 120ms, [] { return false; });
    // Only a lower bound is checked, so a slow machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "exceeded its 120ms deadline");
    // The abandoned call owns its tool and workspace: it finishes safely after we let go of both.
    tool->release.count_down();
    // The future keeps its own hold on the promise's state, so it can be waited on after the test
    // drops the tool.
    tool.reset();
    // The wait keeps the fixture's directory in place until the late call has finished using it.
    finished.wait();
  }
  {
    auto tool = std::make_shared<HeldTool>();
    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
      // Cancelling before the call has started would test another case, so the thread waits until
      // the tool is inside its run.
      tool->started.wait();
      cancelled = true;
    });
    const auto got = run_tool_bounded(tool, Json(3), workspace_, 30s, [&] { return cancelled.load(); });
    // Joined before the assertion, because a failed ASSERT returns at once and destroying a
    // joinable thread ends the program.
    canceller.join();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "was cancelled while it waited");
    auto finished = tool->finished.get_future();
    tool->release.count_down();
    finished.wait();
  }
  {
    // The tool's exception does not reach the caller, neither as a throw nor as its text `tool
    // broke`; it becomes the error checked below.
    auto tool = std::make_shared<HeldTool>(ToolRisk::ReadOnly, true);
    tool->release.count_down();
    const auto got = run_tool_bounded(tool, Json(4), workspace_, 30s, [] { return false; });
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "ended without a result (it likely panicked)");
  }
}

TEST_F(Bounded, OnlyReadsMayBeAbandoned) {
  for (auto [risk, name] : {std::pair{ToolRisk::Write, "Write"}, std::pair{ToolRisk::Exec, "Exec"}}) {
    auto tool = std::make_shared<HeldTool>(risk);
    const auto got = run_tool_bounded(tool, Json(nullptr), workspace_, 1s, [] { return false; });
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), std::string("could not be run on an abandonable thread: `held` is ") + name +
                               ", and only a READ may be given up on mid-flight");
    EXPECT_TRUE(!tool->started.try_wait());  // no thread ever started
  }
  // Whole seconds print as such, a value under a second in milliseconds, and 1500 ms as a decimal
  // fraction of seconds.
  EXPECT_EQ(deadline_text(12s), "12s");
  EXPECT_EQ(deadline_text(250ms), "250ms");
  EXPECT_EQ(deadline_text(1500ms), "1.5s");
}

}  // namespace
}  // namespace velmoria::agent
