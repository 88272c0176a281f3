// Calls on the member's own subscriptions only: the engine order, engines that are not installed,
// failures of one engine and of both, and the models and tenants each engine is given. The two
// engines are scripted drivers; the attempt, its audit rows and the scope refusal are the real ones.
#include "router_invoke/own_subscriptions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <filesystem>

#include "audit/audit_store.h"
#include "support/app_home.h"
#include "support/temp_dir.h"
#include "support/audit_log.h"
#include "core/atomic_file.h"
#include "core/state_file.h"

namespace velmoria::router_invoke {
namespace {

using router::CliKind;

// What a driver was given on one call. The model in the provider request and the override in the
// original request are kept apart, because the first is chosen for each engine and the second must
// be gone from the copy it receives.
struct Seen {
  std::string provider;
  std::optional<std::string> tenant;
  std::string model;
  std::optional<std::string> request_override;
};

class OwnSubscriptions : public ::testing::Test {
 protected:
  // context_ is built from home_ and clock_, so both must stay declared before it in the class.
  // Members are initialized in declaration order, whatever this list says.
  OwnSubscriptions() : context_(testing::home_environment(home_.path()), clock_) {
    for (const char* provider : {"claude-max", "openai-codex"}) {
      drivers_.add(provider, [this, provider](const AttemptCall& call) -> Expected<DriverOutcome, IpcError> {
        seen_.push_back({provider, call.tenant, call.provider_request.model, call.request.model_override});
        DriverOutcome outcome;
        // Each call takes one scripted error from the front of the provider's queue, and an empty
        // queue means success. The lookup creates an empty queue for a provider without a script,
        // so an unscripted engine answers "from " plus its name.
        auto& queue = script_[provider];
        if (queue.empty()) {
          outcome.result = ProviderResponse{{}, {}, {}, {}, std::string("from ") + provider, call.provider_request.model,
                                            std::nullopt, std::nullopt};
        } else {
          outcome.result = std::unexpected(queue.front());
          queue.pop_front();
        }
        return outcome;
      });
    }
  }

  // The functions read installed_, denied_ and order_ when they are called, so a test can change
  // these fields at any time before the call. They hold `this`, and the returned services must not
  // outlive the fixture.
  OwnSubscriptionServices services() {
    return OwnSubscriptionServices{
        AttemptServices{context_, drivers_},
        [this] {
          std::vector<router::DetectedCli> found;
          for (CliKind kind : installed_) found.push_back(router::DetectedCli{kind, "x", "/opt/x", {}, {}, {}, {}});
          return found;
        },
        [this](const std::optional<std::string>& tenant) {
          // The tenant is recorded before the answer is given, so refused calls appear in
          // scope_asked_ too.
          scope_asked_.push_back(tenant);
          return denied_;
        },
        [this] { return order_; },
    };
  }
  RouterInvokeRequest request() {
    RouterInvokeRequest r = judgment_request("velmoria-dev");
    r.user = "draft this";
    return r;
  }
  // An empty optional means allowed. Refusals in these tests therefore come from the scope check,
  // the installed list or the scripted drivers, and not from the authorizer.
  RunAuthorizer allow() const {
    return RunAuthorizer([] { return std::optional<std::string>(); });
  }
  // is_fallback and outcome of each router_invoke row.
  std::vector<std::pair<bool, std::string>> audit_rows() {
    std::vector<std::pair<bool, std::string>> out;
    auto path = velmoria::testing::settled_audit_log(context_);
    if (!path) return out;
    // value() throws when an existing log cannot be opened, which fails the test, whereas a log
    // that has no path yet simply gives no rows.
    auto store = audit::AuditStore::open(*path).value();
    EXPECT_TRUE(store.scan_raw([&](const audit::RawRowView& row) {
      if (row.action_type == "router_invoke") {
        Json payload = Json::parse(row.payload_text);
        out.emplace_back(payload.at("is_fallback").get<bool>(), payload.at("outcome").get<std::string>());
      }
      return true;
    }));
    return out;
  }

  testing::TempDir home_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  Context context_;
  DriverTable drivers_;
  std::map<std::string, std::deque<ProviderError>> script_;
  std::vector<Seen> seen_;
  std::vector<CliKind> installed_ = {CliKind::Claude, CliKind::Codex};
  bool denied_ = false;
  std::vector<std::optional<std::string>> scope_asked_;
  router_config::member_engines::EngineOrder order_ = {"claude-max", "openai-codex"};
};

TEST_F(OwnSubscriptions, EngineOrderUnavailableEnginesAndFailures) {
  const router_config::member_engines::EngineOrder codex_first = {"openai-codex", "claude-max"};
  struct Case {
    std::string name;
    router_config::member_engines::EngineOrder order;
    std::vector<CliKind> installed;
    std::map<std::string, std::deque<ProviderError>> script;
    std::string answer;  // the text, or the error's display
    // Compared only when the call succeeds; in the error cases it keeps its default and is not
    // looked at.
    bool used_fallback = false;
    std::vector<std::pair<bool, std::string>> rows;  // is_fallback and outcome per attempt
  };
  // An engine that is unavailable does not make the next one a fallback, but an engine that failed
  // does. Not installed writes no audit row, while not signed in is found by an attempt and leaves
  // one. When neither answers, a failure outranks an unavailable engine. Of two failures, one with
  // a finished sentence is preferred, even if it came second: transport "a" followed by out of
  // quota gives the Codex limit sentence.
  const std::vector<Case> cases = {
      {"codex not installed, Claude serves: not a fallback", codex_first, {CliKind::Claude}, {}, "from claude-max",
       false, {{false, "ok:sonnet"}}},
      {"codex failing, Claude serves: a fallback", codex_first, {CliKind::Claude, CliKind::Codex},
       {{"openai-codex", {ProviderError::transport("codex went away")}}}, "from claude-max", true,
       {{false, "err:transport error: codex went away"}, {true, "ok:sonnet"}}},
      {"codex not signed in counts as unavailable", codex_first, {CliKind::Claude, CliKind::Codex},
       {{"openai-codex", {ProviderError::machine_provider_denied(std::string(kCodexNotSignedIn))}}}, "from claude-max",
       false, {{false, "err:machine-provider authorization denied: " + std::string(kCodexNotSignedIn)}, {false, "ok:sonnet"}}},
      {"neither installed: the first unavailable sentence", {"claude-max", "openai-codex"}, {}, {},
       "shell error: " + std::string(kClaudeMaxNotDetected), false, {}},
      {"neither installed, Codex first", codex_first, {}, {}, "shell error: " + std::string(kCodexNotInstalled), false, {}},
      {"one failed, the other unavailable: the failure", {"claude-max", "openai-codex"}, {CliKind::Claude},
       {{"claude-max", {ProviderError::out_of_quota()}}},
       "All linked Claude Max accounts are at their usage limit. Link another account in Connect, switch to a lighter "
       "model, or wait for the limit to reset.",
       false, {{false, "err:account out of quota \u2014 rotate to next account"}}},
      {"both failed: one honest sentence", {"claude-max", "openai-codex"}, {CliKind::Claude, CliKind::Codex},
       {{"claude-max", {ProviderError::transport("a")}}, {"openai-codex", {ProviderError::transport("b")}}},
       "shell error: Claude had a problem answering. Try again in a few minutes, or choose another model.", false,
       {{false, "err:transport error: a"}, {true, "err:transport error: b"}}},
      {"both failed, the first with a finished sentence", {"claude-max", "openai-codex"},
       {CliKind::Claude, CliKind::Codex},
       {{"claude-max", {ProviderError::transport("a")}}, {"openai-codex", {ProviderError::out_of_quota()}}},
       "shell error: " + std::string(kCodexAtLimit), false,
       {{false, "err:transport error: a"}, {true, "err:account out of quota \u2014 rotate to next account"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // audit_rows() reads the whole log, so rows from the previous case would otherwise be counted
    // in this one.
    velmoria::testing::remove_audit_log(context_);
    order_ = c.order;
    installed_ = c.installed;
    // Assigning a copy also drops errors the previous case left unused, which would otherwise make
    // a later engine fail unexpectedly.
    script_ = c.script;
    auto answered = route_text_own_subscriptions(services(), request(), allow());
    // One expected text serves both outcomes. An answer starts with "from ", which none of the
    // expected errors does, so a success in place of an error fails the comparison, and the other
    // way round.
    if (answered) {
      EXPECT_EQ(answered->text, c.answer);
      EXPECT_EQ(answered->used_fallback, c.used_fallback);
    } else {
      EXPECT_EQ(answered.error().display(), c.answer);
    }
    EXPECT_EQ(audit_rows(), c.rows);
  }
}

TEST_F(OwnSubscriptions, ModelsTenantsAndScope) {
  // Clears what the drivers and the scope check recorded, so index 0 below is the first engine of
  // this run. The audit log is not cleared here; the part that reads it removes it beforehand.
  auto run = [&](router_config::member_engines::EngineOrder order, std::optional<std::string> override_model,
                 std::string tenant = "velmoria-dev") {
    order_ = order;
    seen_.clear();
    scope_asked_.clear();
    RouterInvokeRequest r = judgment_request(tenant);
    r.model_override = override_model;
    return route_text_own_subscriptions(services(), r, allow());
  };
  const router_config::member_engines::EngineOrder codex_first = {"openai-codex", "claude-max"};
  const router_config::member_engines::EngineOrder claude_first = {"claude-max", "openai-codex"};

  // Codex does not take a Claude model name: "sonnet" is replaced by its own default, while
  // "gpt-5-codex" is passed on. Claude has no such filter; it gets whatever was asked for, and
  // "sonnet" when nothing was.
  ASSERT_TRUE(run(codex_first, "sonnet"));
  EXPECT_EQ(seen_.at(0).model, "codex-default");
  EXPECT_FALSE(seen_.at(0).request_override) << "the copy carries no override";
  ASSERT_TRUE(run(codex_first, "gpt-5-codex"));
  EXPECT_EQ(seen_.at(0).model, "gpt-5-codex");

  ASSERT_TRUE(run(claude_first, "opus"));
  EXPECT_EQ(seen_.at(0).model, "opus");
  ASSERT_TRUE(run(claude_first, std::nullopt));
  EXPECT_EQ(seen_.at(0).model, "sonnet");
  ASSERT_TRUE(run(claude_first, "codex-default"));
  EXPECT_EQ(seen_.at(0).model, "codex-default") << "passed to Claude unchanged";

  ASSERT_TRUE(run(claude_first, std::nullopt, "  velmoria-dev  "));
  EXPECT_EQ(scope_asked_.at(0), "  velmoria-dev  ");
  EXPECT_EQ(seen_.at(0).tenant, "  velmoria-dev  ") << "the attempt gets the tenant as given";

  // A scope refusal counts as a failure and not as an unavailable engine. The second engine is
  // therefore tried and its row is marked as a fallback, yet neither driver runs and the first
  // engine's refusal is the one returned.
  denied_ = true;
  velmoria::testing::remove_audit_log(context_);
  auto refused = run(claude_first, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().without_kind_prefix(), kScopeDenial) << "the first engine's refusal";
  EXPECT_TRUE(seen_.empty());
  auto rows = audit_rows();
  // Stops here unless there are two rows, since the lines below index them without a check.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::pair<bool, std::string>{false, "err:machine_subscription_scope_denied"}));
  EXPECT_EQ(rows[1], (std::pair<bool, std::string>{true, "err:machine_subscription_scope_denied"}));
}

// The order is read from the member's file as the get command reads it: a file the member made or
// linked is followed, and one that cannot be read in its place stops the call with its sentence
// before any engine runs, rather than routing by the default order.
TEST_F(OwnSubscriptions, AnOrderFileThatCannotBeReadIsSaidNotRoutedByTheDefault) {
  namespace fs = std::filesystem;
  testing::TempDir dotfiles("velmoria-dotfiles");
  const fs::path file = router_config::member_engines::path(context_).value();
  // The folder must exist before the cases put links, pipes and directories in it, because those
  // calls do not create parents.
  fs::create_directories(file.parent_path());
  const std::string reversed = R"({"engines": ["openai-codex", "claude-max"]})";
  ASSERT_TRUE(write_file_atomic(dotfiles.path() / "order.json", reversed));
  auto routed = [&] {
    OwnSubscriptionServices real = services();
    // Only the source of the order is the real one. Detection, scope and the engines stay
    // scripted, so the outcome depends on the file alone.
    real.engine_order = OwnSubscriptionServices::for_context(context_, drivers_).engine_order;
    seen_.clear();
    velmoria::testing::remove_audit_log(context_);
    return route_text_own_subscriptions(real, request(), allow());
  };
  auto clear = [&] {
    // remove_all takes away files, folders and pipes alike, and for a link it removes the link and
    // not its target, so the order in the dotfiles folder survives. A path that does not exist is
    // no error, and other errors are ignored.
    std::error_code ignored;
    fs::remove_all(file, ignored);
  };

  struct Served {
    std::string name;
    std::function<void()> make;
    std::string first;
  };
  // Text that can be read but is not a valid order still gives the default. That is the line
  // between this table and the next: there the place holds something that cannot be read as a
  // state file at all.
  const std::vector<Served> served = {
      {"no file: the default", [] {}, "claude-max"},
      {"a file of theirs", [&] { ASSERT_TRUE(write_file_atomic(file, reversed)); }, "openai-codex"},
      {"a link to their dotfiles", [&] { fs::create_symlink(dotfiles.path() / "order.json", file); }, "openai-codex"},
      {"a file of other text: the default", [&] { ASSERT_TRUE(write_file_atomic(file, "not json")); }, "claude-max"},
  };
  for (const Served& c : served) {
    SCOPED_TRACE(c.name);
    clear();
    c.make();
    auto answered = routed();
    ASSERT_TRUE(answered) << answered.error().display();
    ASSERT_FALSE(seen_.empty());
    EXPECT_EQ(seen_.front().provider, c.first);
  }

  struct Refused {
    std::string name;
    std::function<void()> make;
  };
  // The pipe has no writer, so a plain blocking open for reading would hang the test instead of
  // failing it. The device would read as empty text and could pass for a file without an order.
  // The last file is one byte over the limit, the smallest size that must be refused.
  const std::vector<Refused> refused = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a folder", [&] { fs::create_directory(file); }},
      {"a link to a device", [&] { fs::create_symlink("/dev/null", file); }},
      {"a file too large to be a state file",
       [&] { ASSERT_TRUE(write_file_atomic(file, std::string(kStateFileMostBytes + 1, ' '))); }},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    clear();
    c.make();
    auto answered = routed();
    ASSERT_FALSE(answered);
    EXPECT_EQ(answered.error().kind(), IpcError::Kind::Shell);
    EXPECT_TRUE(answered.error().display().starts_with("shell error: " + file.string())) << answered.error().display();
    // Comparing with member_order() ties the two paths together: changing the wording in only one
    // of them fails here.
    EXPECT_EQ(answered.error().display(),
              router_config::member_engines::member_order(context_).error().display())
        << "the same sentence the get command gives";
    EXPECT_TRUE(seen_.empty()) << "no engine ran";
    EXPECT_TRUE(audit_rows().empty());
  }
  clear();
}

TEST(JudgmentRequest, ASkeletonForCallersToFill) {
  RouterInvokeRequest r = judgment_request("  t-1 ");
  EXPECT_EQ(r.tenant_id, "  t-1 ");
  EXPECT_EQ(r.category, router::PresetCategory::Judgment);
  EXPECT_TRUE(r.system.empty());
  EXPECT_TRUE(r.user.empty());
  EXPECT_TRUE(r.api_keys.empty());
  EXPECT_EQ(r.effort, router::ReasoningEffort::Auto);
  // Each of the four is an optional tested for presence and not for its value, so even a
  // max_tokens of 0 would count as set.
  EXPECT_FALSE(r.max_tokens || r.model_override || r.account_id || r.provider_override);
}

TEST_F(OwnSubscriptions, ClaudeMaxWithModeOnlyOnClaude) {
  installed_ = {CliKind::Codex};
  // Codex is installed and its script is empty, so it would answer if asked. The refusal shows
  // that this call does not move on to the other engine.
  auto missing = route_text_claude_max_with_mode(services(), request(), allow(), nullptr, true, never_stopped(), false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().without_kind_prefix(), kClaudeMaxNotDetected);
  EXPECT_TRUE(audit_rows().empty()) << "a missing program writes no audit row";

  installed_ = {CliKind::Claude};
  RouterInvokeRequest r = request();
  r.provider_override = "openai-codex";  // does not choose the engine
  // Claude answers at the first attempt, so used_fallback can only be true because the last
  // argument says so. The call above passes false there.
  auto served = route_text_claude_max_with_mode(services(), r, allow(), nullptr, true, never_stopped(), true);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->provider, "claude-max");
  EXPECT_TRUE(served->used_fallback) << "the caller's is-fallback flag stands";
}

}  // namespace
}  // namespace velmoria::router_invoke
