// What a command changed in the git folder the jail opened outside its workspace (a linked
// worktree's common folder, a submodule's git folder): the run's review lists the workspace's own
// files, so this folder's changes (a branch moved, a stash, a new worktree entry) are told in the
// command's answer instead. Objects are left out: they only ever add to what refs name.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velmoria::shell {

struct GitFolderEntry {
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  std::uint64_t size = 0;
  ino_t inode = 0;
  bool operator==(const GitFolderEntry&) const = default;
};

struct GitFolderLook {
  std::map<std::string, GitFolderEntry> files;  // by path below the folder
  bool complete = true;                         // false: more entries than one look keeps
};

// Every regular file below `folder` but those of its git folders' `objects/` and their index (the
// workspace's files staged), links not followed.
GitFolderLook look_at_git_folder(const std::filesystem::path& folder);

// The sentence that lists what changed between the two looks (the first few by name); empty when
// nothing did.
std::string git_folder_changes_sentence(const std::filesystem::path& folder, const GitFolderLook& before,
                                        const GitFolderLook& after);

}  // namespace velmoria::shell
