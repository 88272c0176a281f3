// The git folders outside a workspace that the member or the application vouched for: when the
// member grants a folder, or when the application makes a worktree, the git folder its files
// verify then (git_dir.h) is recorded, with the workspace and the entry that led there, each by
// device and inode. The records lie beside the build caches' base (Velmoria/jail-git/records),
// which no jail shows, so no run can write one; a jail opens a folder only where its record still
// names what the files verify now. A record outlives neither its worktree (a new folder of the same
// name is another inode), nor its entry (`git worktree remove`, `prune`), nor a change of either.
#pragma once

#include <filesystem>
#include <optional>

#include "shell/sandbox/git_dir.h"

namespace velmoria::shell {

class GitDirRecords {
 public:
  explicit GitDirRecords(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // The records of the build caches' base `agent_cache_base` (…/Velmoria/agent-jail).
  static GitDirRecords beside(const std::filesystem::path& agent_cache_base);

  // Records what the files of `workspace_root` verify now; forgets the workspace's record when they
  // verify nothing. Answers whether a folder was recorded.
  bool remember(const std::filesystem::path& workspace_root) const;
  // Whether the record of `workspace_root` names exactly `found`, as it lies now.
  bool vouches(const std::filesystem::path& workspace_root, const GitDirFound& found) const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

}  // namespace velmoria::shell
