// Which git folder outside the workspace an agent jail lets its command write. A linked worktree
// or a submodule checkout keeps its git folder elsewhere, and its ".git" file says where; the
// command may write that file, and whatever the folders the jail already lets it write hold (the
// workspace, its build cache, the git folder opened for it), so none of those is taken at its
// word. A folder is opened only where the files git itself keeps outside them agree, read as
// files (git is never run on the agent's repository outside the jail: its hooks and settings
// would run with it):
// - a linked worktree: "gitdir: T" names T = X/worktrees/<name>, whose "commondir" leads to X, a
//   git folder (HEAD, objects, refs) whose worktrees/<name>/gitdir names this workspace's ".git";
//   X is opened;
// - a submodule checkout: T is a git folder below a "modules" folder of another git folder, and
//   T's `core.worktree` names this workspace; T is opened.
// T must not lie in the workspace or its cache; the folder opened must be a folder of the member's
// own that neither is nor holds the workspace, the cache or HOME. Anything else (a ".git" folder,
// a link, a forged or unverified file, a real submodule whose files disagree) opens nothing: the
// ".git" is then a file or folder of the workspace like any other.
//
// A run that may write X may also write the files that verify X for another folder, so the files
// alone prove nothing to a jail: a folder is opened only where a record no run can write
// (git_dir_records.h), made when the workspace came to be allowed or the application made the
// worktree, names the same workspace, T and folder (each by device and inode) as the files do now,
// or where the folder lies inside one the member allowed agents to change. In every folder opened,
// and in the workspace's own ".git", what git reads as settings or runs stays read-only
// (git_dir_guard.h).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmoria::shell {

// What the opened folder is checked against besides the workspace.
struct GitDirLimits {
  std::filesystem::path cache;  // the workspace's build cache
  std::filesystem::path home;
};

// The folder to open for `workspace_root` (fully resolved), or the workspace's own ".git" when
// none is: that lies in the workspace, which is writable anyway. Without limits (a caller that asks
// where a jail may write, not a jail) it is checked against the workspace alone.
std::filesystem::path jail_git_dir(const std::filesystem::path& workspace_root, const GitDirLimits& limits = {});

// What git itself needs to call a folder a repository's git folder (HEAD, objects, refs), links
// not followed.
bool is_git_folder(const std::filesystem::path& folder);

// What the files verify: the folder to open and T, the entry that led to it.
struct GitDirFound {
  std::filesystem::path folder;
  std::filesystem::path entry;
};
std::optional<GitDirFound> verified_git_dir(const std::filesystem::path& workspace_root, const GitDirLimits& limits = {});

class GitDirRecords;

// What a decision may take the member's word from: the records (none: none can be kept), and the
// folders the member allowed agents to change (fully resolved). A git folder inside one of those
// needs no record: the grant covers it already. Records that lie inside one prove nothing.
struct GitDirTrust {
  const GitDirRecords* records = nullptr;
  std::vector<std::filesystem::path> write_grants;
};

// Why a git folder the files verify stays closed.
enum class GitDirClosed { unvouched, records_exposed, changed };

struct GitDirDecision {
  std::filesystem::path folder;  // the workspace's own ".git" when nothing is opened
  std::optional<GitDirClosed> closed;
  std::filesystem::path verified;  // the folder the files verify, when one stays closed
};

// The sentence a command's answer carries when its workspace's git folder stays closed: why, and
// how the member lets commands use it.
std::string git_dir_closed_sentence(const GitDirDecision& decision);

// The decisions of one agent run. Its commands write the files a decision reads, so a decision is
// taken once, before the run's first command in a workspace, and kept: a later command gets the
// same folder while the files still verify it, and nothing outside the workspace once they do not
// (or lead elsewhere), so what one command writes never opens anything for the next.
class GitDirPins {
 public:
  GitDirDecision decide(const std::filesystem::path& workspace_root, const GitDirLimits& limits,
                        const GitDirTrust& trust);
  // With `records` alone.
  std::filesystem::path decide(const std::filesystem::path& workspace_root, const GitDirLimits& limits,
                               const GitDirRecords* records) {
    return decide(workspace_root, limits, GitDirTrust{records, {}}).folder;
  }

 private:
  struct Pin {
    std::filesystem::path folder;  // the workspace's own ".git" when nothing is opened
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Pin> pins_;  // by workspace
};

}  // namespace velmoria::shell
