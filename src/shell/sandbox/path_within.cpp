#include "shell/sandbox/path_within.h"

#include <algorithm>

namespace velmoria::shell {
namespace fs = std::filesystem;

fs::path lexical_folder(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  // The empty last component a trailing separator leaves; the root keeps its own.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

bool path_within(const fs::path& inner, const fs::path& outer) {
  if (inner.empty() || outer.empty()) return false;
  const fs::path in = lexical_folder(inner);
  const fs::path out = lexical_folder(outer);
  auto [end, _] = std::mismatch(out.begin(), out.end(), in.begin(), in.end());
  return end == out.end();
}

}  // namespace velmoria::shell
