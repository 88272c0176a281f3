// The claude-max route's pieces without a program: the command line, what a run's output means,
// and the walk across accounts driven by a scripted runner.
#include "router_invoke/claude_route.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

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

// Fixes the prompt and the model, and lets a test vary the two parts that change the command line:
// the system text and the effort.
ProviderRequest request_of(std::string system = "be brief", std::optional<std::string> effort = std::nullopt) {
  return ProviderRequest{std::move(system), "say hi", "sonnet", std::move(effort), 1024};
}

// Builds the JSON a run prints. Without a `result` or `usage` value the field is left out
// altogether, which is not the same as an empty one.
std::string envelope(bool is_error, std::string_view subtype, std::optional<std::string> result,
                     std::optional<Json> usage = std::nullopt) {
  Json value = {{"type", "result"}, {"is_error", is_error}, {"subtype", subtype}};
  if (result) value["result"] = *result;
  if (usage) value["usage"] = *usage;
  return value.dump();
}

// A run that ended by itself, whatever its exit code. Timeouts and failed starts are scripted as a
// `ShellError`.
Expected<ShellOutput, ShellError> ran(std::int32_t code, std::string out, std::string err = {}) {
  return ShellOutput{std::move(out), std::move(err), code, 0, 0};
}

// Compares whole argument lists, so a changed order fails as surely as a missing flag. The three
// commands vary where the prompt travels, how the system text is passed and whether a slot is set.
TEST(ClaudeCommand, ArgumentsInTheirOrder) {
  // The stretch shared by the three command lines. The empty string is the value of `--tools` and
  // has to stay an argument of its own; without it the next flag would be taken as the value.
  const std::vector<std::string> fixed = {
      "--model", "sonnet", "--no-session-persistence", "--disable-slash-commands", "--dangerously-skip-permissions",
      "--max-turns", "1", "--tools", "", "--strict-mcp-config", "--output-format", "json", "--disallowed-tools", "Bash",
      "Edit", "Write", "Read", "Glob", "Grep", "WebFetch", "WebSearch", "Task"};
  // Puts `fixed` between what comes before it and what follows, so each expectation spells out
  // just its own ends.
  auto with = [&](std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), fixed.begin(), fixed.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };

  auto plain = claude_max_command("/opt/bin/claude", request_of(""), std::nullopt, {}, false, false);
  // The "--" ends the options, so a prompt that begins with a dash is still read as text. An empty
  // system text is passed on as an empty argument, not dropped.
  EXPECT_EQ(plain.args, with({"-p", "--append-system-prompt", ""}, {"--", "say hi"}));
  EXPECT_EQ(plain.program, "/opt/bin/claude");
  EXPECT_EQ(plain.timeout_seconds, 300u);
  EXPECT_FALSE(plain.stdin_text);
  EXPECT_TRUE(plain.env.empty()) << "the ambient login gets no slot variable";

  auto on_stdin = claude_max_command("/c", request_of(), std::filesystem::path("/slots/a"), {"--safe-mode"}, true,
                                     false);
  // With the prompt on standard input, both "--" and the prompt leave the command line. The
  // isolation arguments follow the fixed part.
  EXPECT_EQ(on_stdin.args, with({"-p", "--append-system-prompt", "be brief"}, {"--safe-mode"}));
  EXPECT_EQ(on_stdin.stdin_text, "say hi");
  EXPECT_EQ(on_stdin.env, (std::vector<std::pair<std::string, std::string>>{{"CLAUDE_CONFIG_DIR", "/slots/a"}}));

  // The last flag swaps `--append-system-prompt` for `--system-prompt`. It also sends the prompt
  // to standard input, although the flag before it, which asks for that, is false.
  auto replaced = claude_max_command("/c", request_of("scan", "low"), std::nullopt, {}, false, true);
  EXPECT_EQ(replaced.args, with({"-p", "--system-prompt", "scan"}, {"--effort", "low"}));
  EXPECT_EQ(replaced.stdin_text, "say hi");
}

// Feeds finished and failed runs to `read_claude_max_run` and checks the class, the text and the
// diagnostic. The class matters because the walk decides by it whether to go on to another
// account.
TEST(ClaudeOutput, EachRunMeansItsClass) {
  struct Case {
    std::string name;
    Expected<ShellOutput, ShellError> run;
    // Set for a success. When empty, the case expects a failure and the fields below describe it.
    std::optional<std::string> text;  // success: the answer
    Kind kind = Kind::Transport;       // failure: the class
    std::string error_text;            // failure: its text (prefix when `prefix`)
    // Compare just the beginning of the text, for output that is masked or cut on the way.
    bool prefix = false;
    bool diagnostic = false;
    // False when the runner itself gave an error, so there is no program output to judge.
    bool ran = true;
  };
  // Two usable counts, 12 and 4, beside a fraction and a negative number that must be dropped
  // without spoiling the answer.
  const Json usage = {{"input_tokens", 12}, {"output_tokens", 1.5}, {"cache_read_input_tokens", -3},
                      {"cache_creation_input_tokens", 4}};
  // The cases pin down an order of precedence. A message about a newer version beats a 429 status,
  // and a status may stand on the last line of either stream. Exit 0 is not enough for success:
  // the envelope must have a text result and a subtype, with nothing after it, not even a NUL.
  // Standard error is quoted before standard output, which takes over when the former is blank.
  // Home paths are shortened, so "/home/ann/x" becomes "~/x".
  const std::vector<Case> cases = {
      {"success keeps the text untrimmed", ran(0, envelope(false, "success", "  hi  ")), "  hi  ", Kind::Transport, "",
       false, false},
      {"blank result", ran(0, envelope(false, "success", "   ")), {}, Kind::Transport,
       "claude CLI returned empty result (exit 0)", false, true},
      {"error envelope without a class", ran(0, envelope(true, "success", " model said no ")), {},
       Kind::UnclassifiedRefusal, "claude CLI reported an error with no readable class (exit 0): model said no", false,
       true},
      {"error envelope with a usage banner", ran(0, envelope(true, "success", "You've hit your usage limit")), {},
       Kind::OutOfQuota, "", false, true},
      {"exit 1, status 429 on the last line", ran(1, "starting\n" + Json{{"api_error_status", 429}}.dump()), {},
       Kind::OutOfQuota, "", false, true},
      {"exit 1, status 401", ran(1, Json{{"type", "result"}, {"api_error_status", 401}}.dump()), {},
       Kind::CredentialInvalid, "", false, true},
      {"exit 1, status 401 on stderr", ran(1, "", "noise\r\n{\"api_error_status\":403}\r\n"), {},
       Kind::CredentialInvalid, "", false, true},
      {"exit 1, status 500 unclassified from stderr",
       ran(1, Json{{"api_error_status", 500}}.dump(), "boom at /home/ann/x"), {}, Kind::UnclassifiedRefusal,
       "boom at ~/x", false, true},
      {"exit 1, status 500 unclassified from stdout", ran(1, "plain failure", "  "), {}, Kind::UnclassifiedRefusal,
       "plain failure", false, true},
      {"exit 1, nothing printed", ran(1, " \n", ""), {}, Kind::Transport, "claude CLI failed (exit 1) with no output",
       false, false},
      {"exit 0, not JSON", ran(0, "hello"), {}, Kind::Transport,
       "claude CLI did not return the required complete JSON success envelope (exit 0)", false, true},
      {"exit 0, result of the wrong type",
       ran(0, Json{{"type", "result"}, {"is_error", false}, {"subtype", "success"}, {"result", 3}}.dump()), {},
       Kind::Transport, "claude CLI did not return the required complete JSON success envelope (exit 0)", false, true},
      {"exit 0, empty subtype", ran(0, envelope(false, "", "x")), {}, Kind::Transport,
       "claude CLI did not return the required complete JSON success envelope (exit 0)", false, true},
      {"exit 0, connectivity banner", ran(0, envelope(true, "error_during_execution", "Unable to connect to API")), {},
       Kind::RefusalBanner, "", false, true},
      {"outdated wins over a status", ran(1, Json{{"api_error_status", 429}}.dump(), "requires a newer version"), {},
       Kind::CliOutdated, "", true, true},
      {"the subtype is masked and cut",
       ran(0, envelope(false, "ann@example.com " + std::string(400, 'x'), "x")), {}, Kind::Transport,
       "claude CLI did not return a complete success envelope (subtype <email> ", true, true},
      {"a NUL after the envelope", ran(0, envelope(false, "success", "hi") + std::string("\0{}", 3)), {}, Kind::Transport,
       "claude CLI did not return the required complete JSON success envelope (exit 0)", false, true},
      {"many MiB of unclassified output", ran(1, std::string(2u << 20, 'x') + " /home/ann"), {}, Kind::UnclassifiedRefusal,
       "xxx", true, true},
      {"killed by a signal with nothing said", ran(-1, "", ""), {}, Kind::Transport,
       "claude CLI failed (exit -1) with no output", false, false},
      {"the runner's timeout", std::unexpected(ShellError::timed_out(std::chrono::seconds(300))), {}, Kind::Transport,
       "exec timed out after 300s", false, false, false},
      {"a failed start names no home folder",
       std::unexpected(ShellError::spawn_failed(std::string("home folder /home/ann") + '\0' + "/x is not a folder")), {},
       Kind::Transport, "spawn failed: home folder ~ /x is not a folder", false, false, false},
  };
  for (const Case& c : cases) {
    MaxCommandOutcome outcome = read_claude_max_run(c.run, "sonnet");
    EXPECT_EQ(outcome.ran, c.ran) << c.name;
    EXPECT_EQ(outcome.diagnostic.has_value(), c.diagnostic) << c.name;
    if (outcome.diagnostic) {
      // The diagnostic is short enough for a log line, starts with the exit code, and must not
      // contain the address planted in one of the cases.
      EXPECT_LE(outcome.diagnostic->size(), 200u) << c.name;
      EXPECT_TRUE(outcome.diagnostic->starts_with("exit ")) << *outcome.diagnostic;
      EXPECT_EQ(outcome.diagnostic->find("ann@example.com"), std::string::npos) << c.name;
    }
    if (c.text) {
      ASSERT_TRUE(outcome.outcome) << c.name << ": " << outcome.outcome.error().display();
      EXPECT_EQ(outcome.outcome->text, *c.text);
      EXPECT_EQ(outcome.outcome->model, "sonnet");
      // The checks below read the error, which a success does not have.
      continue;
    }
    ASSERT_FALSE(outcome.outcome) << c.name;
    EXPECT_EQ(outcome.outcome.error().kind(), c.kind) << c.name << ": " << outcome.outcome.error().display();
    if (c.prefix) {
      EXPECT_TRUE(outcome.outcome.error().text().starts_with(c.error_text) || c.kind == Kind::CliOutdated)
          << c.name << ": " << outcome.outcome.error().text();
      // A run may print megabytes, so the text kept in the error has to stay bounded.
      EXPECT_LE(outcome.outcome.error().text().size(), 300u) << c.name;
    } else {
      EXPECT_EQ(outcome.outcome.error().text(), c.error_text) << c.name;
    }
    // The reader does not know which account ran. The name is added afterwards, as
    // `attribute_to_account` does for a refusal without one.
    EXPECT_FALSE(outcome.outcome.error().account()) << c.name;
  }

  // A bad count is left empty on its own: 12 and 4 come through while 1.5 and -3 are dropped, and
  // the run is still a success.
  auto counted = read_claude_max_run(ran(0, envelope(false, "success", "ok", usage)), "opus");
  ASSERT_TRUE(counted.outcome);
  EXPECT_EQ(counted.outcome->input_tokens, 12u);
  EXPECT_FALSE(counted.outcome->output_tokens) << "a fraction is no count";
  EXPECT_FALSE(counted.outcome->cache_read_input_tokens) << "a negative number is no count";
  EXPECT_EQ(counted.outcome->cache_creation_input_tokens, 4u);
  EXPECT_EQ(counted.outcome->model, "opus");
  EXPECT_FALSE(counted.outcome->finish_reason) << "an envelope without a stop reason gives none";

  // The program's stop reason comes along, so a reply cut at the output limit is known as one.
  const std::pair<Json, std::optional<std::string>> stops[] = {
      {"max_tokens", "max_tokens"}, {"end_turn", "end_turn"}, {"", std::nullopt}, {3, std::nullopt}, {nullptr, std::nullopt}};
  // A non-empty string passes through unchanged. An empty string, a number or null gives no
  // reason, and in none of these cases does the answer itself fail.
  for (const auto& [stop, reason] : stops) {
    Json value = Json::parse(envelope(false, "success", "It says the migration deleted"));
    value["stop_reason"] = stop;
    const auto read = read_claude_max_run(ran(0, value.dump()), "sonnet");
    ASSERT_TRUE(read.outcome) << stop.dump();
    EXPECT_EQ(read.outcome->finish_reason, reason) << stop.dump();
  }
}

// Two helpers for untidy output: one finds the status object among other lines, the other shortens
// a failure to something fit for a message.
TEST(ClaudeOutput, LastJsonObjectAndExcerpts) {
  EXPECT_EQ(last_json_object(" {\"a\":1} ").value(), (Json{{"a", 1}}));
  // The search goes by the last line that is an object. "{bad" does not parse and "[1]" is an
  // array, so both are passed over and `{"b":2}` wins over the earlier `{"a":1}`. Spaces and the
  // carriage return around it do no harm.
  EXPECT_EQ(last_json_object("{\"a\":1}\nnoise\n  {\"b\":2}  \r\n[1]\n{bad\n").value(), (Json{{"b", 2}}));
  EXPECT_FALSE(last_json_object("[1]\nnot json\n"));
  // The length 9 is given because a plain literal would end at the NUL: seven characters of JSON,
  // the NUL and the "x". Had the text been cut there, the object would wrongly be found.
  EXPECT_FALSE(last_json_object(std::string("{\"a\":1}\0x", 9)));

  EXPECT_EQ(cli_failure_excerpt("plain"), "plain");
  // An envelope is summed up instead of quoted. The status is printed as JSON, so a string keeps
  // its quotes; a null status reads "null" and an absent one "none". The result is added when
  // `is_error` is true, even if it is empty.
  EXPECT_EQ(cli_failure_excerpt(R"({"type":"result","subtype":"error_max_turns","api_error_status":"x"})"),
            "subtype=error_max_turns status=\"x\"");
  EXPECT_EQ(cli_failure_excerpt(R"({"type":"result","is_error":true,"subtype":7,"api_error_status":null})"),
            "subtype=none status=null result=");
  EXPECT_EQ(cli_failure_excerpt(R"({"type":"result","is_error":true,"result":"no"})"),
            "subtype=none status=none result=no");
}

// The label is what the attempt line in the log shows as its outcome.
TEST(ClaudeOutput, LogLabels) {
  struct Case {
    ProviderResult outcome;
    std::string_view label;
  };
  // Transport errors are told apart by their text: one that begins with the timeout wording is
  // "timeout", the stop message is "cancelled", and a failed start stays "transport". Rewording
  // those messages would change the labels.
  const std::vector<Case> cases = {
      {ProviderResponse{}, "success"},
      {std::unexpected(ProviderError::refusal_banner()), "transport"},
      {std::unexpected(ProviderError::unclassified_refusal("x")), "unclassified"},
      {std::unexpected(ProviderError::out_of_quota()), "usage_limit"},
      {std::unexpected(ProviderError::credential_invalid()), "auth"},
      {std::unexpected(ProviderError::transport("exec timed out after 300s")), "timeout"},
      {std::unexpected(ProviderError::transport("the run was stopped before this command finished")), "cancelled"},
      {std::unexpected(ProviderError::transport("spawn failed: x")), "transport"},
      {std::unexpected(ProviderError::cli_not_detected()), "other"},
      {std::unexpected(ProviderError::machine_provider_denied("no")), "other"},
  };
  for (const Case& c : cases) EXPECT_EQ(attempt_label(c.outcome), c.label);

  // An unclassified refusal without an account takes the one given; one that already names an
  // account keeps it. The quota error comes back unchanged.
  EXPECT_EQ(attribute_to_account(ProviderError::unclassified_refusal("x"), "b").account(), "b");
  EXPECT_EQ(attribute_to_account(ProviderError::unclassified_refusal("x", "a"), "b").account(), "a");
  EXPECT_EQ(attribute_to_account(ProviderError::out_of_quota(), "b"), ProviderError::out_of_quota());
}

// Gives the account a folder named after its id, unless the caller passes another. The scripted
// runner later reads the slot from that last path element.
CliAccount account(std::string id, std::optional<std::string> dir = std::nullopt) {
  std::optional<std::filesystem::path> folder;
  if (dir) folder = *dir;
  else folder = "/slots/" + id;
  return CliAccount{id, "label " + id, folder, id + "@example.com", "uuid-" + id};
}

std::vector<std::string> ids(const std::vector<CliAccount>& accounts) {
  std::vector<std::string> out;
  for (const auto& a : accounts) out.push_back(a.id);
  return out;
}

// First how a preferred account is put in front, then when two records count as the same linked
// account.
TEST(ClaudeAccounts, ChoiceAndIdentity) {
  const std::vector<CliAccount> abc = {account("a"), account("b"), account("c")};
  // The wanted id is trimmed and moved to the front; the others keep their order, so c, a, b.
  EXPECT_EQ(ids(prefer_claude_account_for_route(abc, " c ", false).value()), (std::vector<std::string>{"c", "a", "b"}));
  // With the last argument false, an unknown id is ignored and the order stays as it was.
  EXPECT_EQ(ids(prefer_claude_account_for_route(abc, "zz", false).value()), (std::vector<std::string>{"a", "b", "c"}));
  // A blank id means no preference, so it passes even when the choice is strict.
  EXPECT_EQ(ids(prefer_claude_account_for_route(abc, "  ", true).value()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ids(prefer_claude_account_for_route(abc, "b", true).value()), (std::vector<std::string>{"b", "a", "c"}));
  // Strict and unknown is an error and not a quiet fallback, since the task would otherwise run on
  // an account nobody chose. The message quotes the trimmed id.
  auto refused = prefer_claude_account_for_route(abc, " zz ", true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().without_kind_prefix(),
            "Claude Max account 'zz' is not linked in the live account registry. Choose a linked account in Connect "
            "before running this task.");

  CliAccount a = account("a");
  CliAccount relabelled = a;
  relabelled.label = "other";
  // The label is for display and does not take part in the comparison.
  EXPECT_TRUE(same_linked_account(a, relabelled));
  CliAccount relinked = a;
  relinked.config_dir = "/slots/elsewhere";
  EXPECT_FALSE(same_linked_account(a, relinked));
  CliAccount same_folder_spelled_apart = a;
  same_folder_spelled_apart.config_dir = "/slots//a";
  // Paths are compared element by element, so a doubled slash makes no difference. A missing email
  // or folder on one side does.
  EXPECT_TRUE(same_linked_account(a, same_folder_spelled_apart));
  CliAccount no_email = a;
  no_email.email.reset();
  EXPECT_FALSE(same_linked_account(a, no_email));
  CliAccount no_folder = a;
  no_folder.config_dir.reset();
  EXPECT_FALSE(same_linked_account(a, no_folder));
}

// A runner whose program answers per account slot from a script, and which records what it ran.
class ScriptedWalk : public ::testing::Test {
 protected:
  ScriptedWalk() : context_(testing::home_environment(home_.path()), clock_) {}

  // Wires a runner to the members of this fixture by capturing `this`, so a test can change the
  // script or remove the program between two walks.
  ClaudeRunner runner() {
    ClaudeRunner r{context_, {}, {}, {}, health_path(), std::chrono::milliseconds(200), {}};
    r.find_program = [this]() -> std::optional<std::string> {
      // Looked up when the walk asks, so clearing `installed_` takes effect on the next walk.
      if (!installed_) return std::nullopt;
      return std::string("/opt/bin/claude");
    };
    r.isolation_args = [](const std::filesystem::path&) { return std::vector<std::string>{}; };
    r.run = [this](const shell::ShellCommand& command, const shell::StopProbe&) -> Expected<ShellOutput, ShellError> {
      // Stays "ambient" unless the command sets the slot variable, which makes a run on the
      // ambient login visible in `ran_`.
      std::string slot = "ambient";
      for (auto& [name, value] : command.env)
        if (name == "CLAUDE_CONFIG_DIR") slot = std::filesystem::path(value).filename().string();
      ran_.push_back(slot);
      commands_.push_back(command);
      auto& queue = script_[slot];
      // Without a scripted reply the slot succeeds and names itself in its answer, so a test can
      // tell which account served.
      if (queue.empty()) return ran(0, envelope(false, "success", "served by " + slot));
      auto next = queue.front();
      queue.pop_front();
      return next;
    };
    return r;
  }
  std::filesystem::path health_path() const { return home_ / "claude_account_health.json"; }
  // A fatal assertion leaves just this helper, not the test that called it; the test is still
  // reported as failed.
  void mark(std::string id, AccountHealth health) {
    ASSERT_TRUE(accounts::change_health(health_path(), [&](HealthStore& s) {
      s.statuses[id] = health;
      return true;
    }).has_value());
  }
  // Reads the file again on each call, so the checks see what the walk wrote to disk.
  HealthStore stored() const { return HealthStore::load(health_path()); }
  // Passes no unit, so neither admission nor settlement takes part and the walk depends on health
  // marks and run results alone.
  MaxWalkResult walk(std::vector<CliAccount> accounts, bool skip_unhealthy = false, StopProbe stop = never_stopped(),
                     AccountCheck authorize = [](const CliAccount&) { return std::nullopt; }) {
    return invoke_via_claude_max_failover_with_unit(runner(), request_of(), std::move(accounts), authorize, nullptr,
                                                    skip_unhealthy, stop);
  }

  testing::TempDir home_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  Context context_;
  bool installed_ = true;
  std::map<std::string, std::deque<Expected<ShellOutput, ShellError>>> script_;
  std::vector<std::string> ran_;
  std::vector<shell::ShellCommand> commands_;
};

// These three make a fresh reply on each call, so a table can use the same kind of failure for
// several accounts.
const auto kCapped = [] { return ran(1, "", "You've hit your usage limit · resets 5pm"); };
const auto kSignedOut = [] { return ran(1, Json{{"api_error_status", 401}}.dump()); };
const auto kApiError = [] { return ran(0, envelope(true, "success", "API Error: something odd")); };

// Marks change in both directions here: "a" gains one from its usage banner and "b" loses its own
// by serving. Although "b" starts out capped it is tried, because this walk does not skip
// unhealthy accounts.
TEST_F(ScriptedWalk, CappedThenServedMarksBoth) {
  mark("b", AccountHealth::capped);
  script_["a"] = {kCapped()};
  testing::LogCapture log;
  auto served = walk({account("a"), account("b")});
  ASSERT_TRUE(served) << served.error().error.display();
  EXPECT_EQ(served->response.account, "b");
  EXPECT_EQ(served->response.text, "served by b");
  EXPECT_EQ(ran_, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(stored().get("a"), AccountHealth::capped);
  EXPECT_FALSE(stored().get("b")) << "a success clears the mark";
  auto lines = log.containing("claude_max_walk: attempt");
  ASSERT_EQ(lines.size(), 2u);
  // The elapsed time is exactly 0 because nothing moves the fake clock while a run is going on.
  EXPECT_EQ(lines[0], "claude_max_walk: attempt account=a outcome=usage_limit elapsed_ms=0");
  EXPECT_EQ(lines[1], "claude_max_walk: attempt account=b outcome=success elapsed_ms=0");
}

// Each case sets marks and scripted replies, walks a, b and c, and compares the slots that ran.
// The table separates failures that rotate from those that end the walk.
TEST_F(ScriptedWalk, WhichAccountsAreTriedAndWhen) {
  struct Case {
    std::string name;
    std::map<std::string, AccountHealth> marks;
    std::map<std::string, std::deque<Expected<ShellOutput, ShellError>>> script;
    bool skip_unhealthy = false;
    std::vector<std::string> ran;
    // When set, the walk must fail with this class, and `failed_account` is the account the error
    // has to name.
    std::optional<Kind> failure;  // none: served
    std::string failed_account;
  };
  // An account that needs sign-in is passed over unless they all do. Usage limits, lost sign-ins
  // and unclassified refusals move on; a connectivity banner or a timeout stops at once. With
  // `skip_unhealthy` and no unmarked account left, one is still tried: the first capped, here "b"
  // and not "c", or failing that the first of the list.
  const std::vector<Case> cases = {
      {"first needs sign-in: starts with the second", {{"a", AccountHealth::needs_reauth}}, {}, false, {"b"}, {}, ""},
      {"all need sign-in: all in order",
       {{"a", AccountHealth::needs_reauth}, {"b", AccountHealth::needs_reauth}, {"c", AccountHealth::needs_reauth}},
       {{"a", {kSignedOut()}}, {"b", {kSignedOut()}}},
       false,
       {"a", "b", "c"},
       {},
       ""},
      {"a connectivity banner stops the walk", {}, {{"a", {ran(1, "", "Unable to connect to API (ConnectionRefused)")}}},
       false, {"a"}, Kind::RefusalBanner, "a"},
      {"every account unclassified: the last one's refusal",
       {},
       {{"a", {kApiError()}}, {"b", {kApiError()}}, {"c", {kApiError()}}},
       false,
       {"a", "b", "c"},
       Kind::UnclassifiedRefusal,
       "c"},
      {"skip unhealthy with every account marked: the first capped",
       {{"a", AccountHealth::needs_reauth}, {"b", AccountHealth::capped}, {"c", AccountHealth::capped}},
       {},
       true,
       {"b"},
       {},
       ""},
      {"skip unhealthy, none capped: the first account",
       {{"a", AccountHealth::needs_reauth}, {"b", AccountHealth::needs_reauth}, {"c", AccountHealth::needs_reauth}},
       {},
       true,
       {"a"},
       {},
       ""},
      {"skip unhealthy: only unmarked accounts", {{"a", AccountHealth::capped}}, {{"b", {kCapped()}}}, true, {"b", "c"}, {}, ""},
      {"a timeout stops", {}, {{"a", {std::unexpected(ShellError::timed_out(std::chrono::seconds(300)))}}}, false, {"a"},
       Kind::Transport, "a"},
  };
  for (const Case& c : cases) {
    // Successes and failures rewrite the store, so it is removed before the marks of the next case
    // go in.
    std::filesystem::remove(health_path());
    for (auto& [id, health] : c.marks) mark(id, health);
    // Replaces the whole script, which also throws away replies the previous case did not use.
    script_ = c.script;
    ran_.clear();
    auto result = walk({account("a"), account("b"), account("c")}, c.skip_unhealthy);
    EXPECT_EQ(ran_, c.ran) << c.name;
    if (!c.failure) {
      EXPECT_TRUE(result) << c.name;
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().error.kind(), *c.failure) << c.name;
    EXPECT_EQ(result.error().account_id, c.failed_account) << c.name;
    // The timeout is exempt, since the program left no output to make a diagnostic from.
    EXPECT_TRUE(result.error().diagnostic || c.failure == Kind::Transport) << c.name;
    if (*c.failure == Kind::UnclassifiedRefusal) {
      EXPECT_EQ(result.error().error.account(), c.failed_account);
    }
  }
}

// Goes through the edges of a walk: no accounts, no program, an account check that refuses, and a
// stop. The log is cleared in between so that the checks concern the current walk.
TEST_F(ScriptedWalk, AmbientAccountMissingProgramStopsAndRefusals) {
  testing::LogCapture log;
  // With no linked account the walk still makes one run, on the ambient login. It sets no slot
  // variable and reports the account as "default".
  auto served = walk({});
  ASSERT_TRUE(served);
  EXPECT_EQ(served->response.account, "default");
  EXPECT_EQ(ran_, (std::vector<std::string>{"ambient"}));
  EXPECT_TRUE(commands_.back().env.empty());
  EXPECT_TRUE(log.contains("claude_max_walk: attempt account=default outcome=success"));

  installed_ = false;
  log.clear();
  auto missing = walk({account("a"), account("b")});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error.kind(), Kind::CliNotDetected);
  // A missing program still leaves an attempt line for the account that was up, although nothing
  // ran.
  EXPECT_TRUE(log.contains("claude_max_walk: attempt account=a outcome=other"));
  installed_ = true;

  ran_.clear();
  log.clear();
  int asked = 0;
  // The check refuses whoever is asked, so the count of 1 shows that "b" was not even considered.
  auto refused = walk({account("a"), account("b")}, false, never_stopped(), [&](const CliAccount&) {
    ++asked;
    return std::optional<std::string>("changed");
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().error, ProviderError::machine_provider_denied("changed"));
  EXPECT_EQ(refused.error().account_id, "a");
  EXPECT_TRUE(ran_.empty()) << "a refusal is never retried on another account";
  EXPECT_EQ(asked, 1);

  script_["a"] = {kCapped()};
  ran_.clear();
  log.clear();
  // The check lets "a" through and refuses "b" after the rotation. The caller sees the refusal and
  // not the earlier usage limit.
  auto stopped_at_b = walk({account("a"), account("b")}, false, never_stopped(), [&](const CliAccount& a) {
    return a.id == "b" ? std::optional<std::string>("changed") : std::nullopt;
  });
  ASSERT_FALSE(stopped_at_b);
  EXPECT_EQ(stopped_at_b.error().error, ProviderError::machine_provider_denied("changed"));
  EXPECT_EQ(log.containing("claude_max_walk: attempt").size(), 1u) << "a refusal writes no attempt line";

  ran_.clear();
  log.clear();
  // The probe says stop from the start. The program does not run, but unlike a refused check this
  // is logged as an attempt.
  auto stopped = walk({account("a")}, false, [] { return true; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().error.text(), "the run was stopped before this command finished");
  EXPECT_TRUE(ran_.empty());
  EXPECT_TRUE(log.contains("outcome=cancelled"));
}

// Writing a health mark is a side matter: when the store cannot be locked, the walk must still
// rotate and return the answer it got.
TEST_F(ScriptedWalk, AnUnlockableStoreLeavesTheAnswer) {
  // The store's lock file cannot be created: a folder stands where it would be.
  std::filesystem::create_directories(home_ / "claude_account_health.json.lock" / "x");
  script_["a"] = {kCapped()};
  auto served = walk({account("a"), account("b")});
  ASSERT_TRUE(served);
  EXPECT_EQ(served->response.account, "b");
  // The usage limit on "a" was seen, since "b" served, but the mark could not be saved. A later
  // walk would therefore offer "a" again.
  EXPECT_FALSE(stored().get("a"));
}

}  // namespace
}  // namespace velmoria::router_invoke
