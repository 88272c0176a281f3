// The disk footprint: the size of the application data folder, of its managed cache and of the
// agent build caches kept outside it, the free space of the volume, and eviction of what can be
// made again (files under cache/, entries of tmp/, idle agent build caches). Every other file in
// the application data folder is the member's real data and is never deleted here.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/record.h"

namespace velmoria::reliability {

struct FootprintCaps {
  std::uint64_t app_data_cap_bytes = 0;
  std::uint64_t cache_cap_bytes = 0;
  std::uint64_t agent_cache_cap_bytes = 0;
  std::chrono::seconds cache_max_age{0};
  // Read on every use, in the order app data, cache, max age, agent cache.
  static FootprintCaps from_env(const Context& context);
};

struct FootprintStatus {
  std::uint64_t app_data_bytes = 0;
  std::uint64_t cache_bytes = 0;
  std::uint64_t agent_cache_bytes = 0;
  std::uint64_t agent_cache_cap_bytes = 0;
  std::optional<std::uint64_t> free_disk_bytes;
  std::uint64_t app_data_cap_bytes = 0;
  std::uint64_t cache_cap_bytes = 0;
  bool app_data_warn = false;
  bool app_data_over_cap = false;
  bool cache_warn = false;
  bool cache_over_cap = false;
  std::optional<std::string> app_data_in_cloud_sync;
  VELMORIA_RECORD(FootprintStatus,
                  " The disk footprint of the application data, the managed cache and the agents' build caches, with\n"
                  " their caps and warnings. Bytes are raw byte counts.")
  static constexpr auto fields() {
    using S = FootprintStatus;
    return std::tuple{
        field("app_data_bytes", &S::app_data_bytes, " Everything under the application data folder."),
        field("cache_bytes", &S::cache_bytes, " The managed cache folder."),
        field("agent_cache_bytes", &S::agent_cache_bytes, " The agent build caches; 0 when their folder is unknown."),
        field("agent_cache_cap_bytes", &S::agent_cache_cap_bytes, " `agent_cache_cap_bytes` of the caps."),
        field("free_disk_bytes", &S::free_disk_bytes, " Space left on the volume; null when it could not be read."),
        field("app_data_cap_bytes", &S::app_data_cap_bytes, " `app_data_cap_bytes` of the caps."),
        field("cache_cap_bytes", &S::cache_cap_bytes, " `cache_cap_bytes` of the caps."),
        field("app_data_warn", &S::app_data_warn, " At or above 80% of the cap."),
        field("app_data_over_cap", &S::app_data_over_cap, " Application data usage is at or above its cap."),
        field("cache_warn", &S::cache_warn, " Cache usage is at or above 80% of its cap."),
        field("cache_over_cap", &S::cache_over_cap, " Cache usage is at or above its cap."),
        field("app_data_in_cloud_sync", &S::app_data_in_cloud_sync,
              " The consumer cloud-sync service whose folder holds the application data; null on a local disk.")};
  }
};

struct EvictionReport {
  std::uint64_t files_removed = 0;
  std::uint64_t bytes_freed = 0;
  bool still_over_cap = false;
};

struct CacheEntry {
  std::filesystem::path path;
  std::uint64_t size_bytes = 0;
  std::filesystem::file_time_type modified;
};

// The agent build caches' folder ("Velmoria/agent-jail" in the user's cache folder), as the jail keeps it.
std::optional<std::filesystem::path> agent_cache_base(const Context& context);
// The consumer cloud-sync service whose synced folder holds `folder`, if any.
std::optional<std::string> detect_cloud_sync(const std::filesystem::path& folder, const std::filesystem::path& home);

// Logical bytes of every regular file under `path`; links below it are not followed. Never fails.
std::uint64_t dir_size_bytes(const std::filesystem::path& path);
std::vector<CacheEntry> cache_entries_oldest_first(const std::filesystem::path& cache);
bool remove_file_quiet(const std::filesystem::path& path);
EvictionReport evict_cache(const std::filesystem::path& cache, std::uint64_t cap, std::chrono::seconds max_age,
                           std::chrono::system_clock::time_point now);
EvictionReport reclaim_app_data(const std::filesystem::path& app_data, const std::filesystem::path& cache,
                                std::uint64_t cap);
EvictionReport clear_tmp(const std::filesystem::path& tmp);
EvictionReport cap_agent_caches(const std::optional<std::filesystem::path>& base, std::uint64_t cap,
                                std::chrono::system_clock::time_point now);
// Bytes of one agent cache, through its open folder descriptor.
std::uint64_t agent_cache_size(int folder_fd);

FootprintStatus status_for(const std::filesystem::path& app_data, const Context& context);

// The cache-write guard: success when `incoming_bytes` may be written into the cache; a refusal
// is an I/O error (the evictions made before it stay made).
Expected<void, IoError> reserve_cache(const std::filesystem::path& app_data, std::uint64_t incoming_bytes,
                                          const Context& context);
// Deletes every cache file, the tmp entries and the idle agent caches, then measures again.
FootprintStatus clear_cache(const std::filesystem::path& app_data, const Context& context);

}  // namespace velmoria::reliability
