/*
 * Turns one helper command into a bubblewrap command line, runs it with a deadline and a stop
 * probe, and sorts the result into output or a ShellError. exec_sandboxed_until probes the jail
 * first, then builds the arguments and the environment, starts the child, and reads the status
 * pipe only after the child has ended. The pieces of the command line depend on their order, since
 * bubblewrap carries out its mounts in the order given: profile rules, extra folders, secret
 * masks, then the read-only root. jailed_outcome combines the child's result with the end reported
 * through the pipe.
 */
#include "shell/sandbox/sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/app_paths.h"
#include "core/child_process.h"
#include "core/text/utf8.h"
#include "shell/sandbox/bind_source.h"
#include "shell/sandbox/jail_identity.h"
#include "shell/sandbox/path_within.h"
#include "shell/sandbox/profile.h"
#include "shell/sandbox/status_pipe.h"
#include "shell/sandbox/system_links.h"

namespace velmoria::shell {
namespace {

namespace fs = std::filesystem;

// Counts the root as a part too: "/srv/app" gives 3.
std::size_t depth(const fs::path& path) { return static_cast<std::size_t>(std::distance(path.begin(), path.end())); }

fs::path normal_absolute(const fs::path& path) {
  std::error_code ignored;
  fs::path absolute = fs::absolute(path, ignored);
  // Normalizing works on the text alone, so links are not followed; callers that need the real
  // place call canonical themselves. If no absolute path can be formed, the input is normalized as
  // it stands.
  return (absolute.empty() ? path : absolute).lexically_normal();
}

// Folders a helper's HOME must never be: it is bound writable over them.
constexpr std::array<std::string_view, 12> kSystemFolders = {"/usr",  "/etc",   "/proc",  "/sys",   "/dev",   "/boot",
                                                             "/bin",  "/sbin",  "/lib",   "/lib32", "/lib64", "/libx32"};

// Judges the folder HOME really leads to, so a link to /etc is refused like /etc itself.
Expected<fs::path, ShellError> checked_home(const std::string& home) {
  fs::path path = normal_absolute(home);
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec || !fs::is_directory(real, ec))
    return std::unexpected(ShellError::spawn_failed(fmt::format("home folder {} is not a folder", home)));
  // The root is compared by equality because every absolute path lies within it.
  bool system = real == "/";
  for (std::string_view folder : kSystemFolders) system = system || path_within(real, fs::path(folder));
  if (system)
    return std::unexpected(
        ShellError::spawn_failed(fmt::format("home folder {} is a system folder; a helper may not write there", home)));
  // The unresolved spelling goes back, so the profile's @HOME@ and the HOME comparisons in
  // helper_jail_argv use that name; where the real folder matters it is resolved again.
  return path;
}

// A folder the profile masks with an empty tmpfs must exist before the launcher mounts over it;
// made here, private, rather than by the launcher with a looser mode in the member's HOME.
void prepare_masks(const std::vector<std::string>& rules, const fs::path& home) {
  // The rules are one flat list of options and operands. Writing the bound as i + 1 keeps an empty
  // list from wrapping below zero and leaves an operand to read.
  for (std::size_t i = 0; i + 1 < rules.size(); ++i) {
    if (rules[i] != "--tmpfs") continue;
    const fs::path target(rules[i + 1]);
    // With HOME at /home/a, a mask on /home/a/.ssh is prepared, while a tmpfs on /tmp or on HOME
    // itself is passed over.
    if (!path_within(target, home) || target == home) continue;
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link that leads nowhere counts as present and
    // nothing is made in its place.
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    // Neither this result nor that of mkdir is checked, so a folder that could not be made is not
    // reported from here.
    create_private_folders(target.parent_path(), ec);
    ::mkdir(target.c_str(), 0700);
  }
}

}  // namespace

std::optional<ShellError> launcher_failure(const ChildResult& ran) {
  // bubblewrap's own failures (a folder it cannot bind, a program it cannot start) end it with
  // status 1 and one "bwrap: " line before anything of the program ran; the agent jail's launcher
  // ends with 125 and one line of its own.
  const std::string& said = ran.stderr_text;
  // No newline at all also counts as one line, so a message without its line end is still
  // recognized.
  const bool one_line = std::count(said.begin(), said.end(), '\n') <= 1;
  const bool bwrap = ran.exit_code == 1 && said.starts_with("bwrap: ");
  const bool ours = ran.exit_code == 125 && said.starts_with("velmoria-jail-exec: ");
  // Any output on stdout shows that the program ran, so the result is then left to the caller as
  // an ordinary one.
  if (!ran.stdout_text.empty() || !one_line || !(bwrap || ours)) return std::nullopt;
  std::string_view line = said;
  if (line.ends_with('\n')) line.remove_suffix(1);
  std::string reason = sanitize_for_log(line);
  // The check reads the raw line, not the text already changed for the log.
  if (process_refused(line))
    reason += " (the system refused the jail another process: this account is at its limit of processes; try again "
              "once other commands have ended)";
  return ShellError::spawn_failed(std::move(reason));
}

// Walks back from the end to the last byte that starts a character and asks whether its full width
// fits. For "a" followed by E2 82, n is 3 and the start byte E2 is at position 1 with width 3; 1 +
// 3 exceeds 3, so the answer is 1. With AC added, n is 4 and everything is kept.
std::size_t trim_partial_char_at_end(std::string_view bytes) {
  const std::size_t n = bytes.size();
  // A UTF-8 character has at most four bytes, so its start can lie no further back.
  for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[n - back]);
    if ((byte & 0xC0) == 0x80) continue;
    // A byte that cannot start a character gets width 1 and is kept, which leaves its replacement
    // to repair_utf8.
    const std::size_t width = byte < 0x80 ? 1 : byte >= 0xC0 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3
                              : byte >= 0xF0 && byte <= 0xF7                 ? 4
                                                                             : 1;
    const std::size_t position = n - back;
    return position + width > n ? position : n;
  }
  // Reached for empty input or when only continuation bytes were seen; nothing is cut.
  return n;
}

std::string bounded_stream_text(std::string_view kept, std::size_t head_bytes, std::uint64_t dropped) {
  // The size check also guards the split below: substr throws when its start lies past the end.
  if (dropped == 0 || kept.size() < head_bytes) return text::repair_utf8(kept);
  std::string_view head = kept.substr(0, head_bytes);
  std::string_view tail = kept.substr(head_bytes);
  head = head.substr(0, trim_partial_char_at_end(head));
  // The limit of four keeps a long run of stray continuation bytes from being swallowed whole; the
  // rest is shown as replaced bytes.
  for (int skipped = 0; skipped < 4 && !tail.empty() && (static_cast<unsigned char>(tail.front()) & 0xC0) == 0x80;
       ++skipped)
    tail.remove_prefix(1);
  // Head and tail are repaired separately, so bytes on either side of the gap can't join into a
  // character that was never sent.
  return text::repair_utf8(head) +
         fmt::format("\n[... {} bytes elided from the middle — re-run narrowed (grep / tail) if you need them ...]\n",
                     dropped) +
         text::repair_utf8(tail);
}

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
  // Only the upper end is limited: 900 becomes 600, 30 stays 30, and an explicit 0 stays 0 rather
  // than becoming the default.
  return std::min(std::chrono::seconds(*timeout_seconds), kLargestTimeout);
}

HelperJail HelperJail::from(const Context& context) {
  HelperJail jail;
  std::optional<std::string> home = context.var("HOME");
  // A HOME that fails a test is replaced without an error. Whether the folder exists and may be
  // written is decided later by checked_home.
  jail.home = home && !home->empty() && text::is_valid_utf8(*home) && fs::path(*home).is_absolute()
                  ? *home
                  : std::string(kFallbackHome);
  jail.user = context.var("USER").value_or("");
  return jail;
}

std::string search_path_for(const fs::path& program) {
  fs::path folder = program.parent_path();
  if (folder.empty()) return std::string(kDefaultSearchPath);
  // The program's own folder comes first, so its neighbours are found before system programs of
  // the same name. A relative folder is made absolute because the jail may start elsewhere.
  return normal_absolute(folder).string() + ":" + std::string(kDefaultSearchPath);
}

Expected<std::vector<std::string>, ShellError> helper_environment(const ShellCommand& command, const HelperJail& jail) {
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"HOME", jail.home}, {"USER", jail.user}, {"PATH", search_path_for(command.program)}};
  for (const auto& [name, value] : command.env) {
    // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it.
    // An "=" in the name would move the split between name and value, while one in the value is
    // harmless to it.
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos ||
        value.find('\0') != std::string::npos)
      return std::unexpected(ShellError::spawn_failed(fmt::format("environment pair {:?} is not NAME=value", name)));
    // Replacing in place keeps each name unique: A=1 followed by A=2 yields the single entry A=2,
    // and a PATH from the command displaces the computed one.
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
  // HOME is checked before anything else uses it, as prepare_masks below creates folders under it.
  const fs::path home = TRY(checked_home(jail.home));
  const fs::path profile = jail.profile ? *jail.profile : TRY(resolve_bundled_profile(kHelperProfile));

  std::vector<std::string> argv = {jail.launcher.string()};
  std::vector<std::string> rules = TRY(load_profile(profile, {{"@HOME@", home.string()}}));
  prepare_masks(rules, home);
  // From here on the rules must be the rewritten ones: bind_target finds its way by the --symlink
  // entries added here.
  rules = with_system_links(rules);
  argv.insert(argv.end(), rules.begin(), rules.end());
  const std::vector<std::string> identity = jail_identity_args();
  argv.insert(argv.end(), identity.begin(), identity.end());
  auto add = [&](std::initializer_list<std::string> items) { argv.insert(argv.end(), items); };
  // Name resolution where /etc/resolv.conf points elsewhere (a resolver's runtime folder).
  {
    std::error_code ec;
    fs::path resolv = fs::canonical("/etc/resolv.conf", ec);
    // Where the file leads to /run/systemd/resolve/stub-resolv.conf, the folder
    // /run/systemd/resolve is bound.
    if (!ec && !path_within(resolv, "/etc") && !path_within(resolv, "/usr"))
      add({"--ro-bind-try", resolv.parent_path().string(), bind_target(rules, resolv.parent_path()).string()});
  }

  // The program's folder (and where its link leads) and the working folder readable. What lies in
  // HOME is writable with it (a program there may update itself); a folder inside another is bound
  // after it, so it keeps its own mode. Each shows its real folder: never the root, the kernel's
  // folders or one that holds HOME (it would cover HOME's masks). A program's folder that cannot
  // be shown is left out (the program is then not found); a working folder is refused.
  struct Shown {
    // The source is the resolved folder on the machine; the target is the name under which the
    // program expects it.
    fs::path source;
    fs::path target;
  };
  std::vector<Shown> readable;
  std::error_code home_ec;
  const fs::path real_home = fs::weakly_canonical(home, home_ec);
  // Answers whether the folder will be visible, adding a bind only if HOME does not already cover
  // it. The calls for the program ignore the answer; the one for the working folder turns false
  // into an error.
  auto show = [&](const fs::path& folder) {
    if (path_within(folder, home)) return true;
    if (path_within(home, folder)) return false;
    auto real = readable_real_folder(folder);
    // The tests are repeated on the resolved folder, since a link outside HOME may lead into it.
    // Binding that would show, say, ~/.ssh under a second name that no mask covers.
    if (!real || *real == "/" || path_within(*real, real_home) || path_within(real_home, *real)) return false;
    for (std::string_view kernel : {"/proc", "/dev", "/sys"})
      if (path_within(*real, fs::path(kernel))) return false;
    readable.push_back({*real, folder});
    return true;
  };
  // A bare name stays as it is and is looked up through PATH inside the jail.
  std::string program = command.program.string();
  if (command.program.has_parent_path()) {
    fs::path absolute = normal_absolute(command.program);
    program = absolute.string();
    show(absolute.parent_path());
    std::error_code ec;
    fs::path real = fs::canonical(absolute, ec);
    // If /usr/local/bin/tool is a link to /opt/tool/bin/tool, both folders are shown; with the
    // first alone the link would lead nowhere in the jail.
    if (!ec && real.parent_path() != absolute.parent_path()) show(real.parent_path());
  }
  fs::path start = home;
  if (command.working_folder) {
    start = normal_absolute(*command.working_folder);
    if (!show(start))
      return std::unexpected(ShellError::spawn_failed(fmt::format(
          "working folder {} is missing, unreadable, or leads where a helper may not look", start.string())));
  }
  // Shallow folders go first: /srv has depth 2 and /srv/app depth 3. In the other order the mount
  // on /srv would hide the one on /srv/app.
  std::stable_sort(readable.begin(), readable.end(),
                   [](const Shown& a, const Shown& b) { return depth(a.target) < depth(b.target); });
  for (const Shown& folder : readable)
    add({"--ro-bind-try", folder.source.string(), bind_target(rules, folder.target).string()});
  // The masks follow the folder binds so that they land on top of whatever those just made
  // visible.
  const std::vector<std::string> masks = system_secret_masks();
  argv.insert(argv.end(), masks.begin(), masks.end());

  // The root itself is a tmpfs the launcher made; nothing may be written there either.
  add({"--as-pid-1", "--remount-ro", "/", "--chdir", start.string(), "--", fmt::format("/proc/self/fd/{}", kJailExecFd),
       "--unconfined", "--status-fd", std::to_string(kStatusFd), "--", program});
  // The arguments come after the last "--" and the program, so one that looks like an option
  // reaches the program and not a launcher.
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  return argv;
}

Expected<ShellOutput, ShellError> exec_sandboxed_until(const ShellCommand& command, const StopProbe& stopped,
                                                       const HelperJail& jail) {
  // Computed once, so the deadline set and the one named in a TimedOut error agree.
  const std::chrono::seconds timeout = effective_timeout(command.timeout_seconds);
  if (auto probe = probe_jail(jail.launcher); !probe.available)
    return std::unexpected(no_jail(jail.launcher, probe.reason));
  std::vector<std::string> argv = TRY(helper_jail_argv(command, jail));

  const fs::path jail_exec = jail.jail_exec ? *jail.jail_exec : TRY(resolve_jail_exec());
  // The descriptor must stay open until run_child has started the jail, which runs this file
  // through /proc/self/fd.
  UniqueFd jail_exec_file(::open(jail_exec.c_str(), O_RDONLY | O_CLOEXEC));
  if (!jail_exec_file)
    return std::unexpected(ShellError::spawn_failed(
        fmt::format("the jail's launcher {} cannot be opened: {}", jail_exec.string(), std::strerror(errno))));
  auto status = StatusPipe::open();
  if (!status) return std::unexpected(ShellError::spawn_failed(status.error().display()));

  ChildOptions options;
  options.env = TRY(helper_environment(command, jail));
  // These two must match the numbers in the command line: 3 for the status and 4 for the
  // launcher's file.
  options.extra_fd = status->write.get();
  options.second_extra_fd = jail_exec_file.get();
  options.stdin_bytes = command.stdin_text;
  options.timeout = timeout;
  options.head_bytes = kStreamHeadBytes;
  options.tail_bytes = kStreamTailBytes;
  options.stop_requested = stopped;
  options.stop_poll = kStopPoll;

  auto ran = run_child(argv, options);
  // The pipe is read without waiting, so reading it before run_child returns could miss the
  // record.
  return jailed_outcome(ran, timeout, kStreamHeadBytes, reported_end(status->read.get()));
}

// The checks run from the strongest reason to the weakest: a stop outranks a deadline, and both
// outrank a launch failure. A command that exits with 137 keeps 137, while one ended by a signal
// gives -1. head_bytes must equal the head size run_child used, or the streams are split at the
// wrong place.
Expected<ShellOutput, ShellError> jailed_outcome(const Expected<ChildResult, IoError>& ran,
                                                 std::chrono::seconds timeout, std::size_t head_bytes,
                                                 std::optional<jail_status::CommandEnd> end) {
  if (!ran) return std::unexpected(ShellError::spawn_failed(ran.error().display()));
  if (ran->stopped) return std::unexpected(ShellError::stopped());
  if (ran->timed_out) return std::unexpected(ShellError::timed_out(timeout));
  // A command that ran may say anything; only a jail whose command never started failed to launch.
  if (!end)
    if (auto failure = launcher_failure(*ran)) return std::unexpected(*failure);
  ShellOutput output;
  // Without the launcher's record the launcher itself was ended before the command's end could be
  // told: the jail's status is the launcher's (137 after a KILL), not the command's.
  output.exit_code = end && !end->signalled ? end->value : -1;
  output.stdout_text = bounded_stream_text(ran->stdout_text, head_bytes, ran->stdout_dropped);
  output.stderr_text = bounded_stream_text(ran->stderr_text, head_bytes, ran->stderr_dropped);
  output.stdout_dropped = ran->stdout_dropped;
  output.stderr_dropped = ran->stderr_dropped;
  return output;
}

Expected<ShellOutput, ShellError> exec_sandboxed_until(const ShellCommand& command, const StopProbe& stopped,
                                                       const Context& context) {
  return exec_sandboxed_until(command, stopped, HelperJail::from(context));
}

}  // namespace velmoria::shell
