// The programs stand-in, run as the application runs it: installed in a folder, started through
// the child-process helper with HOME pointing at a test home, its scenario set by CliStandins.
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <thread>

#include "core/child_process.h"
#include "core/text/base64.h"
#include "standins/clis/cli_standins.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace velmoria::standin::clis {
namespace {

using testing::file_text;
using testing::TempDir;
using namespace std::chrono_literals;

// Each test gets its own home, and with it its own installed programs, scenario and invocation
// log, so no rule count or sign-in carries over from one test to the next.
class CliStandinsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(clis.install(bin)) << clis.install(bin).error(); }

  // Runs an installed program to its end or to the timeout. Leaving out the input differs from
  // passing an empty text: without one the child gets no bytes from the test at all, which the
  // sign-in tests rely on.
  ChildResult run(const std::string& program, std::vector<std::string> args, std::optional<std::string> input = {},
                  std::vector<std::string> env = {}, std::chrono::milliseconds timeout = 20s) {
    args.insert(args.begin(), (bin / program).string());
    ChildOptions options;
    // The list is built from nothing, so no variable of the test process, such as a developer's
    // own CLAUDE_CONFIG_DIR, is copied into it. The bin folder comes first in PATH, ahead of the
    // system's folders.
    options.env = std::vector<std::string>{"HOME=" + home.path().string(), "PATH=" + bin.string() + ":/usr/bin:/bin"};
    for (auto& pair : env) options.env->push_back(std::move(pair));
    options.stdin_bytes = std::move(input);
    options.timeout = timeout;
    auto result = run_child(args, options);
    // A function that returns a value can't use ASSERT, so a failed start is recorded here and the
    // caller goes on with an empty result.
    EXPECT_TRUE(result.has_value());
    return result ? *result : ChildResult{};
  }

  // A failed ASSERT leaves only this helper and not the test that called it; the test is still
  // marked as failed.
  void set(const Json& scenario) { ASSERT_TRUE(clis.scenario(scenario)) << clis.scenario(scenario).error(); }

  // Reads the newest entry of the log. An empty log is recorded as a failure and answered with a
  // blank invocation, because back() on an empty list is undefined.
  CliInvocation last_run() {
    auto runs = clis.invocations();
    EXPECT_FALSE(runs.empty());
    return runs.empty() ? CliInvocation{} : runs.back();
  }

  TempDir home{"velmoria-clis"};
  // Members are built in the order they are declared: bin and clis both take their path from home,
  // so home has to stay first. It is also destroyed last.
  std::filesystem::path bin = home / "bin";
  CliStandins clis{home.path()};
};

// Parses output that holds one JSON value per line. Blank lines are skipped, and a line that
// doesn't parse is recorded as a failure and left out, so the size checks of the callers would
// fall short as well.
std::vector<Json> json_lines(const std::string& text) {
  std::vector<Json> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    // The last line may lack its newline. In "{}\n\n[]" the finds give 2, then 3 (an empty line,
    // skipped), then none, so the end is taken as 6 and "[]" is parsed; pos becomes 7 and the loop
    // ends.
    if (nl == std::string::npos) nl = text.size();
    if (nl > pos) {
      auto parsed = parse_json(std::string_view(text).substr(pos, nl - pos));
      EXPECT_TRUE(parsed.has_value()) << text.substr(pos, nl - pos);
      if (parsed) lines.push_back(*parsed);
    }
    pos = nl + 1;
  }
  return lines;
}

TEST_F(CliStandinsTest, InstallPlacesEveryProgramAsAnOrdinaryExecutableFile) {
  for (const char* name : {"claude", "codex", "gemini", "ollama", "lms", "login-shell", "gh"}) {
    // symlink_status doesn't follow links, so a program installed as a link would show up as a
    // link here and fail the check for a regular file.
    auto status = std::filesystem::symlink_status(bin / name);
    EXPECT_EQ(status.type(), std::filesystem::file_type::regular) << name;
    EXPECT_NE(status.permissions() & std::filesystem::perms::owner_exec, std::filesystem::perms::none) << name;
  }
  // Installing again over the old files works (scripts/run does it on every start).
  EXPECT_TRUE(clis.install(bin));
}

// One invocation against one scenario: what it prints, how it ends, and what the log says.
struct PlayCase {
  // Shown through SCOPED_TRACE, so a failure in the shared loop tells which case it came from.
  std::string name;
  Json scenario;
  std::string program;
  std::vector<std::string> args;
  // Left unset, the run gets no standard input and the logged text isn't compared.
  std::optional<std::string> input = {};
  std::vector<std::string> env = {};
  std::string out = {};   // expected stdout, exactly
  // The empty default is found at position 0 of whatever was printed, so a case that leaves it out
  // makes no claim about standard error.
  std::string err = {};   // expected to be contained in stderr
  int exit = 0;
  // An index into the scenario's rules, counted from 0. Unset means that no rule was used and the
  // program answered by itself, which the loop checks just as strictly.
  std::optional<int> rule = {};  // the rule the log names
};

TEST_F(CliStandinsTest, EachProgramPlaysItsInvocationsFromTheScenario) {
  // A rule with "play" scripts the whole run: here a line on standard error and then exit code 1,
  // with nothing on standard output.
  const Json limit_banner = {
      {"rules",
       {{{"program", "claude"},
         {"args", {"-p", "Reply with exactly: OK"}},
         {"play", {{{"err", "You've hit your usage limit · resets 5pm (Europe/Paris)"}}, {{"exit", 1}}}}}}}};
  // A rule with "values" changes only what the program answers, and the program still prints it in
  // its usual form. An "input" pattern may be met by an argument or by standard input.
  const Json input_rule = {
      {"rules", {{{"program", "claude"}, {"input", {"*tidy*"}}, {"values", {{"answer", "tidied"}}}}}}};
  // Two patterns that must both be met: "sys" by an argument and "*tidy*" by standard input. With
  // the system prompt "other" the first one fails, the rule is passed over and the default answer
  // "OK" comes out.
  const Json both_input_rule = {
      {"rules", {{{"program", "claude"}, {"input", {"sys", "*tidy*"}}, {"values", {{"answer", "both"}}}}}}};
  // Where a row ends in two numbers, they are the exit code and the index of the rule used; a row
  // with one number expects that exit code and no rule. Exit code 2 stands for an invocation the
  // program doesn't know, and the matching line on standard error names the program. The last row
  // combines both: rule 0 prints its line, then its "builtin" step asks lms for an answer it
  // lacks, so the run ends with 2 while the log still names rule 0.
  const std::vector<PlayCase> cases = {
      {"claude version", Json::object(), "claude", {"--version"}, {}, {}, "2.1.3 (Claude Code)\n"},
      {"codex version after -c settings", Json::object(), "codex", {"-c", "model_provider=\"openai\"", "--version"}, {}, {},
       "codex-cli 0.166.0\n"},
      {"gemini version", {{"programs", {{"gemini", {{"version", "0.11.2"}}}}}}, "gemini", {"--version"}, {}, {}, "0.11.2\n"},
      {"ollama version", Json::object(), "ollama", {"--version"}, {}, {}, "ollama version is 0.12.6\n"},
      {"lms version", Json::object(), "lms", {"--version"}, {}, {}, "lms version 0.3.31\n"},
      {"a version of nothing", {{"programs", {{"codex", {{"version", nullptr}}}}}}, "codex", {"--version"}, {}, {}, ""},
      {"a version that fails", {{"rules", {{{"program", "codex"}, {"args", {"--version"}}, {"play", {{{"exit", 1}}}}}}}},
       "codex", {"--version"}, {}, {}, "", "", 1, 0},
      {"claude one-shot text answer after --", {{"programs", {{"claude", {{"answer", "hello there"}}}}}}, "claude",
       {"-p", "--model", "sonnet", "--", "say hello"}, {}, {}, "hello there\n"},
      {"claude one-shot as the subscription driver calls it",
       {{"programs", {{"claude", {{"answer", "pong"}, {"session_id", "s-1"}}}}}}, "claude",
       {"-p", "--append-system-prompt", "", "--model", "sonnet", "--no-session-persistence", "--disable-slash-commands",
        "--dangerously-skip-permissions", "--max-turns", "1", "--tools", "", "--strict-mcp-config", "--output-format",
        "json", "--disallowed-tools", "Bash", "Edit", "Write", "Read", "Glob", "Grep", "WebFetch", "WebSearch", "Task",
        "--safe-mode", "--effort", "high", "--", "ping"},
       {}, {},
       R"({"type":"result","subtype":"success","is_error":false,"duration_ms":850,"num_turns":1,"result":"pong",)"
       R"("session_id":"s-1","total_cost_usd":0.0,"usage":{"input_tokens":12,"cache_creation_input_tokens":0,)"
       R"("cache_read_input_tokens":0,"output_tokens":3},"permission_denials":[]})" "\n"},
      {"claude one-shot prompt on stdin matched by a rule",
       {{"rules", {{{"program", "claude"}, {"stdin", "*injection*"}, {"values", {{"answer", "YES"}}}}}}}, "claude",
       {"-p", "--system-prompt", "scan", "--output-format", "text"}, "an injection attempt", {}, "YES\n", "", 0, 0},
      {"an input pattern matched by an argument", input_rule, "claude", {"-p", "--system-prompt", "sys", "--", "please tidy"},
       {}, {}, "tidied\n", "", 0, 0},
      {"an input pattern matched by standard input", input_rule, "claude", {"-p", "--system-prompt", "sys"}, "please tidy",
       {}, "tidied\n", "", 0, 0},
      {"every input pattern must match, one by an argument, one by standard input", both_input_rule, "claude",
       {"-p", "--system-prompt", "sys"}, "please tidy", {}, "both\n", "", 0, 0},
      {"an input pattern matching neither an argument nor standard input passes the rule over", both_input_rule,
       "claude", {"-p", "--system-prompt", "other"}, "please tidy", {}, "OK\n"},
      {"claude usage-limit banner on the live check", limit_banner, "claude",
       {"-p", "Reply with exactly: OK", "--safe-mode"}, {}, {}, "", "hit your usage limit", 1, 0},
      {"claude refuses --safe-mode when its help does not list it", {{"programs", {{"claude", {{"safe_mode", false}}}}}},
       "claude", {"-p", "hi", "--safe-mode"}, {}, {}, "", "unknown option '--safe-mode'", 1},
      {"a rule by the slot in CLAUDE_CONFIG_DIR",
       {{"rules", {{{"program", "claude"}, {"env", {{"CLAUDE_CONFIG_DIR", "*/work"}}}, {"values", {{"answer", "from work"}}}}}}},
       "claude", {"-p", "--", "hi"}, {}, {"CLAUDE_CONFIG_DIR=/x/claude-accounts/work"}, "from work\n", "", 0, 0},
      {"a rule on an unset variable passes over a set one",
       {{"rules", {{{"program", "claude"}, {"env", {{"CLAUDE_CONFIG_DIR", nullptr}}}, {"values", {{"answer", "ambient"}}}}}}},
       "claude", {"-p", "--", "hi"}, {}, {"CLAUDE_CONFIG_DIR=/x/slot"}, "OK\n"},
      {"codex exec without --json answers text", {{"programs", {{"codex", {{"answer", "done"}}}}}}, "codex",
       {"exec", "--ignore-user-config", "Reply with exactly: OK"}, {}, {}, "done\n"},
      {"gemini json answer", {{"programs", {{"gemini", {{"answer", "bonjour"}}}}}}, "gemini",
       {"--prompt=hi", "--model", "gemini-2.5-pro", "--approval-mode", "plan", "--skip-trust", "--output-format", "json"},
       {}, {}, "{\"response\":\"bonjour\",\"stats\":{}}\n"},
      {"gemini json error", {{"programs", {{"gemini", {{"error", "quota exceeded"}}}}}}, "gemini",
       {"--prompt=hi", "--output-format", "json"}, {}, {},
       "{\"error\":{\"type\":\"Error\",\"message\":\"quota exceeded\",\"code\":1}}\n", "", 1},
      {"login shell prints the marked PATH after its banner",
       {{"programs", {{"login-shell", {{"path", "/opt/tools/bin:/usr/bin"}, {"banner", "Welcome back"}}}}}}, "login-shell",
       {"-ilc", "printf 'VMA_PATH_%s%sVMA_PATH_%s' BEGIN \"$PATH\" END"}, {}, {},
       "Welcome back\nVMA_PATH_BEGIN/opt/tools/bin:/usr/binVMA_PATH_END"},
      {"login shell -lc failing", {{"rules", {{{"program", "login-shell"}, {"argv", {"-lc", "*"}}, {"play", {{{"exit", 1}}}}}}}},
       "login-shell", {"-lc", "true"}, {}, {}, "", "", 1, 0},
      {"scripted lines, JSON and exit code",
       {{"rules", {{{"program", "gemini"}, {"play", {{{"out", "line"}}, {{"json", {{"a", 1}}}}, {{"err", "oops"}}, {{"exit", 4}}}}}}}},
       "gemini", {"--prompt=x"}, {}, {}, "line\n{\"a\":1}\n", "oops", 4, 0},
      {"gh version", Json::object(), "gh", {"--version"}, {}, {}, "gh version 2.46.0\n"},
      {"gh opens a pull request and prints its address after its progress",
       {{"programs", {{"gh", {{"repo", "acme/widgets"}, {"number", 7}}}}}}, "gh",
       {"pr", "create", "--head", "feature/x", "--title", "--title-like", "--body", "-b"}, {}, {},
       "https://github.com/acme/widgets/pull/7\n", "Creating pull request for feature/x into main in acme/widgets"},
      {"gh failing says why on standard error", {{"programs", {{"gh", {{"error", "no upstream configured"}}}}}}, "gh",
       {"pr", "create", "--head", "b", "--title", "t", "--body", ""}, {}, {}, "", "no upstream configured", 1},
      {"gh without a body would ask a terminal: unknown here", Json::object(), "gh", {"pr", "create", "--head", "b", "--title", "t"},
       {}, {}, "", "velmoria-standin-cli: gh: unknown invocation\n", 2},
      {"gh with an option it does not take", Json::object(), "gh",
       {"pr", "create", "--head", "b", "--title", "t", "--body", "x", "--web", "1"}, {}, {}, "",
       "velmoria-standin-cli: gh: unknown invocation\n", 2},
      {"an unknown invocation", Json::object(), "claude", {"doctor"}, {}, {}, "",
       "velmoria-standin-cli: claude: unknown invocation\n", 2},
      {"a scripted step asking for an answer the program has none of",
       {{"rules", {{{"program", "lms"}, {"play", {{{"out", "first"}}, {{"builtin", true}}}}}}}}, "lms", {"load", "x"}, {}, {},
       "first\n", "velmoria-standin-cli: lms: unknown invocation\n", 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set(c.scenario);
    // Starts the log afresh, so the entry read by last_run can only come from this case.
    clis.clear_invocations();
    auto result = run(c.program, c.args, c.input, c.env);
    // Standard output is compared to the byte, trailing newline included, while standard error
    // need only contain the expected text.
    EXPECT_EQ(result.stdout_text, c.out);
    EXPECT_NE(result.stderr_text.find(c.err), std::string::npos) << result.stderr_text;
    EXPECT_EQ(result.exit_code, c.exit);
    auto logged = last_run();
    // The log marks a run as finished only once it has ended by itself; a run that was killed
    // keeps only its start.
    EXPECT_TRUE(logged.finished);
    EXPECT_EQ(logged.program, c.program);
    // args() leaves out the program's own path, which run() had put in front.
    EXPECT_EQ(logged.args(), c.args);
    EXPECT_EQ(logged.exit_code, c.exit);
    // Both sides are optional, so a rule that fired unexpectedly fails here even when the output
    // happens to match.
    EXPECT_EQ(logged.rule, c.rule);
    EXPECT_EQ(logged.env["HOME"], home.path().string());
    if (c.input) {
      EXPECT_EQ(logged.stdin_text, c.input);
    }
  }
}

TEST_F(CliStandinsTest, ClaudeHelpListsSafeModeOnlyWhenTheScenarioSays) {
  // No scenario has been set yet, so this is the default help, which lists the option.
  auto with = run("claude", {"--help"});
  EXPECT_EQ(with.exit_code, 0);
  // The newline and the two spaces tie the match to an option line of the top level; the
  // subcommand's entry is indented by six spaces and has no short form.
  EXPECT_NE(with.stdout_text.find("\n  -s, --safe-mode  "), std::string::npos);
  set({{"programs", {{"claude", {{"safe_mode", false}}}}}});
  auto without = run("claude", {"--help"});
  EXPECT_EQ(without.stdout_text.find("-s, --safe-mode"), std::string::npos);
  // Still named deeper, under a subcommand: a reader that looks at every line is misled.
  EXPECT_NE(without.stdout_text.find("\n      --safe-mode  "), std::string::npos);
  EXPECT_NE(without.stdout_text.find("Commands:\n  auth"), std::string::npos);
  set({{"programs", {{"claude", {{"help", "custom\n"}}}}}});
  // A "help" text in the scenario replaces the whole built-in help and is printed unchanged,
  // without an extra newline.
  EXPECT_EQ(run("claude", {"--help"}).stdout_text, "custom\n");
}

TEST_F(CliStandinsTest, ClaudeJsonEnvelopeCarriesResultUsageAndErrors) {
  set({{"programs", {{"claude", {{"answer", "  hi  "}, {"usage", {{"output_tokens", 7}}}}}}},
       {"rules",
        {{{"program", "claude"},
          {"args", {"quota?"}},
          {"play",
           {{{"json",
              {{"type", "result"}, {"subtype", "success"}, {"is_error", true}, {"result", "limit"}, {"api_error_status", 429}}}},
            {{"exit", 1}}}}}}}});
  // The prompt "hello" matches no rule, so the built-in envelope is printed with the values set
  // under "programs".
  auto ok = run("claude", {"-p", "--output-format", "json", "--", "hello"});
  ASSERT_EQ(ok.exit_code, 0);
  auto envelope = json_lines(ok.stdout_text);
  ASSERT_EQ(envelope.size(), 1u);
  EXPECT_EQ(envelope[0]["type"], "result");
  EXPECT_EQ(envelope[0]["subtype"], "success");
  EXPECT_EQ(envelope[0]["is_error"], false);
  // The blanks around the answer survive, so a reader that trims has to do it itself.
  EXPECT_EQ(envelope[0]["result"], "  hi  ");
  EXPECT_EQ(envelope[0]["usage"]["output_tokens"], 7);
  // The scenario's usage is merged over the default counts: output_tokens becomes 7 while
  // input_tokens, which it doesn't mention, keeps its 12.
  EXPECT_EQ(envelope[0]["usage"]["input_tokens"], 12);

  // Now the rule's argument pattern matches and its script takes over: the JSON line is printed as
  // written, and a nonzero exit code follows output that still calls itself a success.
  auto refused = run("claude", {"-p", "--output-format", "json", "--", "quota?"});
  EXPECT_EQ(refused.exit_code, 1);
  auto lines = json_lines(refused.stdout_text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["api_error_status"], 429);
  EXPECT_EQ(lines[0]["is_error"], true);
}

TEST_F(CliStandinsTest, RuleTimesCountUsesAndANewScenarioStartsAfresh) {
  // "times" limits how often the rule may be used. After two runs it is spent, and the third falls
  // through to the program's normal version line.
  const Json scenario = {{"rules", {{{"program", "claude"}, {"args", {"--version"}}, {"times", 2}, {"play", {{{"exit", 3}}}}}}}};
  set(scenario);
  EXPECT_EQ(run("claude", {"--version"}).exit_code, 3);
  EXPECT_EQ(run("claude", {"--version"}).exit_code, 3);
  auto third = run("claude", {"--version"});
  EXPECT_EQ(third.exit_code, 0);
  EXPECT_EQ(third.stdout_text, "2.1.3 (Claude Code)\n");
  // A spent rule isn't named in the log, as if it had never matched.
  EXPECT_EQ(last_run().rule, std::nullopt);
  set(scenario);
  // Writing the scenario again resets the count, even though its text is the same as before.
  EXPECT_EQ(run("claude", {"--version"}).exit_code, 3);
}

// Uses are counted across separate processes. If two runs could read the count at the same moment,
// both might take the last use and more than three would be scripted.
TEST_F(CliStandinsTest, ConcurrentRunsShareOneRuleUseAtATime) {
  set({{"rules", {{{"program", "codex"}, {"args", {"--version"}}, {"times", 3}, {"play", {{{"exit", 5}}}}}}}});
  std::vector<std::future<ChildResult>> runs;
  // launch::async gives each run a thread of its own, so the eight processes really overlap; a
  // deferred run would only start inside get(), one after the other.
  for (int i = 0; i < 8; ++i) runs.push_back(std::async(std::launch::async, [&] { return run("codex", {"--version"}); }));
  int scripted = 0;
  // The comparison adds 1 for each run that ended with the rule's exit code; which three of the
  // eight get it is left open.
  for (auto& r : runs) scripted += r.get().exit_code == 5;
  EXPECT_EQ(scripted, 3);
}

TEST_F(CliStandinsTest, ScriptedDeathFilesAndDelaysAreCarriedOut) {
  // The test doesn't create the "made" folder, so the write step has to create the parent as well.
  const auto made = home / "made" / "note.json";
  set({{"rules",
        {{{"program", "gemini"},
          {"args", {"--prompt=die"}},
          {"play", {{{"out", "partial"}}, {{"signal", "KILL"}}, {{"out", "never"}}}}},
         {{"program", "gemini"},
          {"args", {"--prompt=files"}},
          {"play",
           {{{"delay_ms", 60}},
            {{"write", "$HOME/made/note.json"}, {"json", {{"k", "v"}}}},
            {{"remove", "~/gone"}},
            {{"builtin", true}}}}}}}});
  // The script kills its own process in the middle: the line before the signal must already have
  // reached the pipe, and the step after it must not run.
  auto died = run("gemini", {"--prompt=die"});
  EXPECT_EQ(died.signal, SIGKILL);
  EXPECT_EQ(died.stdout_text, "partial\n");
  // The log records the signal although the killed program had no chance to write its own ending.
  EXPECT_EQ(last_run().signal, SIGKILL);

  // Gives the remove step something to remove; without it the check further down would pass for a
  // step that did nothing.
  std::filesystem::create_directories(home / "gone");
  auto files = run("gemini", {"--prompt=files"});
  EXPECT_EQ(files.exit_code, 0);
  EXPECT_EQ(files.stdout_text, "OK\n");  // the program's own answer, after the scripted steps
  // A "write" step with "json" stores the compact form followed by a newline. "$HOME" here and "~"
  // in the remove step both lead to the test home.
  EXPECT_EQ(file_text(made), "{\"k\":\"v\"}\n");
  EXPECT_FALSE(std::filesystem::exists(home / "gone"));
  // The logged duration covers the scripted steps, so the delay of 60 ms is its lower bound; no
  // upper bound is checked, as that would depend on the load of the machine.
  EXPECT_GE(last_run().ms, 60.0);
}

TEST_F(CliStandinsTest, HangsAndNoiseArePlayed) {
  set({{"programs", {{"login-shell", {{"noise_bytes", 70 * 1024}}}}},
       {"rules", {{{"program", "login-shell"}, {"args", {"-ilc"}}, {"play", {{{"out", "started"}}, {{"hang", true}}}}}}}});
  // The rule hangs after its first line, so only the limit of 500 ms ends the run. What was
  // printed before that is still handed back.
  auto hung = run("login-shell", {"-ilc", "true"}, {}, {}, 500ms);
  EXPECT_TRUE(hung.timed_out);
  EXPECT_EQ(hung.stdout_text, "started\n");
  // The run never finishes, so waiting for finished runs would use up the whole 5 s; started_only
  // accepts the entry written at the start.
  auto runs = clis.wait_for_invocations(1, 5s, /*started_only=*/true);
  ASSERT_TRUE(runs);
  EXPECT_FALSE(runs->back().finished);

  // Invoked with -lc, which the -ilc rule doesn't match, so the shell gives its own answer with
  // the noise in front of it.
  auto noisy = run("login-shell", {"-lc", "printf 'VMA_PATH_%s%sVMA_PATH_%s' BEGIN \"$PATH\" END"});
  EXPECT_EQ(noisy.exit_code, 0);
  const auto begin = noisy.stdout_text.find("VMA_PATH_BEGIN");
  // The marker starts right after the 70 * 1024 = 71680 bytes of noise, so a reader that stops
  // after the first 64 KiB wouldn't see it.
  EXPECT_EQ(begin, 70u * 1024);

  // gh hangs after telling its progress, for the caller's limit to end it.
  set({{"programs", {{"gh", {{"hang", true}}}}}});
  auto gh = run("gh", {"pr", "create", "--head", "b", "--title", "t", "--body", "x"}, {}, {}, 500ms);
  EXPECT_TRUE(gh.timed_out);
  // The address goes to standard output only on success, so a caller that runs into its limit
  // finds nothing there, while the progress is on standard error.
  EXPECT_EQ(gh.stdout_text, "");
  EXPECT_NE(gh.stderr_text.find("Creating pull request for b into main"), std::string::npos);
}

// The driver's order: three control requests, each answered before the next is sent, then the
// member's message; the transcript follows it, and the program ends when its input closes.
TEST_F(CliStandinsTest, StreamJsonAnswersControlRequestsInOrderThenPlaysTheTranscript) {
  set({{"programs",
        {{"claude",
          {{"answer", "All done"},
           {"mcp_servers", {{{"name", "gmail"}, {"status", "connected"}}}},
           {"mcp_tools", {{"mcp__gmail__search", {{"structuredContent", {{"threads", Json::array()}}}}}}}}}}}});
  // All lines are handed over at once and the child's input then closes, so the order of the
  // output lines is what shows that requests are taken one after another.
  const std::string input =
      R"({"type":"control_request","request_id":"velmoria-route","request":{"subtype":"initialize"}})" "\n"
      R"({"type":"control_request","request_id":"velmoria-plan","request":{"subtype":"get_usage","skip_behaviors":true}})" "\n"
      R"({"type":"control_request","request_id":"velmoria-endpoint","request":{"subtype":"get_settings"}})" "\n"
      R"({"type":"control_request","request_id":"studio-4","request":{"subtype":"mcp_status"}})" "\n"
      R"({"type":"control_request","request_id":"studio-5","request":{"subtype":"mcp_call","tool":"mcp__gmail__search","arguments":{},"result_not_for_model":true}})" "\n"
      R"({"type":"control_request","request_id":"studio-6","request":{"subtype":"interrupt"}})" "\n"
      R"({"message":{"content":"Tidy the notes","role":"user"},"type":"user"})" "\n";
  auto result = run("claude",
                    {"-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose", "--settings",
                     R"({"apiKeyHelper":"","env":{"ANTHROPIC_BASE_URL":"","ANTHROPIC_API_KEY":""}})"},
                    input);
  ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
  auto lines = json_lines(result.stdout_text);
  // Six control responses, one for each request, then the three lines of the transcript: init, the
  // assistant's message and the result.
  ASSERT_EQ(lines.size(), 9u) << result.stdout_text;
  const char* ids[] = {"velmoria-route", "velmoria-plan", "velmoria-endpoint", "studio-4", "studio-5", "studio-6"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(lines[i]["type"], "control_response");
    EXPECT_EQ(lines[i]["response"]["request_id"], ids[i]);
  }
  // The outer "response" carries the request id and the subtype, and the inner one is the payload,
  // which is why the key appears twice.
  const Json& account = lines[0]["response"]["response"]["account"];
  EXPECT_EQ(account["apiProvider"], "firstParty");
  EXPECT_EQ(account["subscriptionType"], "max");
  // These keys are missing altogether, not present with an empty value, so a reader has to test
  // for their presence.
  EXPECT_FALSE(account.contains("apiKeySource"));
  EXPECT_FALSE(account.contains("tokenSource"));
  EXPECT_EQ(lines[0]["response"]["response"]["capabilities"][0], "mcp_call_result_not_for_model_v1");
  EXPECT_EQ(lines[1]["response"]["response"]["subscription_type"], "max");
  EXPECT_EQ(lines[2]["response"]["response"]["effective"]["env"]["ANTHROPIC_BASE_URL"], "");
  EXPECT_EQ(lines[2]["response"]["response"]["effective"]["apiKeyHelper"], "");  // from --settings
  EXPECT_EQ(lines[3]["response"]["response"]["mcpServers"][0]["name"], "gmail");
  // The call is answered from "mcp_tools" by the tool's full name, and the scenario's
  // structuredContent is passed on as it is.
  EXPECT_EQ(lines[4]["response"]["response"]["structuredContent"]["threads"], Json::array());
  // The interrupt gets a response too, marked as an error, so a caller that waits for each request
  // id isn't left waiting.
  EXPECT_EQ(lines[5]["response"]["subtype"], "error");
  EXPECT_EQ(lines[6]["type"], "system");
  EXPECT_EQ(lines[6]["subtype"], "init");
  EXPECT_EQ(lines[6]["apiKeySource"], "none");
  // The id is made up for the run, so only its length, that of a UUID in text form, and its reuse
  // in the result line can be checked.
  const std::string session = lines[6]["session_id"].get<std::string>();
  EXPECT_EQ(session.size(), 36u);
  EXPECT_EQ(lines[7]["message"]["content"][0]["text"], "All done");
  EXPECT_EQ(lines[8]["type"], "result");
  EXPECT_EQ(lines[8]["result"], "All done");
  EXPECT_EQ(lines[8]["session_id"], session);
  EXPECT_EQ(last_run().stdin_text, input);
}

TEST_F(CliStandinsTest, StreamJsonControlTableAndResumedTranscriptComeFromTheScenario) {
  // This id appears in the output only if the program takes it from the --resume argument, since
  // the scenario holds just the placeholder "{session_id}".
  const std::string resumed = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
  set(*parse_json(R"({"rules": [{
    "program": "claude", "args": ["--resume"],
    "values": {
      "control": {
        "initialize": {"response": {"account": {"apiProvider": "firstParty", "apiKeySource": "ANTHROPIC_API_KEY"}}},
        "get_usage": {"error": "usage unavailable"}
      },
      "transcript": [
        {"json": {"type": "system", "subtype": "init", "session_id": "{session_id}", "apiKeySource": "none"}},
        {"json": {"type": "assistant", "message": {"content": [{"type": "tool_use", "id": "t1", "name": "Bash", "input": {"command": "ls"}}]}}},
        {"json": {"type": "user", "message": {"content": [{"type": "tool_result", "tool_use_id": "t1", "content": "a.txt"}]}}},
        {"json": {"type": "result", "subtype": "success", "is_error": false, "result": "Saw {prompt}"}}
      ]
    }
  }]})"));
  // Only the last line is a message of the member; its content "more" replaces "{prompt}", which
  // turns "Saw {prompt}" into "Saw more".
  const std::string input =
      R"({"type":"control_request","request_id":"velmoria-route","request":{"subtype":"initialize"}})" "\n"
      R"({"type":"control_request","request_id":"velmoria-plan","request":{"subtype":"get_usage"}})" "\n"
      R"({"message":{"content":"more","role":"user"},"type":"user"})" "\n";
  auto result = run("claude", {"-p", "--input-format", "stream-json", "--output-format", "stream-json", "--resume", resumed}, input);
  ASSERT_EQ(result.exit_code, 0);
  auto lines = json_lines(result.stdout_text);
  // Two control responses and the four scripted lines; a scripted transcript replaces the built-in
  // one instead of being added to it.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0]["response"]["response"]["account"]["apiKeySource"], "ANTHROPIC_API_KEY");
  // A control entry with "error" in place of "response" yields an error response, and the run
  // still goes on to the transcript and ends with 0.
  EXPECT_EQ(lines[1]["response"]["subtype"], "error");
  EXPECT_EQ(lines[1]["response"]["error"], "usage unavailable");
  EXPECT_EQ(lines[2]["session_id"], resumed);
  EXPECT_EQ(lines[3]["message"]["content"][0]["type"], "tool_use");
  EXPECT_EQ(lines[4]["message"]["content"][0]["tool_use_id"], "t1");
  EXPECT_EQ(lines[5]["result"], "Saw more");
  EXPECT_EQ(last_run().rule, 0);
}

TEST_F(CliStandinsTest, StreamJsonEndsWhenInputClosesWithoutAUserLine) {
  // The input closes right after one control request. The program answers it, plays no transcript
  // because no message came, and ends normally.
  auto result = run("claude", {"-p", "--input-format", "stream-json", "--output-format", "stream-json"},
                    R"({"type":"control_request","request_id":"studio-1","request":{"subtype":"initialize"}})" "\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(json_lines(result.stdout_text).size(), 1u);
}

TEST_F(CliStandinsTest, ClaudeSignInWritesTheSlotFilesAndStatusAndLogoutReadThem) {
  // A slot is a folder named by CLAUDE_CONFIG_DIR. It doesn't exist yet, so the sign-in has to
  // create it.
  const auto slot = home / "claude-accounts" / "work";
  set({{"programs",
        {{"claude",
          {{"accepted_code", "CODE-42"},
           {"after_address", "Waiting for the browser..."},
           {"account", {{"email", "ada@example.test"}, {"uuid", "acc-uuid-1"}}}}}}}});
  const std::string slot_env = "CLAUDE_CONFIG_DIR=" + slot.string();

  // The wrong code comes first, while the slot is still empty, so the missing file shows that a
  // rejected sign-in leaves no identity behind.
  auto rejected = run("claude", {"auth", "login"}, "WRONG\n", {slot_env});
  EXPECT_EQ(rejected.exit_code, 1);
  EXPECT_FALSE(std::filesystem::exists(slot / ".claude.json"));

  // Blanks around the code don't count: "  CODE-42 \n" is accepted as "CODE-42".
  auto login = run("claude", {"auth", "login"}, "  CODE-42 \n", {slot_env});
  ASSERT_EQ(login.exit_code, 0) << login.stderr_text;
  const auto address = login.stdout_text.find("https://");
  ASSERT_NE(address, std::string::npos);
  EXPECT_GT(login.stdout_text.find("Waiting for the browser..."), address);
  // A sign-in is spread over two files: who the account belongs to is in .claude.json, and the
  // tokens are in .credentials.json.
  auto identity = parse_json(file_text(slot / ".claude.json"));
  ASSERT_TRUE(identity);
  EXPECT_EQ((*identity)["oauthAccount"]["emailAddress"], "ada@example.test");
  EXPECT_EQ((*identity)["oauthAccount"]["accountUuid"], "acc-uuid-1");
  auto credentials = parse_json(file_text(slot / ".credentials.json"));
  ASSERT_TRUE(credentials);
  // The token values are left open; a reader only needs them to be there.
  EXPECT_FALSE((*credentials)["claudeAiOauth"]["accessToken"].get<std::string>().empty());
  EXPECT_FALSE((*credentials)["claudeAiOauth"]["refreshToken"].get<std::string>().empty());

  auto status = run("claude", {"auth", "status"}, {}, {slot_env});
  // The status is one JSON line on standard output, and at(0) throws if nothing was printed, which
  // fails the test instead of reading past the end.
  EXPECT_EQ(json_lines(status.stdout_text).at(0)["loggedIn"], true);
  EXPECT_EQ(json_lines(status.stdout_text).at(0)["email"], "ada@example.test");
  // The ambient login (no slot) is another one, signed out.
  EXPECT_EQ(json_lines(run("claude", {"auth", "status"}).stdout_text).at(0)["loggedIn"], false);

  EXPECT_EQ(run("claude", {"auth", "logout"}, {}, {slot_env}).exit_code, 0);
  // The status is asked again after the logout because an exit code of 0 alone doesn't prove that
  // the login is gone, as ClaudeLogoutThatKeepsTheLogin shows.
  EXPECT_EQ(json_lines(run("claude", {"auth", "status"}, {}, {slot_env}).stdout_text).at(0)["loggedIn"], false);
  EXPECT_FALSE(std::filesystem::exists(slot / ".credentials.json"));
}

TEST_F(CliStandinsTest, SignedInLeavesTheFilesTheProgramsKeepAndKeepsASignInAlreadyThere) {
  set({{"programs",
        {{"claude", {{"account", {{"email", "ada@example.test"}, {"uuid", "acc-uuid-1"}}}}},
         {"codex", {{"account", {{"email", "ada@example.test"}, {"account_id", "acct-1"}}}}}}}});
  ChildOptions options;
  options.env = std::vector<std::string>{"HOME=" + home.path().string(), "PATH=/usr/bin:/bin"};
  auto signed_in = run_child({CliStandins::default_program().string(), "signed-in"}, options);
  ASSERT_TRUE(signed_in);
  ASSERT_EQ(signed_in->exit_code, 0) << signed_in->stderr_text;

  // Without a slot the two files part ways: .claude.json lies directly in the home, while
  // .credentials.json lies in its .claude folder. With CLAUDE_CONFIG_DIR both are inside the slot.
  auto identity = parse_json(file_text(home / ".claude.json"));
  ASSERT_TRUE(identity);
  EXPECT_EQ((*identity)["oauthAccount"]["emailAddress"], "ada@example.test");
  auto credentials = parse_json(file_text(home / ".claude" / ".credentials.json"));
  ASSERT_TRUE(credentials);
  EXPECT_FALSE((*credentials)["claudeAiOauth"]["accessToken"].get<std::string>().empty());
  EXPECT_FALSE((*credentials)["claudeAiOauth"]["refreshToken"].get<std::string>().empty());
  // The text is kept as well as parsed, because it is compared byte for byte after the second run.
  const std::string auth = file_text(home / ".codex" / "auth.json");
  auto tokens = parse_json(auth);
  ASSERT_TRUE(tokens) << auth;
  EXPECT_EQ((*tokens)["tokens"]["account_id"], "acct-1");
  EXPECT_FALSE((*tokens)["tokens"]["id_token"].get<std::string>().empty());
  // The programs read them as a sign-in.
  EXPECT_EQ(json_lines(run("claude", {"auth", "status"}).stdout_text).at(0)["loggedIn"], true);
  auto codex = run("codex", {"login", "status"});
  EXPECT_EQ(codex.exit_code, 0) << codex.stderr_text;
  // codex reports its login status on standard error, so a caller that reads only standard output
  // learns nothing but the exit code.
  EXPECT_EQ(codex.stderr_text, "Logged in using ChatGPT\n");

  // A sign-in already there is kept as it is.
  const std::string before = file_text(home / ".claude" / ".credentials.json");
  ASSERT_EQ(run_child({CliStandins::default_program().string(), "signed-in"}, options)->exit_code, 0);
  // Comparing whole texts would also notice tokens or times that had been written anew with the
  // same account.
  EXPECT_EQ(file_text(home / ".claude" / ".credentials.json"), before);
  EXPECT_EQ(file_text(home / ".codex" / "auth.json"), auth);
}

TEST_F(CliStandinsTest, ClaudeLogoutThatKeepsTheLogin) {
  set({{"programs", {{"claude", {{"logout_clears", false}}}}}});
  // The scenario names no accepted_code, so whatever code is pasted completes the sign-in.
  ASSERT_EQ(run("claude", {"auth", "login"}, "any code\n").exit_code, 0);
  EXPECT_TRUE(std::filesystem::exists(home / ".claude.json"));
  EXPECT_TRUE(std::filesystem::exists(home / ".claude" / ".credentials.json"));
  EXPECT_EQ(run("claude", {"auth", "logout"}).exit_code, 0);
  // With "logout_clears" off the logout reports success but the login stays, so a caller can be
  // tested for asking the status instead of trusting the exit code.
  EXPECT_EQ(json_lines(run("claude", {"auth", "status"}).stdout_text).at(0)["loggedIn"], true);
}

TEST_F(CliStandinsTest, ClaudeSignInCompletedInTheBrowserIsARelease) {
  // Nobody pastes a code (standard input is the null device): the browser's hand-back ends the wait.
  auto login = std::async(std::launch::async, [&] { return run("claude", {"auth", "login"}); });
  // Waiting until the program has reached its wait makes the next check meaningful: the file is
  // missing because the sign-in is pending, not because the program hasn't started.
  ASSERT_TRUE(clis.wait_for_waiter("claude-login"));
  EXPECT_FALSE(std::filesystem::exists(home / ".claude.json"));
  // The release stands for the browser's hand-back. Without it the login would go on waiting until
  // run() reaches its limit of 20 s.
  ASSERT_TRUE(clis.release("claude-login"));
  auto result = login.get();
  EXPECT_EQ(result.exit_code, 0);
  auto identity = parse_json(file_text(home / ".claude.json"));
  ASSERT_TRUE(identity);
  // No account was set in the scenario, so this is the built-in one.
  EXPECT_EQ((*identity)["oauthAccount"]["emailAddress"], "member@velmoria.test");
}

TEST_F(CliStandinsTest, CodexSignInWaitsForTheReleaseThenWritesAuthJson) {
  const auto codex_home = home / "codex-accounts" / "laptop";
  set({{"programs",
        {{"codex",
          {{"after_address", "Listening for the callback"},
           {"account", {{"email", "bo@example.test"}, {"account_id", "acct-77"}}}}}}}});
  // CODEX_HOME plays the part for codex that CLAUDE_CONFIG_DIR plays for claude: auth.json goes
  // straight into that folder.
  const std::string env = "CODEX_HOME=" + codex_home.string();
  auto login = std::async(std::launch::async, [&] { return run("codex", {"login"}, std::nullopt, {env}); });
  ASSERT_TRUE(clis.wait_for_waiter("codex-login"));
  EXPECT_FALSE(std::filesystem::exists(codex_home / "auth.json"));
  // A wait of zero only asks for the state, and timeout means that the run is still going. This
  // works because the future was started with launch::async; a deferred one would answer deferred.
  EXPECT_EQ(login.wait_for(0s), std::future_status::timeout);
  ASSERT_TRUE(clis.release("codex-login"));
  auto result = login.get();
  ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
  // The address is on standard error here, whereas the claude sign-in prints its address on
  // standard output.
  const auto address = result.stderr_text.find("https://auth.");
  ASSERT_NE(address, std::string::npos);
  EXPECT_GT(result.stderr_text.find("Listening for the callback"), address);

  auto auth = parse_json(file_text(codex_home / "auth.json"));
  ASSERT_TRUE(auth);
  EXPECT_EQ((*auth)["tokens"]["account_id"], "acct-77");
  const std::string token = (*auth)["tokens"]["id_token"].get<std::string>();
  // The id token has the three dotted parts of a JWT. In "aa.bbb." first is 2 and second is 6,
  // which is size - 1 because the signature is empty, and the claims are the 3 characters from
  // index 3.
  const auto first = token.find('.'), second = token.find('.', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(second, token.size() - 1);  // unsigned: nothing after the last dot
  // The claims are base64url without a need for padding; decoded they are a JSON object from which
  // a reader can take the account's email.
  auto claims = text::base64url_decode(token.substr(first + 1, second - first - 1), text::Base64Mode::lenient);
  ASSERT_TRUE(claims);
  EXPECT_EQ(parse_json(*claims)->at("email"), "bo@example.test");

  auto status = run("codex", {"login", "status"}, {}, {env});
  EXPECT_EQ(status.exit_code, 0);
  EXPECT_EQ(status.stderr_text, "Logged in using ChatGPT\n");
  EXPECT_EQ(run("codex", {"logout"}, {}, {env}).exit_code, 0);
  auto after = run("codex", {"login", "status"}, {}, {env});
  // Signed out is told by exit code 1 as well as by the text, unlike claude's status, where these
  // tests read the loggedIn field.
  EXPECT_EQ(after.exit_code, 1);
  EXPECT_EQ(after.stderr_text, "Not logged in\n");

  std::filesystem::create_directories(home / ".codex");
  // Written to the default folder and read without CODEX_HOME. A file with an API key and no
  // tokens counts as a login, but is reported in other words.
  std::ofstream(home / ".codex" / "auth.json") << R"({"OPENAI_API_KEY":"sk-proj-abcdefgh12345"})";
  EXPECT_NE(run("codex", {"login", "status"}).stderr_text.find("Logged in using an API key"), std::string::npos);
}

TEST_F(CliStandinsTest, CodexExecStreamsEventsAndResumes) {
  set({{"programs", {{"codex", {{"answer", "patched"}, {"usage", {{"output_tokens", 9}}}}}}}});
  const std::vector<std::string> global = {"-c", "model_provider=\"openai\"", "-c", "openai_base_url=\"\""};
  std::vector<std::string> fresh = global;
  for (const char* a : {"exec", "--json", "--skip-git-repo-check", "-C", "/tmp", "-s", "workspace-write", "-c",
                        "forced_login_method=\"chatgpt\"", "-"})
    fresh.push_back(a);
  // The final "-" among the arguments makes standard input the prompt.
  auto first = run("codex", fresh, "fix the bug");
  ASSERT_EQ(first.exit_code, 0);
  auto events = json_lines(first.stdout_text);
  // The stream opens with the thread and closes with the completed turn; the agent's message comes
  // just before the end, and the event at index 1 isn't looked at.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0]["type"], "thread.started");
  EXPECT_EQ(events[2]["item"]["type"], "agent_message");
  EXPECT_EQ(events[2]["item"]["text"], "patched");
  EXPECT_EQ(events[3]["type"], "turn.completed");
  EXPECT_EQ(events[3]["usage"]["output_tokens"], 9);
  EXPECT_EQ(last_run().stdin_text, "fix the bug");

  const std::string thread = events[0]["thread_id"].get<std::string>();
  std::vector<std::string> resumed = fresh;
  // Inserted before the last element, so the arguments end in "resume", the thread id and "-", and
  // the prompt still comes from standard input.
  resumed.insert(resumed.end() - 1, {"resume", thread});
  set({{"rules",
        {{{"program", "codex"},
          {"args", {"resume"}},
          {"values",
           {{"events",
             {{{"json", {{"type", "thread.started"}, {"thread_id", "{thread_id}"}}}},
              {{"json", {{"type", "turn.failed"}, {"error", {{"message", "You've hit your usage limit."}}}}}},
              {{"exit", 1}}}}}}}}}});
  // The rule's "events" replace the built-in stream: two JSON lines, then an exit step that ends
  // the run with 1. "{thread_id}" is filled with the id given after "resume".
  auto again = run("codex", resumed, "go on");
  EXPECT_EQ(again.exit_code, 1);
  auto failed = json_lines(again.stdout_text);
  ASSERT_EQ(failed.size(), 2u);
  // The same id as in the first run, so a resumed conversation keeps its thread.
  EXPECT_EQ(failed[0]["thread_id"], thread);
  EXPECT_EQ(failed[1]["type"], "turn.failed");
}

TEST_F(CliStandinsTest, BadScenarioEndsEveryRunWith97AndOneLineNamingTheFile) {
  const auto file = clis.state_folder() / "scenario.json";
  // The raw text of a scenario file and a piece of the message it has to cause. Raw text is needed
  // because one case isn't even valid JSON.
  struct Bad {
    std::string text, says;
  };
  // The message gives the path to the mistake, such as rules[0].play[0] for the first step of the
  // first rule. Some of the mistakes concern codex or gemini and still stop a run of claude,
  // because the whole file is checked.
  for (const Bad& bad : {Bad{"{\"programs\":", "parse error"}, Bad{R"({"programz":{}})", "unknown key \"programz\""},
                         Bad{R"({"programs":{"claude":{"anwser":"x"}}})", "programs.claude: unknown key \"anwser\""},
                         Bad{R"({"rules":[{"program":"codex","play":[{"sleep":1}]}]})", "rules[0].play[0]: unknown key \"sleep\""},
                         Bad{R"({"programs":{"claude":{"control":{"initialize":{"respone":{}}}}}})",
                             "programs.claude.control.initialize: unknown key \"respone\""},
                         Bad{R"({"programs":{"codex":{"account":{"uuid":"x"}}}})", "programs.codex.account: unknown key \"uuid\""},
                         Bad{R"({"rules":[{"program":"gemini","times":"twice"}]})", "rules[0].times: expected an integer"},
                         Bad{R"({"rules":[{"program":"claude","input":[3]}]})", "rules[0].input: expected strings"}}) {
    SCOPED_TRACE(bad.text);
    // scenario_text writes the text without checking it, whereas scenario() would refuse it, as
    // the end of this test shows.
    ASSERT_TRUE(clis.scenario_text(bad.text));
    // Even a version request, which needs nothing from the scenario, fails, so a typing mistake
    // can't hide behind default answers.
    auto result = run("claude", {"--version"});
    EXPECT_EQ(result.exit_code, 97);
    EXPECT_EQ(result.stdout_text, "");
    EXPECT_TRUE(result.stderr_text.starts_with("velmoria-standin-cli: " + file.string() + ": ")) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(bad.says), std::string::npos) << result.stderr_text;
    // One newline means one line: a message broken over several would be harder to find in an
    // application's log.
    EXPECT_EQ(std::ranges::count(result.stderr_text, '\n'), 1);
    auto logged = last_run();
    EXPECT_EQ(logged.exit_code, 97);
    // The log holds the bare message. The prefix "velmoria-standin-cli: " is 22 characters long,
    // and taking 23 off the size drops that prefix and the final newline.
    EXPECT_EQ(logged.error, result.stderr_text.substr(22, result.stderr_text.size() - 23));
  }
  // The in-process writer refuses the same mistakes before they reach a program.
  auto refused = clis.scenario({{"programs", {{"claude", {{"anwser", "x"}}}}}});
  ASSERT_FALSE(refused);
  // The same wording as in the program's own message, but without the file's name, as no file was
  // written.
  EXPECT_EQ(refused.error(), "programs.claude: unknown key \"anwser\"");
}

TEST_F(CliStandinsTest, WaitForInvocationsWaitsForRunsStillGoing) {
  set({{"rules", {{{"program", "ollama"}, {"play", {{{"wait", "go"}}, {{"out", "went"}}}}}}}});
  auto pending = std::async(std::launch::async, [&] { return run("ollama", {"--version"}); });
  // Without started_only the call would wait for a finished run, and this one can't finish before
  // the release below.
  ASSERT_TRUE(clis.wait_for_invocations(1, 10s, /*started_only=*/true));
  // The run has started but is held at its "wait" step, so a short wait for finished runs has to
  // end without success.
  EXPECT_FALSE(clis.wait_for_invocations(1, 50ms));
  ASSERT_TRUE(clis.release("go"));
  // After the release the default wait covers the time the program needs to print its line and
  // write its ending.
  auto runs = clis.wait_for_invocations(1);
  ASSERT_TRUE(runs) << runs.error();
  EXPECT_TRUE(runs->front().finished);
  EXPECT_EQ(pending.get().stdout_text, "went\n");
}

TEST_F(CliStandinsTest, ARunKilledWhileWaitingIsNoLongerAWaiter) {
  set({{"rules", {{{"program", "lms"}, {"play", {{{"wait", "never"}}}}}}}});
  // The limit of 300 ms kills the program at its wait step, before it could sign itself off as a
  // waiter.
  auto killed = run("lms", {"--version"}, {}, {}, 300ms);
  EXPECT_TRUE(killed.timed_out);
  // The waiter's traces may remain after the kill, but they must not count, or a test would
  // release a run that no longer exists.
  EXPECT_FALSE(clis.wait_for_waiter("never", 100ms));
  // A release nobody took stays for the next run that waits.
  ASSERT_TRUE(clis.release("never"));
  // The release was given before this run began, so it passes its wait at once instead of running
  // into the limit.
  auto next = run("lms", {"--version"});
  EXPECT_EQ(next.exit_code, 0);
  // A release serves one waiter: taking it removes its file, so a later run with the same wait
  // would have to be released again.
  EXPECT_FALSE(std::filesystem::exists(clis.state_folder() / "releases" / "never"));
}

// scripts/run writes this scenario for a person trying the application by hand.
TEST_F(CliStandinsTest, DemoScenarioIsValidAndItsCodexSignInCompletesByItself) {
  // VELMORIA_SOURCE_DIR is set by the build, so the file is read from the source tree whatever
  // folder the test is started in.
  auto demo = parse_json(file_text(std::filesystem::path(VELMORIA_SOURCE_DIR) / "standins/clis/demo-scenario.json"));
  ASSERT_TRUE(demo);
  set(*demo);
  EXPECT_EQ(run("claude", {"-p", "--", "hi"}).stdout_text, "This answer was written by the claude stand-in.\n");
  const auto slot = home / "slot";
  // Nothing in this test calls release, so the sign-in ends within the limit only because the demo
  // scenario lets it complete without one.
  auto login = run("codex", {"login"}, {}, {"CODEX_HOME=" + slot.string()});
  EXPECT_EQ(login.exit_code, 0);
  EXPECT_NE(login.stderr_text.find("https://"), std::string::npos);
  auto status = run("codex", {"login", "status"}, {}, {"CODEX_HOME=" + slot.string()});
  EXPECT_EQ(status.stderr_text, "Logged in using ChatGPT\n");
  auto auth = parse_json(file_text(slot / "auth.json"));
  ASSERT_TRUE(auth);
  const std::string token = (*auth)["tokens"]["id_token"].get<std::string>();
  // Takes the middle part of the token. In "aa.bbb." the first dot is at 2 and the last at 6, so 6
  // - 2 - 1 = 3 characters are read from index 3.
  auto claims = text::base64url_decode(token.substr(token.find('.') + 1, token.rfind('.') - token.find('.') - 1),
                                       text::Base64Mode::lenient);
  ASSERT_TRUE(claims);
  EXPECT_EQ(parse_json(*claims)->at("email"), "dev@velmoria.test");
}

}  // namespace
}  // namespace velmoria::standin::clis
