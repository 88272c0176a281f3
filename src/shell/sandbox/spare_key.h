// When a spare jail is what a start would make now: the same command line (mounts, masks), the
// same environment and profile, and the same files behind its paths. A folder a spare binds stays
// held by its mount, so a folder put in its place has another device and inode; a mask's target is
// not held (a file replaced under a mask shows unmasked in a jail made before), so its change time
// counts too.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmoria::shell {

struct SpareKeyParts {
  const std::vector<std::string>& argv;   // bubblewrap's command line up to the launcher's command
  const std::vector<std::string>& env;
  const std::filesystem::path& profile;
  const std::filesystem::path& launcher;  // ours, started inside
  const std::vector<std::string>& masks;  // as system_secret_masks answers them (also in argv)
};

// The key: the parts themselves, then the identity of every bind's source, of the masks' targets
// and of the two programs.
std::string spare_key(const SpareKeyParts& parts);

}  // namespace velmoria::shell
