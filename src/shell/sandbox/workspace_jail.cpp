#include "shell/sandbox/workspace_jail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "core/child_process.h"
#include "core/log.h"
#include "core/text/utf8.h"
#include "shell/sandbox/agent_cache.h"
#include "shell/sandbox/bind_source.h"
#include "core/app_paths.h"
#include "shell/sandbox/git_dir_changes.h"
#include "shell/sandbox/git_dir_guard.h"
#include "shell/sandbox/git_dir_records.h"
#include "shell/sandbox/git_repository_config.h"
#include "shell/sandbox/git_settings.h"
#include "shell/sandbox/jail_identity.h"
#include "shell/sandbox/jail_spares.h"
#include "shell/sandbox/path_within.h"
#include "shell/sandbox/profile.h"
#include "shell/sandbox/spare_key.h"
#include "shell/sandbox/status_pipe.h"
#include "shell/sandbox/system_links.h"

namespace velmoria::shell {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 4> kHomeEntriesOnPath = {"/.gitconfig", "/.config/git", "/.rustup",
                                                                "/.cargo/bin"};
// How long a spare may take to answer a hand-over: it may still be making its mounts.
constexpr std::chrono::milliseconds kSpareAnswerLimit{5000};

// What the agent jail may show of the machine, and where, given HOME and the writable folders
// (the workspace among them), each as named and where its links really lead.
class ShowLimits {
 public:
  ShowLimits(const AgentJail& jail, std::vector<fs::path> writable) : writable_(std::move(writable)) {
    home_ = lexical_folder(jail.home);
    homes_ = {home_};
    held_ = writable_;
    std::error_code ec;
    if (fs::path real = fs::weakly_canonical(home_, ec); !ec) {
      real_home_ = lexical_folder(real);
      homes_.push_back(real_home_);
    }
    for (const fs::path& w : writable_)
      if (fs::path real = fs::weakly_canonical(w, ec); !ec) held_.push_back(real);
  }

  const fs::path& home() const { return home_; }

  // Where a PATH entry may be mounted: never over a folder that holds HOME or the workspace, nor
  // inside the writable folders (it would make part of them read-only), nor inside the system.
  bool mountable(const fs::path& target) const {
    static constexpr std::array<std::string_view, 11> kShown = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64",
                                                                "/libx32", "/etc", "/opt", "/proc", "/dev"};
    return target != target.root_path() && !path_within(target, "/sys") &&
           !any_of(homes_, [&](const fs::path& h) { return path_within(target, h) || path_within(h, target); }) &&
           !any_of(kShown, [&](std::string_view shown) { return path_within(target, fs::path(shown)); }) &&
           !any_of(writable_, [&](const fs::path& w) { return path_within(target, w) || path_within(w, target); });
  }

  // What a bind may show, found by following its links (an entry linked to "/" would show the
  // whole machine): never the root, HOME or a folder inside it, a folder that holds the workspace,
  // or the kernel's folders.
  bool showable(const fs::path& source) const {
    static constexpr std::array<std::string_view, 3> kKernel = {"/proc", "/dev", "/sys"};
    return source != source.root_path() &&
           !any_of(kKernel, [&](std::string_view kernel) { return path_within(source, fs::path(kernel)); }) &&
           !any_of(homes_, [&](const fs::path& h) { return path_within(source, h) || path_within(h, source); }) &&
           !any_of(held_, [&](const fs::path& w) { return path_within(w, source); });
  }

  // The source for one of HOME's own entries (~/.cargo/bin): the entry itself when no link leads
  // it elsewhere, else where its links lead, if a bind may show that. HOME is the member's and a
  // helper may write there, so a link there may point at the root, at HOME or at what HOME keeps
  // from helpers (~/.ssh). None when missing or unreadable.
  std::optional<fs::path> home_entry_source(const fs::path& entry) const {
    const fs::path named = lexical_folder(entry);
    if (named == home_ || !path_within(named, home_)) return std::nullopt;
    auto real = readable_real_entry(named);
    if (!real) return std::nullopt;
    if (!real_home_.empty() && *real == real_home_ / named.lexically_relative(home_)) return real;
    if (!showable(*real)) return std::nullopt;
    return real;
  }

 private:
  static bool any_of(const auto& list, auto&& test) { return std::any_of(list.begin(), list.end(), test); }

  fs::path home_;
  fs::path real_home_;  // empty when HOME cannot be resolved
  std::vector<fs::path> homes_;
  std::vector<fs::path> writable_;
  std::vector<fs::path> held_;  // what a shown folder must not hold, as named and as it really is
};

// A PATH folder the jail shows: the real folder, bound where the entry names it.
struct ToolFolder {
  fs::path source;
  fs::path target;
};

// The kept PATH's folders the profile does not already show, read-only, so the member's tools run
// inside. An entry that is missing or unreadable is left out rather than failing the jail.
std::vector<ToolFolder> tool_folders(const AgentJail& jail, const ShowLimits& limits) {
  std::vector<ToolFolder> folders;
  const std::string path = jail_search_path(jail.login_path, jail.home);
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const fs::path entry = fs::path(rest.substr(0, colon)).lexically_normal();
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    if (!entry.is_absolute() || !limits.mountable(entry)) continue;
    auto real = readable_real_folder(entry);
    if (!real || !limits.showable(*real)) continue;
    folders.push_back({*real, entry});
  }
  return folders;
}

// The profile's read-only binds from HOME, each shown from its checked source (see
// ShowLimits::home_entry_source) where the profile names it, or left out.
std::vector<std::string> with_checked_home_binds(const std::vector<std::string>& rules, const ShowLimits& limits) {
  std::vector<std::string> checked;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const bool read_only_bind = rules[i] == "--ro-bind-try" || rules[i] == "--ro-bind";
    if (read_only_bind && i + 2 < rules.size() && path_within(rules[i + 1], limits.home())) {
      if (auto source = limits.home_entry_source(rules[i + 1]))
        checked.insert(checked.end(), {"--ro-bind-try", source->string(), rules[i + 2]});
      i += 2;
      continue;
    }
    checked.push_back(rules[i]);
  }
  return checked;
}

// A jailed command's run and what the launcher inside told of it: how the command ended (none: it
// did not tell) and whether it reached a bound.
struct JailRun {
  Expected<ChildResult, IoError> ran;
  jail_status::Report report;
};

// Where a fresh jail starts: in a pids cgroup of its own for `tasks`, joined by `joiner`, where one
// can be made.
struct FreshBound {
  std::size_t tasks = 0;
  std::string joiner;
  std::uint64_t memory = 0;
};

// The command started in a fresh jail, its end reported on a pipe of its own; `opened`, when given,
// is shown the pipe's read end before the start (the launcher's start notice comes on it).
JailRun run_fresh(std::vector<std::string> argv, const std::vector<std::string>& command, ChildOptions options,
                  const FreshBound& bound, const std::function<void(int status_read)>& opened = {}) {
  auto status = StatusPipe::open();
  if (!status) return {std::unexpected(status.error()), {}};
  if (opened) opened(status->read.get());
  argv.insert(argv.end(), {"--status-fd", std::to_string(kStatusFd), "--"});
  argv.insert(argv.end(), command.begin(), command.end());
  BoundStart start = bound_start(std::move(argv), bound.tasks, bound.memory, bound.joiner);
  options.extra_fd = status->write.get();
  JailRun run{run_child(start.argv, options), {}};
  run.report = read_report(status->read.get());
  run.report.process_limit = run.report.process_limit || (start.cgroup && start.cgroup->reached_limit());
  run.report.out_of_memory = start.cgroup && start.cgroup->ran_out_of_memory();
  return run;
}

// The command run in `spare` and waited on as a fresh start is; none when there is no spare or it
// did not take the command (nothing ran then).
std::optional<JailRun> run_in_spare(std::unique_ptr<JailSpare> spare, JailSpares& spares,
                                    const std::vector<std::string>& command, const ChildOptions& options) {
  if (!spare) return std::nullopt;
  bool taken = false;
  auto ran = run_started_child(
      command.front(),
      [&](const SpawnStreams& streams) -> Expected<pid_t, IoError> {
        const pid_t pid = TRY(spare->hand_over(command, streams, kSpareAnswerLimit));
        taken = true;
        spares.count_hand_over();
        return pid;
      },
      options);
  if (taken) return JailRun{std::move(ran), spare->report()};
  // Unused (a failed hand-over has ended it already): ended off this thread.
  spares.retire(std::move(spare));
  if (ran && ran->stopped) return JailRun{std::move(ran), {}};  // stopped before the start: nothing is to run
  return std::nullopt;
}

}  // namespace

AgentJail AgentJail::from(const Context& context, std::string login_path) {
  AgentJail jail;
  std::optional<std::string> home = context.var("HOME");
  jail.home = home && !home->empty() && text::is_valid_utf8(*home) && fs::path(*home).is_absolute()
                  ? *home
                  : std::string(kFallbackHome);
  jail.login_path = std::move(login_path);
  jail.network = context.var("VELMORIA_AGENT_JAIL_NETWORK") == "1";
  return jail;
}

std::string jail_search_path(std::string_view login_path, const std::string& home) {
  std::string home_folder = home;
  while (home_folder.size() > 1 && home_folder.back() == '/') home_folder.pop_back();
  std::string joined = std::string(login_path) + ":" + std::string(kDefaultSearchPath);
  std::vector<std::string> kept;
  std::set<std::string, std::less<>> seen;
  std::string_view rest = joined;
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    bool keep = !entry.empty();
    if (keep && (entry == home_folder || entry.starts_with(home_folder + "/"))) {
      keep = std::any_of(kHomeEntriesOnPath.begin(), kHomeEntriesOnPath.end(), [&](std::string_view allowed) {
        const std::string root = home_folder + std::string(allowed);
        return entry == root || entry.starts_with(root + "/");
      });
    }
    if (keep && seen.insert(std::string(entry)).second) kept.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  std::string path;
  for (const auto& entry : kept) path += (path.empty() ? "" : ":") + entry;
  return path;
}

std::vector<std::string> jail_environment(const AgentJail& jail, const fs::path& workspace_root, const fs::path& cache) {
  std::vector<std::string> env = {"HOME=" + jail.home, "PATH=" + jail_search_path(jail.login_path, jail.home)};
  auto in_cache = [&](std::initializer_list<std::string_view> names, std::string_view folder) {
    for (std::string_view name : names) env.push_back(fmt::format("{}={}", name, (cache / folder).string()));
  };
  in_cache({"CARGO_HOME"}, "cargo");
  in_cache({"npm_config_cache"}, "npm");
  in_cache({"COREPACK_HOME"}, "corepack");
  in_cache({"PNPM_HOME"}, "pnpm-home");
  in_cache({"npm_config_store_dir", "pnpm_config_store_dir"}, "pnpm-store");
  in_cache({"npm_config_cache_dir", "pnpm_config_cache_dir"}, "pnpm-cache");
  in_cache({"npm_config_state_dir", "pnpm_config_state_dir"}, "pnpm-state");
  in_cache({"npm_config_global_dir", "pnpm_config_global_dir"}, "pnpm-global");
  in_cache({"npm_config_global_bin_dir", "pnpm_config_global_bin_dir"}, "pnpm-global-bin");
  if (jail.cloud_synced && jail.cloud_synced(workspace_root, jail.home)) in_cache({"CARGO_TARGET_DIR"}, "cargo-target");
  return env;
}

namespace {

// Everything of a start in the workspace's jail but the command: bubblewrap's command line up to
// the launcher's command, the environment, and the build cache's lease (held until the command, or
// the spare made from it, has ended).
struct JailStart {
  AdmittedCache cache;
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::vector<std::string> masks;  // as system_secret_masks answered them (also in argv)
  std::vector<std::string> left_out;  // the shown folders too large to look through, shown empty
  FreshBound bound;                // the pids cgroup each start of it gets
  GitFolderGuard git_guard;        // what stays read-only in its git folders
  std::vector<std::string> notes;  // what its answer says when git found no repository
  std::optional<fs::path> opened_git;       // the git folder opened outside the workspace
  std::optional<GitFolderLook> git_before;  // that folder as the command found it
};

// The git folder the jail opens for the workspace (git_dir.h), on the records kept with the
// application's data.
GitDirDecision decide_git_dir(const fs::path& workspace_root, const fs::path& cache, const AgentJail& jail,
                              const Context& context) {
  std::optional<GitDirRecords> records;
  if (auto app_data = resolve_app_data(context)) records = GitDirRecords::in_app_data(*app_data, agent_cache_base(context));
  return jail.git_dirs->decide(workspace_root, {cache, jail.home}, GitDirTrust{records ? &*records : nullptr, jail.write_grants});
}

// What git reads as settings or runs stays read-only in the git folders the jail shows: the
// workspace's own ".git" folder, and the opened one with the ".git" file that verified it.
GitFolderGuard guard_of(const fs::path& workspace_root, const fs::path& cache, const fs::path* opened,
                        const Context& context) {
  const fs::path own = workspace_root / ".git";
  std::error_code ec;
  GitGuardPlaces places;
  if (opened) {
    places = {.git_folders = {*opened}, .pointers = {own}, .writable = {workspace_root, cache, *opened}};
  } else if (fs::symlink_status(own, ec).type() == fs::file_type::directory) {
    places = {.git_folders = {own}, .writable = {workspace_root, cache}};
  } else {
    return {};
  }
  if (auto app_data = resolve_app_data(context)) {
    places.empty_file = guard_empty_file(*app_data / "jail-git");
    // The repository's settings without a clone's credentials (git_repository_config.h).
    places.shown_settings = [store = *app_data / "jail-git" / "repository"](const fs::path& settings) {
      return shown_repository_config(settings, store);
    };
  }
  GitFolderGuard guard = guard_git_folders(places);
  if (!guard.complete)
    log_line("[jail] the git folders of {} hold more than one guard keeps read-only; some of their settings stay writable",
             workspace_root.string());
  return guard;
}

// bubblewrap's own process outside the jail's process space, in the jail's cgroup with it.
constexpr std::size_t kTasksBesideTheJail = 1;

// The profile's /tmp given its size: bubblewrap takes it just before the folder.
std::vector<std::string> with_tmp_size(std::vector<std::string> rules, std::uint64_t bytes) {
  for (std::size_t i = 0; i + 1 < rules.size(); ++i) {
    if (rules[i] != "--tmpfs" || rules[i + 1] != "/tmp") continue;
    rules.insert(rules.begin() + static_cast<std::ptrdiff_t>(i), {"--size", std::to_string(bytes)});
    break;
  }
  return rules;
}

// `rules` less the writable bind of `folder` onto itself.
std::vector<std::string> without_bind_of(std::vector<std::string> rules, const fs::path& folder) {
  for (std::size_t i = 0; i + 2 < rules.size(); ++i) {
    if ((rules[i] != "--bind-try" && rules[i] != "--bind") || rules[i + 1] != folder.string() ||
        rules[i + 2] != folder.string())
      continue;
    rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(i), rules.begin() + static_cast<std::ptrdiff_t>(i + 3));
    break;
  }
  return rules;
}

// The copies of the member's git settings (git_settings.h), each with where the jail shows it.
std::vector<std::pair<fs::path, fs::path>> git_settings_binds(const AgentJail& jail, const Context& context) {
  // Made with the application's data, never in a cache a granted folder may hold.
  auto app_data = resolve_app_data(context);
  if (!app_data) return {};
  const std::optional<std::string> xdg = context.var("XDG_CONFIG_HOME");
  const fs::path home(jail.home);
  // Only read, to be copied without their secrets: a link into the member's dotfiles is followed
  // where a bind of the entry itself would not be.
  GitSettingsSources sources{home / ".gitconfig", std::nullopt};
  const fs::path git = xdg && fs::path(*xdg).is_absolute() ? fs::path(*xdg) / "git" : home / ".config" / "git";
  sources.git_folder = readable_real_folder(git);
  const JailGitSettings settings = jail_git_settings(sources, *app_data / "jail-git");
  std::vector<std::pair<fs::path, fs::path>> binds;
  if (settings.gitconfig) binds.emplace_back(*settings.gitconfig, home / ".gitconfig");
  if (settings.git_folder) binds.emplace_back(*settings.git_folder, home / ".config" / "git");
  return binds;
}

Expected<JailStart, ShellError> jail_start(const fs::path& workspace_root, const fs::path& profile,
                                           const fs::path& launcher, const AgentJail& jail, const Context& context) {
  AdmittedCache cache = TRY(agent_cache_at(workspace_root, context));
  const GitDirDecision git = decide_git_dir(workspace_root, cache.folder, jail, context);
  const fs::path& git_dir = git.folder;
  // The workspace's own ".git" (a folder, a plain file, a link) is the workspace's like any other.
  const bool git_dir_opened = git_dir != workspace_root / ".git";

  std::vector<std::string> argv = {jail.launcher.string()};
  std::vector<std::string> rules = TRY(load_profile(profile, {{"@WORKSPACE@", workspace_root.string()},
                                                              {"@HOME@", jail.home},
                                                              {"@AGENT_CACHE@", cache.folder.string()},
                                                              {"@REPO_GIT_DIR@", git_dir.string()}}));
  // The workspace's own ".git" needs no bind of its own: one would follow a link there and show
  // where it leads, if only in the mount table.
  if (!git_dir_opened) rules = without_bind_of(std::move(rules), git_dir);
  const ShowLimits limits(jail, {workspace_root, cache.folder, git_dir});
  const std::uint64_t shm_bytes = jail_shm_bytes(jail.tmp_bytes);
  rules = with_tmp_size(with_system_links(with_checked_home_binds(rules, limits)), jail.tmp_bytes - shm_bytes);
  argv.insert(argv.end(), rules.begin(), rules.end());
  GitFolderGuard guard = guard_of(workspace_root, cache.folder, git_dir_opened ? &git_dir : nullptr, context);
  argv.insert(argv.end(), guard.args.begin(), guard.args.end());
  const std::vector<std::string> identity = jail_identity_args();
  argv.insert(argv.end(), identity.begin(), identity.end());
  if (jail.network) argv.push_back("--share-net");
  for (const auto& [source, target] : git_settings_binds(jail, context))
    argv.insert(argv.end(), {"--ro-bind-try", source.string(), target.string()});
  const std::vector<ToolFolder> tools = tool_folders(jail, limits);
  for (const ToolFolder& folder : tools)
    argv.insert(argv.end(), {"--ro-bind-try", folder.source.string(), bind_target(rules, folder.target).string()});
  const fs::path launcher_folder = launcher.parent_path();
  argv.insert(argv.end(), {"--ro-bind", launcher_folder.string(), bind_target(rules, launcher_folder).string()});
  // A private /dev/shm (POSIX shared memory, process pools) within the scratch bound.
  argv.insert(argv.end(), {"--size", std::to_string(shm_bytes), "--tmpfs", "/dev/shm"});
  // The kernel's lists of keys name those of the member's account (the jail's keyring is its own,
  // and its filter refuses every call on keys): unreadable here. A kernel without keys has neither.
  for (const char* list : {"/proc/keys", "/proc/key-users"})
    if (::access(list, F_OK) == 0) argv.insert(argv.end(), {"--ro-bind", "/dev/null", list});
  // As root the jail's processes are root on the machine's files: what others may not read stays
  // unseen in every folder shown from outside the system's own.
  std::vector<std::string> left_out;
  bool cut = false;
  std::vector<std::string> masks = system_secret_masks(&cut);
  if (cut) left_out.emplace_back("/etc");
  for (const ToolFolder& folder : tools) {
    const std::vector<std::string> shown = shown_folder_masks(folder.source, bind_target(rules, folder.target), &cut);
    masks.insert(masks.end(), shown.begin(), shown.end());
    if (cut) left_out.push_back(folder.source.string());
  }
  argv.insert(argv.end(), masks.begin(), masks.end());
  argv.insert(argv.end(),
              {"--as-pid-1", "--remount-ro", "/", "--chdir", workspace_root.string(), "--", launcher.string()});
  for (const fs::path& writable : {workspace_root, cache.folder, fs::path("/tmp"), fs::path("/dev/shm")})
    argv.insert(argv.end(), {"--write", writable.string()});
  if (git_dir_opened) argv.insert(argv.end(), {"--write", git_dir.string()});
  argv.insert(argv.end(), {"--processes", std::to_string(jail.processes), "--scratch", "/tmp", "--scratch", "/dev/shm",
                           "--scratch-files", std::to_string(jail_scratch_files(jail.tmp_bytes)), "--disk",
                           workspace_root.string(), "--disk", cache.folder.string(), "--terminals",
                           std::to_string(kJailTerminals)});
  std::vector<std::string> env = jail_environment(jail, workspace_root, cache.folder);
  std::vector<std::string> notes;
  if (git.closed) notes.push_back(git_dir_closed_sentence(git));
  return JailStart{std::move(cache),
                   std::move(argv),
                   std::move(env),
                   std::move(masks),
                   std::move(left_out),
                   FreshBound{jail.processes + kTasksBesideTheJail, launcher.string(), jail.memory_bytes},
                   std::move(guard),
                   std::move(notes),
                   git_dir_opened ? std::optional<fs::path>(git_dir) : std::nullopt,
                   std::nullopt};
}

// The profile and the launcher a start uses: the jail's own when it names them, else the bundled ones.
struct JailFiles {
  fs::path profile;
  fs::path launcher;
};

Expected<JailFiles, ShellError> jail_files(const AgentJail& jail) {
  fs::path profile = jail.profile ? *jail.profile : TRY(resolve_bundled_profile(kAgentProfile));
  fs::path launcher = jail.jail_exec ? *jail.jail_exec : TRY(resolve_jail_exec());
  return JailFiles{std::move(profile), std::move(launcher)};
}

// The spare a start would be served by: the workspace's slot, and the key of exactly this start.
SpareRecipe spare_recipe(const fs::path& workspace_root, const JailStart& start, const fs::path& profile,
                         const fs::path& launcher) {
  return {workspace_root.string(), spare_key({start.argv, start.env, profile, launcher, start.masks}), start.argv,
          start.env, std::nullopt, start.bound.tasks, start.bound.joiner, start.bound.memory};
}

// What the command answers, with a sentence for each bound it reached.
Expected<ShellOutput, ShellError> outcome(const JailRun& run, std::chrono::seconds timeout, const AgentJail& jail,
                                          const JailStart& start) {
  auto answer = jailed_outcome(run.ran, timeout, kJailHeadBytes, run.report.end);
  std::vector<std::string> notes;
  for (const std::string& folder : start.left_out) notes.push_back(folder_left_out_sentence(folder, kMaskLookLimit));
  if (answer) {
    const std::string printed = answer->stderr_text + "\n" + answer->stdout_text;
    if (auto refused = git_guard_note(printed, start.git_guard)) notes.push_back(std::move(*refused));
    if (printed.find("not a git repository") != std::string::npos)
      notes.insert(notes.end(), start.notes.begin(), start.notes.end());
  }
  if (start.opened_git && start.git_before) {
    std::string changed =
        git_folder_changes_sentence(*start.opened_git, *start.git_before, look_at_git_folder(*start.opened_git));
    if (!changed.empty()) notes.push_back(std::move(changed));
  }
  if (run.report.process_limit) notes.push_back(process_limit_sentence(jail.processes));
  if (run.report.scratch_full) notes.push_back(tmp_full_sentence(jail.tmp_bytes));
  if (run.report.scratch_files) notes.push_back(scratch_files_sentence(jail_scratch_files(jail.tmp_bytes)));
  if (run.report.disk_full) notes.push_back(disk_full_sentence());
  if (run.report.terminals) notes.push_back(terminals_sentence(kJailTerminals));
  if (run.report.out_of_memory) notes.push_back(out_of_memory_sentence(jail.memory_bytes));
  if (notes.empty()) return answer;
  if (!answer) return std::unexpected(answer.error().with_notes(std::move(notes)));
  answer->notes = std::move(notes);
  return answer;
}

}  // namespace

Expected<ShellOutput, ShellError> exec_in_workspace_jail(const std::string& command, const fs::path& workspace_root,
                                                         std::chrono::seconds timeout, const StopProbe& stopped,
                                                         const AgentJail& jail, const Context& context) {
  timeout = std::min(timeout, kLargestTimeout);
  if (auto probe = probe_jail(jail.launcher); !probe.available)
    return std::unexpected(no_jail(jail.launcher, probe.reason));
  if (stopped && stopped()) return std::unexpected(ShellError::stopped());
  const JailFiles files = TRY(jail_files(jail));
  const fs::path& profile = files.profile;
  const fs::path& launcher = files.launcher;
  if (!workspace_root.is_absolute() || command.find('\0') != std::string::npos)
    return std::unexpected(ShellError::spawn_failed("the workspace must be an absolute folder and the command text"));

  // The lease is held until the command has ended.
  JailStart start = TRY(jail_start(workspace_root, profile, launcher, jail, context));
  if (start.opened_git) start.git_before = look_at_git_folder(*start.opened_git);
  const std::vector<std::string> shell = {"/bin/sh", "-c", command};

  ChildOptions options;
  options.env = start.env;
  options.timeout = timeout;
  options.head_bytes = kJailHeadBytes;
  options.tail_bytes = kJailTailBytes;
  options.stop_requested = stopped;
  options.stop_poll = kStopPoll;
  if (!jail.spares) return outcome(run_fresh(start.argv, shell, options, start.bound), timeout, jail, start);

  SpareRecipe next = spare_recipe(workspace_root, start, profile, launcher);
  std::unique_ptr<JailSpare> spare = jail.spares->take(next.slot, next.key);
  // The spares for the commands after this one are made while it runs, each holding the lease
  // with it. Without a lease of their own, none is made.
  std::optional<AdmittedCache> shared;
  if (auto clone = start.cache.try_clone()) shared = std::move(*clone);
  std::optional<JailRun> run;
  if (spare) {
    if (shared) {
      next.cache = std::move(shared);
      jail.spares->prepare(std::move(next));
    }
    run = run_in_spare(std::move(spare), *jail.spares, shell, options);
    if (run) return outcome(*run, timeout, jail, start);
    run = run_fresh(start.argv, shell, options, start.bound);
  } else {
    // No spare: the spares start once this command's own jail is made, not beside it.
    run = run_fresh(start.argv, shell, options, start.bound, [&](int status_read) {
      if (!shared) return;
      next.cache = std::move(shared);
      jail.spares->prepare(std::move(next), UniqueFd(::fcntl(status_read, F_DUPFD_CLOEXEC, 0)));
    });
  }
  return outcome(*run, timeout, jail, start);
}

void prepare_workspace_jail(const fs::path& workspace_root, const AgentJail& jail, const Context& context) {
  if (!jail.spares || !workspace_root.is_absolute()) return;
  // Made on the spares' own thread, from a copy that does not hold the spares (the job lives in
  // their queue, and must not be what keeps them alive).
  AgentJail settings = jail;
  settings.spares.reset();
  jail.spares->prepare_ahead([workspace_root, settings = std::move(settings), context]() -> std::optional<SpareRecipe> {
    if (!probe_jail(settings.launcher).available) return std::nullopt;
    auto files = jail_files(settings);
    if (!files) return std::nullopt;  // the command itself tells why, if one comes
    auto start = jail_start(workspace_root, files->profile, files->launcher, settings, context);
    if (!start) {
      log_line("[jail] no spare jail ahead of the first command: {}", start.error().display());
      return std::nullopt;
    }
    SpareRecipe recipe = spare_recipe(workspace_root, *start, files->profile, files->launcher);
    recipe.cache = std::move(start->cache);
    return recipe;
  });
}

}  // namespace velmoria::shell
