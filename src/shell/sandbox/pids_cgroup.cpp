#include "shell/sandbox/pids_cgroup.h"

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

std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = text.find(by);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool lists(std::string_view list, std::string_view item) {
  for (std::string_view entry : split(list, ','))
    if (entry == item) return true;
  return false;
}

// A mount point as mountinfo writes it: a space, tab, newline or backslash as an octal escape.
std::string unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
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
// mount), then for v1's pids hierarchy.
std::vector<fs::path> own_cgroup_folders() {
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
    if (before.size() < 5 || after.size() < 3 || (after[0] != "cgroup" && after[0] != "cgroup2")) continue;
    cgroup_mounts.push_back({std::string(after[0]), std::string(after[2]), unescaped(before[3]), unescaped(before[4])});
  }
  auto folder_of = [&](std::string_view type, std::string_view path, bool pids_hierarchy) -> std::optional<fs::path> {
    for (const Mount& mount : cgroup_mounts) {
      if (mount.type != type || (pids_hierarchy && !lists(mount.options, "pids"))) continue;
      if (!path_within(fs::path(path), fs::path(mount.root))) continue;
      return lexical_folder(fs::path(mount.point) / fs::path(path).lexically_relative(mount.root));
    }
    return std::nullopt;
  };
  std::optional<fs::path> unified, pids;
  for (std::string_view line : split(*memberships, '\n')) {
    const auto parts = split(line, ':');
    if (parts.size() != 3) continue;
    if (parts[0] == "0" && parts[1].empty()) unified = folder_of("cgroup2", parts[2], false);
    else if (lists(parts[1], "pids")) pids = folder_of("cgroup", parts[2], true);
  }
  std::vector<fs::path> folders;
  for (const auto& folder : {unified, pids})
    if (folder) folders.push_back(*folder);
  return folders;
}

bool write_text(const fs::path& path, std::string_view text) {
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
    const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + kPrefix.size()));
    if (owner > 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH) ::rmdir(entry.path().c_str());
  }
}

struct Store {
  std::optional<fs::path> base;  // where the jails' cgroups are made; none: nowhere
  std::atomic<unsigned long> made = 0;
  std::mutex mutex;
  std::vector<fs::path> leftover;  // ours, still busy when they were to be removed
};

fs::path cgroup_name(const fs::path& base, unsigned long n) {
  return base / (std::string(kPrefix) + std::to_string(::getpid()) + "-" + std::to_string(n));
}

// The first of our own cgroups in which a child of ours gets a pids bound.
Store& store() {
  static Store* const found = [] {
    auto* made = new Store;  // never destroyed: a jail may end at any time
    for (const fs::path& folder : own_cgroup_folders()) {
      const fs::path probe = cgroup_name(folder, 0);
      if (::mkdir(probe.c_str(), 0755) != 0) continue;
      std::error_code ec;
      const bool bounded = fs::exists(probe / "pids.max", ec);
      ::rmdir(probe.c_str());
      if (!bounded) continue;
      remove_orphans(folder);
      made->base = folder;
      break;
    }
    if (!made->base && ::geteuid() == 0)
      log_line("[jail] no pids cgroup can be made here: the kernel does not hold root's processes to the jail's own "
               "bound, so agent commands run without a bound of processes");
    return made;
  }();
  return *found;
}

}  // namespace

std::unique_ptr<PidsCgroup> PidsCgroup::make(std::size_t most) {
  Store& at = store();
  if (!at.base) return nullptr;
  {
    std::lock_guard lock(at.mutex);
    std::erase_if(at.leftover, [](const fs::path& folder) { return ::rmdir(folder.c_str()) == 0 || errno == ENOENT; });
  }
  const fs::path folder = cgroup_name(*at.base, ++at.made);
  if (::mkdir(folder.c_str(), 0755) != 0) return nullptr;
  if (!write_text(folder / "pids.max", std::to_string(most))) {
    ::rmdir(folder.c_str());
    return nullptr;
  }
  return std::unique_ptr<PidsCgroup>(new PidsCgroup(folder));
}

PidsCgroup::~PidsCgroup() {
  const auto until = std::chrono::steady_clock::now() + kRemovalWait;
  while (::rmdir(folder_.c_str()) != 0 && errno == EBUSY) {
    if (std::chrono::steady_clock::now() >= until) {
      log_line("[jail] the cgroup {} still has processes; removed later", folder_.string());
      Store& at = store();
      std::lock_guard lock(at.mutex);
      at.leftover.push_back(folder_);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool PidsCgroup::reached_limit() const {
  auto events = read_file(folder_ / "pids.events");
  if (!events) return false;
  for (std::string_view line : split(*events, '\n'))
    if (line.starts_with("max ")) return line.substr(4).find_first_not_of('0') != std::string_view::npos;
  return false;
}

}  // namespace velmoria::shell
