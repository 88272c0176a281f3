// The "openai-codex" route against the programs stand-in, run through the helper jail: the login
// check, the gate, the account and identity re-check, the exact arguments, the JSON lines and the
// health marks.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/text/base64.h"
#include "router_invoke/account_descriptors.h"
#include "router_invoke/subscription_drivers_codex.h"
#include "support/model_world.h"

namespace velmoria::router_invoke {
namespace {

namespace fs = std::filesystem;
using accounts::AccountHealth;
using accounts::CliAccount;
using Kind = ProviderError::Kind;

// An auth.json as the program writes it after a ChatGPT sign-in.
void write_codex_auth(const fs::path& folder, const std::string& email, const std::string& account_id) {
  // The claims hold the email alone; the account id goes beside the token in the file, so a test
  // can change either one independently.
  const std::string claims = Json{{"email", email}}.dump();
  // Three parts joined by dots, with an empty signature after the last dot. Base64url without
  // padding is the form JWTs use, so a reader that splits on dots and decodes the middle finds the
  // email.
  const std::string id_token = text::base64url_encode(R"({"alg":"none"})", text::Base64Padding::without) + "." +
                               text::base64url_encode(claims, text::Base64Padding::without) + ".";
  // Harmless when the folder exists, so a second call with the same folder replaces the login
  // there; the account test uses that to switch identities in mid-call.
  fs::create_directories(folder);
  ASSERT_TRUE(write_file_atomic(folder / "auth.json",
                                Json{{"tokens", {{"id_token", id_token}, {"account_id", account_id}}}}.dump())
                  .has_value());
}

// Compared element by element, so order matters as much as content. Each `-c` applies to the one
// setting after it, and the quotes around chatgpt are part of the argument. A change to the
// driver's fixed arguments has to be repeated here.
const std::vector<std::string> kFixedArgs = {
    "exec", "--ignore-user-config", "--sandbox", "read-only", "--skip-git-repo-check", "--ephemeral", "--color",
    "never", "--json", "-c", "forced_login_method=\"chatgpt\"", "-c", "features.shell_tool=false", "-c",
    "features.browser_use=false", "-c", "features.browser_use_external=false", "-c", "features.computer_use=false",
    "-c", "features.in_app_browser=false", "-c", "features.image_generation=false", "-c", "features.apps=false", "-c",
    "features.multi_agent=false", "-c", "tools.web_search=false"};

// Builds the full list for one run. With model `gpt-5-codex` the fixed part is followed by `-m`,
// `gpt-5-codex`, `--` and the prompt; without a model the `-m` pair is left out altogether.
std::vector<std::string> expected_args(std::optional<std::string> model, std::string prompt) {
  auto args = kFixedArgs;
  if (model) {
    args.push_back("-m");
    args.push_back(*model);
  }
  // Ends the options, so a prompt that begins with a dash is still read as text.
  args.push_back("--");
  args.push_back(std::move(prompt));
  return args;
}

// When `text` is set, check() ignores the other two fields; when it is not, both the kind and the
// exact payload text must match.
struct Expect {
  std::optional<std::string> text;  // served text, else the failure below
  Kind kind = Kind::Transport;
  std::string error;  // the failure's payload text
};
// The kind given here is only a filler, since a set text decides the comparison.
Expect served(std::string text) { return {std::move(text), Kind::Transport, ""}; }

class CodexRoute : public testing::ModelWorld {
 protected:
  void SetUp() override {
    write_codex_auth(home_.path() / ".codex", "member@velmoria.test", "acct-own");
    ASSERT_TRUE(clis->scenario(Json::object()).has_value());
  }

  void play(Json rules) { ASSERT_TRUE(clis->scenario({{"rules", std::move(rules)}}).has_value()); }

  // The two levels of the return value mean different things: an error in the outer one is a
  // refusal before the attempt, while a provider failure sits in the outcome's `result`. Tests
  // tell an early refusal from a failed attempt by which level holds it.
  Expected<DriverOutcome, IpcError> run(const ProviderRequest& provider_request, CodexAccountResolver resolve,
                                        std::optional<std::string> denial = std::nullopt, CliTimeouts timeouts = {}) {
    // A new table for each call, so the resolver and timeouts of one case cannot serve another.
    DriverTable table;
    add_codex_driver(table, context_, std::move(resolve), timeouts);
    RouterInvokeRequest request;
    request.tenant_id = "velmoria-dev";
    const std::optional<std::string> tenant = request.tenant_id;
    router::PresetRoute route{"openai-codex", router::CliKind::Codex, provider_request.model, "test", std::nullopt};
    // No denial lets the run through; a text refuses it, and that text is expected back as the
    // error.
    RunAuthorizer authorizer([denial] { return denial; });
    const StopProbe stop = never_stopped();
    AttemptCall call{tenant, route, request, provider_request, authorizer, nullptr, false, stop};
    return (*table.find("openai-codex"))(call);
  }

  // Loads the file afresh at each call, so it sees what the driver has just written. An empty
  // result means that the account carries no mark.
  std::optional<AccountHealth> health(const accounts::ProviderDescriptor& store, std::string_view id) {
    return accounts::HealthStore::load(store.health_path(context_).value()).get(id);
  }
  // Writes through the same store file that health() reads, to put an account in a known state
  // before a run.
  void mark(const accounts::ProviderDescriptor& store, std::string id, AccountHealth h) {
    ASSERT_TRUE(accounts::change_health(store.health_path(context_).value(), [&](accounts::HealthStore& s) {
                  return s.apply_observations({{id, h}});
                }).has_value());
  }

  // The codex runs since the last clear, as their arguments.
  std::vector<std::vector<std::string>> codex_runs() {
    std::vector<std::vector<std::string>> out;
    for (const auto& run : clis->invocations())
      if (run.program == "codex" && !(run.args().size() == 1 && run.args()[0] == "--version")) out.push_back(run.args());
    return out;
  }

  // Takes the outer level first: an early refusal fails the check at once, so tests that expect
  // one must compare the error themselves.
  static void check(const Expected<DriverOutcome, IpcError>& outcome, const Expect& want, const std::string& name) {
    ASSERT_TRUE(outcome.has_value()) << name << ": " << outcome.error().display();
    const ProviderResult& result = outcome->result;
    if (want.text) {
      ASSERT_TRUE(result.has_value()) << name << ": " << result.error().display();
      EXPECT_EQ(result->text, *want.text) << name;
    } else {
      // Stops before error() is read, which is valid only when there is no value.
      ASSERT_FALSE(result.has_value()) << name << ": served " << result->text;
      EXPECT_EQ(result.error().kind(), want.kind) << name << ": " << result.error().display();
      EXPECT_EQ(result.error().text(), want.error) << name;
    }
  }
};

// A success holding no account means that no account is linked and the member's own login is to be
// used. That differs from an error, which refuses the call.
CodexAccountResolver own_login() {
  return [](const RouterInvokeRequest&, const RunAuthorizer&) -> Expected<std::optional<CliAccount>, IpcError> {
    return std::optional<CliAccount>();
  };
}

// Matches on `exec` although the real call has many more arguments after it, so the rule need not
// repeat the fixed list.
Json exec_plays(Json steps) { return {{"program", "codex"}, {"args", {"exec"}}, {"play", std::move(steps)}}; }
// Spells out both arguments of the login check, so these steps do not touch the `exec` run that
// may follow.
Json status_plays(Json steps) {
  return {{"program", "codex"}, {"argv", {"login", "status"}}, {"play", std::move(steps)}};
}
// Wraps one event as a step that prints it as a JSON line: event("turn.failed") gives
// {"json":{"type":"turn.failed"}}. Members of `rest` are merged in at the top level.
Json event(std::string type, Json rest = Json::object()) {
  Json e = {{"type", std::move(type)}};
  e.update(rest);
  return {{"json", e}};
}
Json message(std::string text) {
  return event("item.completed", {{"item", {{"id", "i"}, {"type", "agent_message"}, {"text", std::move(text)}}}});
}
// The three counts differ from one another, so a mix-up between input, output and cached tokens
// would show.
Json completed(int in = 7, int out = 3, int cached = 2) {
  return event("turn.completed", {{"usage", {{"input_tokens", in}, {"output_tokens", out}, {"cached_input_tokens", cached}}}});
}

// Plays one program behaviour per case and checks four things: the result, the order and number of
// runs, the arguments, and the health mark left behind.
TEST_F(CodexRoute, ScenariosOnTheMembersOwnLogin) {
  const ProviderRequest request{"", "What is 2+2?", "codex-default", std::nullopt, 100};
  // The expected answer whenever the status output does not clearly show a ChatGPT login, be it an
  // API key, unknown wording or a failing exit code.
  const std::string plan(kCodexNotChatGptSentence);
  struct Case {
    std::string name;
    Json rules;
    Expect want;
    std::size_t exec_runs;  // how many `codex exec` ran
    // Seeded with needs_reauth so that success is visible as the mark being gone. For a failure
    // that expects needs_reauth, the mark may have been kept or written again; `capped` can only
    // come from the run itself.
    std::optional<AccountHealth> own_health;  // "cli:openai-codex" afterwards (seeded as needs_reauth)
  };
  // In the noise case the messages are `a`, then `b`, then one whose text is the number 5. The
  // reasoning item and the number do not count, so `b` is served. An answer also needs
  // `turn.completed`: `half` without it is a failure although the exit code is 0, and a later
  // `turn.failed` cancels a message already completed. In the megabytes case 5 << 20 is 5,242,880
  // on each stream ahead of the answer, so both streams must be drained while the program runs.
  const std::vector<Case> cases = {
      {"the stand-in's answer", Json::array(), served("OK"), 1, std::nullopt},
      {"ChatGPT login reported with exit 1", Json::array({status_plays({{{"err", "Logged in using ChatGPT"}}, {{"exit", 1}}})}),
       {std::nullopt, Kind::MachineProviderDenied, plan}, 0, AccountHealth::needs_reauth},
      {"ChatGPT login on standard output", Json::array({status_plays({{{"out", "  Logged in using ChatGPT (plus)"}}})}),
       served("OK"), 1, std::nullopt},
      {"not signed in", Json::array({status_plays({{{"err", "Not logged in"}}, {{"exit", 1}}})}),
       {std::nullopt, Kind::MachineProviderDenied, std::string(kCodexNotSignedInSentence)}, 0, AccountHealth::needs_reauth},
      {"an API-key login", Json::array({status_plays({{{"err", "Logged in using an API key - sk-proj-***"}}})}),
       {std::nullopt, Kind::MachineProviderDenied, plan}, 0, AccountHealth::needs_reauth},
      {"unrecognised status output", Json::array({status_plays({{{"out", "logged in using chatgpt"}}})}),
       {std::nullopt, Kind::MachineProviderDenied, plan}, 0, AccountHealth::needs_reauth},
      {"usage limit", Json::array({exec_plays({{{"err", "You've hit your usage limit. Try again at 5:00 PM."}}, {{"exit", 1}}})}),
       {std::nullopt, Kind::OutOfQuota, ""}, 1, AccountHealth::capped},
      {"a 401 event that says the session expired",
       Json::array({exec_plays({event("thread.started"), event("error", {{"message", "unexpected status 401: session expired"}}),
                                event("turn.failed", {{"error", {{"message", "401"}}}})})}),
       {std::nullopt, Kind::CredentialInvalid, ""}, 1, AccountHealth::needs_reauth},
      {"a 401 event nobody classifies, excerpt masked",
       Json::array({exec_plays({event("error", {{"message", "401 Unauthorized for ada.l+x@mail.example.org in /home/ada/.codex"}}),
                                {{"exit", 1}}})}),
       {std::nullopt, Kind::Transport,
        R"(codex exec failed (exit 1): {"type":"error","message":"401 Unauthorized for <email> in ~/.codex"})"},
       1, AccountHealth::needs_reauth},
      {"JSON lines among noise, the last message wins",
       Json::array({exec_plays({{{"out", "Reading prompt from stdin..."}}, {{"noise", 200}}, {{"out", "{not json"}},
                                {{"out", "[1, 2]"}}, message("a"),
                                event("item.completed", {{"item", {{"type", "reasoning"}, {"text", "thinking"}}}}),
                                {{"out", "  {\"type\": \"item.completed\", \"item\": {\"type\": \"agent_message\", \"text\": \"b\"}}  "}},
                                event("item.completed", {{"item", {{"type", "agent_message"}, {"text", 5}}}}), completed()})}),
       served("b"), 1, std::nullopt},
      {"the answer after megabytes of noise",
       Json::array({exec_plays({{{"noise", 5 << 20}}, {{"noise", 5 << 20}, {"to", "stderr"}}, message("late"), completed()})}),
       served("late"), 1, std::nullopt},
      {"no turn.completed", Json::array({exec_plays({message("half")})}),
       {std::nullopt, Kind::Transport,
        R"(codex exec produced no agent_message (exit 0): {"type":"item.completed","item":{"id":"i","type":"agent_message","text":"half"}})"},
       1, AccountHealth::needs_reauth},
      {"turn.failed after a message", Json::array({exec_plays({message("x"), completed(), event("turn.failed")}), }),
       {std::nullopt, Kind::Transport, "codex exec produced no agent_message (exit 0): " + std::string()}, 1,
       AccountHealth::needs_reauth},
      {"a blank message", Json::array({exec_plays({message("  "), completed()})}),
       {std::nullopt, Kind::Transport, "codex exec returned an empty agent_message (exit 0)"}, 1, AccountHealth::needs_reauth},
      {"killed by a signal", Json::array({exec_plays({{{"err", "partial work"}}, {{"signal", "KILL"}}})}),
       {std::nullopt, Kind::Transport, "codex exec failed (exit -1): partial work"}, 1, AccountHealth::needs_reauth},
      {"outdated program", Json::array({exec_plays({{{"err", "This model requires a newer version of Codex."}}, {{"exit", 1}}})}),
       {std::nullopt, Kind::CliOutdated,
        "Your Codex CLI is out of date, so OpenAI refused the model it was given. Update it by running: npm install -g "
        "@openai/codex@latest"},
       1, AccountHealth::needs_reauth},
  };
  for (const auto& c : cases) {
    // Repeated for each case, because a served one clears the mark and the usage-limit one turns
    // it into capped.
    mark(accounts::CLAUDE, "cli:openai-codex", AccountHealth::needs_reauth);
    play(c.rules);
    // From here on the recorded runs belong to this case alone, which the exact count below
    // depends on.
    clis->clear_invocations();
    auto outcome = run(request, own_login());
    if (c.name == "turn.failed after a message") {
      // The excerpt is the whole (masked) standard output; only its start is fixed here.
      ASSERT_TRUE(outcome && !outcome->result) << c.name;
      EXPECT_TRUE(outcome->result.error().text().starts_with(c.want.error)) << outcome->result.error().text();
      // The excerpt may add at most 200 bytes to the fixed start, which bounds how much program
      // output reaches the message.
      EXPECT_LE(outcome->result.error().text().size(), c.want.error.size() + 200);
    } else {
      check(outcome, c.want, c.name);
    }
    const auto runs = codex_runs();
    ASSERT_FALSE(runs.empty()) << c.name;
    // The login check comes first in every case, even where the run is then refused.
    EXPECT_EQ(runs.front(), (std::vector<std::string>{"login", "status"})) << c.name;
    // One login check plus the runs of `exec`: a refused login gives 1 and a served request gives
    // 2, so a silent retry would show up as 3.
    EXPECT_EQ(runs.size(), 1 + c.exec_runs) << c.name;
    if (c.exec_runs) {
      // Looked at only when an `exec` was expected; otherwise the last run is the login check. The
      // model `codex-default` adds no `-m`.
      EXPECT_EQ(runs.back(), expected_args(std::nullopt, "What is 2+2?")) << c.name;
    }
    // The mark for the member's own login is kept in the Claude store under this id. The Codex
    // store must stay without it, which the next line checks.
    EXPECT_EQ(health(accounts::CLAUDE, "cli:openai-codex"), c.own_health) << c.name;
    EXPECT_EQ(health(accounts::CODEX, "cli:openai-codex"), std::nullopt) << c.name;
  }
}

TEST_F(CodexRoute, TokensModelAndPrompt) {
  // Set once for all three cases. The counts 11, 4 and 9 differ from completed()'s defaults, so
  // they must have come from this event.
  play(Json::array({exec_plays({message("four"), completed(11, 4, 9)})}));
  struct Case {
    std::string system, model;
    std::optional<std::string> model_arg;
    std::string prompt;
  };
  // Both `codex-default` and an empty model leave the choice to the program. A system text goes in
  // front of the user text with a blank line between them, and an empty one adds nothing, not even
  // the blank line.
  const std::vector<Case> cases = {
      {"", "codex-default", std::nullopt, "user text"},
      {"", "", std::nullopt, "user text"},
      {"Be brief.", "gpt-5-codex", "gpt-5-codex", "Be brief.\n\nuser text"},
  };
  for (const auto& c : cases) {
    clis->clear_invocations();
    // Effort `high` and the limit 50 are passed in, yet the expected arguments have no place for
    // them, so neither may appear on the command line.
    auto outcome = run({c.system, "user text", c.model, "high", 50}, own_login());
    ASSERT_TRUE(outcome.has_value() && outcome->result.has_value()) << c.model;
    const ProviderResponse& r = *outcome->result;
    // The response names the model as it was requested, even when that is empty or `codex-default`
    // and no `-m` was sent.
    EXPECT_EQ(r, (ProviderResponse{11, 4, 9, std::nullopt, "four", c.model, std::nullopt, std::nullopt})) << c.model;
    EXPECT_FALSE(outcome->claude_account_id || outcome->cli_excerpt || outcome->extra_fallback);
    EXPECT_EQ(codex_runs().back(), expected_args(c.model_arg, c.prompt)) << c.model;
  }
}

// The blocks share one slot folder and one set of health files, so a block that changes them
// either restores them or sets up the next step.
TEST_F(CodexRoute, TheGateAndTheAccountChoiceComeBeforeTheRun) {
  const ProviderRequest request{"", "hi", "codex-default", std::nullopt, 10};
  const fs::path slot = home_.path() / "slots" / "work";
  write_codex_auth(slot, "work@velmoria.test", "acct-work");
  // Email and account id repeat what was just written to the slot's auth.json. If they differed,
  // the identity check would refuse the blocks that expect to be served.
  const CliAccount work{"work", "Work", slot, "work@velmoria.test", "acct-work"};
  const std::string changed(kCodexAccountChangedSentence);

  // Answers the listed results in turn: the route's choice first, then the driver's re-check.
  auto resolver = [](std::vector<Expected<std::optional<CliAccount>, IpcError>> answers,
                     std::function<void()> on_second = nullptr) {
    // The count lives behind a shared pointer so that copies of the resolver keep counting
    // together; with a count in each copy, the re-check could look like a first call.
    auto calls = std::make_shared<std::size_t>(0);
    return CodexAccountResolver([answers, calls, on_second](const RouterInvokeRequest&, const RunAuthorizer&) {
      const std::size_t i = (*calls)++;
      // Runs just before the second answer, which places a change between the route's choice and
      // the run.
      if (i == 1 && on_second) on_second();
      // The last answer repeats once the list is used up, so resolver({work}) gives `work` to both
      // the choice and the re-check. The list must not be empty: at() would throw.
      return answers.at(std::min(i, answers.size() - 1));
    });
  };
  // Same id and same identity, with only the folder different, so the refusal below can come from
  // nothing else.
  auto moved = work;
  moved.config_dir = home_.path() / "slots" / "elsewhere";
  const IpcError refusal = IpcError::shell("Codex account 'b' is not linked and granted in the live account registry.");

  {
    SCOPED_TRACE("the account choice refuses: an early refusal, nothing runs");
    clis->clear_invocations();
    auto outcome = run(request, resolver({std::unexpected(refusal)}));
    // The refusal arrives in the outer level because no attempt was begun, unlike the re-check
    // further down, which refuses inside one.
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), refusal);
    // Not even the login check may run before the account choice has succeeded.
    EXPECT_TRUE(codex_runs().empty());
  }
  {
    SCOPED_TRACE("the authorizer refuses after the login check");
    clis->clear_invocations();
    auto outcome = run(request, own_login(), "Sign in again.");
    check(outcome, {std::nullopt, Kind::MachineProviderDenied, "Sign in again."}, "denied");
    // The one run is the login check; the authorizer's refusal comes after it and keeps `exec`
    // from starting.
    EXPECT_EQ(codex_runs().size(), 1u);
  }
  {
    SCOPED_TRACE("the re-check refuses");
    auto outcome = run(request, resolver({std::optional<CliAccount>(), std::unexpected(refusal)}));
    // Here the refusal ends up in the provider result, with its text stripped of the kind prefix.
    check(outcome, {std::nullopt, Kind::MachineProviderDenied, refusal.without_kind_prefix()}, "re-check");
  }
  {
    SCOPED_TRACE("the account moved to another slot folder");
    auto outcome = run(request, resolver({work, moved}));
    check(outcome, {std::nullopt, Kind::MachineProviderDenied, changed}, "moved");
  }
  {
    SCOPED_TRACE("an account was linked since the route chose the member's own login");
    // The same account is not enough of a test on its own: going from no linked account to a
    // linked one also counts as a change and stops the run.
    auto outcome = run(request, resolver({std::optional<CliAccount>(), work}));
    check(outcome, {std::nullopt, Kind::MachineProviderDenied, changed}, "linked since");
  }
  {
    SCOPED_TRACE("the slot's label changed only: the same account serves on its slot");
    // The label is only what the member sees. Changing it must not be taken for a change of
    // account.
    auto relabelled = work;
    relabelled.label = "Renamed";
    clis->clear_invocations();
    auto outcome = run(request, resolver({work, relabelled}));
    check(outcome, served("OK"), "relabelled");
    // Reads the raw records, since codex_runs() keeps only the arguments and the environment is
    // needed here.
    const auto runs = clis->invocations();
    ASSERT_FALSE(runs.empty());
    // The run must use the chosen slot's folder, not the member's own `.codex`, or it would spend
    // the wrong login.
    EXPECT_EQ(runs.back().env.at("CODEX_HOME"), slot.string());
  }
  {
    SCOPED_TRACE("another login signed in to the slot after the route read it");
    // The account id stays `acct-work` and just the email changes, which shows that a matching id
    // does not suffice. The resolver still answers `work`, so the difference can be found only in
    // the slot's own file.
    auto outcome = run(request, resolver({work}, [&] { write_codex_auth(slot, "other@velmoria.test", "acct-work"); }));
    check(outcome, {std::nullopt, Kind::MachineProviderDenied, changed}, "identity");
    // Puts the original login back; the last block expects this slot to be served again.
    write_codex_auth(slot, "work@velmoria.test", "acct-work");
  }
  {
    SCOPED_TRACE("a linked account at its limit is marked in the Codex store, not the Claude one");
    play(Json::array({exec_plays({{{"err", "You've hit your usage limit."}}, {{"exit", 1}}})}));
    auto outcome = run(request, resolver({work}));
    check(outcome, {std::nullopt, Kind::OutOfQuota, ""}, "capped");
    // The mark goes under the linked account's id. The two lines after it make sure that neither
    // that id nor the own login's id is marked in the Claude store.
    EXPECT_EQ(health(accounts::CODEX, "work"), AccountHealth::capped);
    EXPECT_EQ(health(accounts::CLAUDE, "work"), std::nullopt);
    EXPECT_EQ(health(accounts::CLAUDE, "cli:openai-codex"), std::nullopt);
    // Lifts the usage limit. The capped account is still tried when it is chosen, and being served
    // removes its mark.
    play(Json::array());
    check(run(request, resolver({work})), served("OK"), "served again");
    EXPECT_EQ(health(accounts::CODEX, "work"), std::nullopt);
  }
}

TEST_F(CodexRoute, WithoutAnAuthorizerNothingIsSent) {
  RouterInvokeRequest request;
  // run() always builds an authorizer, so this test calls the driver function directly with a null
  // one.
  CodexRouteContext route{request, nullptr, std::nullopt, accounts::LiveIdentity::signed_out()};
  clis->clear_invocations();
  auto result = invoke_via_codex({context_, own_login(), {}}, {"", "hi", "codex-default", std::nullopt, 1}, std::nullopt, route);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), ProviderError::machine_provider_denied(std::string(kCodexNoAuthorizerSentence)));
  // A login check would be acceptable here; what must not happen is an `exec`, which would send
  // the prompt.
  for (const auto& run : codex_runs()) EXPECT_NE(run.front(), "exec");
}

TEST_F(CodexRoute, ProgramsPastTheirDeadlineAreStopped) {
  const ProviderRequest request{"", "hi", "codex-default", std::nullopt, 10};
  // One second for each of the two limits, so that a hanging program ends the test quickly. The
  // value returns in the message as `1s`.
  const CliTimeouts short_ones{1, 1};
  // The program prints a valid event before it hangs, so having started to answer does not exempt
  // it from the deadline.
  play(Json::array({exec_plays({{{"out", "{\"type\": \"turn.started\"}"}}, {{"hang", true}}})}));
  check(run(request, own_login(), std::nullopt, short_ones), {std::nullopt, Kind::Transport, "exec timed out after 1s"},
        "exec hangs");
  play(Json::array({status_plays({{{"hang", true}}})}));
  clis->clear_invocations();
  // A status check that never ends is treated like unknown output: the plan is not confirmed, so
  // the request is denied instead of reported as a timeout.
  check(run(request, own_login(), std::nullopt, short_ones),
        {std::nullopt, Kind::MachineProviderDenied, std::string(kCodexNotChatGptSentence)}, "status hangs");
  // The hung login check is the only run, so no `exec` followed it.
  EXPECT_EQ(codex_runs().size(), 1u);
}

TEST_F(CodexRoute, NoProgramNoRun) {
  const fs::path program = home_.path() / "bin" / "codex";
  const fs::path aside = home_.path() / "codex.aside";
  fs::rename(program, aside);
  auto outcome = run({"", "hi", "codex-default", std::nullopt, 10}, own_login());
  // Put back before the check, so the home is whole again whatever the check finds.
  fs::rename(aside, program);
  // Which program, what is wrong with it and the way forward, never "no account".
  check(outcome,
        {std::nullopt, Kind::MachineProviderDenied,
         "Codex could not start: no program named codex is on this computer now. Install it again, or choose another "
         "model, then try again."},
        "not installed");
}

// Found on the path but unable to start in the jail (its interpreter is gone): the run says the
// program's interpreter is gone, not that the plan could not be confirmed, and nothing ran.
TEST_F(CodexRoute, AProgramThatCannotStartIsToldAsThat) {
  const fs::path program = home_.path() / "bin" / "codex";
  const fs::path aside = home_.path() / "codex.aside";
  fs::rename(program, aside);
  // The file exists, but its first line names an interpreter that does not, so it is found as a
  // program and fails only when started.
  ASSERT_TRUE(write_file_atomic(program, "#!/nonexistent/interpreter\n").has_value());
  // Without the execute permission the file would not count as a runnable program, and the test
  // would meet a different failure.
  fs::permissions(program, fs::perms::owner_all);
  clis->clear_invocations();
  auto outcome = run({"", "hi", "codex-default", std::nullopt, 10}, own_login());
  fs::remove(program);
  fs::rename(aside, program);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
  ASSERT_FALSE(outcome->result.has_value());
  const ProviderError& error = outcome->result.error();
  EXPECT_EQ(error.kind(), Kind::MachineProviderDenied);
  EXPECT_EQ(error.text(), "Codex could not start: " + program.string() +
                              " runs with /nonexistent/interpreter, which is not on this computer any more. Install "
                              "the program again, or choose another model, then try again.");
  // The text must also be recognised by the helper that tells start failures apart from other
  // denials; a change of wording has to keep the two in agreement.
  EXPECT_TRUE(is_program_start_sentence(error.text())) << error.text();
  EXPECT_NE(error.text(), kCodexNotChatGptSentence);
  EXPECT_TRUE(codex_runs().empty());
}

}  // namespace
}  // namespace velmoria::router_invoke
