// A connector session on the programs stand-in playing `claude` with a connected Gmail: open it on
// the program's path (private folder, the confined environment, the reader thread, the handshake),
// find_gmail (one status exchange), close (input closed, exit awaited on the pidfd, the group and
// folder gone). Beside it, in the same run: run_child of the same program with the same arguments
// and environment, fed the very control lines the session wrote (read back from the stand-in's run
// log), its output collected until it exits. The paired case alternates the two call by call so a
// loaded machine weighs on both alike. Goal: within 1.2 times. And, printed beside, the whole
// `crm_email_connection` command through the back end's dispatcher (program detection with its
// version probes, the account registry and its grants, the same session, the answer's JSON).
// Run: build/release/bench/sales/velmoria_connector_session_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/backend.h"
#include "auth/keyring.h"
#include "bench/support/bench_backend.h"
#include "bench/support/paired.h"
#include "commands/crm/claude_session.h"
#include "commands/crm/find_gmail.h"
#include "core/child_process.h"
#include "router_invoke/account_descriptors.h"
#include "router_invoke/account_registry.h"
#include "standins/clis/cli_standins.h"
#include "standins/runtime/standin.h"
#include "support/recording_events.h"
#include "telemetry/app_log.h"

namespace velmoria {
namespace {
namespace fs = std::filesystem;
namespace crm = commands::crm;

constexpr int kIterations = 60;
const std::string kTenant = "velmoria-dev";

// The temporary home, removed also when the run gives up.
fs::path g_home;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "connector session bench: %s\n", what.c_str());
  std::error_code ignored;
  if (!g_home.empty()) fs::remove_all(g_home, ignored);
  std::abort();
}

Json gmail_scenario() {
  std::ifstream file(std::string(VELMORIA_SOURCE_DIR) + "/standins/clis/gmail-scenarios.json");
  if (!file) fail("no gmail scenarios file");
  return Json::parse(file).at("gmail");
}

// One temporary home for the whole run, with the stand-in programs first on PATH, the "gmail"
// scenario, an unrestricted default Claude account grant, and this process's environment pointed
// at it (the command reads the process's own environment).
struct World {
  fs::path home;
  fs::path program;
  std::optional<standin::clis::CliStandins> clis;
  std::shared_ptr<MapEnvironment> env = std::make_shared<MapEnvironment>();
  std::unique_ptr<Context> context;
  std::vector<std::string> argv;
  ChildOptions bare;  // run_child's options: the session's environment, its control lines as input

  World() {
    std::string pattern = (fs::temp_directory_path() / "velmoria-connector-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("no temporary home");
    home = pattern;
    g_home = home;
    const fs::path bin = home / "bin";
    clis.emplace(home);
    if (auto installed = clis->install(bin); !installed) fail("programs stand-in: " + installed.error());
    if (auto set = clis->scenario(gmail_scenario()); !set) fail("scenario: " + set.error());
    program = bin / "claude";
    fs::create_directories(home / "tmp");
    const std::vector<std::pair<std::string, std::string>> vars{
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"PATH", bin.string() + ":/usr/bin:/bin"},
        {"SHELL", (bin / "login-shell").string()},
        {"TMPDIR", (home / "tmp").string()},
        {"LANG", "C.UTF-8"}};
    for (const auto& [name, value] : vars) {
      env->set(name, value);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // never the real keyring
    context = std::make_unique<Context>(env, std::make_shared<SystemClock>());
    grant_default_account();
    learn_control_lines();
  }
  ~World() {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  void grant_default_account() {
    accounts::CliAccountRegistry registry;
    registry.grant_schema_version = 2;
    registry.grant_revision = 1;
    registry.owner_principal = accounts::owner_digest("bench-owner");
    registry.account_grants["default"] = std::nullopt;
    auto path = accounts::CLAUDE.registry_path(*context);
    if (!path) fail("no registry path");
    if (auto saved = registry.save(*path, accounts::CLAUDE.registry_noun); !saved) fail("registry: " + saved.error().display());
  }

  // One session first; the lines it wrote become run_child's input, with its arguments and
  // environment.
  void learn_control_lines() {
    clis->clear_invocations();
    if (!session_round()) fail("the session did not find the Gmail connector");
    auto runs = clis->wait_for_invocations(1, std::chrono::seconds(10));
    if (!runs || runs->size() != 1) fail("the session's run was not logged");
    const auto& run = runs->front();
    std::string input;
    for (const auto& line : run.input_lines) input += line + "\n";
    if (run.input_lines.size() != 2) fail("expected two control lines, the session wrote " + std::to_string(run.input_lines.size()));
    argv = crm::session_command(program.string());
    if (run.args() != std::vector<std::string>(argv.begin() + 1, argv.end())) fail("the session ran other arguments");
    bare.env = crm::session_environment(*env, std::nullopt);
    bare.cwd = home / "tmp";
    bare.stdin_bytes = std::move(input);
    bare.timeout = crm::kAnswerLimit;
    clis->clear_invocations();
    if (!bare_round()) fail("run_child of the same lines did not answer both");
    clis->clear_invocations();
  }

  bool session_round() const {
    auto session = crm::open_session(*context, program.string(), std::nullopt);
    if (!session) return false;
    auto found = crm::find_gmail(**session, *context);
    session->reset();
    return found && std::holds_alternative<crm::GmailFound>(*found);
  }

  // The program answered both requests and exited on the end of its input.
  bool bare_round() const {
    auto result = run_child(argv, bare);
    if (!result || !result->succeeded()) return false;
    std::size_t answers = 0;
    for (std::size_t at = 0; (at = result->stdout_text.find("\"control_response\"", at)) != std::string::npos; ++at) ++answers;
    return answers == 2 && result->stdout_text.find("claude.ai Gmail") != std::string::npos;
  }
};

World& world() {
  static World w;
  return w;
}

// The counters split the session's time: the open (start and handshake), find_gmail, the close.
void BM_ConnectorSession_OpenFindGmailClose(benchmark::State& state) {
  World& w = world();
  using clock = std::chrono::steady_clock;
  clock::duration open{}, find{}, close{};
  std::int64_t rounds = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    auto session = crm::open_session(*w.context, w.program.string(), std::nullopt);
    const auto t1 = clock::now();
    auto found = session ? crm::find_gmail(**session, *w.context) : std::unexpected(session.error());
    const auto t2 = clock::now();
    if (session) session->reset();
    const auto t3 = clock::now();
    if (!found || !std::holds_alternative<crm::GmailFound>(*found)) {
      state.SkipWithError("the session did not find the Gmail connector");
      break;
    }
    open += t1 - t0;
    find += t2 - t1;
    close += t3 - t2;
    ++rounds;
  }
  w.clis->clear_invocations();
  if (rounds == 0) return;
  auto ms = [&](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(rounds); };
  state.counters["open_ms"] = ms(open);
  state.counters["find_gmail_ms"] = ms(find);
  state.counters["close_ms"] = ms(close);
}
BENCHMARK(BM_ConnectorSession_OpenFindGmailClose)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);

void BM_RunChild_SameProgramSameLines(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    if (!w.bare_round()) {
      state.SkipWithError("run_child did not answer both lines");
      break;
    }
  }
  w.clis->clear_invocations();
}
BENCHMARK(BM_RunChild_SameProgramSameLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);

// The two sides alternated call by call; the counters are each side's mean and their ratio.
void BM_Paired_SessionOverRunChild(benchmark::State& state) {
  World& w = world();
  bench::run_paired(
      state,
      [&]() -> bench::SideFailure {
        if (!w.session_round()) return "the session did not find the Gmail connector";
        return std::nullopt;
      },
      [&]() -> bench::SideFailure {
        if (!w.bare_round()) return "run_child did not answer both lines";
        return std::nullopt;
      },
      {"session_ms", "run_child_ms"});
  w.clis->clear_invocations();
}
BENCHMARK(BM_Paired_SessionOverRunChild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);

// The whole command as the interface invokes it; no goal, printed beside the session.
void BM_CrmEmailConnection_Command(benchmark::State& state) {
  World& w = world();
  auto runtime = standin::RuntimeStandin::start();
  if (!runtime) {
    state.SkipWithError("the runtime stand-in did not start");
    return;
  }
  ::setenv("VELMORIA_RUNTIME_URL", (*runtime)->base_url().c_str(), 1);
  w.env->set("VELMORIA_RUNTIME_URL", (*runtime)->base_url());
  {
    BackendOptions options;
    options.sign_in.secrets = std::make_shared<auth::MemorySecretStore>();
    Backend backend(*w.context, std::make_shared<velmoria::testing::RecordingEvents>(), std::move(options));
    const Json args{{"crmTenant", kTenant}, {"accountId", nullptr}};
    for (auto _ : state) {
      const Reply reply = bench::dispatch_and_wait(backend, "crm_email_connection", args);
      if (!reply.ok || Json::parse(reply.json, nullptr, false).value("state", "") != "connected") {
        state.SkipWithError(reply.json.c_str());
        break;
      }
    }
    backend.shutdown();
  }
  telemetry::install_app_log(Context(std::make_shared<MapEnvironment>(), std::make_shared<SystemClock>()));
  w.clis->clear_invocations();
}
BENCHMARK(BM_CrmEmailConnection_Command)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);

}  // namespace
}  // namespace velmoria
