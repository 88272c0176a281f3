// The two engines end to end against the programs stand-in: what each program was started with and
// sent, the steps and audit rows a run shows, and the ways a session ends.
#include "agent/engines/engines.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "agent/engines/claude_checks.h"
#include "agent/engines/claude_command.h"
#include "agent/engines/claude_transcript.h"
#include "agent/engines/codex_checks.h"
#include "agent/engines/codex_transcript.h"
#include "agent/engines/native_process.h"
#include "engine_test_support.h"
#include "standins/clis/cli_standins.h"
#include "support/temp_dir.h"

namespace velmoria::agent::engines {
namespace {

using testing::briefs;
using testing::RecordingAudit;
using Steps = std::vector<std::string>;
using std::chrono::milliseconds;

// Used as the conversation to resume in both continuation tests and as the thread id in the Codex
// happy path. The Claude continuation test also requires that the id reported after a restart is
// not this one.
constexpr std::string_view kSession = "123e4567-e89b-12d3-a456-426614174000";

// Limits short enough that a test can wait one out. Time bounds are built on them: a refused
// handshake must end within 1500 + 400 + 1500 = 3400 ms, and a cancelled Codex probe in under the
// 3000 ms of the probe limit. Changing a value here moves those bounds too.
NativeWaits short_waits() {
  NativeWaits waits;
  waits.handshake = milliseconds{1500};
  waits.grace = milliseconds{400};
  waits.drain = milliseconds{1000};
  waits.stderr_wait = milliseconds{1000};
  waits.probe = milliseconds{3000};
  waits.line_wait = milliseconds{20};
  return waits;
}

// A loader that fails on each call. Runs that pick no account get it, so a registry read they
// should not make would turn up as this text in the result. EngineLogin also uses it on purpose,
// as the registry that cannot be read.
accounts::AccountResult<accounts::ReconciledRegistry> no_registry(const accounts::ProviderDescriptor&) {
  return std::unexpected(accounts::AccountError::invalid_data("unexpected registry read"));
}

class Engines : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(clis.install(home / "bin"));
    std::filesystem::create_directories(folder);
    run.folder = folder;
    run.policy = AgentPolicy{CapabilityMode::allow, CapabilityMode::ask};
    // The task and the continuation differ so that the text a program received tells which kind of
    // session it was: a fresh one gets the task, a resumed one the continuation.
    run.task = "Full task text";
    run.continuation = "Continue please";
    run.path_text = (home / "bin").string() + ":/usr/bin:/bin";
    // A mix of variables to be dropped and to be passed on. The happy paths expect the API keys
    // and base URLs to be gone from the programs' environment, while LANG and CLAUDE_CONFIG_DIR
    // must arrive unchanged. HOME points at the temporary folder, where codex_signed_in writes its
    // file.
    run.app_env = {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                   "ANTHROPIC_API_KEY=sk-leak", "ANTHROPIC_BASE_URL=https://proxy.test",
                   "CLAUDE_CONFIG_DIR=/somewhere/else", "CODEX_API_KEY=ck-leak", "OPENAI_BASE_URL=https://proxy.test",
                   "CODEX_CUSTOM_URL_BASE=https://x.test"};
    settings.waits = short_waits();
  }

  // The assertion returns from this helper alone. A scenario that cannot be set marks the test as
  // failed, but the test itself carries on.
  void scenario(const Json& value) { ASSERT_TRUE(clis.scenario(value)); }

  // Signs in with tokens, under the HOME that the run is given. Without this file a Codex run ends
  // in kNotSignedIn, and with an API key in place of the tokens it ends in kWrongSignIn.
  void codex_signed_in() {
    std::filesystem::create_directories(home / ".codex");
    std::ofstream(home / ".codex" / "auth.json") << R"({"tokens":{"id_token":"x.y.z","access_token":"a"}})";
  }

  AgentRunResult run_claude() {
    // The engine learns of a cancel by calling this function, so a test cancels by setting the
    // flag from another thread while the run is blocking this one.
    RunHooks hooks{sink, audit_log, [this] { return cancelled.load(); }};
    return claude::run(run, hooks, &no_registry, settings);
  }
  AgentRunResult run_codex() {
    RunHooks hooks{sink, audit_log, [this] { return cancelled.load(); }};
    return codex::run(run, hooks, &no_registry, settings);
  }

  // Cancels once a run of `program` has been sent `lines` lines.
  std::thread cancel_after_input(std::string program, std::size_t lines) {
    // Looks every 10 ms for at most 500 rounds, about five seconds plus the time the reads take.
    // It then cancels whether or not the lines were seen, so a run that never gets that far still
    // ends. The thread uses the fixture through this, so the caller must join it before the test
    // returns.
    return std::thread([this, program, lines] {
      for (int i = 0; i < 500 && !cancelled; ++i) {
        for (const auto& r : clis.invocations())
          if (r.program == program && r.input_lines.size() >= lines) cancelled = true;
        std::this_thread::sleep_for(milliseconds{10});
      }
      cancelled = true;
    });
  }

  // Must stay the first member: folder and clis are initialised from it, and members are built in
  // the order they are declared. It is also destroyed last, after the members that use the folder.
  velmoria::testing::TempDir home{"engines"};
  // The space in the name is deliberate input: the tests compare the program's working directory
  // with this path, so a path split at the space on its way there would fail them.
  std::filesystem::path folder = home / "work folder";
  standin::clis::CliStandins clis{home.path()};
  EngineRun run;
  EngineSettings settings;
  CollectingSink sink;
  RecordingAudit audit_log;
  // Atomic because a helper thread sets it while the run reads it.
  std::atomic<bool> cancelled{false};
};

// One transcript line leads to one step: init to routed, the tool_use to tool_call, the
// tool_result to its outcome, and the result to the final answer. The tool_result carries only the
// id t1, so the name Bash in the third step has to come from the earlier call with that id.
TEST_F(Engines, ClaudeCodeHappyPath) {
  scenario({{"programs",
             {{"claude",
               {{"transcript",
                 Json::array(
                     {{{"json", {{"type", "system"}, {"subtype", "init"}, {"session_id", "{session_id}"},
                                 {"apiKeySource", "none"}, {"model", "claude-opus-4"}}}},
                      {{"json", {{"type", "assistant"},
                                 {"message", {{"content", Json::array({{{"type", "tool_use"}, {"id", "t1"},
                                                                         {"name", "Bash"},
                                                                         {"input", {{"command", "ls"}}}}})}}}}}},
                      {{"json", {{"type", "user"},
                                 {"message", {{"content", Json::array({{{"type", "tool_result"}, {"tool_use_id", "t1"},
                                                                         {"content", "a.txt"}}})}}}}}},
                      {{"json", {{"type", "result"}, {"subtype", "success"}, {"is_error", false},
                                 {"result", "Echo: {prompt}"}}}}})}}}}}});
  AgentRunResult result = run_claude();
  EXPECT_EQ(briefs(sink.steps()),
            (Steps{"routed", "tool_call:Bash", "tool_result:Bash:ok", "final:Echo: Full task text"}));
  // The model comes from the init line; the second field names the engine.
  EXPECT_EQ(std::get<steps::Routed>(sink.steps()[0]), (steps::Routed{"claude-opus-4", "claude-code"}));
  EXPECT_EQ(result.stop_reason, StopReason::completed);
  EXPECT_EQ(result.final_answer, "Echo: Full task text");
  // Counts the single tool call, not the four steps shown.
  EXPECT_EQ(result.steps_taken, 1u);
  ASSERT_TRUE(result.native && result.native->session_id);
  EXPECT_TRUE(is_session_id(*result.native->session_id));
  EXPECT_EQ(result.native->engine, AgentEngine::claude_code);

  const auto rows = audit_log.rows();
  // The call and its result together make one audit row, which holds both the input and the
  // outcome.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].tool, "Bash");
  EXPECT_EQ(rows[0].input, R"({"command":"ls"})");
  EXPECT_EQ(rows[0].ok, true);
  EXPECT_EQ(rows[0].reason, claude::kRanNote);

  auto runs = clis.wait_for_invocations(1);
  ASSERT_TRUE(runs) << runs.error();
  const auto& started = runs->back();
  EXPECT_EQ(started.args(), claude::session_args(std::nullopt, true));
  EXPECT_EQ(started.cwd, folder.string());
  EXPECT_EQ(started.env.count("ANTHROPIC_API_KEY"), 0u);
  EXPECT_EQ(started.env.count("ANTHROPIC_BASE_URL"), 0u);
  EXPECT_EQ(started.env.at("CLAUDE_CONFIG_DIR"), "/somewhere/else");  // the ambient login leaves it
  // The search path of the run replaces the PATH from the app's environment.
  EXPECT_EQ(started.env.at("PATH"), run.path_text);
  EXPECT_EQ(started.env.at("LANG"), "C.UTF-8");
  // Three control requests in the order of kControlChecks, then the message. The refusal test
  // relies on this order: the number of lines sent tells which check stopped the run.
  ASSERT_EQ(started.input_lines.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(started.input_lines[i], claude::kControlChecks[i].request_line);
  EXPECT_EQ(started.input_lines[3], claude::message_line("Full task text"));
  EXPECT_EQ(started.exit_code, 0) << "standard input was closed after the result";
}

// Each row spoils the answer to one control request and expects the run to stop there. lines_sent
// counts the requests up to and including that one: initialize is the first, get_usage the second
// and get_settings the third. The message would be the fourth line, so a count of three or less
// shows that it was not sent.
TEST_F(Engines, ClaudeCodeRefusalsStopBeforeTheMessage) {
  struct Row {
    std::string name;
    Json control;
    std::size_t lines_sent;
    std::string_view detail;
  };
  const std::vector<Row> rows = {
      {"team plan", {{"get_usage", {{"response", {{"subscription_type", "team"}}}}}}, 2, claude::kNotPersonal},
      {"api key login",
       {{"initialize", {{"response", {{"account", {{"apiProvider", "firstParty"}, {"apiKeySource", "/bin/helper"},
                                                   {"subscriptionType", "max"}}}}}}}},
       1,
       claude::kBilledElsewhere},
      {"another endpoint",
       {{"get_settings",
         {{"response", {{"effective", {{"env", {{"ANTHROPIC_BASE_URL", "https://gateway.test"}}}}}}}}}},
       3,
       claude::kOtherEndpoint},
      {"no answer in time", {{"initialize", {{"silent", true}}}}, 1, claude::kNotConfirmed},
  };
  for (const Row& row : rows) {
    // Forget the previous row's run, so that back() below is the program this row started.
    clis.clear_invocations();
    CollectingSink row_sink;
    RunHooks hooks{row_sink, audit_log, [] { return false; }};
    scenario({{"programs", {{"claude", {{"control", row.control}}}}}});
    const auto start = std::chrono::steady_clock::now();
    AgentRunResult result = claude::run(run, hooks, &no_registry, settings);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(briefs(row_sink.steps()), Steps{"error:" + std::string(row.detail)}) << row.name;
    EXPECT_EQ(result.stop_detail, row.detail) << row.name;
    // A run refused before its message has no native part, whereas one that dies after its message
    // does, as ClaudeCodeThatDiesReportsItsExitAndError checks.
    EXPECT_FALSE(result.native) << row.name;
    // The silent row has to wait out the whole 1500 ms handshake; the remainder leaves time to end
    // the program and for a slow machine.
    EXPECT_LT(took, settings.waits.handshake + settings.waits.grace + milliseconds{1500}) << row.name;
    auto runs = clis.wait_for_invocations(1, milliseconds{3000}, true);
    ASSERT_TRUE(runs) << runs.error();
    EXPECT_EQ(runs->back().input_lines.size(), row.lines_sent) << row.name << ": the message never went out";
  }
}

// get_usage is the second request and gets no answer, so the run is waiting after two sent lines.
// The canceller looks for exactly that point, which puts the cancel inside the handshake rather
// than before or after it.
TEST_F(Engines, ClaudeCodeCancelDuringTheHandshake) {
  scenario({{"programs", {{"claude", {{"control", {{"get_usage", {{"silent", true}}}}}}}}}});
  // Raised to 20 seconds so that an end within the 5 seconds checked below can only come from the
  // cancel and not from the deadline.
  settings.waits.handshake = milliseconds{20000};
  std::thread canceller = cancel_after_input("claude", 2);
  const auto start = std::chrono::steady_clock::now();
  AgentRunResult result = run_claude();
  // Join before the checks: destroying a thread that is still joinable ends the whole test
  // program.
  canceller.join();
  // Signalled at once, the group is gone well before the deadline or even the grace.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds{5000});
  EXPECT_EQ(result.stop_reason, StopReason::cancelled);
  // A cancel is not an error: unlike a refusal it leaves neither a detail nor an error step.
  EXPECT_EQ(result.stop_detail, std::nullopt);
  EXPECT_TRUE(sink.steps().empty());
  auto runs = clis.wait_for_invocations(1, milliseconds{3000}, true);
  ASSERT_TRUE(runs);
  EXPECT_EQ(runs->back().input_lines.size(), 2u);
  EXPECT_FALSE(runs->back().finished) << "the program was killed, not left to end";
}

// The program writes 1 MiB to standard error before it exits. The engine has to keep reading that
// stream, since a full pipe would block the program before it reached its exit. Of all that text,
// 63 characters appear in the message after the exit code.
TEST_F(Engines, ClaudeCodeThatDiesReportsItsExitAndError) {
  scenario({{"programs",
             {{"claude",
               {{"transcript", Json::array({{{"noise", 1048576}, {"to", "stderr"}},
                                            {{"exit", 3}}})}}}}}});
  AgentRunResult result = run_claude();
  const std::string expected = "Claude Code stopped before it finished (exit code 3). " + std::string(63, 'x');
  EXPECT_EQ(result.stop_detail, expected);
  EXPECT_EQ(briefs(sink.steps()), Steps{"error:" + expected});
  // The message had gone out by then, so the result does describe a session.
  ASSERT_TRUE(result.native);
}

// A line of 20 MiB (20971520 bytes) sits between init and the result. It must be dropped without a
// step or an error, and reading must pick up again exactly at the next line, or the result after
// it would be lost.
TEST_F(Engines, ClaudeCodeSkipsAnOversizedLineAndReadsOn) {
  scenario({{"programs",
             {{"claude",
               {{"transcript",
                 Json::array({{{"json", {{"type", "system"}, {"subtype", "init"}, {"session_id", "{session_id}"},
                                         {"apiKeySource", "none"}}}},
                              {{"line_bytes", 20 * 1024 * 1024}},
                              {{"json", {{"type", "result"}, {"subtype", "success"}, {"is_error", false},
                                         {"result", "after the flood"}}}}})}}}}}});
  AgentRunResult result = run_claude();
  EXPECT_EQ(result.final_answer, "after the flood");
  EXPECT_EQ(briefs(sink.steps()), (Steps{"routed", "final:after the flood"}));
}

// The rule applies to a start whose arguments contain --resume and makes it fail; a start without
// it falls back to the plain answer. So the first program dies with exit code 1 and the second,
// started fresh, succeeds within the same call to run.
TEST_F(Engines, ClaudeCodeContinuationThatFailsAtOnceRestartsFresh) {
  run.resume = NativeResume{AgentEngine::claude_code, std::string(kSession), "more"};
  scenario({{"programs", {{"claude", {{"answer", "fresh answer"}}}}},
            {"rules", Json::array({{{"program", "claude"},
                                    {"args", Json::array({"--resume"})},
                                    {"values", {{"transcript", Json::array({{{"json", {{"type", "system"},
                                                                                          {"subtype", "init"},
                                                                                          {"session_id", "{session_id}"},
                                                                                          {"apiKeySource", "none"}}}},
                                                                            {{"err", "No conversation found"}},
                                                                            {{"exit", 1}}})}}}}})}});
  AgentRunResult result = run_claude();
  // Just one routed step and no error arrive, although the first program had sent its init line
  // before it died. The failed attempt stays out of what the user is shown.
  EXPECT_EQ(briefs(sink.steps()), (Steps{"routed", "final:fresh answer"}));
  EXPECT_EQ(result.final_answer, "fresh answer");
  auto runs = clis.wait_for_invocations(2);
  ASSERT_TRUE(runs) << runs.error();
  ASSERT_EQ(runs->size(), 2u);
  const auto first_args = (*runs)[0].args();
  EXPECT_NE(std::ranges::find(first_args, std::string(kSession)), first_args.end());
  EXPECT_EQ((*runs)[0].input_lines.back(), claude::message_line("Continue please"));
  EXPECT_EQ((*runs)[1].args(), claude::session_args(std::nullopt, true));
  // The fresh session knows nothing of the old conversation, so it is sent the full task and not
  // the short continuation.
  EXPECT_EQ((*runs)[1].input_lines.back(), claude::message_line("Full task text"));
  // The result must name the new session; with the old id, a later continuation would go back to
  // the conversation that could not be resumed.
  EXPECT_NE(result.native->session_id, std::optional<std::string>(kSession));
}

// An early failure of a continuation does not always lead to a restart. Here the init line names
// an API key as the source, which is a refusal, so it is reported and no second program is
// started. The transcript then hangs, which means the engine has to end the program itself.
TEST_F(Engines, ClaudeCodeContinuationStandsWhenItWouldBillElsewhere) {
  run.resume = NativeResume{AgentEngine::claude_code, std::string(kSession), "more"};
  scenario({{"programs",
             {{"claude",
               {{"transcript", Json::array({{{"json", {{"type", "system"}, {"subtype", "init"},
                                                       {"session_id", "{session_id}"},
                                                       {"apiKeySource", "ANTHROPIC_API_KEY"}}}},
                                            {{"hang", true}}})}}}}}});
  AgentRunResult result = run_claude();
  EXPECT_EQ(result.stop_detail, claude::kBilledElsewhere);
  EXPECT_EQ(briefs(sink.steps()), Steps{"error:" + std::string(claude::kBilledElsewhere)});
  EXPECT_EQ(clis.invocations().size(), 1u) << "not retried";
}

// Two refusals that come before a program is started. The first search path holds no claude at
// all. The second does hold one, but the picked account cannot be looked up without a workspace.
TEST_F(Engines, ClaudeCodeMissingOrUnlinked) {
  run.path_text = (home / "nowhere").string();
  AgentRunResult missing = run_claude();
  EXPECT_EQ(missing.stop_detail, claude::kNotInstalled);
  run.path_text = (home / "bin").string();
  run.provider_override = "claude-max";
  run.account_id = "work";
  AgentRunResult unlinked = run_claude();  // no workspace to look the account up in
  EXPECT_EQ(unlinked.stop_detail, "The Claude account picked for this session is not linked to this workspace.");
  // One error step from each run, both in the fixture's sink.
  EXPECT_EQ(sink.steps().size(), 2u);
  EXPECT_TRUE(clis.invocations().empty());
}

TEST_F(Engines, AProgramThatCannotStartIsReported) {
  std::filesystem::create_directories(home / "plain");
  // Files written this way have no execute permission. They are found on the search path but the
  // system refuses to run them, which gives a different message from a program that is missing.
  for (const char* name : {"claude", "codex"}) std::ofstream(home / "plain" / name) << "not a program\n";
  run.path_text = (home / "plain").string();
  AgentRunResult claude_result = run_claude();
  EXPECT_EQ(claude_result.stop_detail, "Claude Code could not start: Permission denied");
  // Codex's first start is its version probe, which cannot confirm anything.
  AgentRunResult codex_result = run_codex();
  EXPECT_EQ(codex_result.stop_detail, codex::kCouldNotConfirm);
  EXPECT_EQ(sink.steps().size(), 2u);
}

// Takes three starts: the version probe, the login status probe and the session itself. The
// started and completed events of the command share the id c1 and so give one call, one result and
// one audit row. The agent message becomes the final answer once turn.completed follows it.
TEST_F(Engines, CodexHappyPath) {
  codex_signed_in();
  scenario({{"programs",
             {{"codex",
               {{"thread_id", std::string(kSession)},
                {"events",
                 Json::array(
                     {{{"json", {{"type", "thread.started"}, {"thread_id", "{thread_id}"}}}},
                      {{"json", {{"type", "item.started"},
                                 {"item", {{"id", "c1"}, {"type", "command_execution"}, {"command", "ls"}}}}}},
                      {{"json", {{"type", "item.completed"},
                                 {"item", {{"id", "c1"}, {"type", "command_execution"}, {"command", "ls"},
                                           {"status", "completed"}, {"exit_code", 0},
                                           {"aggregated_output", "a.txt\n"}}}}}},
                      {{"json", {{"type", "item.completed"},
                                 {"item", {{"id", "m"}, {"type", "agent_message"}, {"text", "Read: {prompt}"}}}}}},
                      {{"json", {{"type", "turn.completed"}}}}})}}}}}});
  run.provider_override = "openai-codex";
  AgentRunResult result = run_codex();
  EXPECT_EQ(briefs(sink.steps()),
            (Steps{"routed", "tool_call:bash", "tool_result:bash:ok", "final:Read: Full task text"}));
  EXPECT_EQ(result.stop_reason, StopReason::completed);
  EXPECT_EQ(result.steps_taken, 1u);
  ASSERT_TRUE(result.native);
  EXPECT_EQ(result.native->session_id, std::string(kSession));
  EXPECT_FALSE(result.native->usage_limit);
  ASSERT_EQ(audit_log.rows().size(), 1u);
  EXPECT_EQ(audit_log.rows()[0].reason, codex::kRanNote);

  auto runs = clis.wait_for_invocations(3);
  ASSERT_TRUE(runs) << runs.error();
  ASSERT_EQ(runs->size(), 3u);
  // These overrides stand ahead of each probe's own arguments, so the version and the login status
  // are asked for under the same provider and addresses.
  const std::vector<std::string> globals = {"-c", R"(model_provider="openai")", "-c", R"(openai_base_url="")", "-c",
                                            R"(chatgpt_base_url="https://chatgpt.com/backend-api/")"};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> args = globals;
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  };
  EXPECT_EQ((*runs)[0].args(), with({"--version"}));
  EXPECT_EQ((*runs)[1].args(), with({"login", "status"}));
  // Only the arguments of the built command are compared; nothing is started from it.
  EXPECT_EQ((*runs)[2].args(), codex::checked_run(codex::BaseSpec{"x", folder, Login::ambient(), "", {}}, true,
                                                  std::nullopt)
                                   .args);
  // Holds for the probes as well as the session: the same folder, and none of the variables that
  // could change the key or the address.
  for (const auto& r : *runs) {
    EXPECT_EQ(r.cwd, folder.string());
    for (const char* gone : {"CODEX_API_KEY", "OPENAI_BASE_URL", "CODEX_CUSTOM_URL_BASE"})
      EXPECT_EQ(r.env.count(gone), 0u) << gone;
  }
  // Codex gets the bare task text on standard input, whereas Claude gets it wrapped by
  // message_line.
  EXPECT_EQ((*runs)[2].stdin_text, "Full task text");
}

TEST_F(Engines, CodexProbesDecideWhetherASessionStarts) {
  struct Row {
    std::string name;
    Json codex_values;
    bool signed_in;
    std::string_view detail;
  };
  const std::vector<Row> rows = {
      {"too old", {{"version", "codex-cli 0.165.9"}}, true, codex::kTooOld},
      {"version unreadable", {{"version", "codex-cli 0.170"}}, true, codex::kCouldNotConfirm},
      {"not signed in", Json::object(), false, codex::kNotSignedIn},
  };
  for (const Row& row : rows) {
    // Start each row signed out, or the file written for an earlier row would let the last one
    // through.
    std::filesystem::remove_all(home / ".codex");
    if (row.signed_in) codex_signed_in();
    clis.clear_invocations();
    CollectingSink row_sink;
    RunHooks hooks{row_sink, audit_log, [] { return false; }};
    scenario({{"programs", {{"codex", row.codex_values}}}});
    run.provider_override = "openai-codex";
    AgentRunResult result = codex::run(run, hooks, &no_registry, settings);
    EXPECT_EQ(result.stop_detail, row.detail) << row.name;
    EXPECT_EQ(briefs(row_sink.steps()), Steps{"error:" + std::string(row.detail)}) << row.name;
    for (const auto& r : clis.invocations()) {
      const auto args = r.args();
      // Probes may have run, so the test does not ask for an empty list; it looks for exec, the
      // argument that marks a session.
      EXPECT_EQ(std::ranges::count(args, "exec"), 0) << row.name << ": no session started";
    }
  }
}

// The sign-in file exists here, so its content and not its presence decides: an API key where the
// tokens would be is turned down.
TEST_F(Engines, CodexSignInWithAnApiKeyIsRefused) {
  std::filesystem::create_directories(home / ".codex");
  std::ofstream(home / ".codex" / "auth.json") << R"({"OPENAI_API_KEY":"sk-abcdefghijkl"})";
  AgentRunResult result = run_codex();
  EXPECT_EQ(result.stop_detail, codex::kWrongSignIn);
}

TEST_F(Engines, CodexCancelledDuringAProbeEndsQuietly) {
  scenario({{"rules", Json::array({{{"program", "codex"}, {"args", Json::array({"--version"})},
                                    {"play", Json::array({{{"hang", true}}})}}})}});
  // Waits until the hanging probe has been recorded as started, so that the cancel falls inside
  // it. The flag is set even if that wait fails, which keeps the run from going on uncancelled.
  std::thread canceller([this] {
    auto started = clis.wait_for_invocations(1, milliseconds{5000}, true);
    cancelled = true;
  });
  const auto start = std::chrono::steady_clock::now();
  AgentRunResult result = run_codex();
  canceller.join();
  // Ending sooner than the probe's own limit of 3000 ms shows that the cancel stopped it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, settings.waits.probe);
  EXPECT_EQ(result.stop_reason, StopReason::cancelled);
  // A cancelled probe must not be mistaken for a failed one, which would show kCouldNotConfirm as
  // an error step.
  EXPECT_TRUE(sink.steps().empty());
}

TEST_F(Engines, CodexCancelledMidSessionKillsItsGroup) {
  codex_signed_in();
  scenario({{"programs",
             {{"codex",
               {{"events", Json::array({{{"json", {{"type", "thread.started"}, {"thread_id", "{thread_id}"}}}},
                                        {{"json", {{"type", "item.completed"},
                                                   {"item", {{"type", "agent_message"}, {"text", "halfway"}}}}}},
                                        {{"hang", true}}})}}}}}});
  // Holds the cancel back until the first step is shown, for about five seconds at most. The sink
  // is read here while the run may be adding to it on the test's thread, so it has to allow both
  // at once.
  std::thread canceller([this] {
    for (int i = 0; i < 500 && sink.steps().size() < 1; ++i) std::this_thread::sleep_for(milliseconds{10});
    cancelled = true;
  });
  const auto start = std::chrono::steady_clock::now();
  AgentRunResult result = run_codex();
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds{4000});
  EXPECT_EQ(result.stop_reason, StopReason::cancelled);
  EXPECT_EQ(result.stop_detail, std::nullopt);
  // The message may or may not have been read before the cancel; when it was, it shows as thinking.
  const Steps shown = briefs(sink.steps());
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "routed");
  // In the happy path the same kind of message became the final answer because turn.completed came
  // after it. Here the turn never completes, so it may appear only as thinking.
  if (shown.size() > 1) {
    EXPECT_EQ(shown, (Steps{"routed", "thinking:halfway"}));
  }
  const auto runs = clis.invocations();
  // The two probes come first and end by themselves; the session is the third start, at index 2.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_FALSE(runs[2].finished) << "the session was killed";
}

TEST_F(Engines, CodexEndsFromItsEvents) {
  codex_signed_in();
  struct Row {
    std::string name;
    Json events;
    std::string detail;
    bool usage_limit;
  };
  // The detail depends on what ended the run. A usage limit gives the fixed lead, a space and the
  // program's own words; an unauthorized error gives the sign-in text instead of its own. When the
  // program just dies, the exit code is followed by its standard error, where the empty first line
  // is passed over and "fatal: sandbox" is used.
  const std::vector<Row> rows = {
      {"usage limit",
       Json::array({{{"json", {{"type", "thread.started"}, {"thread_id", "t"}}}},
                    {{"json", {{"type", "turn.failed"}, {"error", {{"message", "You've hit your usage limit."}}}}}}}),
       std::string(codex::kUsageLimitLead) + " You've hit your usage limit.", true},
      {"unauthorized", Json::array({{{"json", {{"type", "error"}, {"message", "401 Unauthorized"}}}}}),
       std::string(codex::kNotSignedIn), false},
      {"died", Json::array({{{"err", "\nfatal: sandbox"}}, {{"exit", 2}}}),
       "Codex stopped before it finished (exit code 2). fatal: sandbox", false},
  };
  for (const Row& row : rows) {
    CollectingSink row_sink;
    RunHooks hooks{row_sink, audit_log, [] { return false; }};
    scenario({{"programs", {{"codex", {{"events", row.events}}}}}});
    AgentRunResult result = codex::run(run, hooks, &no_registry, settings);
    EXPECT_EQ(result.stop_detail, row.detail) << row.name;
    ASSERT_TRUE(result.native) << row.name;
    EXPECT_EQ(result.native->usage_limit, row.usage_limit) << row.name;
  }
}

// Works as the Claude restart does, but the rule matches the argument resume and the failure
// arrives as an error event before exit code 1. That error must not reach the sink, because the
// fresh session goes on to answer.
TEST_F(Engines, CodexContinuationFailingAtOnceRestartsFresh) {
  codex_signed_in();
  run.resume = NativeResume{AgentEngine::codex, std::string(kSession), "more"};
  scenario({{"programs", {{"codex", {{"answer", "fresh"}}}}},
            {"rules", Json::array({{{"program", "codex"},
                                    {"args", Json::array({"resume"})},
                                    {"values", {{"events", Json::array({{{"json", {{"type", "thread.started"},
                                                                                    {"thread_id", "{thread_id}"}}}},
                                                                        {{"json", {{"type", "error"},
                                                                                   {"message", "no rollout found"}}}},
                                                                        {{"exit", 1}}})}}}}})}});
  AgentRunResult result = run_codex();
  EXPECT_EQ(briefs(sink.steps()), (Steps{"routed", "final:fresh"}));
  const auto runs = clis.invocations();
  // The probes are not repeated for the restart: 2 + 1 + 1 = 4 starts.
  ASSERT_EQ(runs.size(), 4u);  // two probes, the continuation, the fresh session
  EXPECT_EQ(runs[2].stdin_text, "Continue please");
  EXPECT_EQ(runs[3].stdin_text, "Full task text");
  EXPECT_EQ(std::ranges::count(runs[3].args(), "resume"), 0);
}

// The two engines treat a missing pin differently: Claude admits a session without one, while
// Codex needs to be pinned to openai-codex. The row "setting first" breaks every condition at once
// and must still give the setting's own text, which shows that it is looked at before the others.
TEST(EngineAdmission, RefusalsInOrder) {
  const Expected<void, IpcError> on;
  const Expected<void, IpcError> off = std::unexpected(IpcError::shell("turned off"));  // what the setting says
  struct Row {
    std::string name;
    bool codex;
    // Points at on or off above, which must outlive the rows.
    const Expected<void, IpcError>* enabled;
    std::optional<std::string> pin;
    bool read_only;
    std::optional<std::string> refusal;
  };
  const std::vector<Row> rows = {
      {"claude unpinned", false, &on, std::nullopt, false, std::nullopt},
      {"claude on its lane", false, &on, "claude-max", false, std::nullopt},
      {"claude elsewhere", false, &on, "openai-codex", false, std::string(claude::kWrongPin)},
      {"claude read only", false, &on, std::nullopt, true, std::string(claude::kReadOnly)},
      {"setting first", false, &off, "openai-codex", true, "turned off"},
      {"codex unpinned", true, &on, std::nullopt, false, std::string(codex::kWrongPin)},
      {"codex on claude", true, &on, "claude-max", false, std::string(codex::kWrongPin)},
      {"codex on its lane", true, &on, "openai-codex", false, std::nullopt},
      {"codex read only", true, &on, "openai-codex", true, std::string(codex::kReadOnly)},
  };
  for (const Row& row : rows) {
    auto admitted = row.codex ? codex::admit(*row.enabled, row.pin, row.read_only)
                              : claude::admit(*row.enabled, row.pin, row.read_only);
    // Both sides become optional text, where empty means admitted. The displayed error puts "shell
    // error: " before the refusal, so the expected side adds it as well.
    EXPECT_EQ(admitted ? std::nullopt : std::optional<std::string>(admitted.error().display()),
              row.refusal ? std::optional<std::string>("shell error: " + *row.refusal) : std::nullopt)
        << row.name;
  }
  // Both capabilities off counts as read only; a first capability set to ask already does not,
  // even though it needs approval.
  EXPECT_TRUE(read_only(AgentPolicy{CapabilityMode::off, CapabilityMode::off}));
  EXPECT_FALSE(read_only(AgentPolicy{CapabilityMode::ask, CapabilityMode::off}));
}

TEST(EngineLogin, PickedAccountsAndTheDefault) {
  // Gives the registries the same version, revision and owner, so that they differ only in their
  // accounts and grants.
  auto owned = [](accounts::CliAccountRegistry registry) {
    registry.grant_schema_version = 2;
    registry.grant_revision = 1;
    registry.owner_principal = "member";
    return registry;
  };
  accounts::CliAccountRegistry empty = owned({});
  // Grants the default login to the workspace while no account is linked. The linked registry
  // below is the reverse: it has an account with a grant but none for default, which is why
  // picking default is refused there.
  empty.account_grants["default"] = std::vector<std::string>{"ws"};
  accounts::CliAccountRegistry linked = owned({});
  linked.accounts = {{"work", "Work", std::filesystem::path("/slots/work"), std::nullopt, std::nullopt}};
  linked.account_grants["work"] = std::vector<std::string>{"ws"};
  auto loader = [](const accounts::CliAccountRegistry& registry) -> RegistryLoader {
    // Captures the registry by value, because the loader is kept in a row and called after the
    // reference passed in may have gone.
    return [registry](const accounts::ProviderDescriptor&) {
      return accounts::AccountResult<accounts::ReconciledRegistry>(accounts::ReconciledRegistry{registry, {}, {}});
    };
  };
  const std::string not_linked = "The Claude account picked for this session is not linked to this workspace.";
  struct Row {
    std::string name;
    std::optional<std::string> picked;
    std::optional<std::string> tenant;
    RegistryLoader load;
    std::optional<std::string> refusal;
    std::optional<std::string> slot;  // when it picks a slot
  };
  // The first row passes with a loader that fails on each call, so with nothing picked the
  // registry is not needed. Spaces around the workspace are ignored: " ws " matches the grant for
  // "ws", and a workspace of two spaces counts as none.
  const std::vector<Row> rows = {
      {"nothing picked", std::nullopt, std::nullopt, &no_registry, std::nullopt, std::nullopt},
      {"default while nothing is linked", "default", " ws ", loader(empty), std::nullopt, std::nullopt},
      {"a linked slot", "work", "ws", loader(linked), std::nullopt, "/slots/work"},
      {"default once accounts are linked", "default", "ws", loader(linked), not_linked, std::nullopt},
      {"no workspace", "work", "  ", loader(linked), not_linked, std::nullopt},
      {"unreadable registry", "work", "ws", &no_registry,
       "Your linked Claude accounts could not be read: unexpected registry read", std::nullopt},
      {"not granted here", "work", "other", loader(linked), "no Claude Max account is granted to this workspace",
       std::nullopt},
  };
  for (const Row& row : rows) {
    auto login = pick_login(accounts::CLAUDE, row.picked, row.tenant, row.load);
    EXPECT_EQ(login ? std::nullopt : std::optional<std::string>(login.error()), row.refusal) << row.name;
    if (login && row.slot) {
      ASSERT_TRUE(std::holds_alternative<Login::Slot>(login->form)) << row.name;
      EXPECT_EQ(std::get<Login::Slot>(login->form).folder, *row.slot);
    }
    // An empty pick does not equal "default", so the row with nothing picked is not held to this
    // form.
    if (login && row.picked == "default") {
      EXPECT_TRUE(std::holds_alternative<Login::Default>(login->form)) << row.name;
    }
  }

  // A registry that fails its checks is refused in the registry's own words, naming its program
  // the way every other registry message does.
  accounts::CliAccountRegistry broken = owned({});
  // The same account as in the linked registry but without its folder. An account without a folder
  // would mean the ambient login, which is kept for default, so the grant to the workspace does
  // not help it.
  broken.accounts = {{"work", "Work", std::nullopt, std::nullopt, std::nullopt}};
  broken.account_grants["work"] = std::vector<std::string>{"ws"};
  struct Broken {
    const accounts::ProviderDescriptor* provider;
    std::string refusal;
  };
  for (const Broken& b : {Broken{&accounts::CLAUDE, "only the default account may use the ambient Claude login (slot \"work\")"},
                          Broken{&accounts::CODEX, "only the default account may use the ambient Codex login (slot \"work\")"}}) {
    auto login = pick_login(*b.provider, std::string("work"), std::string("ws"), loader(broken));
    ASSERT_FALSE(login) << b.provider->registry_noun;
    EXPECT_EQ(login.error(), b.refusal);
  }
}

TEST(StatusProbe, DeadlineAndCancelLeaveNothingRunning) {
  // The shell starts a sleep in the background that inherits its output. Ending the shell alone
  // would leave that pipe open for up to 60 seconds, so a probe that waited for the end of the
  // output would miss the time bounds below.
  NativeCommand sleeper{"/bin/sh", {"-c", "sleep 60 & echo $! ; wait"}, "/", {"PATH=/usr/bin:/bin"}};
  ProbeTimings timings;
  timings.deadline = milliseconds{300};
  auto start = std::chrono::steady_clock::now();
  // Running out of time gives no result at all, and so does the cancel further down; a program
  // that ends by itself gives one, even with a failing exit code.
  EXPECT_FALSE(login_check(sleeper, [] { return false; }, timings));
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds{2000});

  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds{100});
    stop = true;
  });
  // Thirty seconds, so that returning in under one second can only be due to the cancel, which
  // comes after about 100 ms.
  timings.deadline = milliseconds{30000};
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(login_check(sleeper, [&] { return stop.load(); }, timings));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds{1000});

  // Writes 200000 letters, then a line to standard error, then exits with 4. The text kept is cut
  // at kProbeTextLimit, but the cut must not hold up the program: if the pipe were left full, it
  // would block and the exit code would never arrive.
  NativeCommand talker{"/bin/sh", {"-c", "head -c 200000 /dev/zero | tr '\\0' a; echo err >&2; exit 4"}, "/",
                       {"PATH=/usr/bin:/bin"}};
  auto ran = login_check(talker, [] { return false; }, timings);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->out.size(), kProbeTextLimit);
  // The two streams are kept apart, so the flood on one does not push out the short text on the
  // other.
  EXPECT_EQ(ran->err, "err\n");
  EXPECT_EQ(ran->status.code, 4);
}

}  // namespace
}  // namespace velmoria::agent::engines

namespace velmoria::agent::engines {
namespace {

// Every scenario of the stand-in's engine collection, played through its engine: the file says
// what the run must come to.
TEST_F(Engines, EveryEngineScenarioEndsAsItSays) {
  // Built from the source folder, so the test does not depend on the directory it is started in.
  // If the file cannot be opened, the text is empty, does not parse and fails the assertion below.
  std::ifstream file(std::filesystem::path(VELMORIA_SOURCE_DIR) / "standins/clis/engine-scenarios.json");
  std::stringstream text;
  text << file.rdbuf();
  auto scenarios = parse_json(text.str());
  // The lower limit on the size keeps the test from passing on an empty or cut down collection,
  // where the loop would check little or nothing.
  ASSERT_TRUE(scenarios && scenarios->is_object() && scenarios->size() > 20);
  codex_signed_in();
  for (const auto& [name, entry] : scenarios->items()) {
    SCOPED_TRACE(name);
    scenario(entry.at("scenario"));
    clis.clear_invocations();
    // A new sink and audit log for each scenario, since the steps and row counts are compared as
    // totals.
    CollectingSink row_sink;
    RecordingAudit row_audit;
    RunHooks hooks{row_sink, row_audit, [] { return false; }};
    // An entry with another engine value than codex is played through Claude.
    const bool codex = entry.at("engine") == "codex";
    AgentRunResult result = codex ? codex::run(run, hooks, &no_registry, settings)
                                 : claude::run(run, hooks, &no_registry, settings);
    const Json& expect = entry.at("expect");
    // A scenario without a stop_detail is not left unchecked: the run must then end without one.
    // With a detail, the stop reason must be model_error as well.
    if (expect.contains("stop_detail")) {
      EXPECT_EQ(result.stop_detail, expect["stop_detail"].get<std::string>());
      EXPECT_EQ(result.stop_reason, StopReason::model_error);
    } else {
      EXPECT_EQ(result.stop_detail, std::nullopt);
    }
    // The stop reason, final answer, steps and audit row total are compared only when the scenario
    // names them.
    if (expect.contains("stop_reason")) {
      EXPECT_EQ(enum_name(result.stop_reason), expect["stop_reason"].get<std::string>());
    }
    if (expect.contains("final_answer")) {
      EXPECT_EQ(result.final_answer, expect["final_answer"].get<std::string>());
    }
    if (expect.contains("steps")) {
      std::vector<std::string> kinds;
      // Compares the kind and order of the steps but not their contents.
      for (const AgentStep& step : row_sink.steps()) kinds.emplace_back(step_type(step));
      EXPECT_EQ(kinds, expect["steps"].get<std::vector<std::string>>());
    }
    const auto rows = row_audit.rows();
    if (expect.contains("audit_rows")) {
      EXPECT_EQ(rows.size(), expect["audit_rows"].get<std::size_t>());
    }
    // Checked for every scenario, with zero as the default, so a refused row the file does not
    // mention makes the test fail. The usage limit below works the same way with false, and a run
    // without a native part counts as not limited.
    EXPECT_EQ(static_cast<std::size_t>(std::ranges::count_if(rows, [](const auto& r) { return r.refused; })),
              expect.value("refused_rows", std::size_t{0}));
    EXPECT_EQ(result.native && result.native->usage_limit, expect.value("usage_limit", false));
  }
}

}  // namespace
}  // namespace velmoria::agent::engines
