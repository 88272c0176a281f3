/*
 * Bounds the processes and memory of a jail through cgroup folders made below the process's own.
 * On first use store() finds where such folders can be made, by reading the process's cgroups and
 * mounts and trying a child folder in the candidates, and keeps the answer for the life of the
 * process. JailCgroup::make then creates numbered folders there and writes their limits; the jail
 * enters through the files joins() names. The destructor removes the folders, and those still busy
 * go to a shared list that a later make tries again.
 */
#include "shell/sandbox/jail_cgroup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/atomic_file.h"
#include "core/log.h"
#include "shell/sandbox/path_within.h"

namespace velmoria::shell {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "velmoria-jail-";
// A cgroup whose processes are still ending (a killed jail's process space is torn down by the
// kernel after its first process) is waited for this long before it is left for later.
constexpr auto kRemovalWait = std::chrono::seconds(2);

// Empty parts are kept, so "0::/a" split by ':' gives "0", "" and "/a", and an empty text gives
// one empty part. The parts point into the text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = text.find(by);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Whole entries are compared, so "cpu" is not found in "cpuset,pids".
bool lists(std::string_view list, std::string_view item) {
  for (std::string_view entry : split(list, ','))
    if (entry == item) return true;
  return false;
}

// A mount point as mountinfo writes it: a space, tab, newline or backslash as an octal escape.
std::string unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Three characters must follow the backslash. For "\040" the sum is 0 * 64 + 4 * 8 + 0 = 32, a
    // space; a backslash without three octal digits is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string_view::npos) {
        out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// Where this process's own cgroup of a hierarchy is: for cgroup v2 ("0::/path" and a cgroup2
// mount), then for v1's hierarchy of `controller`.
std::vector<fs::path> own_cgroup_folders(std::string_view controller) {
  auto memberships = read_file("/proc/self/cgroup");
  auto mounts = read_file("/proc/self/mountinfo");
  if (!memberships || !mounts) return {};
  struct Mount {
    std::string type, options, root, point;
  };
  std::vector<Mount> cgroup_mounts;
  for (std::string_view line : split(*mounts, '\n')) {
    const auto dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    const auto before = split(line.substr(0, dash), ' ');
    const auto after = split(line.substr(dash + 3), ' ');
    // Before " - " the fourth field is the mount's root within its hierarchy and the fifth the
    // mount point; after it come type, source and options, which in v1 name the controllers.
    if (before.size() < 5 || after.size() < 3 || (after[0] != "cgroup" && after[0] != "cgroup2")) continue;
    cgroup_mounts.push_back({std::string(after[0]), std::string(after[2]), unescaped(before[3]), unescaped(before[4])});
  }
  auto folder_of = [&](std::string_view type, std::string_view path, bool v1) -> std::optional<fs::path> {
    for (const Mount& mount : cgroup_mounts) {
      if (mount.type != type || (v1 && !lists(mount.options, controller))) continue;
      // A mount may show only part of the hierarchy: with root "/a" mounted at "/m", the path
      // "/a/b" becomes "/m/b", and a path outside "/a" cannot be reached through it.
      if (!path_within(fs::path(path), fs::path(mount.root))) continue;
      return lexical_folder(fs::path(mount.point) / fs::path(path).lexically_relative(mount.root));
    }
    return std::nullopt;
  };
  std::optional<fs::path> unified, own;
  for (std::string_view line : split(*memberships, '\n')) {
    const auto parts = split(line, ':');
    if (parts.size() != 3) continue;
    if (parts[0] == "0" && parts[1].empty()) unified = folder_of("cgroup2", parts[2], false);
    else if (lists(parts[1], controller)) own = folder_of("cgroup", parts[2], true);
  }
  std::vector<fs::path> folders;
  for (const auto& folder : {unified, own})
    if (folder) folders.push_back(*folder);
  return folders;
}

bool write_text(const fs::path& path, std::string_view text) {
  // Without O_CREAT, a limit file the kernel has not provided makes this fail instead of leaving a
  // new plain file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Folders of ours left by an application that has ended.
void remove_orphans(const fs::path& base) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kPrefix)) continue;
    // atol stops at the dash after the process id: "velmoria-jail-4321-7" gives 4321.
    const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + kPrefix.size()));
    // Signal 0 only tests for the process. ESRCH alone proves it gone, since EPERM would mean it
    // lives under another user, and rmdir fails on a cgroup that still has processes.
    if (owner > 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH) ::rmdir(entry.path().c_str());
  }
}

struct Store {
  std::optional<fs::path> base;         // where the jails' pids cgroups are made; none: nowhere
  std::optional<fs::path> memory_base;  // the same for memory
  bool memory_v2 = false;               // memory.max rather than v1's memory.limit_in_bytes
  std::atomic<unsigned long> made = 0;
  std::mutex mutex;
  std::vector<fs::path> leftover;  // ours, still busy when they were to be removed
};

fs::path cgroup_name(const fs::path& base, unsigned long n) {
  return base / (std::string(kPrefix) + std::to_string(::getpid()) + "-" + std::to_string(n));
}

// The first of our own cgroups of `controller` in which a child of ours gets a file of `bounds`.
std::optional<fs::path> base_for(std::string_view controller, std::initializer_list<std::string_view> bounds,
                                 std::string_view* found_bound) {
  for (const fs::path& folder : own_cgroup_folders(controller)) {
    // Number 0 is kept for the probe; make counts from 1, so the two do not collide.
    const fs::path probe = cgroup_name(folder, 0);
    if (::mkdir(probe.c_str(), 0755) != 0 && errno != EEXIST) continue;
    std::optional<std::string_view> bound;
    for (std::string_view file : bounds) {
      std::error_code ec;
      // The kernel fills a new cgroup with the files of the controllers handed down to it, so
      // finding the limit file in the child shows that its controller reaches this far.
      if (fs::exists(probe / file, ec)) {
        bound = file;
        break;
      }
    }
    ::rmdir(probe.c_str());
    if (!bound) continue;
    remove_orphans(folder);
    if (found_bound) *found_bound = *bound;
    return folder;
  }
  return std::nullopt;
}

Store& store() {
  static Store* const found = [] {
    auto* made = new Store;  // never destroyed: a jail may end at any time
    made->base = base_for("pids", {"pids.max"}, nullptr);
    std::string_view memory_bound;
    made->memory_base = base_for("memory", {"memory.max", "memory.limit_in_bytes"}, &memory_bound);
    made->memory_v2 = memory_bound == "memory.max";
    if (!made->base && ::geteuid() == 0)
      log_line("[jail] no pids cgroup can be made here: the kernel does not hold root's processes to the jail's own "
               "bound, so agent commands run without a bound of processes");
    if (!made->memory_base)
      log_line("[jail] no memory cgroup can be made here: agent commands run without a bound of memory, first in line "
               "when the machine runs out");
    return made;
  }();
  return *found;
}

// Removes a folder of ours once its processes are gone, waiting a little; else leaves it for later.
void remove_when_empty(const fs::path& folder) {
  const auto until = std::chrono::steady_clock::now() + kRemovalWait;
  // EBUSY alone is worth waiting for; success or another error, such as a folder already gone,
  // ends the loop.
  while (::rmdir(folder.c_str()) != 0 && errno == EBUSY) {
    if (std::chrono::steady_clock::now() >= until) {
      log_line("[jail] the cgroup {} still has processes; removed later", folder.string());
      Store& at = store();
      std::lock_guard lock(at.mutex);
      at.leftover.push_back(folder);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The count after "oom_kill " in a memory cgroup's events (v2) or oom_control (v1).
bool counted_oom_kill(const fs::path& file) {
  auto events = read_file(file);
  if (!events) return false;
  // The space in the prefix keeps v1's "oom_kill_disable" line from matching. "oom_kill 3" leaves
  // "3", which has a digit other than 0, so the answer is true; "oom_kill 0" gives false.
  for (std::string_view line : split(*events, '\n'))
    if (line.starts_with("oom_kill ")) return line.substr(9).find_first_not_of('0') != std::string_view::npos;
  return false;
}

}  // namespace

std::unique_ptr<JailCgroup> JailCgroup::make(std::size_t most, std::uint64_t memory_bytes) {
  Store& at = store();
  if (!at.base && (!at.memory_base || memory_bytes == 0)) return nullptr;
  {
    std::lock_guard lock(at.mutex);
    // One try each, without waiting: removed folders and those already gone leave the list, busy
    // ones stay for the next call.
    std::erase_if(at.leftover, [](const fs::path& folder) { return ::rmdir(folder.c_str()) == 0 || errno == ENOENT; });
  }
  const unsigned long n = ++at.made;
  fs::path pids, memory;
  if (at.base) {
    pids = cgroup_name(*at.base, n);
    if (::mkdir(pids.c_str(), 0755) != 0) return nullptr;
    if (!write_text(pids / "pids.max", std::to_string(most))) {
      ::rmdir(pids.c_str());
      return nullptr;
    }
  }
  if (at.memory_base && memory_bytes > 0) {
    memory = cgroup_name(*at.memory_base, n);
    // On v2 both bases can be the same folder, and one number then gives one path: it is already
    // made, and a failed memory limit must not remove it, as it holds the pids limit.
    const bool shared = memory == pids;
    if (!shared && ::mkdir(memory.c_str(), 0755) != 0) {
      memory.clear();
    } else if (!write_text(memory / (at.memory_v2 ? "memory.max" : "memory.limit_in_bytes"), std::to_string(memory_bytes))) {
      if (!shared) ::rmdir(memory.c_str());
      memory.clear();
    }
  }
  if (pids.empty() && memory.empty()) return nullptr;
  return std::unique_ptr<JailCgroup>(new JailCgroup(pids, memory));
}

JailCgroup::~JailCgroup() {
  // Each call may wait about two seconds, so two separate folders can hold the destroying thread
  // for about four.
  if (!folder_.empty()) remove_when_empty(folder_);
  if (!memory_folder_.empty() && memory_folder_ != folder_) remove_when_empty(memory_folder_);
}

std::vector<fs::path> JailCgroup::joins() const {
  std::vector<fs::path> files;
  if (!folder_.empty()) files.push_back(procs());
  if (!memory_folder_.empty() && memory_folder_ != folder_) files.push_back(memory_folder_ / "cgroup.procs");
  return files;
}

bool JailCgroup::ran_out_of_memory() const {
  if (memory_folder_.empty()) return false;
  // v2 has memory.events and v1 memory.oom_control; the one that is absent cannot be read and
  // counts as no kill, so both are simply tried.
  return counted_oom_kill(memory_folder_ / "memory.events") || counted_oom_kill(memory_folder_ / "memory.oom_control");
}

bool JailCgroup::reached_limit() const {
  if (folder_.empty()) return false;
  auto events = read_file(folder_ / "pids.events");
  if (!events) return false;
  // A line "max 12" means forks were refused, so the answer is true; "max 0" gives false, as does
  // a missing line.
  for (std::string_view line : split(*events, '\n'))
    if (line.starts_with("max ")) return line.substr(4).find_first_not_of('0') != std::string_view::npos;
  return false;
}

}  // namespace velmoria::shell
