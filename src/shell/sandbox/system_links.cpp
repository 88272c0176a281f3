/*
 * Carries top-level links such as /bin leading to usr/bin into the jail: with_system_links
 * replaces the read-only bind of such a folder with a --symlink rule. bind_target then uses those
 * rules to move a mount point from the link's name to the folder behind it, so it must be given
 * the rewritten list.
 */
#include "shell/sandbox/system_links.h"

#include <algorithm>
#include <system_error>

#include "shell/sandbox/path_within.h"

namespace velmoria::shell {
namespace fs = std::filesystem;

namespace {

bool read_only_bind(const std::string& rule) { return rule == "--ro-bind" || rule == "--ro-bind-try"; }

// "/name" for a folder right under the root; empty for anything else.
bool top_level(const fs::path& path) {
  return path.is_absolute() && path.has_filename() && path.parent_path() == path.root_path();
}

}  // namespace

std::vector<std::string> with_system_links(const std::vector<std::string>& rules, const fs::path& root) {
  // The top-level folders shown read-only as themselves, which a link may lead into.
  std::vector<std::string> bound;
  for (std::size_t i = 0; i + 2 < rules.size(); ++i)
    if (read_only_bind(rules[i]) && rules[i + 1] == rules[i + 2] && top_level(rules[i + 1]))
      bound.push_back(fs::path(rules[i + 1]).filename().string());

  std::vector<std::string> out;
  out.reserve(rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (read_only_bind(rules[i]) && i + 2 < rules.size() && rules[i + 1] == rules[i + 2] && top_level(rules[i + 1])) {
      std::error_code ec;
      const fs::path entry = root / fs::path(rules[i + 1]).filename();
      if (fs::is_symlink(fs::symlink_status(entry, ec))) {
        const fs::path target = fs::read_symlink(entry, ec);
        const fs::path normal = target.lexically_normal();
        // With /usr bound, "usr/bin" passes: relative, already normal, and two parts of which the
        // first is bound. "/usr/bin", "../usr" and plain "usr" keep their bind.
        const bool inside = !ec && target.is_relative() && normal == target && !normal.empty() &&
                            *normal.begin() != ".." && std::distance(normal.begin(), normal.end()) > 1 &&
                            std::find(bound.begin(), bound.end(), normal.begin()->string()) != bound.end();
        if (inside) {
          out.insert(out.end(), {"--symlink", target.string(), rules[i + 1]});
          // Skips the two operands; the loop's own step passes the option.
          i += 2;
          continue;
        }
      }
    }
    out.push_back(rules[i]);
  }
  return out;
}

fs::path bind_target(const std::vector<std::string>& rules, const fs::path& target) {
  for (std::size_t i = 0; i + 2 < rules.size(); ++i) {
    if (rules[i] != "--symlink" || !top_level(rules[i + 2])) continue;
    const fs::path link = rules[i + 2];
    if (!path_within(target, link)) continue;
    const fs::path rest = target.lexically_relative(link);
    // For "--symlink usr/lib /lib" and the target /lib/x, this gives /usr/lib and the rest is x,
    // so the answer is /usr/lib/x.
    const fs::path led = (target.root_path() / rules[i + 1]).lexically_normal();
    return rest == "." ? led : (led / rest).lexically_normal();
  }
  return target;
}

}  // namespace velmoria::shell
