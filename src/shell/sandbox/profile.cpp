/*
 * Finds the sandbox profiles and the jail's launcher from the running program's own path, turns a
 * profile's text into an argument list, and learns by a trial run whether a jail can be built.
 * Both resolvers look in the installed layout first and then in the build tree. Probe results are
 * kept in a map for the whole process, shared by all callers under one mutex. The text of a failed
 * probe matters beyond its message: process_refused reads its ending to decide both whether the
 * result is kept and which explanation no_jail gives.
 */
#include "shell/sandbox/profile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/child_process.h"
#include "core/own_program.h"
#include "shell/sandbox/jail_identity.h"

#ifndef VELMORIA_BUILD_TREE
#define VELMORIA_BUILD_TREE ""
#endif

namespace velmoria::shell {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kShareFolder = "share/velmoria-studio";
constexpr std::string_view kLibexecFolder = "libexec/velmoria-studio";
// Inclusive: a profile of exactly 65536 bytes still loads.
constexpr std::size_t kLargestProfile = 64 * 1024;

// The build tree's copy, for an executable that runs from the build tree itself.
std::optional<fs::path> build_tree_copy(const fs::path& executable, const fs::path& relative) {
  const fs::path tree(VELMORIA_BUILD_TREE);
  if (tree.empty()) return std::nullopt;
  // Compares whole path components, so a tree /b/tree holds /b/tree/bin/app but not
  // /b/tree2/bin/app. Both paths are compared as written, without following links.
  auto [end, _] = std::mismatch(tree.begin(), tree.end(), executable.begin(), executable.end());
  if (end != tree.end()) return std::nullopt;
  return tree / relative;
}

// A path that cannot be examined counts as absent, so the resolvers go on to their next candidate
// instead of throwing.
bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Drops the file name and one folder: /opt/app/bin/tool gives /opt/app. For /tool the folder is
// the root, which is its own parent, and bin/tool has no second parent; both give none.
std::optional<fs::path> above_executable(const fs::path& executable) {
  fs::path folder = executable.parent_path();
  if (folder.empty() || !folder.has_parent_path() || folder.parent_path() == folder) return std::nullopt;
  return folder.parent_path();
}

}  // namespace

std::optional<fs::path> bundled_resource_path(const fs::path& executable, const fs::path& relative) {
  auto above = above_executable(executable);
  if (!above) return std::nullopt;
  return *above / std::string(kShareFolder) / relative;
}

std::optional<fs::path> bundled_helper_path(const fs::path& executable, std::string_view name) {
  auto above = above_executable(executable);
  if (!above) return std::nullopt;
  return *above / std::string(kLibexecFolder) / std::string(name);
}

Expected<fs::path, ShellError> resolve_bundled_profile(const fs::path& relative) {
  auto exe = own_program();
  std::optional<fs::path> candidate = exe ? bundled_resource_path(*exe, relative) : std::nullopt;
  if (candidate && present(*candidate)) return *candidate;
  if (exe)
    if (auto copy = build_tree_copy(*exe, fs::path(kShareFolder) / relative); copy && present(*copy)) return *copy;
  // Names the installed location even when the build tree was searched too; the bare relative path
  // appears only when no installed candidate could be formed.
  return std::unexpected(ShellError::profile_not_found((candidate ? *candidate : relative).string()));
}

Expected<fs::path, ShellError> resolve_jail_exec() {
  auto exe = own_program();
  std::optional<fs::path> candidate = exe ? bundled_helper_path(*exe, kJailExecName) : std::nullopt;
  if (candidate && present(*candidate)) return *candidate;
  if (exe)
    if (auto copy = build_tree_copy(*exe, fs::path(kLibexecFolder) / kJailExecName); copy && present(*copy))
      return *copy;
  return std::unexpected(ShellError::spawn_failed(
      fmt::format("the jail's launcher is missing at {}", (candidate ? *candidate : fs::path(kJailExecName)).string())));
}

Expected<std::vector<std::string>, ShellError> load_profile(const fs::path& profile, const ProfileValues& values) {
  std::error_code ec;
  // Checked before reading, so an oversized file is never loaded into memory. When the size cannot
  // be had, ec is set and the same error results.
  if (fs::file_size(profile, ec) > kLargestProfile || ec)
    return std::unexpected(ShellError::spawn_failed(fmt::format("sandbox profile {} is unreadable", profile.string())));
  auto text = read_file(profile);
  if (!text) return std::unexpected(ShellError::spawn_failed(fmt::format("sandbox profile {}: {}", profile.string(), text.error().display())));
  std::vector<std::string> args;
  std::istringstream lines(*text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Skipped lines count too, so the number in an error matches the line in the file.
    ++number;
    if (line.empty() || line.front() == '#') continue;
    auto bad = [&](std::string_view why) {
      return std::unexpected(ShellError::spawn_failed(fmt::format("sandbox profile {} line {}: {}", profile.string(), number, why)));
    };
    // Arguments reach a program as NUL-terminated strings, so one holding a NUL would be cut short
    // there.
    if (line.find('\0') != std::string::npos) return bad("a NUL byte");
    const std::size_t at = line.find('@');
    if (at == std::string::npos) {
      args.push_back(line);
      continue;
    }
    // The search starts at 1 to pass over the opening "@". In "@HOME@/.ssh" close is 5, so the
    // name is "@HOME@", with both signs as in the map's keys, and the rest is "/.ssh".
    const std::size_t close = line.find('@', 1);
    if (at != 0 || close == std::string::npos) return bad("a placeholder must begin the line");
    const std::string_view name = std::string_view(line).substr(0, close + 1);
    const std::string_view rest = std::string_view(line).substr(close + 1);
    if (!rest.empty() && (rest.front() != '/' || rest.find('@') != std::string_view::npos))
      return bad("a placeholder stands for a whole argument or its leading folder");
    auto value = values.find(name);
    if (value == values.end() || value->second.empty()) return bad(fmt::format("no value for {}", name));
    // The value is not scanned again, so an "@" inside it stays as it is. With /home/a for @HOME@,
    // "@HOME@/.ssh" becomes the single argument /home/a/.ssh.
    args.push_back(value->second + std::string(rest));
  }
  return args;
}

JailProbe probe_jail(const fs::path& launcher) {
  static std::mutex mutex;
  static std::map<fs::path, JailProbe> known;
  // Held through the trial run as well, so simultaneous first callers wait for one probe rather
  // than each starting their own.
  std::lock_guard lock(mutex);
  if (auto found = known.find(launcher); found != known.end()) return found->second;

  std::vector<std::string> argv = {launcher.string(), "--unshare-all", "--die-with-parent", "--new-session",
                                   "--ro-bind", "/usr", "/usr"};
  const std::vector<std::string> identity = jail_identity_args();
  argv.insert(argv.end(), identity.begin(), identity.end());
  // The "try" form skips a folder this system does not have, where a plain bind would fail the
  // probe.
  for (const char* top : {"/bin", "/lib", "/lib64"}) argv.insert(argv.end(), {"--ro-bind-try", top, top});
  // bubblewrap carries out mounts in the order given, so the root turns read-only only after the
  // mount points above have been created in it.
  argv.insert(argv.end(), {"--proc", "/proc", "--dev", "/dev", "--remount-ro", "/", "--", "/usr/bin/true"});
  ChildOptions options;
  options.env = std::vector<std::string>{"PATH=/usr/bin:/bin"};
  options.timeout = std::chrono::seconds(20);
  options.head_bytes = options.tail_bytes = 2048;
  JailProbe probe;
  auto ran = run_child(argv, options);
  if (!ran) {
    probe.reason = ran.error().display();
  } else if (ran->succeeded()) {
    probe.available = true;
  } else {
    std::string said = ran->stderr_text;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    probe.reason = ran->timed_out ? std::string("the probe did not finish") : sanitize_for_log(said);
    if (probe.reason.empty()) probe.reason = fmt::format("the probe exited with status {}", ran->exit_code.value_or(-1));
  }
  // Other failures, a timeout included, are kept for the life of the process. A successful probe
  // has an empty reason, which does not match, so it is kept too.
  if (!process_refused(probe.reason)) known.emplace(launcher, probe);
  return probe;
}

bool jail_available(const fs::path& launcher) { return probe_jail(launcher).available; }

bool process_refused(std::string_view said) {
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.remove_suffix(1);
  // Only the ending counts, since programs put their own words before the system's error text; the
  // same text in mid-message does not match.
  return said.ends_with(std::strerror(EAGAIN));
}

ShellError no_jail(const fs::path& launcher, const std::string& reason) {
  if (process_refused(reason))
    return ShellError::spawn_failed(fmt::format(
        "bubblewrap ({}) could not start: the system refused it another process, as this account is at its limit of "
        "processes; commands start again once others have ended: {}",
        launcher.string(), reason));
  return ShellError::spawn_failed(fmt::format(
      "bubblewrap ({}) cannot build a jail on this system (user namespaces may be unavailable): {}",
      launcher.string(), reason));
}

}  // namespace velmoria::shell
