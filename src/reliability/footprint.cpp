/*
 * Measures folder trees and frees space by deleting files that can be made again. One
 * descriptor-based walk feeds both the size sums and the list of cache files sorted by
 * modification time, and eviction, reclaiming and clearing work down that list from the oldest.
 * Before a cache write, the guard reads the caps, evicts within the cache and then reclaims
 * against the cap of the whole application data folder. Agent caches take a separate path, in
 * which a lease and a second check come before each deletion. Nothing is remembered between calls:
 * caps and sizes are read anew.
 */
#include "reliability/footprint.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/channel.h"
#include "core/json.h"
#include "core/unique_fd.h"
#include "reliability/env_number.h"
#include "shell/sandbox/agent_cache.h"

namespace velmoria::reliability {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Saturating sum: `kMax - b` cannot wrap, so the test itself holds for every pair of values.
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

// Calls `on_file(dir_fd, name, stat)` for every regular file below the open folder `fd` (which it
// closes), descending into folders without following links.
template <class OnFile>
void walk_fd(int fd, const std::string& prefix, OnFile& on_file) {
  // On success the stream owns `fd` and `closedir` closes it; on failure `fd` still belongs to
  // this function and is closed by hand.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    // Skips only "." and "..", since following them would walk the same folders again without end.
    // Other names that start with a dot are visited.
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    unsigned char type = entry->d_type;
    if (type == DT_DIR) {
      // Opening relative to the parent's descriptor with O_NOFOLLOW means that an entry replaced
      // by a link after it was listed fails to open, instead of leading the walk out of the tree.
      int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) walk_fd(child, prefix + name + "/", on_file);
      continue;
    }
    // Some file systems report no type, so DT_UNKNOWN goes on to `fstatat`, and the folder branch
    // is repeated below for that case. A link that arrives this way is seen as a link and matches
    // neither test.
    if (type != DT_REG && type != DT_UNKNOWN) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) walk_fd(child, prefix + name + "/", on_file);
      continue;
    }
    if (S_ISREG(st.st_mode)) on_file(prefix, name, st);
  }
  ::closedir(dir);
}

// Walks the tree at `root` (the root itself is followed when it is a link; nothing below it is).
template <class OnFile>
void walk_files(const fs::path& root, OnFile on_file) {
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) return;
  if (S_ISREG(st.st_mode)) {
    // A root that is itself a file is reported with an empty name. `dir_size_bytes` counts it, and
    // `cache_entries_oldest_first` uses the empty name to drop it.
    on_file(std::string(), std::string(), st);
    return;
  }
  if (!S_ISDIR(st.st_mode)) return;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) walk_fd(fd, std::string(), on_file);
}

fs::file_time_type to_file_time(const struct stat& st) {
  using namespace std::chrono;
  auto since = seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
  auto sys = system_clock::time_point(duration_cast<system_clock::duration>(since));
  return file_clock::from_sys(sys);
}

// Compares whole path components, so "/home/a/Box2" is not within "/home/a/Box", while
// "/home/a/Box" and "/home/a/Box/x" are. The comparison is on the text of the paths alone; links
// are not resolved.
bool within(const fs::path& folder, const fs::path& area) {
  auto f = folder.lexically_normal(), a = area.lexically_normal();
  auto [end, _] = std::mismatch(a.begin(), a.end(), f.begin(), f.end());
  return end == a.end();
}

}  // namespace

FootprintCaps FootprintCaps::from_env(const Context& context) {
  FootprintCaps caps;
  caps.app_data_cap_bytes = megabytes_to_bytes(env_u64(context, "VELMORIA_APP_DATA_CAP_MB", 2048));
  caps.cache_cap_bytes = megabytes_to_bytes(env_u64(context, "VELMORIA_CACHE_CAP_MB", 500));
  std::uint64_t age = days_to_seconds(env_u64(context, "VELMORIA_CACHE_MAX_AGE_DAYS", 14));
  // Clamped before the cast, because a value above the signed 64-bit maximum would turn into a
  // negative age.
  caps.cache_max_age = std::chrono::seconds(
      static_cast<std::chrono::seconds::rep>(std::min<std::uint64_t>(age, std::numeric_limits<std::int64_t>::max())));
  caps.agent_cache_cap_bytes = megabytes_to_bytes(env_u64(context, "VELMORIA_AGENT_CACHE_CAP_MB", 10240));
  return caps;
}

std::optional<fs::path> agent_cache_base(const Context& context) { return shell::agent_cache_base(context); }

// The first match wins: the folders recorded by Dropbox come before the fixed names under `home`.
// An info file that is missing or does not parse just leaves the decision to those names.
std::optional<std::string> detect_cloud_sync(const fs::path& folder, const fs::path& home) {
  if (home.empty()) return std::nullopt;
  // Dropbox records where its folder is; the other clients keep their folder of that name.
  if (auto info = read_file(home / ".dropbox" / "info.json")) {
    if (auto parsed = parse_json(*info); parsed && parsed->is_object()) {
      for (const auto& [kind, value] : parsed->items()) {
        if (value.is_object() && value.contains("path") && value["path"].is_string() &&
            within(folder, value["path"].get<std::string>()))
          return std::string("Dropbox");
      }
    }
  }
  const std::pair<const char*, const char*> areas[] = {
      {"Dropbox", "Dropbox"}, {"OneDrive", "OneDrive"}, {"Google Drive", "Google Drive"}, {"GoogleDrive", "Google Drive"},
      {"Box", "Box"},         {"iCloudDrive", "iCloud Drive"},
  };
  for (const auto& [name, service] : areas)
    if (within(folder, home / name)) return std::string(service);
  return std::nullopt;
}

// A path that does not exist gives 0. Sizes are summed per directory entry, so a file with two
// hard links in the tree counts twice.
std::uint64_t dir_size_bytes(const fs::path& path) {
  std::uint64_t total = 0;
  walk_files(path, [&](const std::string&, const std::string&, const struct stat& st) {
    total = add(total, static_cast<std::uint64_t>(st.st_size));
  });
  return total;
}

std::vector<CacheEntry> cache_entries_oldest_first(const fs::path& cache) {
  std::vector<CacheEntry> entries;
  walk_files(cache, [&](const std::string& prefix, const std::string& name, const struct stat& st) {
    if (name.empty()) return;  // the cache path itself is a file: not a cache folder
    entries.push_back(CacheEntry{cache / (prefix + name), static_cast<std::uint64_t>(st.st_size), to_file_time(st)});
  });
  // The stable sort leaves files with equal times in the order of the walk.
  std::stable_sort(entries.begin(), entries.end(), [](const CacheEntry& a, const CacheEntry& b) { return a.modified < b.modified; });
  return entries;
}

// False also covers a file that is already gone, so the callers credit only bytes that their own
// deletion removed.
bool remove_file_quiet(const fs::path& path) { return ::unlink(path.c_str()) == 0; }

// Works in two passes: first the files older than `max_age` go, then the oldest of the rest until
// their sum fits. With a cap of 100 and kept files of 60, 50 and 30 from the oldest, the sum is
// 140; removing the 60 leaves 80 and the loop stops.
EvictionReport evict_cache(const fs::path& cache, std::uint64_t cap, std::chrono::seconds max_age,
                           std::chrono::system_clock::time_point now) {
  EvictionReport report;
  std::error_code ec;
  if (!fs::is_directory(cache, ec)) return report;
  auto entries = cache_entries_oldest_first(cache);
  auto now_file = std::chrono::file_clock::from_sys(now);
  std::vector<CacheEntry> kept;
  for (auto& entry : entries) {
    // A file dated after `now` counts as brand new. An age of exactly `max_age` is still kept.
    auto age = entry.modified > now_file ? std::chrono::file_clock::duration::zero() : now_file - entry.modified;
    if (age > max_age) {
      if (remove_file_quiet(entry.path)) {
        ++report.files_removed;
        report.bytes_freed = add(report.bytes_freed, entry.size_bytes);
      }
      continue;
    }
    kept.push_back(std::move(entry));
  }
  std::uint64_t total = 0;
  for (const auto& entry : kept) total = add(total, entry.size_bytes);
  for (const auto& entry : kept) {
    if (total <= cap) break;
    // A file that cannot be deleted stays in `total`, so the loop moves on to newer files to reach
    // the cap.
    if (!remove_file_quiet(entry.path)) continue;
    ++report.files_removed;
    report.bytes_freed = add(report.bytes_freed, entry.size_bytes);
    total = total >= entry.size_bytes ? total - entry.size_bytes : 0;
  }
  return report;
}

// Measures all of `app_data` but deletes only below `cache`, so `cache` has to lie inside
// `app_data` for the subtraction to be right. `still_over_cap` then means that deleting cache
// files was not enough.
EvictionReport reclaim_app_data(const fs::path& app_data, const fs::path& cache, std::uint64_t cap) {
  EvictionReport report;
  std::uint64_t size = dir_size_bytes(app_data);
  if (size <= cap) return report;
  for (const auto& entry : cache_entries_oldest_first(cache)) {
    if (size <= cap) break;
    if (!remove_file_quiet(entry.path)) continue;
    ++report.files_removed;
    report.bytes_freed = add(report.bytes_freed, entry.size_bytes);
    size = size >= entry.size_bytes ? size - entry.size_bytes : 0;
  }
  report.still_over_cap = size > cap;
  return report;
}

EvictionReport clear_tmp(const fs::path& tmp) {
  EvictionReport report;
  std::error_code ec;
  fs::directory_iterator it(tmp, ec);
  if (ec) return report;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    struct stat st {};
    // `lstat` looks at a link itself, so a link to a folder takes the `unlink` branch and its
    // target stays untouched.
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // Has to be measured before the removal. The whole folder counts as one in `files_removed`,
      // and a removal that ends in an error adds nothing to the report.
      std::uint64_t size = dir_size_bytes(it->path());
      std::error_code remove_error;
      fs::remove_all(it->path(), remove_error);
      if (remove_error) continue;
      ++report.files_removed;
      report.bytes_freed = add(report.bytes_freed, size);
    } else if (remove_file_quiet(it->path())) {
      ++report.files_removed;
      report.bytes_freed = add(report.bytes_freed, static_cast<std::uint64_t>(st.st_size));
    }
  }
  return report;
}

std::uint64_t agent_cache_size(int folder_fd) {
  std::uint64_t total = 0;
  // `walk_fd` closes the descriptor it gets, so it is given a duplicate and the caller's stays
  // open. Both share one read position, so `folder_fd` should not have been listed before.
  int fd = ::dup(folder_fd);
  if (fd < 0) return 0;
  auto on_file = [&](const std::string&, const char*, const struct stat& st) { total = add(total, static_cast<std::uint64_t>(st.st_size)); };
  walk_fd(fd, std::string(), on_file);
  return total;
}

// The first pass sizes the caches without holding a lease; the second goes from the least recently
// used and repeats the checks under an exclusive lease, because a cache may have been used or
// replaced in between.
EvictionReport cap_agent_caches(const std::optional<fs::path>& base, std::uint64_t cap,
                                std::chrono::system_clock::time_point now) {
  EvictionReport report;
  if (!base) return report;
  // The store as the jail keeps it, opened without creating anything; a store whose folders or
  // seals do not match is left alone.
  auto root = shell::agent_cache_root(*base, /*create=*/false);
  if (!root) return report;
  struct Candidate {
    std::string key;
    UniqueFd folder;
    std::uint64_t size;
    std::chrono::system_clock::time_point last_used;
  };
  std::vector<Candidate> candidates;
  // Opening "." gives a descriptor of its own for `closedir` to close, so `root->base` stays open
  // for the calls below. If the open fails, `fdopendir` gets -1, returns null and the list stays
  // empty.
  if (DIR* dir = ::fdopendir(::openat(root->base.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (!shell::is_agent_cache_key(name)) continue;
      UniqueFd fd(::openat(root->base.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!fd) continue;
      auto used = shell::agent_cache_last_used(root->leases.get(), name, fd.get());
      // A cache without a readable last use is not a candidate, and its size is missing from
      // `total` too.
      if (!used) continue;
      std::uint64_t size = agent_cache_size(fd.get());
      candidates.push_back(Candidate{std::move(name), std::move(fd), size, *used});
    }
    ::closedir(dir);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.last_used < b.last_used; });
  std::uint64_t total = 0;
  for (const auto& c : candidates) total = add(total, c.size);
  for (auto& c : candidates) {
    if (total <= cap) break;
    // A running agent holds its cache's lease shared: the exclusive lease fails and the cache stays.
    auto lease = shell::agent_cache_lease(*root, c.key, /*exclusive=*/true);
    if (!lease) continue;
    UniqueFd fresh(::openat(lease->root.base.get(), c.key.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The name has to lead to the very folder that was measured. A comparison that fails counts as
    // a different folder, so the cache stays.
    if (!fresh || !shell::same_agent_cache_dir(fresh.get(), c.folder.get()).value_or(false)) continue;
    auto used = shell::agent_cache_last_used(lease->root.leases.get(), c.key, fresh.get());
    // Read again under the lease. A cache used 40 minutes ago stays even with a cap of 0, one idle
    // for exactly an hour may go, and a last use later than `now` keeps the cache.
    if (!used || *used > now || now - *used < std::chrono::hours(1)) continue;
    c.folder.reset();
    if (!shell::clear_agent_cache(fresh.get())) continue;
    fresh.reset();
    // AT_REMOVEDIR removes only an empty folder, so the contents must be cleared first. The size
    // credited below is the one from the first pass.
    if (::unlinkat(lease->root.base.get(), c.key.c_str(), AT_REMOVEDIR) != 0) continue;
    ++report.files_removed;
    report.bytes_freed = add(report.bytes_freed, c.size);
    total = total >= c.size ? total - c.size : 0;
  }
  return report;
}

// `cache_bytes` is already part of `app_data_bytes`, so the two must not be added up.
FootprintStatus status_for(const fs::path& app_data, const Context& context) {
  FootprintStatus s;
  s.app_data_bytes = dir_size_bytes(app_data);
  s.cache_bytes = dir_size_bytes(app_data / "cache");
  auto base = agent_cache_base(context);
  s.agent_cache_bytes = base ? dir_size_bytes(*base) : 0;
  const fs::path home = context.home();
  struct stat st {};
  std::optional<fs::path> volume;
  // When the application data folder cannot be examined, for example before it exists, the home
  // folder's volume stands in for it.
  if (::stat(app_data.c_str(), &st) == 0) volume = app_data;
  else if (!home.empty()) volume = home;
  if (volume) {
    struct statvfs vfs {};
    if (::statvfs(volume->c_str(), &vfs) == 0) {
      // Blocks times block size is computed in 128 bits, so the product cannot wrap before it is
      // clamped.
      unsigned __int128 bytes = static_cast<unsigned __int128>(vfs.f_bavail) * vfs.f_frsize;
      s.free_disk_bytes = bytes > kMax ? kMax : static_cast<std::uint64_t>(bytes);
    }
  }
  if (!home.empty()) s.app_data_in_cloud_sync = detect_cloud_sync(app_data, home);
  auto caps = FootprintCaps::from_env(context);
  s.app_data_cap_bytes = caps.app_data_cap_bytes;
  s.cache_cap_bytes = caps.cache_cap_bytes;
  s.agent_cache_cap_bytes = caps.agent_cache_cap_bytes;
  auto warn = [](std::uint64_t bytes, std::uint64_t cap) {
    // With a cap of 1000 bytes the warning starts at 800.
    return cap > 0 && static_cast<double>(cap) * 0.8 <= static_cast<double>(bytes);
  };
  s.app_data_warn = warn(s.app_data_bytes, s.app_data_cap_bytes);
  // Exactly at the cap already shows as over it here, whereas `reclaim_app_data` starts deleting
  // only above the cap.
  s.app_data_over_cap = s.app_data_cap_bytes > 0 && s.app_data_bytes >= s.app_data_cap_bytes;
  s.cache_warn = warn(s.cache_bytes, s.cache_cap_bytes);
  s.cache_over_cap = s.cache_cap_bytes > 0 && s.cache_bytes >= s.cache_cap_bytes;
  return s;
}

Expected<void, IoError> reserve_cache(const fs::path& app_data, std::uint64_t incoming_bytes, const Context& context) {
  auto caps = FootprintCaps::from_env(context);
  auto now = context.now();
  // Must come before the subtraction in the `evict_cache` call, which would otherwise wrap to a
  // huge cap. With a cap of 500 MB and 120 MB incoming, the cache is evicted down to 380 MB.
  if (incoming_bytes > caps.cache_cap_bytes)
    return std::unexpected(IoError{fmt::format("cache write of {} B exceeds the cache budget of {} B; refusing",
                                               incoming_bytes, caps.cache_cap_bytes),
                                   0});
  const fs::path cache = app_data / "cache";
  std::error_code ec;
  create_private_folders(cache, ec);
  // A system failure carries its error code and no text; the refusals in this function carry text
  // and code 0.
  if (ec) return std::unexpected(IoError{"", ec.value()});
  evict_cache(cache, caps.cache_cap_bytes - incoming_bytes, caps.cache_max_age, now);
  // No earlier test compares the incoming size with this cap, so the difference is held at 0. The
  // size is measured after the eviction above, so files already removed do not count.
  std::uint64_t app_cap = caps.app_data_cap_bytes >= incoming_bytes ? caps.app_data_cap_bytes - incoming_bytes : 0;
  if (reclaim_app_data(app_data, cache, app_cap).still_over_cap)
    return std::unexpected(IoError{fmt::format("app-data dir is at its {} B cap with only non-evictable data left; "
                                               "refusing the {} B cache write",
                                               caps.app_data_cap_bytes, incoming_bytes),
                                   0});
  return {};
}

// Only files are deleted from the cache; its subfolders stay. The cap of 0 makes every idle agent
// cache a target, but leased or recently used ones remain. Failed deletions are not reported one
// by one: what is left shows in the sizes measured at the end.
FootprintStatus clear_cache(const fs::path& app_data, const Context& context) {
  for (const auto& entry : cache_entries_oldest_first(app_data / "cache")) remove_file_quiet(entry.path);
  clear_tmp(app_data / "tmp");
  cap_agent_caches(agent_cache_base(context), 0, context.now());
  return status_for(app_data, context);
}

}  // namespace velmoria::reliability
