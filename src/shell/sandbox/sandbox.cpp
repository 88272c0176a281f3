#include "shell/sandbox/sandbox.h"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "core/child_process.h"
#include "core/text/utf8.h"

namespace velmoria::shell {
namespace {

namespace fs = std::filesystem;

// Whether `inner` is `outer` or lies below it (both absolute and normal).
bool within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the trailing empty element of "/a/b/"
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::size_t depth(const fs::path& path) { return static_cast<std::size_t>(std::distance(path.begin(), path.end())); }

fs::path normal_absolute(const fs::path& path) {
  std::error_code ignored;
  fs::path absolute = fs::absolute(path, ignored);
  return (absolute.empty() ? path : absolute).lexically_normal();
}

// Folders a helper's HOME must never be: it is bound writable over them.
constexpr std::array<std::string_view, 12> kSystemFolders = {"/usr",  "/etc",   "/proc",  "/sys",   "/dev",   "/boot",
                                                             "/bin",  "/sbin",  "/lib",   "/lib32", "/lib64", "/libx32"};

Expected<fs::path, ShellError> checked_home(const std::string& home) {
  fs::path path = normal_absolute(home);
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec || !fs::is_directory(real, ec))
    return std::unexpected(ShellError::spawn_failed(fmt::format("home folder {} is not a folder", home)));
  bool system = real == "/";
  for (std::string_view folder : kSystemFolders) system = system || within(real, fs::path(folder));
  if (system)
    return std::unexpected(
        ShellError::spawn_failed(fmt::format("home folder {} is a system folder; a helper may not write there", home)));
  return path;
}

struct Bind {
  bool writable;
  fs::path path;
};

}  // namespace

std::string ShellError::display() const {
  switch (kind_) {
    case Kind::SpawnFailed: return "spawn failed: " + detail_;
    case Kind::TimedOut: return fmt::format("exec timed out after {}s", timeout_.count());
    case Kind::Stopped: return "the run was stopped before this command finished";
    case Kind::ProfileNotFound: return "sandbox profile not found at " + detail_;
    case Kind::CacheUnavailable: return "agent cache directory unavailable: " + detail_;
  }
  return detail_;
}

std::chrono::seconds effective_timeout(std::optional<std::uint32_t> timeout_seconds) {
  if (!timeout_seconds) return kDefaultTimeout;
  return std::min(std::chrono::seconds(*timeout_seconds), kLargestTimeout);
}

HelperJail HelperJail::from(const Context& context) {
  HelperJail jail;
  std::optional<std::string> home = context.var("HOME");
  jail.home = home && !home->empty() && text::is_valid_utf8(*home) && fs::path(*home).is_absolute()
                  ? *home
                  : std::string(kFallbackHome);
  jail.user = context.var("USER").value_or("");
  return jail;
}

std::string search_path_for(const fs::path& program) {
  fs::path folder = program.parent_path();
  if (folder.empty()) return std::string(kDefaultSearchPath);
  return normal_absolute(folder).string() + ":" + std::string(kDefaultSearchPath);
}

Expected<std::vector<std::string>, ShellError> helper_environment(const ShellCommand& command, const HelperJail& jail) {
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"HOME", jail.home}, {"USER", jail.user}, {"PATH", search_path_for(command.program)}};
  for (const auto& [name, value] : command.env) {
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos ||
        value.find('\0') != std::string::npos)
      return std::unexpected(ShellError::spawn_failed(fmt::format("environment pair {:?} is not NAME=value", name)));
    auto same = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == name; });
    if (same != pairs.end())
      same->second = value;
    else
      pairs.emplace_back(name, value);
  }
  std::vector<std::string> entries;
  entries.reserve(pairs.size());
  for (const auto& [name, value] : pairs) entries.push_back(name + "=" + value);
  return entries;
}

Expected<std::vector<std::string>, ShellError> helper_jail_argv(const ShellCommand& command, const HelperJail& jail) {
  if (command.program.empty()) return std::unexpected(ShellError::spawn_failed("no program given"));
  const fs::path home = TRY(checked_home(jail.home));

  std::vector<std::string> argv = {jail.launcher.string(), "--unshare-all", "--share-net", "--die-with-parent",
                                   "--new-session"};
  auto add = [&](std::initializer_list<std::string> items) { argv.insert(argv.end(), items); };
  // The system, read-only. Merged-/usr systems have links where older ones have folders.
  add({"--ro-bind", "/usr", "/usr", "--ro-bind", "/etc", "/etc", "--ro-bind-try", "/opt", "/opt", "--ro-bind-try",
       "/sys", "/sys"});
  for (std::string_view top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    std::error_code ec;
    fs::path path(top);
    auto status = fs::symlink_status(path, ec);
    if (ec) continue;
    if (fs::is_symlink(status)) {
      fs::path target = fs::read_symlink(path, ec);
      if (!ec) add({"--symlink", target.string(), path.string()});
    } else if (fs::is_directory(status)) {
      add({"--ro-bind", path.string(), path.string()});
    }
  }
  // Name resolution where /etc/resolv.conf points elsewhere (a resolver's runtime folder).
  {
    std::error_code ec;
    fs::path resolv = fs::canonical("/etc/resolv.conf", ec);
    if (!ec && !within(resolv, "/etc") && !within(resolv, "/usr"))
      add({"--ro-bind-try", resolv.parent_path().string(), resolv.parent_path().string()});
  }
  add({"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});

  // HOME writable, the program's folder (and where its link leads) and the working folder
  // readable. What lies in HOME is writable with it (a program there may update itself); a
  // folder inside another is bound after it, so it keeps its own mode.
  std::vector<Bind> binds = {{true, home}};
  auto readable = [&](const fs::path& folder) {
    if (!within(folder, home)) binds.push_back({false, folder});
  };
  std::string program = command.program.string();
  if (command.program.has_parent_path()) {
    fs::path absolute = normal_absolute(command.program);
    program = absolute.string();
    readable(absolute.parent_path());
    std::error_code ec;
    fs::path real = fs::canonical(absolute, ec);
    if (!ec && real.parent_path() != absolute.parent_path()) readable(real.parent_path());
  }
  fs::path start = home;
  if (command.working_folder) {
    start = normal_absolute(*command.working_folder);
    readable(start);
  }
  std::stable_sort(binds.begin(), binds.end(), [](const Bind& a, const Bind& b) { return depth(a.path) < depth(b.path); });
  for (const Bind& bind : binds)
    add({bind.writable ? "--bind" : "--ro-bind-try", bind.path.string(), bind.path.string()});

  // The root itself is a tmpfs the launcher made; nothing may be written there either.
  add({"--remount-ro", "/", "--chdir", start.string(), "--", program});
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  return argv;
}

Expected<ShellOutput, ShellError> exec_sandboxed_until(const ShellCommand& command, const StopProbe& stopped,
                                                       const HelperJail& jail) {
  const std::chrono::seconds timeout = effective_timeout(command.timeout_seconds);
  std::vector<std::string> argv = TRY(helper_jail_argv(command, jail));

  ChildOptions options;
  options.env = TRY(helper_environment(command, jail));
  options.stdin_bytes = command.stdin_text;
  options.timeout = timeout;
  options.head_bytes = kStreamHeadBytes;
  options.tail_bytes = kStreamTailBytes;
  options.stop_requested = stopped;
  options.stop_poll = kStopPoll;

  auto ran = run_child(argv, options);
  if (!ran) return std::unexpected(ShellError::spawn_failed(ran.error().display()));
  if (ran->stopped) return std::unexpected(ShellError::stopped());
  if (ran->timed_out) return std::unexpected(ShellError::timed_out(timeout));

  ShellOutput output;
  output.exit_code = ran->exit_code.value_or(-1);
  // The launcher's own failures (a folder it cannot bind, a program it cannot start) end it with
  // status 1 and one "bwrap: " line before anything of the program ran.
  if (output.exit_code == 1 && ran->stdout_text.empty() && ran->stderr_text.starts_with("bwrap: ") &&
      std::count(ran->stderr_text.begin(), ran->stderr_text.end(), '\n') <= 1) {
    std::string_view line = ran->stderr_text;
    if (line.ends_with('\n')) line.remove_suffix(1);
    return std::unexpected(ShellError::spawn_failed(sanitize_for_log(line)));
  }
  output.stdout_text = text::repair_utf8(ran->stdout_text);
  output.stderr_text = text::repair_utf8(ran->stderr_text);
  output.stdout_dropped = ran->stdout_dropped;
  output.stderr_dropped = ran->stderr_dropped;
  return output;
}

Expected<ShellOutput, ShellError> exec_sandboxed_until(const ShellCommand& command, const StopProbe& stopped,
                                                       const Context& context) {
  return exec_sandboxed_until(command, stopped, HelperJail::from(context));
}

}  // namespace velmoria::shell
