// What git reads as settings or runs from a git folder the agent jail shows, kept read-only there.
// The member's own git runs outside every jail in the same folders (a `git status` in the main
// checkout reads the common git folder a thread's worktree writes), so whatever a command leaves
// in them that git takes as configuration or runs would run as the member:
// - `config` and `config.worktree` (core.fsmonitor, core.hooksPath, filter and diff drivers,
//   aliases: any command-valued key), `hooks/`, and `info/` (attributes that pick drivers from the
//   member's settings, exclude rules that hide files from the member's status, sparse-checkout,
//   grafts); the legacy remote files `branches/` and `remotes/`;
// - in each entry of `worktrees/`, its `commondir` (which common git folder, so whose settings and
//   hooks, that worktree's own git uses) and its `config.worktree`;
// - the same again in every submodule's git folder below `modules/`, at any depth, and the ".git"
//   file of its checkout where a command could write it;
// - a file those settings include (`include.path`, `includeIf.*.path`) where a command could write
//   it (a repository's own tracked ".gitconfig").
// Objects, refs, the index, HEAD, logs and the rebase, stash and merge state stay writable, so
// commit, branch, stash, rebase and worktree work. Every folder on the way (the git folder itself,
// `modules/` and the folders below it, `worktrees/` and each entry) is held in place, so renaming
// one aside and making another of its name fails too. A protected entry that is missing is shown
// empty and read-only (bubblewrap leaves an empty file or folder in its place): hooks/ and info/
// always, `config.worktree` where the settings turn worktree settings on. A protected entry that is
// a link is left as it is (a bind would follow it).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::shell {

struct GitFolderGuard {
  std::vector<std::string> args;                    // bubblewrap arguments, after the writable binds
  std::vector<std::filesystem::path> kept;          // what is read-only, as the jail shows it
  bool complete = true;                             // false: more folders than one guard holds
};

// What a guard is made of.
struct GitGuardPlaces {
  std::vector<std::filesystem::path> git_folders = {};  // each fully resolved, shown writable already
  std::vector<std::filesystem::path> pointers = {};     // verified ".git" files, kept read-only as they are
  // What the jail lets a command write: a file the settings include is kept where it lies there.
  std::vector<std::filesystem::path> writable = {};
  // An empty regular file no jail writes, shown where a kept file is missing (a device node such as
  // /dev/null cannot be read on the jail's mounts); none: a missing file is left (`complete` false).
  std::optional<std::filesystem::path> empty_file = {};
  // What the jail shows, read-only, at a git folder's `config` or `config.worktree` (the path of
  // a copy of it); none, or a hook that answers none: the file itself.
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path& settings)> shown_settings = {};
};
GitFolderGuard guard_git_folders(const GitGuardPlaces& places);

// The empty file of `store` (a folder of the back end's that no jail shows), made when missing;
// none when it cannot be made or is not an empty regular file of this user's.
std::optional<std::filesystem::path> guard_empty_file(const std::filesystem::path& store);

// The sentence a command's answer carries when what it printed tells of a write the guard refused.
std::optional<std::string> git_guard_note(std::string_view output, const GitFolderGuard& guard);

}  // namespace velmoria::shell
