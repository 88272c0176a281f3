/*
 * Walks a git folder by descriptor into a map from path to modification time, size and inode, then
 * compares two such maps, one from before a command and one from after, to name what differs in a
 * sentence. The recursion fills one shared look, so the entry limit covers the whole tree. File
 * contents are never read; a change shows only through that metadata.
 */
#include "shell/sandbox/git_dir_changes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/unique_fd.h"
#include "core/text/utf8.h"

namespace velmoria::shell {
namespace fs = std::filesystem;

namespace {

// A git folder's refs, logs and state files are a few thousand at most; past this the look stops.
constexpr std::size_t kMostEntries = 50000;
constexpr std::size_t kNamedChanges = 12;

bool holds_head(int folder_fd) {
  struct stat st {};
  return ::fstatat(folder_fd, "HEAD", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

void look_below(int folder_fd, const std::string& below, GitFolderLook& look, int depth) {
  // Bounds the recursion and the descriptors held open, two per level: the top folder is depth 0,
  // so depth 64 is still read.
  if (depth > 64) {
    look.complete = false;
    return;
  }
  // fdopendir takes over its descriptor and closedir closes it, so it gets a duplicate; folder_fd
  // stays open for the calls below and remains the caller's to close.
  const int list_fd = ::dup(folder_fd);
  DIR* listing = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
  if (!listing) {
    if (list_fd >= 0) ::close(list_fd);
    return;
  }
  // Asked for each folder, so modules/lib/index is skipped like the top index, while a branch file
  // refs/heads/index is recorded as long as refs/heads holds no HEAD file.
  const bool git_folder = holds_head(folder_fd);
  while (const dirent* e = ::readdir(listing)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (look.files.size() >= kMostEntries) {
      look.complete = false;
      break;
    }
    struct stat st {};
    if (::fstatat(folder_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string path = below.empty() ? std::string(name) : below + "/" + std::string(name);
    // The index stages the workspace's own files, which the review lists; git rewrites it on a status.
    if (S_ISREG(st.st_mode) && name == "index" && git_folder) continue;
    if (S_ISREG(st.st_mode)) {
      look.files[path] = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec, static_cast<std::uint64_t>(st.st_size), st.st_ino};
    } else if (S_ISDIR(st.st_mode) && !(git_folder && name == "objects")) {
      UniqueFd child(::openat(folder_fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (child) look_below(child.get(), path, look, depth + 1);
    }
  }
  ::closedir(listing);
}

}  // namespace

GitFolderLook look_at_git_folder(const fs::path& folder) {
  GitFolderLook look;
  UniqueFd top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (top) look_below(top.get(), "", look, 0);
  return look;
}

std::string git_folder_changes_sentence(const fs::path& folder, const GitFolderLook& before,
                                        const GitFolderLook& after) {
  std::vector<std::string> changed;
  std::size_t count = 0;
  const auto note = [&](const std::string& path, std::string_view how) {
    // The count goes on past the named ones: 15 changes give 12 names and "and 3 more".
    if (++count <= kNamedChanges) changed.push_back(fmt::format("{} ({})", text::repair_utf8(path), how));
  };
  for (const auto& [path, entry] : after.files) {
    auto was = before.files.find(path);
    if (was == before.files.end())
      note(path, "new");
    else if (!(was->second == entry))
      note(path, "changed");
  }
  // Removals come last, so 12 new or changed files leave them counted but unnamed.
  for (const auto& [path, entry] : before.files)
    if (!after.files.contains(path)) note(path, "removed");
  if (count == 0) return {};
  std::string listed = fmt::format("{}", fmt::join(changed, ", "));
  if (count > changed.size()) listed += fmt::format(" and {} more", count - changed.size());
  return fmt::format(
      "This command changed the repository's git folder {}, which lies outside the workspace, so the run's review "
      "does not list these: {}. git log --all and git reflog there show what they hold.",
      text::repair_utf8(folder.native()), listed);
}

}  // namespace velmoria::shell
