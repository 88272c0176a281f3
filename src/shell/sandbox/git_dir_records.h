// The git folders outside a workspace that the member or the application vouched for: whenever a
// folder comes to be allowed (the member grants or widens it, a run starts in it under an older or
// a parent's grant, the application makes or reuses a thread's worktree), the git folder its files
// verify then (git_dir.h) is recorded, with the workspace and the entry that led there, each by
// device and inode; a folder whose files verify nothing gets a record of that, so a pointer a run
// writes later is not taken for the member's. A folder already recorded keeps its record until the
// member grants it again or the application makes its worktree again. The records lie with the
// application's data (jail-git-records), which no jail shows, never in a cache a member may clear;
// a jail opens a folder only where its record still names what the files verify now, and not at
// all while the records lie inside a folder agents may change. A record outlives neither its
// worktree (a new folder of the same name is another inode), nor its entry (`git worktree remove`,
// `prune`), nor a change of either.
#pragma once

#include <filesystem>
#include <optional>

#include "shell/sandbox/git_dir.h"

namespace velmoria::shell {

class GitDirRecords {
 public:
  explicit GitDirRecords(std::filesystem::path folder, std::optional<std::filesystem::path> earlier = std::nullopt)
      : folder_(std::move(folder)), earlier_(std::move(earlier)) {}
  // The records of the application data folder `app_data`; records an older version kept beside
  // the build caches' base `agent_cache_base` (…/Velmoria/agent-jail) are moved here when first met.
  static GitDirRecords in_app_data(const std::filesystem::path& app_data,
                                   const std::optional<std::filesystem::path>& agent_cache_base = std::nullopt);

  // Records what the files of `workspace_root` verify now (a folder, or that there is none).
  // Answers whether a folder was recorded.
  bool remember(const std::filesystem::path& workspace_root) const;
  // The same, unless the workspace (this very folder) has a record already. Answers whether its
  // record, old or new, names a folder.
  bool remember_unless_recorded(const std::filesystem::path& workspace_root) const;
  // Whether the record of `workspace_root` names exactly `found`, as it lies now.
  bool vouches(const std::filesystem::path& workspace_root, const GitDirFound& found) const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::optional<std::string> recorded(const std::filesystem::path& workspace_root) const;
  std::filesystem::path folder_;
  std::optional<std::filesystem::path> earlier_;
};

}  // namespace velmoria::shell
