// Once per launch, frees the disposable parts of the application data folder (tmp and cache),
// reclaims cache space when the folder is over its cap and warns when the folder lies in a
// cloud-synced location; then keeps the agent build caches under their cap once an hour. It only
// logs: nothing reaches the interface. The clearing itself is the reliability subsystem's
// (FootprintOperations); this is the schedule and the report.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/loop_thread.h"

namespace velmoria {

struct FootprintCaps {
  std::uint64_t app_data_bytes = 0;
  std::uint64_t cache_bytes = 0;
  std::uint64_t agent_cache_bytes = 0;
  std::chrono::seconds cache_max_age{0};
};

struct ClearedFiles {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

struct ReclaimOutcome {
  ClearedFiles cleared;
  bool still_over_cap = false;
};

struct ClearedCaches {
  std::uint64_t caches = 0;
  std::uint64_t bytes = 0;
};

class FootprintOperations {
 public:
  virtual ~FootprintOperations() = default;
  virtual FootprintCaps caps_from_env() = 0;
  virtual ClearedFiles clear_tmp(const std::filesystem::path& tmp) = 0;
  virtual ClearedFiles evict_cache(const std::filesystem::path& cache, std::uint64_t cap, std::chrono::seconds max_age,
                                   std::chrono::system_clock::time_point now) = 0;
  virtual ReclaimOutcome reclaim_app_data(const std::filesystem::path& app_data, const std::filesystem::path& cache,
                                          std::uint64_t cap) = 0;
  virtual ClearedCaches cap_agent_caches(std::uint64_t cap) = 0;
  // The consumer cloud-sync provider whose folder holds `folder`, if any.
  virtual std::optional<std::string> cloud_sync_provider(const std::filesystem::path& folder,
                                                         const std::filesystem::path& home) = 0;
};

class LaunchFootprintSweep {
 public:
  static constexpr std::chrono::hours kAgentCacheInterval{1};

  // The first cycle runs `first_delay` after start(); a sweep stopped before then runs none.
  LaunchFootprintSweep(const Context& context, std::shared_ptr<FootprintOperations> operations,
                       std::filesystem::path app_data, std::chrono::milliseconds first_delay = std::chrono::milliseconds(0));

  // The launch pass: tmp, cache, reclaim, the summary and the warnings.
  void launch_sweep();
  // One hourly pass over the agent build caches (with the cap read after the launch pass).
  void cap_agent_caches_once();
  // One cycle of the thread: the launch pass the first time, then the agent-cache pass.
  void run_one_cycle();
  // The thread: the first cycle after the first delay, then one an hour, for the life of the process.
  void start();

 private:
  const Context& context_;
  std::shared_ptr<FootprintOperations> operations_;
  std::filesystem::path app_data_;
  bool swept_ = false;
  std::uint64_t agent_cap_ = 0;
  LoopThread thread_;
};

// Whole megabytes, the remainder dropped.
inline std::uint64_t whole_megabytes(std::uint64_t bytes) { return bytes / (1024u * 1024u); }

}  // namespace velmoria
