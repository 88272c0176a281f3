// The demo scenario playing an agent: the loop's own prompts sent the way each route driver sends
// them (the claude prompt after "--" or on standard input, the codex prompt as one argument), the
// answer read by the driver's reader and then by the loop's parser, one turn at a time.
#include <gtest/gtest.h>

#include "agent/loop/prompt.h"
#include "agent/loop/protocol.h"
#include "core/child_process.h"
#include "router_invoke/claude_route.h"
#include "router_invoke/subscription_drivers_codex.h"
#include "standins/clis/cli_standins.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace velmoria::standin::clis {
namespace {

using agent::ObservationSource;
using agent::Scratchpad;
using agent::ScratchpadEntry;
using namespace std::chrono_literals;

enum class Route { claude_argument, claude_stdin, codex };

std::string route_name(Route route) {
  switch (route) {
    case Route::claude_argument: return "claude, prompt after --";
    case Route::claude_stdin: return "claude, prompt on standard input";
    case Route::codex: return "codex exec";
  }
  return "";
}

class DemoAgentScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no prompt is sent unless both
    // the programs and the scenario are in place.
    ASSERT_TRUE(clis.install(bin));
    // The path starts at the source directory, so the test does not depend on the working
    // directory it is started from.
    auto demo = parse_json(testing::file_text(std::filesystem::path(VELMORIA_SOURCE_DIR) / "standins/clis/demo-scenario.json"));
    ASSERT_TRUE(demo);
    ASSERT_TRUE(clis.scenario(*demo)) << clis.scenario(*demo).error();
  }

  // The program becomes argv[0] and the arguments follow in order. A launch failure is recorded
  // without stopping the test, because a fatal assertion cannot be used in a function that returns
  // a value; the caller then gets an empty ChildResult.
  ChildResult run(const shell::ShellCommand& command) {
    std::vector<std::string> argv{command.program.string()};
    argv.insert(argv.end(), command.args.begin(), command.args.end());
    ChildOptions options;
    options.env = std::vector<std::string>{"HOME=" + home.path().string(), "PATH=" + bin.string() + ":/usr/bin:/bin"};
    options.stdin_bytes = command.stdin_text;
    options.timeout = 20s;
    auto result = run_child(argv, options);
    EXPECT_TRUE(result.has_value());
    return result ? *result : ChildResult{};
  }

  // What the model answered, as the route's own reader hands it to the loop.
  Expected<std::string, std::string> ask(Route route, const router_invoke::ProviderRequest& request) {
    shell::ShellCommand command;
    // Codex gets the prompt among its arguments, so stdin_text keeps its default here.
    if (route == Route::codex) {
      command.program = bin / "codex";
      command.args = router_invoke::codex_exec_args(request);
    } else {
      // Both trailing flags follow the same condition, so they switch together: true for
      // claude_stdin, false for claude_argument.
      command = router_invoke::claude_max_command(bin / "claude", request, std::nullopt, {"--safe-mode"},
                                                  route == Route::claude_stdin, route == Route::claude_stdin);
    }
    const ChildResult child = run(command);
    shell::ShellOutput output;
    output.stdout_text = child.stdout_text;
    output.stderr_text = child.stderr_text;
    // A child without an exit code is given -1, so it cannot be taken for a successful exit with
    // 0.
    output.exit_code = child.exit_code.value_or(-1);
    // The Claude reader wraps its result, so outcome is taken from it; after that both routes
    // share one error path.
    router_invoke::ProviderResult read = route == Route::codex
                                             ? router_invoke::read_codex_exec(output, request)
                                             : router_invoke::read_claude_max_run(output, request.model).outcome;
    if (!read) return std::unexpected(read.error().display() + " / " + child.stderr_text);
    return read->text;
  }

  // Declaration order matters: bin and clis are initialised from home, and since members are
  // destroyed in reverse, home also outlives clis.
  testing::TempDir home{"velmoria-demo-agent"};
  std::filesystem::path bin = home / "bin";
  CliStandins clis{home.path()};
};

router_invoke::ProviderRequest request_of(std::string system, std::string user, std::string model) {
  router_invoke::ProviderRequest request;
  request.system = std::move(system);
  request.user = std::move(user);
  request.model = std::move(model);
  return request;
}

ScratchpadEntry called(std::string tool, std::string input, std::string observation) {
  return {std::move(tool), std::move(input), std::move(observation), ObservationSource::Tool};
}

const ScratchpadEntry kListed = called("list_dir", R"({"path":"."})", "README.md\nsrc/");
const ScratchpadEntry kWrote = called("write_file", R"({"path":"velmoria-demo-notes.md"})",
                                      "wrote 92 bytes to velmoria-demo-notes.md");
// Has the same tool and input as kWrote, so only the observation tells the two apart: after kWrote
// a command is expected, after this a final answer.
const ScratchpadEntry kWriteDeclined = called("write_file", R"({"path":"velmoria-demo-notes.md"})",
                                              "BLOCKED: refused: the user declined `write_file`.");
const ScratchpadEntry kRan = called("bash", R"({"cmd":"cat velmoria-demo-notes.md"})", "$ cat velmoria-demo-notes.md\n# Notes");
// Pairs with kRan in the same way. Both lead to a final answer, but its expected wording differs.
const ScratchpadEntry kRunDeclined = called("bash", R"({"cmd":"cat velmoria-demo-notes.md"})",
                                            "BLOCKED: refused: the user declined `bash`.");

// One history and the reply expected for it. final_part is a fragment to find in the answer, and
// it is read only when tool is empty.
struct Turn {
  std::string name;
  Scratchpad pad;
  std::string tool;  // empty: a final answer
  std::string final_part = {};
};

// Runs seven turns on three routes, 21 child processes in all. For example, the pad {kListed,
// kWrote} must come back as an action naming bash, while {kListed, kWriteDeclined} must come back
// as a final answer containing "not allowed".
TEST_F(DemoAgentScenarioTest, EachTurnOfTheLoopGetsTheNextActionOnEveryRoute) {
  const std::vector<Turn> turns = {
      {"the first turn lists the folder", {}, "list_dir"},
      {"memory the loop fetched first is no action of the run", {ScratchpadEntry::automatic("surface_context", "notes")},
       "list_dir"},
      {"after the listing, a file is written", {kListed}, "write_file"},
      {"after the write, a command runs", {kListed, kWrote}, "bash"},
      {"after the command, the final answer", {kListed, kWrote, kRan}, "", "wrote velmoria-demo-notes.md"},
      {"a declined write ends the run with an answer", {kListed, kWriteDeclined}, "", "not allowed"},
      {"a declined command ends the run with an answer", {kListed, kWrote, kRunDeclined}, "", "not allowed"},
  };
  // Built by the loop's own prompt code and shared by all the requests, so turns differ only in
  // the user prompt, and routes in the model name and the way of sending.
  const std::string system = agent::prompt::system_prompt("- list_dir: List the entries of a directory.\n",
                                                          std::nullopt, std::nullopt);
  for (Route route : {Route::claude_argument, Route::claude_stdin, Route::codex}) {
    for (const Turn& turn : turns) {
      // Adds the route and turn to any failure message, since the same assertions serve every
      // combination.
      SCOPED_TRACE(route_name(route) + ": " + turn.name);
      const auto request = request_of(system, agent::prompt::user_prompt("Tidy the notes.", turn.pad),
                                      route == Route::codex ? "codex-default" : "sonnet");
      auto answer = ask(route, request);
      // Stops the whole test, including later turns and routes, because the answer is dereferenced
      // just below.
      ASSERT_TRUE(answer) << answer.error();
      auto parsed = agent::protocol::parse_reply(*answer);
      ASSERT_TRUE(parsed) << parsed.error().display() << "\n" << *answer;
      if (turn.tool.empty()) {
        // get_if gives null when the reply holds the other kind, so an action where an answer was
        // due fails at the next check before it is dereferenced.
        const auto* final_reply = std::get_if<agent::FinalReply>(&parsed->body);
        ASSERT_NE(final_reply, nullptr) << *answer;
        EXPECT_NE(final_reply->answer.find(turn.final_part), std::string::npos) << final_reply->answer;
      } else {
        const auto* action = std::get_if<agent::ActionReply>(&parsed->body);
        ASSERT_NE(action, nullptr) << *answer;
        EXPECT_EQ(action->tool, turn.tool);
        EXPECT_TRUE(action->input.is_object());
      }
    }
  }
}

// Only the loop's prompts are played as an agent: the program's other callers get the answers
// they always had.
TEST_F(DemoAgentScenarioTest, OtherPromptsKeepTheirOwnAnswers) {
  const auto coach = request_of("You are a wellness coach. Be brief.", "My readings", "sonnet");
  auto coached = ask(Route::claude_argument, coach);
  ASSERT_TRUE(coached) << coached.error();
  EXPECT_TRUE(coached->starts_with("Your sleep has been steadier")) << *coached;
  // A prompt that only looks like a later turn, without the loop's system prompt.
  const auto draft = request_of("Draft a short summary.", "\nStep 1: called `list_dir` with {}", "sonnet");
  // Codex is checked separately below because its expected text names a different program and its
  // request uses another model.
  for (Route route : {Route::claude_argument, Route::claude_stdin}) {
    auto drafted = ask(route, draft);
    ASSERT_TRUE(drafted) << drafted.error();
    EXPECT_EQ(*drafted, "This answer was written by the claude stand-in.");
  }
  auto codexed = ask(Route::codex, request_of("Draft a short summary.", "No actions taken yet.", "codex-default"));
  ASSERT_TRUE(codexed) << codexed.error();
  EXPECT_EQ(*codexed, "This answer was written by the codex stand-in.");
}

}  // namespace
}  // namespace velmoria::standin::clis
