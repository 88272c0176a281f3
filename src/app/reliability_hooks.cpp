/*
 * Connects the application handle to crash capture, the hang and boot watchdogs, the update
 * backstop and check, the footprint operations and the exit records. arm_reliability runs the
 * start in a fixed order and answers false when an earlier version was restored, in which case the
 * periodic check is not started. The threads made along the way are kept in one ReliabilityThreads
 * state on the handle, which stop_reliability_threads later winds down. Callbacks here hold
 * references or pointers to the handle and its context, so both have to outlive the threads, jobs
 * and probes that use them.
 */
#include "app/reliability_hooks.h"

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/updater.h"
#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/log.h"
#include "core/loop_thread.h"
#include "core/own_program.h"
#include "core/text/utf8.h"
#include "crash/crash_capture.h"
#include "crash/thread_sampler.h"
#include "documents/cloud_sync.h"
#include "reliability/boot_watchdog.h"
#include "reliability/env_number.h"
#include "reliability/footprint.h"
#include "reliability/footprint_mcp.h"
#include "reliability/hang_watchdog.h"
#include "reliability/update_check.h"
#include "reliability/update_rollback.h"
#include "runtime/client.h"

namespace velmoria {
namespace fs = std::filesystem;
namespace rel = reliability;

namespace {

// The reliability threads, stopped and joined when the application handle goes away.
struct ReliabilityThreads {
  static constexpr std::string_view state_name = "ReliabilityThreads";
  // Declared before hang_loop because that loop calls it through a raw pointer: members are
  // destroyed in reverse order, so the loop goes first.
  std::unique_ptr<rel::HangWatch> hang;
  std::unique_ptr<LoopThread> hang_loop;
  std::unique_ptr<rel::PeriodicUpdateCheck> update_check;
  std::unique_ptr<LoopThread> census;
  // A jthread asks its thread to stop and joins it on destruction, so entries still running are
  // ended even without an explicit stop.
  std::vector<std::jthread> threads;
};

// Creates the state on first use, so whichever installer runs first makes it and the later ones
// add to the same object.
ReliabilityThreads& threads_of(AppHandle& app) {
  if (auto* existing = app.state<ReliabilityThreads>()) return *existing;
  app.manage(std::make_shared<ReliabilityThreads>());
  return *app.state<ReliabilityThreads>();
}

// Sleeps unless the thread is asked to stop; false once it is.
bool sleep_unless_stopped(std::stop_token token, std::chrono::milliseconds duration) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // The predicate is constantly false, so a spurious wake-up does not shorten the sleep; only the
  // full duration or a stop request ends it. The mutex can be local because nobody else notifies.
  wake.wait_for(lock, token, duration, [] { return false; });
  return !token.stop_requested();
}

std::atomic<bool> g_hang_armed{false};

void install_hang_watchdog(AppHandle& app) {
  // The flag is claimed before the checks below, so a call that gives up, for instance on an
  // unresolved data folder, still counts and a second call does not try again.
  if (g_hang_armed.exchange(true)) return;
  const Context& context = app.context();
  if (rel::switch_is_set(context, rel::kDisableHangWatchdogVariable)) {
    log_line("[hang-watchdog] disabled via {}", rel::kDisableHangWatchdogVariable);
    return;
  }
  rel::initialise_context();
  bool sampler = crash::install_thread_sampler();
  auto app_data = resolve_app_data(context);
  if (!app_data) {
    log_line("[hang-watchdog] app-data unresolved, watchdog disabled: {}", app_data.error().display());
    return;
  }
  fs::path hangs = *app_data / "hangs";
  std::error_code ec;
  create_private_folders(hangs, ec);
  if (ec) {
    log_line("[hang-watchdog] cannot create {}: {}", hangs.string(), IoError::from_errno("", ec.value()).os_text());
    return;
  }
  ::chmod(hangs.c_str(), 0700);
  auto* loop = app.state<rel::MainLoop>();
  if (!loop) {
    log_line("[hang-watchdog] no window event loop in this process to send heartbeats to — watchdog not started");
    return;
  }
  rel::HangWatchSetup setup;
  setup.context = &context;
  setup.loop = loop;
  setup.hangs_dir = hangs;
  setup.version = runtime::client_version();
  setup.own_image = own_program().value_or(fs::path{}).filename().string();
  setup.modal_notices = &modal_notice_count();
  // Without a sampler the callback stays empty. With one, an attempt that brings no frames within
  // its 500 ms limit is passed on as nullopt, distinct from an empty list.
  if (sampler) {
    setup.sample_main_thread = []() -> std::optional<std::vector<std::string>> {
      auto frames = crash::sample_thread(std::chrono::milliseconds(500));
      if (!frames) return std::nullopt;
      return rel::frame_texts(*frames);
    };
  }
  auto& threads = threads_of(app);
  threads.hang = std::make_unique<rel::HangWatch>(std::move(setup));
  // The lambda takes the raw pointer from threads.hang, so the watch has to be stored first and
  // must not be replaced while this loop runs.
  threads.hang_loop = std::make_unique<LoopThread>("hang-watchdog", std::chrono::seconds(1), std::chrono::seconds(1),
                                                   [watch = threads.hang.get()] { watch->run_once(); });
  threads.hang_loop->start();
}

void install_boot_watchdog(AppHandle& app) {
  const Context& context = app.context();
  if (rel::switch_is_set(context, rel::kDisableBootWatchdogVariable)) {
    log_line("[boot-watchdog] disabled via {}", rel::kDisableBootWatchdogVariable);
    return;
  }
  auto& flags = rel::boot_flags();
  // Tested after the disable switch, unlike in the hang watchdog: a disabled boot watchdog leaves
  // the armed flag unset.
  if (flags.armed.exchange(true)) return;
  log_line("[boot-watchdog] armed — expecting first paint within {}ms", rel::kWatchWindowMs);
  rel::BootWatchSetup setup;
  setup.context = &context;
  setup.flags = &flags;
  setup.version = runtime::client_version();
  setup.launch = rel::launch_id();
  setup.boot_dir = rel::resolve_boot_dir(context);
  // An unresolved data folder only leaves crash_dir at its default; the boot watch still starts.
  if (auto app_data = resolve_app_data(context)) setup.crash_dir = *app_data / "crashes";
  setup.windows = app.state<rel::WebviewWindows>();
  // Static because the watch thread keeps a pointer to it after this function has returned.
  static const SystemClock clock;
  setup.clock = &clock;
  threads_of(app).threads.emplace_back([setup = std::move(setup)](std::stop_token token) mutable {
    // The sleep is set inside the thread because the stop token exists only there; through it, a
    // stop request cuts the watch's waits short.
    setup.sleep = [token](std::chrono::milliseconds d) { return sleep_unless_stopped(token, d); };
    rel::BootWatch watch(std::move(setup));
    watch.arm();
    watch.watch();
  });
}

// Keeps three outcomes apart: an error text when there is no updater or the check fails, an empty
// optional when no update was found, and the version string when one was.
rel::UpdateCheck update_check_of(AppHandle& app) {
  return [&app]() -> Expected<std::optional<std::string>, std::string> {
    auto* updater = app.state<Updater>();
    if (!updater) return std::unexpected(std::string("the updater is not set up in this process"));
    auto found = updater->check();
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::optional<std::string>();
    return std::optional((*found)->version);
  };
}

rel::AnnounceUpdate update_announce_of(AppHandle& app) {
  return [&app](const std::string& version) { app.emit(rel::kUpdateAvailableEvent, Json(version)); };
}

void start_periodic_check(AppHandle& app) {
  auto& threads = threads_of(app);
  threads.update_check = std::make_unique<rel::PeriodicUpdateCheck>(update_check_of(app), update_announce_of(app));
  threads.update_check->start();
}

// Adapts the reliability functions to the interface the launch sweep uses, translating their
// result types.
class Footprint final : public FootprintOperations {
 public:
  explicit Footprint(const Context& context) : context_(context) {}
  FootprintCaps caps_from_env() override {
    auto caps = rel::FootprintCaps::from_env(context_);
    // Filled by position, and the first three fields share one integer type, so a swapped pair
    // would still compile. The order has to follow the struct: application data, cache, agent
    // cache, then age.
    return FootprintCaps{caps.app_data_cap_bytes, caps.cache_cap_bytes, caps.agent_cache_cap_bytes, caps.cache_max_age};
  }
  ClearedFiles clear_tmp(const fs::path& tmp) override {
    auto r = rel::clear_tmp(tmp);
    return {r.files_removed, r.bytes_freed};
  }
  ClearedFiles evict_cache(const fs::path& cache, std::uint64_t cap, std::chrono::seconds max_age,
                           std::chrono::system_clock::time_point now) override {
    auto r = rel::evict_cache(cache, cap, max_age, now);
    return {r.files_removed, r.bytes_freed};
  }
  ReclaimOutcome reclaim_app_data(const fs::path& app_data, const fs::path& cache, std::uint64_t cap) override {
    auto r = rel::reclaim_app_data(app_data, cache, cap);
    return {{r.files_removed, r.bytes_freed}, r.still_over_cap};
  }
  ClearedCaches cap_agent_caches(std::uint64_t cap) override {
    auto r = rel::cap_agent_caches(rel::agent_cache_base(context_), cap, context_.now());
    return {r.files_removed, r.bytes_freed};
  }
  std::optional<std::string> cloud_sync_provider(const fs::path& folder, const fs::path& home) override {
    // An unreadable mount table becomes empty text, so detection still runs with the two folder
    // paths instead of failing.
    return documents::detect_cloud_sync(folder, home, read_file("/proc/self/mounts").value_or(std::string()));
  }

 private:
  const Context& context_;
};

}  // namespace

bool arm_reliability(AppHandle& app, const ApplicationContext& context) {
  const Context& process = app.context();
  const std::string version = runtime::client_version();
  // 2-4. Crash capture: earlier runs' files become reports, then this run's file and handlers.
  crash::arm(process, version);
  // 5. The hang watchdog, from the main thread, which it samples.
  install_hang_watchdog(app);
  // 6. The boot watchdog.
  install_boot_watchdog(app);
  // 7. The update-rollback backstop, with the key that verifies retained copies.
  rel::set_update_trust(update_settings(context).pubkey);
  // The trust key has to be set before this call, which may need it to verify a retained copy. On
  // `restored` the function stops here with the watchdogs already armed, and the caller is told by
  // false not to go on.
  auto backstop = rel::boot_backstop(process, version);
  if (backstop == rel::BackstopOutcome::restored) return false;
  // 8. The periodic update check.
  start_periodic_check(app);
  return true;
}

// The copied callbacks still refer to `app`, so the handle has to outlive the posted job.
void check_for_updates_now(AppHandle& app) {
  // Its own copies of the round, so stopping the hourly thread never pulls them from under it.
  app.pools().blocking.post(
      [check = update_check_of(app), announce = update_announce_of(app)] { rel::periodic_check_once(check, announce); });
}

void start_tool_server_census(AppHandle& app) {
  const Context* context = &app.context();
  // A process that ends before its census does (a short script) stops it rather than wait for it.
  // The census waits for the start to be over first: it reads every process's /proc entries, which
  // a start and its first commands would otherwise share their cores with. A process ending before
  // then takes no census, as one ending during it writes none.
  // A loop of one cycle (its interval outlasts any run), so that until the census is due it waits
  // with the other late starts instead of on a thread of its own.
  constexpr std::chrono::hours kOnce{24 * 365};
  auto& threads = threads_of(app);
  // The 8760-hour interval makes this a single run in practice. The stop token goes into the scan
  // itself, so a stop can also end one already under way; an empty result logs nothing.
  threads.census = std::make_unique<LoopThread>("tool-census", kToolServerCensusDelay, kOnce, [context](std::stop_token stop) {
    auto footprint = rel::mcp_footprint(*context, std::move(stop));
    if (!footprint) return;
    if (auto line = rel::launch_line(*footprint)) log_line("{}", *line);
  });
  threads.census->start();
}

// Looks the state up without creating it, so it does nothing when no thread was ever set up. The
// loops and the update check go first; then every remaining thread is asked to stop before the
// first join, so their shutdowns overlap and the wait is about the slowest one rather than the
// sum. The joinable test lets a second call pass over threads already joined.
void stop_reliability_threads(AppHandle& app) {
  auto* threads = app.state<ReliabilityThreads>();
  if (!threads) return;
  if (threads->hang_loop) threads->hang_loop->stop();
  if (threads->census) threads->census->stop();
  threads->update_check.reset();
  for (auto& thread : threads->threads) thread.request_stop();
  for (auto& thread : threads->threads)
    if (thread.joinable()) thread.join();
}

std::shared_ptr<FootprintOperations> reliability_footprint_operations(const Context& context) {
  return std::make_shared<Footprint>(context);
}

// The unpainted-boot probe captures the context by reference, so the context must live as long as
// the probes do.
ExitProbes reliability_exit_probes(const Context& context) {
  ExitProbes probes;
  probes.pending_crash_path = [] { return crash::pending_path(); };
  probes.crash_recorded = [](std::string_view text) { return crash::records_crash(text); };
  probes.record_unpainted_boot = [&context] {
    rel::record_exit_if_unresolved(context, runtime::client_version(), rel::boot_flags());
  };
  return probes;
}

void leave_for_restored_version(const Context& context) {
  if (auto path = crash::pending_path()) {
    auto sentinel = read_file(*path);
    // The file is removed only on a definite false. A true answer keeps the crash record, and so
    // does an empty one, where the text could not be judged.
    if (sentinel && crash::records_crash(*sentinel) == std::optional<bool>(false)) {
      std::error_code ec;
      fs::remove(*path, ec);
    }
  }
  rel::record_exit_if_unresolved(context, runtime::client_version(), rel::boot_flags());
  log_line("[update-rollback] the restored version was started; this process ends now");
  // Ends the process without running destructors or exit handlers, so the watchdog threads are not
  // joined, and anything that must be recorded has to be written above this line.
  std::_Exit(0);
}

}  // namespace velmoria
