// Feeds arbitrary bytes to the rule for a name a member gives: the rule ends on every input, and
// a name it keeps is its own stored form (a second pass changes nothing), holds no control and no
// run of spaces and no wide or narrow form, is never longer than the bound, and the registry's
// look-alike checks end on it. Kept with its runs of spaces, it reads as the same name.
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/uchar.h>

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
    const auto type = u_getIntPropertyValue(static_cast<UChar32>(unit.code_point), UCHAR_DECOMPOSITION_TYPE);
    check(type != U_DT_WIDE && type != U_DT_NARROW, "a stored name holds no wide or narrow form");
    pos += unit.length;
  }
  check(characters <= kBound, "a stored name stays within the bound");
  check(stored->empty() || (stored->front() != ' ' && stored->back() != ' '), "a stored name is trimmed");
  check(stored->find("  ") == std::string::npos, "a stored name holds no run of spaces");
  auto again = text::normalise_given_name(*stored, kBound);
  check(again.has_value(), "a stored name is accepted again");
  check(again && *again == *stored, "a stored name is its own stored form");
  // Kept with its runs of spaces: the same name once its runs are read as one.
  auto kept = text::normalise_given_name(given, kBound, text::SpaceRuns::Kept);
  check(kept.has_value(), "the rule's faults do not depend on how runs of spaces are stored");
  if (kept) {
    check(kept->empty() || (kept->front() != ' ' && kept->back() != ' '), "a kept name is trimmed");
    auto collapsed = text::normalise_given_name(*kept, kBound);
    check(collapsed && *collapsed == *stored, "a kept name reads as the stored one");
    // The registry's look-alike checks read every stored name: they end on each, a name reads as
    // itself, and a pair that differs only in ASCII never reads alike.
    (void)text::mixes_look_alike_scripts(*kept);
    check(text::reads_alike(*kept, *kept), "a name reads as itself");
    check(text::reads_alike(*kept, *stored) == text::reads_alike(*stored, *kept), "reading alike goes both ways");
    // "rn" for an "m" reads alike to the skeleton, yet every keyboard types the two apart.
    if (const auto m = kept->find('m'); m != std::string::npos) {
      std::string ascii_twin = *kept;
      ascii_twin.replace(m, 1, "rn");
      check(!text::reads_alike(ascii_twin, *kept), "names that differ only in ASCII never read alike");
    }
  }
  (void)text::look_alike_form(*stored);
  (void)text::mixes_look_alike_scripts(*stored);
  return 0;
}
