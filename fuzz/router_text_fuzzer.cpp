// Feeds arbitrary bytes to the router's readers of what the member's machine says: a program's
// --version output, a login shell's marked output, PATH texts, and the router configuration file.
// Whatever arrives: a version is three 32-bit numbers found in the text and at least itself; a
// PATH holds no marker and no relative, empty or repeated entry; a configuration that reads writes
// back to the same record.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "core/text/utf8.h"
#include "router/detect.h"
#include "router/path_resolver.h"
#include "router_config/router_config.h"

using namespace velmoria;

namespace {

void check(bool ok, const char* what, std::string_view input) {
  if (!ok) {
    std::fprintf(stderr, "router text fuzzer: %s (%zu input bytes)\n", what, input.size());
    std::abort();
  }
}

void check_path_list(std::string_view merged, std::string_view input) {
  std::set<std::string_view> seen;
  while (!merged.empty()) {
    auto colon = merged.find(':');
    std::string_view piece = merged.substr(0, colon);
    check(!piece.empty() && piece.front() == '/', "merged PATH entry is absolute", input);
    check(seen.insert(piece).second, "merged PATH entry appears once", input);
    if (colon == std::string_view::npos) break;
    merged.remove_prefix(colon + 1);
    check(!merged.empty(), "merged PATH has no trailing separator", input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto version = router::extract_version(input)) {
    check(input.find(*version) != std::string_view::npos, "version is taken from the text", input);
    check(std::count(version->begin(), version->end(), '.') == 2, "version has three parts", input);
    check(router::version_at_least(*version, *version) == true, "a version is at least itself", input);
    check(router::version_at_least(*version, "0.147.0").has_value(), "a found version compares", input);
  }

  if (auto path = router::extract_path(input)) {
    check(!path->empty(), "extracted PATH is not empty", input);
    check(path->find("VMA_PATH_END") == std::string::npos, "extracted PATH holds no end marker", input);
    check(text::is_valid_utf8(*path), "extracted PATH is UTF-8", input);
  }

  const auto half = input.size() / 2;
  const std::string merged = router::merge_paths(input.substr(0, half), input.substr(half));
  check_path_list(merged, input);
  check(router::merge_paths(merged, merged) == merged, "merging is idempotent", input);

  if (auto config = router_config::decode(input)) {
    auto bytes = router_config::encode(*config);
    check(bytes.has_value(), "a record read can be written", input);
    auto again = router_config::decode(*bytes);
    check(again && *again == *config, "a written record reads back the same", input);
  }
  return 0;
}
