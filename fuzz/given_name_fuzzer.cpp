// Feeds arbitrary bytes to the rule for a name a member gives: the rule ends on every input, and
// a name it keeps is its own stored form (a second pass changes nothing), holds no control and no
// run of spaces, is never longer than the bound, and the registry's look-alike checks end on it.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/given_name.h"
#include "core/text/utf8.h"
#include "fuzz_check.h"

using namespace velmoria;
using velmoria::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view given(reinterpret_cast<const char*>(data), size);
  constexpr std::size_t kBound = 64;
  auto stored = text::normalise_given_name(given, kBound);
  if (!stored) return 0;
  check(text::is_valid_utf8(*stored), "a stored name is UTF-8");
  std::size_t characters = 0;
  for (std::size_t pos = 0; pos < stored->size(); ++characters) {
    const auto unit = text::decode_utf8_at(*stored, pos);
    check(unit.code_point >= 0x20 && unit.code_point != 0x7F, "a stored name holds no control");
    pos += unit.length;
  }
  check(characters <= kBound, "a stored name stays within the bound");
  check(stored->empty() || (stored->front() != ' ' && stored->back() != ' '), "a stored name is trimmed");
  check(stored->find("  ") == std::string::npos, "a stored name holds no run of spaces");
  auto again = text::normalise_given_name(*stored, kBound);
  check(again.has_value(), "a stored name is accepted again");
  check(again && *again == *stored, "a stored name is its own stored form");
  // The registry's look-alike checks read every stored name: they must end on each.
  (void)text::look_alike_form(*stored);
  (void)text::mixes_look_alike_scripts(*stored);
  return 0;
}
