#include "shell/sandbox/jail_identity.h"

#include <sys/stat.h>
#include <unistd.h>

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

// Whether others lack what they need: to list and enter a folder, to read a file.
bool private_to_owner(const struct stat& st) {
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

}  // namespace

std::vector<std::string> root_only_masks(const fs::path& tree, std::size_t limit) {
  std::vector<std::string> masks;
  struct stat st {};
  if (::lstat(tree.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return masks;
  if (private_to_owner(st)) {
    add_mask(masks, tree, true);
    return masks;
  }
  std::error_code ec;
  fs::recursive_directory_iterator it(tree, fs::directory_options::skip_permission_denied, ec);
  for (std::size_t seen = 0; !ec && it != fs::recursive_directory_iterator() && seen < limit; it.increment(ec), ++seen) {
    if (::lstat(it->path().c_str(), &st) != 0 || !private_to_owner(st)) continue;
    const bool folder = S_ISDIR(st.st_mode);
    add_mask(masks, it->path(), folder);
    if (folder) it.disable_recursion_pending();
  }
  return masks;
}

std::vector<std::string> system_secret_masks() {
  if (::geteuid() != 0) return {};
  return root_only_masks("/etc");
}

}  // namespace velmoria::shell
