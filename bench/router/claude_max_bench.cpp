// router_invoke pinned to "claude-max" through the whole back end's dispatcher, on the ambient
// account of a member signed in on this computer (the help verdict already cached, the gate's
// capability already minted by a first call), against exec_sandboxed_until alone running the very
// command line the route ran (taken from the programs stand-in's run log), in the same run. Both
// start the stand-in `claude` once per call. The paired case alternates the two sides call by
// call so a loaded machine weighs on both alike. The split: the gate, the audit row, the help
// verdict, program detection, the governance fetch, the account registry, the walk alone, the
// command body on this thread, and the jail around a program that does nothing.
// Run: build/release/bench/router/velmoria_router_claude_max_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/backend.h"
#include "auth/boot_restore.h"
#include "auth/keyring.h"
#include "auth/keyring_token_store.h"
#include "auth/scope_bridge.h"
#include "auth/session.h"
#include "auth/session_freshness.h"
#include "bench/support/bench_backend.h"
#include "bench/support/expected_loop.h"
#include "bench/support/paired.h"
#include "commands/router/router_invoke.h"
#include "core/text/base64.h"
#include "models_env.h"
#include "question.h"
#include "router/detect.h"
#include "router_invoke/account_descriptors.h"
#include "router_invoke/audit_row.h"
#include "router_invoke/claude_route.h"
#include "router_invoke/governance.h"
#include "router_invoke/help_verdict.h"
#include "router_invoke/machine_gate.h"
#include "shell/sandbox/sandbox.h"
#include "standins/clis/cli_standins.h"
#include "standins/idp/idp_standin.h"
#include "standins/models/models_standin.h"
#include "standins/runtime/routes_tenants.h"
#include "standins/runtime/standin.h"
#include "support/app_home.h"
#include "telemetry/app_log.h"

namespace velmoria {
namespace {
namespace fs = std::filesystem;

constexpr int kIterations = 60;
const std::string kTenant = "velmoria-dev";  // the runtime stand-in's seed workspace
const std::string kMember = "user_01BENCHMEMBER";
constexpr std::string_view kAnswer = "Paris.";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "claude-max bench: %s\n", what.c_str());
  std::abort();
}

// An access token the runtime stand-in reads: the member's subject, two hours ahead.
std::string access_token(std::string_view sub) {
  auto b64 = [](std::string_view s) { return text::base64url_encode(s, text::Base64Padding::without); };
  const auto exp = std::chrono::duration_cast<std::chrono::seconds>(
                       (std::chrono::system_clock::now() + std::chrono::hours(2)).time_since_epoch())
                       .count();
  return b64(R"({"alg":"none"})") + "." + b64(Json{{"sub", sub}, {"exp", exp}}.dump()) + ".sig";
}

// A back end in a temporary home with the identity-provider, runtime and models stand-ins, the
// stand-in programs first on PATH, and a member of the seed workspace signed in.
struct World {
  std::unique_ptr<standin::idp::IdpStandin> idp = standin::idp::IdpStandin::start().value();
  std::unique_ptr<standin::models::ModelsStandin> models = standin::models::ModelsStandin::start().value();
  std::unique_ptr<standin::RuntimeStandin> runtime = standin::RuntimeStandin::start().value();
  fs::path home;
  std::optional<standin::clis::CliStandins> clis;
  std::shared_ptr<MapEnvironment> env = std::make_shared<MapEnvironment>();
  std::unique_ptr<Context> context;
  std::unique_ptr<Backend> backend;
  fs::path program;
  shell::ShellCommand command;  // the command line the route ran, once warmed up

  World() {
    std::string pattern = (fs::temp_directory_path() / "velmoria-claude-max-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("no temporary home");
    home = pattern;
    const fs::path bin = home / "bin";
    clis.emplace(home);
    if (auto installed = clis->install(bin); !installed) fail("programs stand-in: " + installed.error());
    if (auto set = clis->scenario({{"programs", {{"claude", {{"answer", std::string(kAnswer)}}}}}}); !set)
      fail("scenario: " + set.error());
    const char* inherited = std::getenv("PATH");
    env = velmoria::testing::home_environment(home);
    env->set("PATH", bin.string() + (inherited && *inherited ? ":" + std::string(inherited) : std::string()));
    env->set("SHELL", (bin / "login-shell").string());
    env->set("VELMORIA_RUNTIME_URL", runtime->base_url());
    env->set("VELMORIA_IDP_URL", idp->base_url());
    env->set("WORKOS_CLIENT_ID", idp->client_id());
    bench::point_at_models(*env, *models);
    env->set("VELMORIA_OPENAI_API_URL", models->api_url());
    env->set("VELMORIA_GEMINI_API_URL", models->api_url());
    context = std::make_unique<Context>(env, std::make_shared<SystemClock>());
    backend = bench::make_backend(*context);
    if (!auth::keyring_token_store()->store(kTenant, runtime->seed().bearer)) fail("bearer not stored");
    if (auto* restore = backend->app().state<auth::BootSessionRestore>()) restore->wait();
    sign_in();
    warm_up();
  }
  ~World() {
    backend->shutdown();
    backend.reset();
    telemetry::install_app_log(Context(std::make_shared<MapEnvironment>(), std::make_shared<SystemClock>()));
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  void sign_in() {
    standin::add_membership(runtime->store(), {.user_id = kMember, .tenant_id = kTenant, .org_id = "org_01VELMORIADEV"});
    auto now = auth::unix_seconds(*context);
    if (!now) fail("no clock");
    auth::SessionRecord record;
    record.access_token = access_token(kMember);
    record.refresh_token = "refresh-" + kMember;
    record.user_id = kMember;
    record.email = kMember + "@velmoria.test";
    record.organization_id = "org_01VELMORIADEV";
    record.expires_at = *now + 7200;
    if (!auth::store_session(kTenant, record)) fail("session not stored");
    backend->app().state<auth::ActiveWorkOSSession>()->set(kTenant);
  }

  // One call first: the help verdict is asked and cached, the gate's capability minted; then the
  // command line it ran is read back from the run log.
  void warm_up() {
    clis->clear_invocations();
    Reply reply = invoke();
    if (!reply.ok) fail("router_invoke failed: " + reply.json);
    Json answer = Json::parse(reply.json);
    if (answer.value("text", "") != kAnswer || answer.value("provider", "") != "claude-max")
      fail("unexpected answer: " + reply.json);
    auto found = router_invoke::claude_cli_path(*context);
    if (!found) fail("claude not detected");
    program = *found;
    std::optional<standin::clis::CliInvocation> ran;
    for (const auto& run : clis->invocations())
      if (run.program == "claude" && run.args() != std::vector<std::string>{"--version"} &&
          run.args() != std::vector<std::string>{"--help"})
        ran = run;
    if (!ran) fail("the route ran no claude");
    command.timeout_seconds = router_invoke::kClaudeTimeoutSeconds;
    command.program = program;
    command.args = ran->args();
    command.stdin_text = ran->stdin_text;
    if (auto slot = ran->env.find("CLAUDE_CONFIG_DIR"); slot != ran->env.end())
      command.env.emplace_back("CLAUDE_CONFIG_DIR", slot->second);
    clis->clear_invocations();
  }

  Json request() const {
    return Json{{"tenant_id", kTenant},
                {"category", "judgment"},
                {"system", std::string(bench::kQuestionSystem)},
                {"user", std::string(bench::kQuestionUser)},
                {"provider_override", "claude-max"}};
  }

  Reply invoke() {
    return bench::dispatch_and_wait(*backend, "router_invoke", Json{{"req", request()}});
  }

  // The command alone in the jail; false when it did not answer as the route's run did.
  bool bare_run() const {
    auto out = shell::exec_sandboxed_until(command, [] { return false; }, *context);
    return out && out->exit_code == 0 && out->stdout_text.find(kAnswer) != std::string::npos;
  }
};

World& world() {
  static World w;
  return w;
}

void BM_RouterInvoke_ClaudeMax_Ambient(benchmark::State& state) {
  World& w = world();
  bench::command_loop(state, *w.backend, "router_invoke", Json{{"req", w.request()}});
  w.clis->clear_invocations();
}
BENCHMARK(BM_RouterInvoke_ClaudeMax_Ambient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);

void BM_ExecSandboxedUntil_SameCommand(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    if (!w.bare_run()) {
      state.SkipWithError("the bare run failed");
      break;
    }
  }
  w.clis->clear_invocations();
}
BENCHMARK(BM_ExecSandboxedUntil_SameCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);

// The two sides alternated call by call; the counters are each side's mean and their ratio.
void BM_Paired_RoutedOverBare(benchmark::State& state) {
  World& w = world();
  bench::run_paired(
      state,
      [&]() -> bench::SideFailure {
        Reply reply = w.invoke();
        if (!reply.ok) return reply.json;
        return std::nullopt;
      },
      [&]() -> bench::SideFailure {
        if (!w.bare_run()) return "the bare run failed";
        return std::nullopt;
      },
      {"routed_ms", "bare_ms"});
  w.clis->clear_invocations();
}
BENCHMARK(BM_Paired_RoutedOverBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);

// --- the split -----------------------------------------------------------------------------------

// The gate as one call uses it: the principal captured, then one check of the ambient account
// under the capability already minted.
void BM_Split_Gate(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto authorizer = router_invoke::machine_subscription_authorizer_for_run(w.backend->app(), kTenant, false);
    if (auto refused = authorizer()) {
      state.SkipWithError(refused->c_str());
      break;
    }
  }
}
BENCHMARK(BM_Split_Gate)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kIterations * 10);

void BM_Split_AuditRow(benchmark::State& state) {
  World& w = world();
  router_invoke::RouterInvokeRequest request;
  request.tenant_id = kTenant;
  request.category = router::PresetCategory::Judgment;
  request.provider_override = "claude-max";
  const router::PresetRoute route{"claude-max", router::CliKind::Claude, "sonnet", "bench", std::nullopt};
  for (auto _ : state) {
    auto row = router_invoke::AuditRowInput::of(route, request, "sonnet");
    row.outcome = router_invoke::AttemptOutcome::success("sonnet");
    if (auto failed = router_invoke::write_audit_row(*w.context, row)) {
      state.SkipWithError(failed->c_str());
      break;
    }
  }
}
BENCHMARK(BM_Split_AuditRow)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kIterations * 10);

// The cached "--help" verdict (the file's status is read again for the key).
void BM_Split_HelpVerdictCached(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(router_invoke::claude_isolation_args(w.program));
}
BENCHMARK(BM_Split_HelpVerdictCached)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kIterations * 10);

// What the verdict costs when it is not cached: one "--help" run (only the first call pays it).
void BM_Split_HelpRunUncached(benchmark::State& state) {
  World& w = world();
  for (auto _ : state)
    benchmark::DoNotOptimize(router_invoke::check_help_once(w.program, std::chrono::milliseconds(10'000)));
  w.clis->clear_invocations();
}
BENCHMARK(BM_Split_HelpRunUncached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);

// The route list (every program detected, with their version probes) and the attempt's own
// detection of `claude`.
void BM_Split_ProgramDetectionPresets(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(router::build_presets(router::detect_all(*w.context)));
  w.clis->clear_invocations();
}
BENCHMARK(BM_Split_ProgramDetectionPresets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);

void BM_Split_ClaudeDetection(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(router_invoke::claude_cli_path(*w.context));
  w.clis->clear_invocations();
}
BENCHMARK(BM_Split_ClaudeDetection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);

void BM_Split_GovernanceFetch(benchmark::State& state) {
  World& w = world();
  auto tokens = auth::keyring_token_store();
  for (auto _ : state) {
    auto governance = router_invoke::fetch_effective_governance(*w.context, *tokens, kTenant);
    if (!governance) {
      state.SkipWithError("the governance fetch failed");
      break;
    }
    benchmark::DoNotOptimize(governance);
  }
}
BENCHMARK(BM_Split_GovernanceFetch)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kIterations);

// The command's blocking body on this thread: everything but the dispatcher and the worker hop.
void BM_Split_CommandBodyOnThisThread(benchmark::State& state) {
  World& w = world();
  router_invoke::RouterInvokeRequest req;
  req.tenant_id = kTenant;
  req.category = router::PresetCategory::Judgment;
  bench::ask_question(req);
  req.provider_override = "claude-max";
  bench::expected_loop(state, [&] { return commands::router_invoke_blocking(w.backend->app(), req); });
  w.clis->clear_invocations();
}
BENCHMARK(BM_Split_CommandBodyOnThisThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);

// The reconciled Claude account registry the route reads on every call.
void BM_Split_ClaudeRegistryLoad(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto loaded = accounts::load_default(accounts::CLAUDE, *w.context);
    if (!loaded) {
      state.SkipWithError(loaded.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_Split_ClaudeRegistryLoad)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kIterations * 10);

// The walk on the ambient account with the machine's own runner: detection of `claude`, the
// cached verdict, the jailed run, the health store read and the log line; the gate checked once.
void BM_Split_AmbientWalk(benchmark::State& state) {
  World& w = world();
  const auto runner = router_invoke::ClaudeRunner::for_context(*w.context);
  router_invoke::ProviderRequest request;
  bench::ask_question(request);
  for (std::size_t i = 0; i + 1 < w.command.args.size(); ++i)
    if (w.command.args[i] == "--model") request.model = w.command.args[i + 1];
  const auto authorizer = router_invoke::machine_subscription_authorizer_for_run(w.backend->app(), kTenant, false);
  const router_invoke::AccountCheck authorize = [&authorizer](const accounts::CliAccount&) { return authorizer(); };
  for (auto _ : state) {
    auto walked = router_invoke::invoke_via_claude_max_failover_with_unit(runner, request, {}, authorize, nullptr, false,
                                                                         [] { return false; });
    if (!walked || walked->response.text != kAnswer) {
      state.SkipWithError("the walk did not answer");
      break;
    }
  }
  w.clis->clear_invocations();
}
BENCHMARK(BM_Split_AmbientWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);

// The jail around a program that does nothing: what confinement costs apart from `claude`.
void BM_Split_JailAroundTrue(benchmark::State& state) {
  World& w = world();
  shell::ShellCommand command;
  command.program = "/bin/true";
  for (auto _ : state) {
    auto out = shell::exec_sandboxed_until(command, [] { return false; }, *w.context);
    if (!out || out->exit_code != 0) {
      state.SkipWithError("the jailed true failed");
      break;
    }
  }
}
BENCHMARK(BM_Split_JailAroundTrue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);

}  // namespace
}  // namespace velmoria
