// Where a write in a jail goes: the jails show a private, writable /tmp of their own, so a path
// there is writable inside and never reaches this machine's /tmp. Tests whose folders may lie there
// (a TMPDIR, or a clone inside the system's temporary folder) expect what the jail does with them.
#pragma once

#include <filesystem>

namespace velmoria::shell {

inline bool in_private_tmp(const std::filesystem::path& path) {
  const std::filesystem::path tmp("/tmp");
  const auto normal = path.lexically_normal();
  auto it = normal.begin();
  for (const auto& part : tmp) {
    if (it == normal.end() || *it != part) return false;
    ++it;
  }
  return it != normal.end();
}

}  // namespace velmoria::shell
