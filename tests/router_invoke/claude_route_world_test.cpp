// The claude-max route through the attempt against the stand-in `claude` program, run in the
// helper jail: linked accounts in the registry, the program's answers per account slot, and what
// the member, the audit row and the health store see.
#include <gtest/gtest.h>

#include "audit/audit_store.h"
#include "audit/canonical_json.h"
#include "core/atomic_file.h"
#include "router_invoke/account_descriptors.h"
#include "router_invoke/claude_route.h"
#include "router_invoke/health_store.h"
#include "router_invoke/help_verdict.h"
#include "router_invoke/program_start.h"
#include "support/model_world.h"
#include "support/audit_log.h"

namespace velmoria::router_invoke {
namespace {

using accounts::AccountHealth;
using accounts::CLAUDE;
using accounts::CliAccount;
using accounts::CliAccountRegistry;

const std::string kTenant = "velmoria-dev";

// Later members win over the three defaults. Passing {"subtype", "success"} replaces
// error_during_execution while is_error stays true, and passing {"api_error_status", 429} adds a
// key beside them.
Json result_line(Json members) {
  Json line = {{"type", "result"}, {"is_error", true}, {"subtype", "error_during_execution"}};
  for (auto& [k, v] : members.items()) line[k] = v;
  return line;
}

// A rule that plays `steps` for the account slot `id`.
Json for_slot(const std::string& id, Json steps) {
  // The slot is told apart by the last part of CLAUDE_CONFIG_DIR, the same part slot_of reads
  // back, so one scenario can give each account its own behaviour. An account without a rule gets
  // the program's default values.
  return Json{{"program", "claude"}, {"args", {"-p"}}, {"env", {{"CLAUDE_CONFIG_DIR", "*/" + id}}}, {"play", steps}};
}

// Each test follows one order: save a registry, set the scenario, clear the recorded invocations,
// call route(), then read back the runs, the audit rows and the health file. The base class
// supplies context_, home_, clock_ and clis.
class ClaudeWorld : public testing::ModelWorld {
 protected:
  ClaudeWorld() { fresh_help_store(); }

  // As a new process would start: nothing remembered.
  void fresh_help_store() {
    // Assigning drops the old store together with its verdicts. The runner built in route() looks
    // through help_ at the time of the call, so a store replaced in the middle of a test is the
    // one the next route uses.
    help_ = std::make_unique<HelpVerdictStore>(context_, std::chrono::milliseconds(500), help_env());
  }

  // HOME points at the test's own home folder, so a help run does not see the real user's
  // settings.
  std::vector<std::string> help_env() const {
    std::vector<std::string> env = model_settings();
    env.push_back("HOME=" + home_.path().string());
    return env;
  }

  // Builds the registry in memory but writes the slot folders and sign-in files to disk at once;
  // the registry itself reaches disk only through save(). The order of ids is the order in which
  // the scenarios expect the accounts to be tried.
  CliAccountRegistry registry_of(const std::vector<std::string>& ids, std::string owner = "owner-1") {
    CliAccountRegistry registry;
    registry.grant_schema_version = 2;
    registry.grant_revision = 1;
    registry.owner_principal = accounts::owner_digest(owner);
    for (const auto& id : ids) {
      const auto slot = CLAUDE.slot_dir(context_, id).value();
      std::filesystem::create_directories(slot);
      Json identity = {{"oauthAccount", {{"emailAddress", id + "@example.com"}, {"accountUuid", "uuid-" + id}}}};
      EXPECT_TRUE(write_file_atomic(slot / ".claude.json", identity.dump()).has_value());
      registry.accounts.push_back(CliAccount{id, "Account " + id, slot, id + "@example.com", "uuid-" + id});
      registry.account_grants[id] = std::vector<std::string>{kTenant};
    }
    // With nothing linked, the ambient login still needs an entry of its own. It goes by
    // "default", the id the audit row then carries, and names no list of workspaces.
    if (ids.empty()) registry.account_grants["default"] = std::nullopt;
    return registry;
  }
  // An ASSERT leaves only the function it stands in, so a failed save is recorded as a failure but
  // the calling test carries on.
  void save(const CliAccountRegistry& registry) {
    auto path = CLAUDE.registry_path(context_).value();
    auto saved = registry.save(path, CLAUDE.registry_noun);
    ASSERT_TRUE(saved) << saved.error().display();
  }

  // Makes one attempt with a fresh driver table and runner, so only the files on disk and help_
  // carry over between calls. on_authorize receives the number of the authorizer call, counted
  // from 1, which lets a test act at an exact point of the walk.
  Expected<RouterInvokeResponse, IpcError> route(std::optional<std::string> tenant = kTenant,
                                                 std::function<void(int)> on_authorize = {},
                                                 std::function<void(ClaudeRunner&)> adjust = {}) {
    DriverTable drivers;
    ClaudeRunner runner = ClaudeRunner::for_context(context_);
    runner.isolation_args = [this](const std::filesystem::path& program) { return help_->isolation_args(program); };
    // Has to come before add_claude_driver, so that the driver is built from the adjusted runner.
    if (adjust) adjust(runner);
    add_claude_driver(drivers, runner);
    RouterInvokeRequest request;
    request.tenant_id = tenant;
    request.category = router::PresetCategory::Judgment;
    request.user = "hello";
    request.provider_override = "claude-max";
    const router::PresetRoute route{"claude-max", router::CliKind::Claude, "sonnet", "own Claude", std::nullopt};
    // Shared ownership keeps a single count even if the authorizer is copied.
    auto calls = std::make_shared<int>(0);
    RunAuthorizer authorizer([calls, on_authorize] {
      ++*calls;
      if (on_authorize) on_authorize(*calls);
      // An empty value lets the run go ahead, so the denials these tests see come from the route's
      // own checks and not from this callback.
      return std::optional<std::string>();
    });
    return attempt_route_with_unit(AttemptServices{context_, drivers}, tenant, route, request, 1024, false, authorizer,
                                   nullptr, false, never_stopped());
  }

  // The audit rows' outcome and Claude account.
  std::vector<std::pair<std::string, Json>> audit_rows() {
    std::vector<std::pair<std::string, Json>> out;
    auto path = velmoria::testing::settled_audit_log(context_);
    // No log gives no rows, which the callers catch by asserting that there is exactly one.
    if (!path) return out;
    auto store = audit::AuditStore::open(*path).value();
    EXPECT_TRUE(store.scan_raw([&](const audit::RawRowView& row) {
      if (row.action_type == "router_invoke") {
        Json payload = Json::parse(row.payload_text);
        out.emplace_back(payload.at("outcome").get<std::string>(), payload.at("claude_account_id"));
      }
      // Returning true keeps the scan going, so rows of other action types are passed over and
      // every router_invoke row is collected.
      return true;
    }));
    return out;
  }
  // The slots the model calls ran in, in order ("ambient" for none), and their arguments.
  std::vector<standin::clis::CliInvocation> model_runs() const {
    // Help runs are recorded among the invocations too. Requiring "-p" as the first argument
    // leaves them out.
    std::vector<standin::clis::CliInvocation> out;
    for (auto& run : clis->invocations())
      if (run.program == "claude" && !run.args().empty() && run.args()[0] == "-p") out.push_back(run);
    return out;
  }
  static std::string slot_of(const standin::clis::CliInvocation& run) {
    auto it = run.env.find("CLAUDE_CONFIG_DIR");
    return it == run.env.end() ? "ambient" : std::filesystem::path(it->second).filename().string();
  }
  // Loads from disk on each call, so it shows what the route saved and not a copy held in memory.
  accounts::HealthStore health() { return accounts::HealthStore::load(CLAUDE.health_path(context_).value()); }

  std::unique_ptr<HelpVerdictStore> help_;
};

// Each case is checked from every side: the answer or error, the slots run in order, the single
// audit row and the health marks. In "a capped, then b serving", a exits with 429 and is marked
// capped, b answers, the runs are a then b, the row names b, and used_fallback is true.
TEST_F(ClaudeWorld, Scenarios) {
  const std::string answer = "Stand-in answer.";
  // The plain "working" line comes first, so the status has to be found in the last line of a
  // mixed output. 429 ends in a capped mark and 401 in needs_reauth.
  auto quota = [](int status) {
    return Json::array({Json{{"out", "working\n"}}, Json{{"json", result_line({{"api_error_status", status}})}},
                        Json{{"exit", 1}}});
  };
  // Says success in its subtype but keeps is_error true, and carries no status to sort it by. The
  // walk therefore goes on to the next account and leaves no health mark.
  const Json api_error = Json::array(
      {Json{{"json", result_line({{"subtype", "success"}, {"result", "API Error: the model said something odd"}})}}});
  struct Case {
    std::string name;
    std::vector<std::string> linked;
    Json claude;  // the program's values
    Json rules;
    // Compared whole when the route answers, but only searched for within the error's display text
    // when it fails.
    std::string text_or_error;
    std::vector<std::string> slots_run;
    std::string audit_outcome;
    Json audit_account;
    bool used_fallback = false;
    // The complete set of statuses expected afterwards, so an empty map states that no account was
    // marked.
    std::map<std::string, AccountHealth> marks;
  };
  // The last two cases form a pair: an unclassified error moves on to b, while a connection
  // failure ends the walk at a, since changing accounts would not bring the network back.
  const std::vector<Case> cases = {
      {"success envelope", {"a", "b"}, {{"answer", answer}}, Json::array(), answer, {"a"}, "ok:sonnet", "a", false, {}},
      {"no linked account: the ambient login", {}, {{"answer", answer}}, Json::array(), answer, {"ambient"}, "ok:sonnet",
       "default", false, {}},
      {"blank result", {"a"}, {{"answer", "   "}}, Json::array(),
       "shell error: Claude had a problem answering. Try again in a few minutes, or choose another model.", {"a"},
       "err:transport error: claude CLI returned empty result (exit 0)", "a", false, {}},
      {"exit 1 with 429 last on stdout", {"a"}, Json::object(), Json::array({for_slot("a", quota(429))}),
       "All linked Claude Max accounts are at their usage limit. Link another account in Connect, switch to a lighter "
       "model, or wait for the limit to reset.",
       {"a"}, "err:account out of quota \u2014 rotate to next account", "a", false, {{"a", AccountHealth::capped}}},
      {"exit 1 with 401 last on stdout", {"a"}, Json::object(), Json::array({for_slot("a", quota(401))}), "need re-authentication",
       {"a"}, "err:account credential invalid \u2014 rotate to next account", "a", false,
       {{"a", AccountHealth::needs_reauth}}},
      {"a capped, then b serving", {"a", "b"}, {{"answer", answer}}, Json::array({for_slot("a", quota(429))}), answer,
       {"a", "b"}, "ok:sonnet", "b", true, {{"a", AccountHealth::capped}}},
      {"every account unclassified", {"a", "b"}, Json::object(),
       Json::array({for_slot("a", api_error), for_slot("b", api_error)}), "The last was \"b\"", {"a", "b"},
       "err:provider returned an unclassified refusal banner: API Error: the model said something odd",
       "b", false, {}},
      {"a connectivity banner stops the walk", {"a", "b"}, Json::object(),
       Json::array({for_slot("a", Json::array({Json{{"err", "Unable to connect to API (ConnectionRefused)\n"}},
                                               Json{{"exit", 1}}}))}),
       "shell error: Velmoria could not reach Claude. Check your internet connection, then try again.", {"a"},
       "err:provider returned refusal banner \u2014 falling through to fallback", "a", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse the ids a and b and compare the whole health map, so a capped mark left by
    // an earlier case would fail a later one. Removing a file that is not there is no error.
    std::filesystem::remove(CLAUDE.health_path(context_).value());
    velmoria::testing::remove_audit_log(context_);
    save(registry_of(c.linked));
    ASSERT_TRUE(clis->scenario({{"programs", {{"claude", c.claude}}}, {"rules", c.rules}}));
    clis->clear_invocations();

    auto answered = route();
    if (answered) {
      EXPECT_EQ(answered->text, c.text_or_error);
      EXPECT_EQ(answered->provider, "claude-max");
      EXPECT_EQ(answered->used_fallback, c.used_fallback);
    } else {
      EXPECT_NE(answered.error().display().find(c.text_or_error), std::string::npos) << answered.error().display();
    }
    std::vector<std::string> slots;
    for (auto& run : model_runs()) {
      slots.push_back(slot_of(run));
      EXPECT_NE(std::find(run.argv.begin(), run.argv.end(), "--safe-mode"), run.argv.end()) << "the help lists it";
      EXPECT_EQ(run.args().back(), "hello");
    }
    EXPECT_EQ(slots, c.slots_run);
    auto rows = audit_rows();
    // One route writes one row, however many accounts it tried. This is an ASSERT because the next
    // lines index into rows.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first, c.audit_outcome);
    EXPECT_EQ(rows[0].second, c.audit_account);
    EXPECT_EQ(health().statuses, c.marks);
    // Only the account that served is remembered signed in, so its row reads as the run found it.
    EXPECT_EQ(health().signed_in, answered ? std::set<std::string>{c.audit_account} : std::set<std::string>{});
  }
}

// The registry counts as it stands at each account's turn, not as it stood when the route began. a
// runs under the old registry, then b is refused under the new one, so there is one model run but
// the audit row names b.
TEST_F(ClaudeWorld, TheRegistryChangingMidRouteStopsTheWalk) {
  auto quota_for_a = Json::array({for_slot("a", Json::array({Json{{"json", result_line({{"api_error_status", 429}})}},
                                                             Json{{"exit", 1}}}))});
  struct Case {
    std::string name;
    std::function<CliAccountRegistry(CliAccountRegistry)> change;
    std::string_view sentence;
  };
  const std::vector<Case> cases = {
      {"b re-linked to another slot folder",
       [](CliAccountRegistry r) {
         // The id and the grant stay as they were and only the folder differs, so an unchanged id
         // is not enough to let b run.
         r.accounts[1].config_dir = r.accounts[1].config_dir->parent_path() / "b2";
         return r;
       },
       kAccountNotGranted},
      {"another member owns the accounts now",
       [](CliAccountRegistry r) {
         r.owner_principal = accounts::owner_digest("owner-2");
         return r;
       },
       kOwnerMismatch},
      {"b's sign-in file no longer reads",
       [](CliAccountRegistry r) {
         // This is valid JSON, but oauthAccount is a string where an object is expected. Only the
         // file on disk changes; the registry is returned as it came.
         EXPECT_TRUE(write_file_atomic(*r.accounts[1].config_dir / ".claude.json", R"({"oauthAccount": "x"})"));
         return r;
       },
       kRegistryUnreadable},
      {"b no longer granted",
       [](CliAccountRegistry r) {
         r.account_grants["b"] = std::vector<std::string>{"another-workspace"};
         return r;
       },
       kAccountNotGranted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmoria::testing::remove_audit_log(context_);
    // Also writes both sign-in files again, which undoes the damage done by the unreadable sign-in
    // case before the next case starts.
    const CliAccountRegistry before = registry_of({"a", "b"});
    save(before);
    ASSERT_TRUE(clis->scenario({{"rules", quota_for_a}}));
    clis->clear_invocations();
    // Calls: the route's own check, then one per account; before b's turn the registry changes.
    auto answered = route(kTenant, [&](int call) {
      if (call == 3) save(c.change(before));
    });
    ASSERT_FALSE(answered);
    EXPECT_EQ(answered.error().without_kind_prefix(), c.sentence);
    ASSERT_EQ(model_runs().size(), 1u);
    EXPECT_EQ(slot_of(model_runs()[0]), "a");
    auto rows = audit_rows();
    ASSERT_EQ(rows.size(), 1u);
    // The audit row puts a prefix before the same sentence the member sees without it.
    EXPECT_EQ(rows[0].first, "err:machine-provider authorization denied: " + std::string(c.sentence));
    EXPECT_EQ(rows[0].second, "b");
  }

  // No workspace at all: refused after the registry is read, nothing runs.
  velmoria::testing::remove_audit_log(context_);
  clis->clear_invocations();
  auto no_tenant = route(std::nullopt);
  ASSERT_FALSE(no_tenant);
  EXPECT_EQ(no_tenant.error().without_kind_prefix(), kScopeDenial);
  EXPECT_TRUE(model_runs().empty());
  auto no_tenant_rows = audit_rows();
  ASSERT_EQ(no_tenant_rows.size(), 1u);
  // A text this long is cut to what the log keeps as text, never left to become a digest.
  const std::string& kept = no_tenant_rows[0].first;
  // Only the first 100 characters of the sentence are compared, because its end is cut off and
  // replaced by the ellipsis.
  EXPECT_TRUE(kept.starts_with("err:machine-provider authorization denied: " +
                               std::string(kScopeDenial.substr(0, 100))))
      << kept;
  EXPECT_TRUE(kept.ends_with("\u2026")) << kept;
  // size() counts bytes, so the three UTF-8 bytes of the ellipsis must fit within the limit as
  // well.
  EXPECT_LE(kept.size(), audit::kLongStringBytes) << kept;

  // A workspace nothing is granted to.
  save(registry_of({"a"}));
  // Here a workspace is named but a is granted to kTenant alone, which gives a different sentence
  // from naming no workspace.
  auto other = route("another-workspace");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().without_kind_prefix(), kNoClaudeGrant);
}

// Walks one verdict through its life: learned, kept, lost to a hanging help run, held back for 300
// s, then asked for again. The later steps depend on the clock and the store left by the earlier
// ones.
TEST_F(ClaudeWorld, SafeModeFollowsTheInstalledHelp) {
  save(registry_of({"a"}));
  auto help_runs = [&] {
    int n = 0;
    for (auto& run : clis->invocations())
      if (run.program == "claude" && run.args() == std::vector<std::string>{"--help"}) ++n;
    return n;
  };
  // Looks at the latest model run only. It is also false when nothing ran, so each use follows a
  // route that was asserted to succeed.
  auto passed_safe_mode = [&] {
    auto runs = model_runs();
    return !runs.empty() && std::find(runs.back().argv.begin(), runs.back().argv.end(), "--safe-mode") != runs.back().argv.end();
  };

  // An older program without the option: never passed (the stand-in would refuse it).
  ASSERT_TRUE(clis->scenario({{"programs", {{"claude", {{"safe_mode", false}}}}}}));
  ASSERT_TRUE(route());
  EXPECT_FALSE(passed_safe_mode());
  EXPECT_EQ(help_runs(), 1);

  ASSERT_TRUE(route());
  EXPECT_EQ(help_runs(), 1) << "the verdict is kept for the process";

  // A help run that hangs is given up on and not asked again for 300 s.
  fresh_help_store();
  // The rule matches the help run alone, so the model call still answers. A help run that fails
  // costs the option, not the answer.
  ASSERT_TRUE(clis->scenario({{"rules", Json::array({Json{{"program", "claude"},
                                                          {"argv", {"--help"}},
                                                          {"play", Json::array({Json{{"hang", true}}})}}})}}));
  clis->clear_invocations();
  ASSERT_TRUE(route());
  EXPECT_FALSE(passed_safe_mode());
  EXPECT_EQ(help_runs(), 1);
  // Moves the test clock without waiting. At 299 s the count since the last clearing is still 1;
  // one more second reaches exactly 300, and that is already enough to ask again.
  clock_->advance(std::chrono::seconds(299));
  ASSERT_TRUE(route());
  EXPECT_EQ(help_runs(), 1) << "not asked again within 300 s";
  clock_->advance(std::chrono::seconds(1));
  // Takes away the hanging rule before the next help run, which can then finish and list the
  // option.
  ASSERT_TRUE(clis->scenario(Json::object()));
  clis->clear_invocations();
  ASSERT_TRUE(route());
  EXPECT_EQ(help_runs(), 1) << "asked again after 300 s";
  EXPECT_TRUE(passed_safe_mode()) << "the default help lists it";
}

// Found on the path but unable to start in the jail (its interpreter is gone): the route says so,
// not that Claude answered in a form that could not be read.
TEST_F(ClaudeWorld, AProgramThatCannotStartIsToldAsThat) {
  save(registry_of({"a"}));
  const std::filesystem::path program = home_.path() / "bin" / "claude";
  const std::filesystem::path aside = home_.path() / "claude.aside";
  std::filesystem::rename(program, aside);
  ASSERT_TRUE(write_file_atomic(program, "#!/nonexistent/interpreter\n").has_value());
  // The file needs its execute bit to be found as a program at all; the failure then comes from
  // the interpreter named in its first line.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  clis->clear_invocations();
  auto answered = route();
  std::filesystem::remove(program);
  std::filesystem::rename(aside, program);
  ASSERT_FALSE(answered);
  const std::string said = answered.error().without_kind_prefix();
  EXPECT_EQ(said, "Claude Code could not start: " + program.string() +
                      " runs with /nonexistent/interpreter, which is not on this computer any more. Install the "
                      "program again, or choose another model, then try again.");
  // The sentence must also be recognised by the check that tells start failures from other errors,
  // so its wording and that check have to change together.
  EXPECT_TRUE(is_program_start_sentence(said)) << said;
  EXPECT_TRUE(model_runs().empty());
}

// An installation without its jail profile: nothing can start, and reinstalling is the way forward.
TEST_F(ClaudeWorld, AnInstallationWithoutTheJailSaysReinstall) {
  save(registry_of({"a"}));
  const std::string profile = "/opt/velmoria/share/velmoria-studio/sandbox/sandbox-helper.sb";
  auto answered = route(kTenant, {}, [&](ClaudeRunner& runner) {
    // Replaces the step that runs the program with one that fails at once, so no process starts
    // and the path only has to turn up in the sentence.
    runner.run = [profile](const shell::ShellCommand&, const shell::StopProbe&) -> Expected<shell::ShellOutput, shell::ShellError> {
      return std::unexpected(shell::ShellError::profile_not_found(profile));
    };
  });
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error().without_kind_prefix(),
            "Claude Code could not start: " + profile +
                " is missing from Velmoria's installation. Reinstall Velmoria Studio, then try again.");
}

}  // namespace
}  // namespace velmoria::router_invoke
