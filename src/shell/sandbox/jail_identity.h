// Who a jailed program is. The jail has a user namespace of its own in which the member is an
// unprivileged id (their own; nobody when the application runs as root) and holds no capability.
// A process started by root stays root on the machine's files whatever id it shows inside, and a
// member's jail keeps the member's groups (an unprivileged user namespace may not drop them), so
// what the jail's identity may read only as root or through a group (/etc/shadow, private keys,
// a group's logs) is shown empty in /etc and in the PATH folders the jail shows.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmoria::shell {

inline constexpr uid_t kNobodyId = 65534;

// "--unshare-user --uid U --gid G --cap-drop ALL" for a member with these ids.
std::vector<std::string> jail_identity_args(uid_t uid, gid_t gid);
// The same for this process.
std::vector<std::string> jail_identity_args();

// For every folder under `tree` that other users may not list or enter and every file they may
// not read (the folder itself included): bubblewrap arguments that show it empty and read-only.
// Links are not followed. At most `limit` entries are looked at: past them the whole tree is shown
// empty (what was not looked at may be private), and `left_out`, when given, is set. `entering` is given each folder
// the look reads (the tree itself included) before it is read, with no name, and each entry other
// than a folder that has more than one name, with its name in that folder.
using FolderEntered = std::function<void(int folder_fd, const char* name)>;
inline constexpr std::size_t kMaskLookLimit = 100000;
std::vector<std::string> root_only_masks(const std::filesystem::path& tree, std::size_t limit = kMaskLookLimit,
                                         const FolderEntered& entering = {}, bool* left_out = nullptr);
// The same for a jail whose identity outside is `reader`: but for root, what `reader` owns is its
// own and is not masked.
std::vector<std::string> private_masks(const std::filesystem::path& tree, uid_t reader,
                                       std::size_t limit = kMaskLookLimit, const FolderEntered& entering = {},
                                       bool* left_out = nullptr);

// The masks the jail adds for this process: those of /etc (private_masks for this process's id);
// /etc is looked at again only after a change (see watched_masks.h).
std::vector<std::string> system_secret_masks(bool* left_out = nullptr);

// The same for a folder the jail shows from `source` at `target` (a PATH entry's tool folder), each
// mask named where the jail shows it. Each folder is watched as /etc is. `left_out` as for
// private_masks: the folder is shown empty.
std::vector<std::string> shown_folder_masks(const std::filesystem::path& source, const std::filesystem::path& target,
                                            bool* left_out = nullptr);

}  // namespace velmoria::shell
