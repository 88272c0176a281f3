/*
 * Runs the disk clean-up schedule on one loop thread and logs what it freed. The first cycle does
 * the launch pass, then stores the agent-cache cap; that cycle and each later one finish by
 * applying the stored cap. The deleting is left to the injected operations, so this code only
 * orders the calls and adds up their results.
 */
#include "app/launch_footprint.h"

#include "core/app_paths.h"
#include "core/log.h"

namespace velmoria {

// thread_ is the last member, so everything its cycle reads is already built when the callback is
// made; nothing runs until start().
LaunchFootprintSweep::LaunchFootprintSweep(const Context& context, std::shared_ptr<FootprintOperations> operations,
                                           std::filesystem::path app_data, std::chrono::milliseconds first_delay)
    : context_(context),
      operations_(std::move(operations)),
      app_data_(std::move(app_data)),
      thread_("footprint", first_delay, kAgentCacheInterval, [this] { run_one_cycle(); }) {}

void LaunchFootprintSweep::launch_sweep() {
  FootprintCaps caps = operations_->caps_from_env();
  auto cache = app_data_ / "cache";
  auto tmp = app_data_ / "tmp";
  std::error_code ignored;
  create_private_folders(cache, ignored);
  create_private_folders(tmp, ignored);
  auto now = context_.now();

  ClearedFiles from_tmp = operations_->clear_tmp(tmp);
  ClearedFiles from_cache = operations_->evict_cache(cache, caps.cache_bytes, caps.cache_max_age, now);
  ReclaimOutcome reclaim = operations_->reclaim_app_data(app_data_, cache, caps.app_data_bytes);

  // The three passes report separately and are summed for one line. Megabytes round down, so
  // 5,767,168 bytes (5.5 MB) are logged as 5.
  std::uint64_t files = from_tmp.files + from_cache.files + reclaim.cleared.files;
  std::uint64_t bytes = from_tmp.bytes + from_cache.bytes + reclaim.cleared.bytes;
  if (files != 0)
    log_line("[footprint] launch sweep: reclaimed {} file(s), {} MB (cache+tmp only; real data untouched).", files,
             whole_megabytes(bytes));
  if (reclaim.still_over_cap)
    log_line("[footprint] WARNING: app-data dir exceeds the {} MB cap and only non-evictable data remains. "
             "Nothing was deleted.",
             whole_megabytes(caps.app_data_bytes));
  auto home = context_.home();
  if (!home.empty()) {
    if (auto provider = operations_->cloud_sync_provider(app_data_, home))
      log_line("[footprint] WARNING: app-data dir is inside {} (consumer cloud-sync). Cache/index churn there risks "
               "the sync-storm freeze; app data belongs on a local disk.",
               *provider);
  }
}

// Relies on agent_cap_, which is 0 until the first cycle has stored the real cap; called earlier,
// it would pass a cap of 0.
void LaunchFootprintSweep::cap_agent_caches_once() {
  ClearedCaches removed = operations_->cap_agent_caches(agent_cap_);
  if (removed.caches != 0)
    log_line("[footprint] removed {} idle build cache(s), {} MB, to stay under {} MB.", removed.caches,
             whole_megabytes(removed.bytes), whole_megabytes(agent_cap_));
}

void LaunchFootprintSweep::run_one_cycle() {
  if (!swept_) {
    launch_sweep();
    agent_cap_ = operations_->caps_from_env().agent_cache_bytes;
    swept_ = true;
  }
  cap_agent_caches_once();
}

void LaunchFootprintSweep::start() { thread_.start(); }

}  // namespace velmoria
