#include "shell/sandbox/git_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "core/safe_open.h"
#include "shell/sandbox/git_dir_records.h"
#include "shell/sandbox/git_pointer.h"
#include "shell/sandbox/path_within.h"

namespace velmoria::shell {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLargestPointer = 4096;
constexpr std::size_t kLargestConfig = 64 * 1024;

std::optional<std::string> small_text(const fs::path& path, std::size_t most) {
  auto text = read_regular_file(path, most);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<fs::path> real(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved;
}

// `named` as git reads it: absolute as it stands, else relative to `from`.
std::optional<fs::path> real_from(const fs::path& from, const std::string& named) {
  const fs::path path(named);
  return real(path.is_absolute() ? path : from / path);
}

bool entry_is(const fs::path& path, fs::file_type type) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == type && !ec;
}

// Both spellings of a folder: as named and fully resolved (where it resolves).
struct Place {
  fs::path named;
  std::optional<fs::path> resolved;
  bool holds(const fs::path& inner) const {
    return path_within(inner, named) || (resolved && path_within(inner, *resolved));
  }
  bool within(const fs::path& outer) const {
    return path_within(named, outer) || (resolved && path_within(*resolved, outer));
  }
};

struct Checked {
  fs::path workspace;  // fully resolved
  Place cache;
  Place home;
};

// The folder `open` may be opened: a folder of the member's own, outside the workspace and its
// cache, holding neither nor HOME, and none of the kernel's.
bool openable(const fs::path& open, const Checked& checked) {
  static constexpr std::array<std::string_view, 3> kKernel = {"/proc", "/sys", "/dev"};
  if (open == open.root_path() || path_within(open, checked.workspace) || path_within(checked.workspace, open) ||
      checked.cache.holds(open) || checked.cache.within(open) || checked.home.within(open))
    return false;
  for (std::string_view kernel : kKernel)
    if (path_within(open, fs::path(kernel))) return false;
  struct stat st {};
  return ::lstat(open.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// A linked worktree's repository: T's "commondir" leads to X, whose entry worktrees/<T's name> is T
// itself and names this workspace's ".git".
std::optional<fs::path> linked_repository(const fs::path& target, const std::string& commondir, const Checked& checked) {
  auto folder = commondir_target(commondir);
  if (!folder) return std::nullopt;
  auto repository = real_from(target, *folder);
  if (!repository || !is_git_folder(*repository)) return std::nullopt;
  const fs::path entry = *repository / "worktrees" / target.filename();
  if (real(entry) != target) return std::nullopt;
  auto back = small_text(entry / "gitdir", kLargestPointer);
  if (!back) return std::nullopt;
  auto back_link = commondir_target(*back);
  if (!back_link || real_from(entry, *back_link) != checked.workspace / ".git") return std::nullopt;
  return repository;
}

// A submodule's own git folder: T is one, kept in a "modules" folder of another git folder, and its
// `core.worktree` leads to this workspace.
std::optional<fs::path> submodule_git_folder(const fs::path& target, const Checked& checked) {
  if (!is_git_folder(target)) return std::nullopt;
  bool kept_by_a_repository = false;
  for (fs::path up = target.parent_path(); up.has_relative_path() && !kept_by_a_repository; up = up.parent_path())
    kept_by_a_repository = up.filename() == "modules" && is_git_folder(up.parent_path());
  if (!kept_by_a_repository) return std::nullopt;
  auto config = small_text(target / "config", kLargestConfig);
  if (!config) return std::nullopt;
  auto worktree = config_worktree(*config);
  if (!worktree || real_from(target, *worktree) != checked.workspace) return std::nullopt;
  return target;
}

}  // namespace

bool is_git_folder(const fs::path& folder) {
  return entry_is(folder / "HEAD", fs::file_type::regular) && entry_is(folder / "objects", fs::file_type::directory) &&
         entry_is(folder / "refs", fs::file_type::directory);
}

fs::path jail_git_dir(const fs::path& workspace_root, const GitDirLimits& limits) {
  auto found = verified_git_dir(workspace_root, limits);
  return found ? found->folder : workspace_root / ".git";
}

std::optional<GitDirFound> verified_git_dir(const fs::path& workspace_root, const GitDirLimits& limits) {
  const fs::path candidate = workspace_root / ".git";
  auto pointer = small_text(candidate, kLargestPointer);  // a regular file, never a link or a folder
  if (!pointer) return std::nullopt;
  auto named = gitdir_target(*pointer);
  auto workspace = real(workspace_root);
  if (!named || !workspace) return std::nullopt;
  const Checked checked{*workspace, {limits.cache, real(limits.cache)}, {limits.home, real(limits.home)}};
  auto target = real_from(*workspace, *named);
  if (!target || !entry_is(*target, fs::file_type::directory) || path_within(*target, checked.workspace) ||
      path_within(*target, workspace_root) || checked.cache.holds(*target))
    return std::nullopt;
  std::optional<fs::path> open;
  if (auto commondir = small_text(*target / "commondir", kLargestPointer))
    open = linked_repository(*target, *commondir, checked);
  else
    open = submodule_git_folder(*target, checked);
  if (!open || !openable(*open, checked)) return std::nullopt;
  return GitDirFound{*open, *target};
}

namespace {

// Whether the member's word covers `found`: a grant with writes holding its folder, or a record
// lying outside every such grant, and outside what the jail writes, that names it.
std::optional<GitDirClosed> unvouched(const fs::path& workspace_root, const GitDirFound& found,
                                      const GitDirLimits& limits, const GitDirTrust& trust) {
  for (const fs::path& granted : trust.write_grants)
    if (path_within(found.folder, granted)) return std::nullopt;
  if (!trust.records) return GitDirClosed::unvouched;
  const fs::path records = real(trust.records->folder()).value_or(trust.records->folder());
  for (const fs::path& writable : {workspace_root, limits.cache, found.folder})
    if (!writable.empty() && (path_within(records, writable) || path_within(records, real(writable).value_or(writable))))
      return GitDirClosed::records_exposed;
  for (const fs::path& granted : trust.write_grants)
    if (path_within(records, granted)) return GitDirClosed::records_exposed;
  if (!trust.records->vouches(workspace_root, found)) return GitDirClosed::unvouched;
  return std::nullopt;
}

// The folder a member grants to cover a git folder: the one holding the outermost ".git" on its
// path (a checkout's), or the git folder itself (a bare repository's).
fs::path repository_folder(const fs::path& git_folder) {
  fs::path holder, walked;
  for (const fs::path& part : git_folder) {
    if (part == ".git") {
      holder = walked;
      break;
    }
    walked /= part;
  }
  return holder.empty() ? git_folder : holder;
}

}  // namespace

std::string git_dir_closed_sentence(const GitDirDecision& decision) {
  const std::string folder = decision.verified.string();
  const std::string repository = repository_folder(decision.verified).string();
  switch (decision.closed.value_or(GitDirClosed::unvouched)) {
    case GitDirClosed::unvouched:
      return fmt::format(
          "This workspace's git folder ({}) lies outside it, and you have not allowed agents to change it, so git in "
          "this command answers that this is not a git repository. Allow agents to change files in {} (start a run "
          "there and allow it), then start this run again, and commands here can use git.",
          folder, repository);
    case GitDirClosed::records_exposed:
      return fmt::format(
          "This workspace's git folder ({}) stays closed to commands: Velmoria's record of the git folders you "
          "allowed lies inside a folder agents may change, so it proves nothing. Allow agents to change files in {} "
          "(start a run there and allow it), then start this run again.",
          folder, repository);
    case GitDirClosed::changed:
      return fmt::format(
          "This workspace's git folder changed since the run's first command ({} is no longer the one its files "
          "named then), so it stays closed to commands for the rest of this run; start a new run to use it.",
          folder);
  }
  return {};
}

GitDirDecision GitDirPins::decide(const fs::path& workspace_root, const GitDirLimits& limits,
                                  const GitDirTrust& trust) {
  const fs::path own = workspace_root / ".git";
  const auto found = verified_git_dir(workspace_root, limits);
  const fs::path now = found ? found->folder : own;
  struct stat st {};
  std::optional<GitDirClosed> closed;
  if (found) closed = unvouched(workspace_root, *found, limits, trust);
  if (found && !closed && ::stat(now.c_str(), &st) != 0) closed = GitDirClosed::unvouched;
  const bool opened = found && !closed;
  const auto answer = [&](bool open, std::optional<GitDirClosed> why) {
    return open ? GitDirDecision{now, std::nullopt, {}}
                : GitDirDecision{own, found ? why : std::nullopt, found ? now : fs::path()};
  };
  std::lock_guard lock(mutex_);
  auto [pin, first] = pins_.try_emplace(workspace_root.string());
  if (first) {
    pin->second = opened ? Pin{now, st.st_dev, st.st_ino} : Pin{own, 0, 0};
    return answer(opened, closed);
  }
  const bool same = opened && pin->second.folder == now && pin->second.device == st.st_dev && pin->second.inode == st.st_ino;
  if (same) return answer(true, std::nullopt);
  // A folder the first command had open that is no longer the one, or one that opens only since
  // the first command: closed for this run.
  if (pin->second.folder != own) return answer(false, GitDirClosed::changed);
  return answer(false, closed.value_or(GitDirClosed::changed));
}

}  // namespace velmoria::shell
