// The merged-/usr links of the root (/bin -> usr/bin and the like) made as links inside the jail
// rather than mounted: a link costs bubblewrap no mount and shows exactly what the bind showed,
// since the folder it leads to is bound read-only in the jail already.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmoria::shell {

// `rules` with each read-only bind of a folder at the top of `root` onto itself replaced by
// "--symlink TARGET FOLDER" when that folder is a link to a relative path inside a top-level folder
// the rules bind read-only onto itself ("usr/bin" with /usr bound). Any other bind stays as it is.
std::vector<std::string> with_system_links(const std::vector<std::string>& rules,
                                           const std::filesystem::path& root = "/");

// Where a mount onto `target` must go in a jail whose `rules` made such links: bubblewrap refuses
// to mount onto a path through a link, so "/bin/x" becomes the "/usr/bin/x" the link leads to.
// Any other target as it is.
std::filesystem::path bind_target(const std::vector<std::string>& rules, const std::filesystem::path& target);

}  // namespace velmoria::shell
