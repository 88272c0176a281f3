// The rule for a name a member gives the system to keep (a tool server, a workspace, a workspace's
// label): one stored form for names that read the same, and nothing in it that hides, reorders or
// breaks what the member reads. The rule applies when a name is given; names stored earlier are
// read as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velmoria::text {

enum class GivenNameFault : std::uint8_t {
  TooLong,    // more characters (code points, counted in the stored form) than the bound
  Control,    // a C0 or C1 control, or a line or paragraph separator (U+2028, U+2029)
  Invisible,  // a format character (general category Cf): the bidirectional controls and marks,
              // zero-width spaces and joiners, the soft hyphen, the byte order mark, tag characters
};

// The name trimmed of surrounding White_Space and in Normalisation Form C, so that "café" typed
// precomposed or decomposed is one name; or why it is refused, judged in the order of the faults
// above. An empty result is not a fault: the caller says whether a name may be empty.
//
// A zero-width joiner or non-joiner between two characters outside ASCII is kept: Persian and the
// Indic scripts need them, and emoji sequences are joined with them. Beside an ASCII character it
// can only make a twin ("git\u200dhub"). Look-alike letters of other scripts (a Cyrillic "у" in
// "githуb") are visible characters and are kept: telling a name from its look-alike is left to
// the reader, as it is everywhere else such names are shown.
Expected<std::string, GivenNameFault> normalise_given_name(std::string_view given, std::size_t max_characters);

}  // namespace velmoria::text
