// The agent jail's filter of the member's git settings on arbitrary bytes: what it writes is read
// back by it as written (so git reads the copy the way the filter did), holds no NUL, no section
// git keeps credentials in and no URL that carries one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "shell/sandbox/git_config_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmoria;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string kept = shell::filtered_git_config(input);
  fuzzing::check(kept.find('\0') == std::string::npos, "a copy holds no NUL");
  fuzzing::check(shell::filtered_git_config(kept) == kept, "a copy reads back as written");
  fuzzing::check(kept.find("[credential") == std::string::npos && kept.find("[include") == std::string::npos,
                 "a copy keeps no credential or include section");
  std::string_view rest = kept;
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    fuzzing::check(!shell::holds_secret_url(line) || line.find('"') != std::string_view::npos,
                   "a kept line carries no credential in a URL");
  }
  return 0;
}
