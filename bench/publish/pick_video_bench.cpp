// marketing_publish_media_pick_video as the headless driver answers it, for one 100 MiB mp4: the
// scripted choice, the checks, the one bounded read into the multipart body, the audit row and the
// upload to the runtime stand-in named by VELMORIA_BENCH_RUNTIME (a separate program, so its own
// memory is not counted here) with the bearer in VELMORIA_BENCH_BEARER for VELMORIA_BENCH_TENANT.
// Reports the wall time per pick and how much the resident set grew over the file's size.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "app/backend.h"
#include "auth/keyring.h"
#include "auth/tenants_index.h"
#include "headless_driver.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

constexpr std::size_t kFileBytes = 100u << 20;

std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// The resident set in bytes, from /proc/self/status (VmRSS, or VmHWM for the peak).
std::size_t resident(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::stoull(line.substr(key.size() + 1)) * 1024;
  return 0;
}

void BM_PickVideoThroughDriver(benchmark::State& state) {
  const std::string runtime = env_or("VELMORIA_BENCH_RUNTIME", "");
  const std::string bearer = env_or("VELMORIA_BENCH_BEARER", "");
  const std::string tenant = env_or("VELMORIA_BENCH_TENANT", "velmoria-dev");
  const std::string video = env_or("VELMORIA_BENCH_VIDEO", "");
  if (runtime.empty() || bearer.empty() || video.empty()) {
    state.SkipWithError("set VELMORIA_BENCH_RUNTIME, VELMORIA_BENCH_BEARER and VELMORIA_BENCH_VIDEO");
    return;
  }
  testing::TempDir home("velmoria-pick-video-bench");
  auto env = testing::home_environment(home.path());
  env->set("VELMORIA_RUNTIME_URL", runtime);
  Context context(env, std::make_shared<SystemClock>());
  std::ostringstream output;
  auto writer = std::make_shared<LineWriter>(output);
  auto dialogs = std::make_shared<ScriptedDialogs>();
  BackendOptions options;
  options.sign_in.secrets = std::make_shared<auth::MemorySecretStore>();
  options.register_window_plugins = [dialogs](AppHandle& app) { app.manage<Dialogs>(dialogs); };
  Backend backend(context, writer, std::move(options));
  HeadlessDriver driver(backend, writer);
  driver.set_dialogs(dialogs);
  if (!auth::store_token(auth::keyring(), *auth::tenants_index(), tenant, auth::LabelUpdate::replace("Bench"), bearer)) {
    state.SkipWithError("the bearer could not be stored");
    return;
  }
  const Json line{{"id", 1}, {"cmd", "marketing_publish_media_pick_video"}, {"args", {{"tenantId", tenant}}}};
  double worst_growth = 0;
  for (auto _ : state) {
    output.str("");
    const std::size_t before = resident("VmRSS:");
    dialogs->queue_file_choice(std::filesystem::path(video));
    driver.handle_line(line.dump());
    if (driver.finish(std::chrono::seconds(120)) != 0 || output.str().find(R"("ok":{"media_id")") == std::string::npos) {
      state.SkipWithError(("the pick was not uploaded: " + output.str().substr(0, 400)).c_str());
      return;
    }
    state.PauseTiming();
    const std::size_t peak = resident("VmHWM:");
    worst_growth = std::max(worst_growth, static_cast<double>(peak > before ? peak - before : 0) / kFileBytes);
    state.ResumeTiming();
  }
  state.counters["rss_growth_per_file"] = worst_growth;
}
// One pick per round: the peak is the process's own, so only the first round's growth is clean.
BENCHMARK(BM_PickVideoThroughDriver)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velmoria
