// Feeds arbitrary bytes to the agent's glob compiler and matcher: the first line is the pattern,
// the rest the name. Whatever arrives, compiling and matching end (the matcher is an automaton, so
// a pathological pattern cannot blow up), and these hold: a pattern without wildcards or classes
// matches exactly itself; "**" matches every name; a pattern that matches a name also matches it
// one folder down behind "**/".
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/tools/glob_pattern.h"
#include "core/text/utf8.h"
#include "fuzz_check.h"

using namespace velmoria;
using velmoria::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view pattern_text = input.substr(0, newline);
  const std::string_view name = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  auto pattern = agent::GlobPattern::compile(pattern_text);
  if (!pattern) {
    check(!pattern.error().message.empty(), "a refused pattern says why");
    return 0;
  }
  const bool matched = pattern->matches(name);

  const bool plain = pattern_text.find_first_of("*?[") == std::string_view::npos;
  if (plain && text::is_valid_utf8(pattern_text) && text::is_valid_utf8(name))
    check(matched == (pattern_text == name), "a plain pattern matches exactly itself");

  static const auto everything = agent::GlobPattern::compile("**");
  check(everything.has_value() && everything->matches(name), "** matches every name");

  if (matched && !pattern_text.starts_with("**")) {
    auto deeper = agent::GlobPattern::compile("**/" + std::string(pattern_text));
    if (deeper) check(deeper->matches("dir/" + std::string(name)), "**/ reaches a match one folder down");
  }
  return 0;
}
