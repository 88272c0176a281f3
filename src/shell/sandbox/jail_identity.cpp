#include "shell/sandbox/jail_identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>

#include "shell/sandbox/path_within.h"
#include "shell/sandbox/watched_masks.h"

namespace velmoria::shell {
namespace fs = std::filesystem;

std::vector<std::string> jail_identity_args(uid_t uid, gid_t gid) {
  const uid_t inside_uid = uid == 0 ? kNobodyId : uid;
  const gid_t inside_gid = uid == 0 || gid == 0 ? kNobodyId : gid;
  return {"--unshare-user", "--uid", std::to_string(inside_uid), "--gid", std::to_string(inside_gid),
          "--cap-drop", "ALL"};
}

std::vector<std::string> jail_identity_args() { return jail_identity_args(::geteuid(), ::getegid()); }

namespace {

// Whether the jail's identity lacks what it needs, its groups not counted: to list and enter a
// folder, to read a file. The owner's own entry is the owner's, but root's: a jail started by root
// is root on the machine's files, so what others may not read is kept from it too.
bool private_to_owner(const struct stat& st, uid_t reader) {
  if (reader != 0 && st.st_uid == reader) return false;
  if (S_ISDIR(st.st_mode)) return (st.st_mode & (S_IROTH | S_IXOTH)) != (S_IROTH | S_IXOTH);
  if (S_ISREG(st.st_mode)) return (st.st_mode & S_IROTH) == 0;
  return false;
}

void add_mask(std::vector<std::string>& masks, const fs::path& path, bool folder) {
  if (folder)
    masks.insert(masks.end(), {"--tmpfs", path.string(), "--remount-ro", path.string()});
  else
    masks.insert(masks.end(), {"--ro-bind", "/dev/null", path.string()});
}

// One folder's entries, each looked at once relative to the open folder (no path walked again
// from the root), and the folders that are not masked entered in turn. Returns false at the limit.
bool mask_below(int fd, const fs::path& at, std::vector<std::string>& masks, std::size_t& seen, std::size_t limit,
                const FolderEntered& entering, uid_t reader) {
  if (entering) entering(fd, nullptr);
  const int list_fd = ::dup(fd);
  DIR* listing = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
  if (!listing) {
    if (list_fd >= 0) ::close(list_fd);
    return true;  // a folder that cannot be listed is passed over
  }
  bool more = true;
  while (const dirent* e = ::readdir(listing)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (seen >= limit) {
      more = false;
      break;
    }
    ++seen;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const bool folder = S_ISDIR(st.st_mode);
    if (!folder && st.st_nlink > 1 && entering) entering(fd, e->d_name);
    if (private_to_owner(st, reader)) {
      add_mask(masks, at / name, folder);
      continue;
    }
    if (!folder) continue;
    const int child = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    more = mask_below(child, at / name, masks, seen, limit, entering, reader);
    ::close(child);
    if (!more) break;
  }
  ::closedir(listing);
  return more;
}

}  // namespace

std::vector<std::string> root_only_masks(const fs::path& tree, std::size_t limit, const FolderEntered& entering,
                                         bool* left_out) {
  return private_masks(tree, 0, limit, entering, left_out);
}

std::vector<std::string> private_masks(const fs::path& tree, uid_t reader, std::size_t limit,
                                       const FolderEntered& entering, bool* left_out) {
  if (left_out) *left_out = false;
  std::vector<std::string> masks;
  const int fd = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return masks;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    if (private_to_owner(st, reader)) {
      if (entering) entering(fd, nullptr);
      add_mask(masks, tree, true);
    } else {
      std::size_t seen = 0;
      if (!mask_below(fd, tree, masks, seen, limit, entering, reader)) {
        // Too many to look through: what was not looked at is not shown either.
        masks.clear();
        add_mask(masks, tree, true);
        if (left_out) *left_out = true;
      }
    }
  }
  ::close(fd);
  return masks;
}

std::vector<std::string> system_secret_masks(bool* left_out) {
  // never destroyed: a jail may start at any time
  static auto* const etc = new WatchedMasks("/etc", kMaskLookLimit, ::geteuid());
  return etc->masks(left_out);
}

std::vector<std::string> shown_folder_masks(const fs::path& source, const fs::path& target, bool* left_out) {
  static std::mutex mutex;
  static auto* const watched = new std::map<fs::path, std::unique_ptr<WatchedMasks>>;  // never destroyed, as /etc's
  WatchedMasks* folder;
  {
    std::lock_guard lock(mutex);
    auto& slot = (*watched)[source];
    if (!slot) slot = std::make_unique<WatchedMasks>(source, kMaskLookLimit, ::geteuid());
    folder = slot.get();
  }
  std::vector<std::string> masks = folder->masks(left_out);
  for (std::string& arg : masks)
    if (arg.starts_with('/') && path_within(fs::path(arg), source))
      arg = (target / fs::path(arg).lexically_relative(source)).lexically_normal().string();
  for (std::string& arg : masks)
    while (arg.size() > 1 && arg.back() == '/') arg.pop_back();
  return masks;
}

}  // namespace velmoria::shell
