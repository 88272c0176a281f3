// The agent jail's filter of git settings on arbitrary bytes, under the keys kept where git cannot
// say (so that a run does not depend on the git installed): what it writes, of the member's
// settings and of a repository's, is read back by it as written (so git reads the copy the way the
// filter did), holds no NUL, no section git keeps credentials in and no URL or proxy that carries one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "shell/sandbox/git_config_filter.h"
#include "shell/sandbox/installed_git_keys.h"

namespace {

void check_copy(const std::string& kept, std::string (*filter)(std::string_view, const velmoria::shell::GitConfigKeys&),
                const velmoria::shell::GitConfigKeys& keys) {
  using namespace velmoria;
  fuzzing::check(kept.find('\0') == std::string::npos, "a copy holds no NUL");
  fuzzing::check(filter(kept, keys) == kept, "a copy reads back as written");
  std::string_view rest = kept;
  bool proxy_section = false;  // http's or a remote's, whose "proxy" is one
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    if (line.starts_with("[")) proxy_section = line.starts_with("[http") || line.starts_with("[remote ");
    fuzzing::check(!line.starts_with("[credential") && !line.starts_with("[include"),
                   "a copy keeps no credential or include section");
    fuzzing::check(!shell::holds_secret_url(line) || line.find('"') != std::string_view::npos,
                   "a kept line carries no credential in a URL");
    if (proxy_section && line.starts_with("\tproxy = ") && line.find('"') == std::string_view::npos)
      fuzzing::check(!shell::proxy_names_user(line.substr(9)), "a kept proxy names no user");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmoria;
  static const shell::GitConfigKeys keys = shell::git_keys_from(std::nullopt);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_copy(shell::filtered_git_config(input, keys), shell::filtered_git_config, keys);
  check_copy(shell::filtered_repository_config(input, keys), shell::filtered_repository_config, keys);
  return 0;
}
