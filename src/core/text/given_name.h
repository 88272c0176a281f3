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
  Invisible,  // what shows nothing or reads differently from place to place: a format character
              // (bidirectional controls and marks, zero-width spaces, the soft hyphen, the byte
              // order mark, tag characters), any other default-ignorable code point (variation
              // selectors, the combining grapheme joiner, Hangul fillers), an unassigned or
              // private-use code point; or a name with nothing in it that shows (only spaces,
              // marks standing alone, blank patterns)
};

// The name trimmed of surrounding White_Space, in Normalisation Form C and with every run of inner
// White_Space characters and blank Braille patterns (U+2800, which stands for a space) read as one
// plain space, and every wide or narrow form written as its plain one, so that "café" typed
// precomposed or decomposed, "notes＿x" with a full-width low line, or "my server" with a no-break
// space, two spaces or a blank pattern, is one name (with SpaceRuns::Kept, each inner space is one
// plain space and "my  server" keeps its two); or why it is refused, judged in the order of the
// faults above. An empty result is not a fault: the caller says whether a name may be empty.
//
// A zero-width joiner or non-joiner is kept only where a script or an emoji sequence needs it:
// inside a recommended (RGI) emoji ZWJ sequence (a joiner between two emoji that form none is
// dropped: "👍‍👍" reads as "👍👍"), after a virama before a letter of its script, between two letters
// of a joining script (Persian, Arabic...). A variation selector after an emoji (text or emoji
// presentation), an ideograph or a Mongolian letter is dropped, since the character reads the
// same without it ("❤️" is "❤"), except where it is part of the only spelling of its emoji: in a
// keycap ("1️⃣") or a recommended ZWJ sequence ("🏳️‍🌈"). Anywhere else a joiner or a selector can
// only make a twin ("git\u200dhub", "e\u200de") and is refused. So is a combining mark with
// nothing to sit on (at the start or after a space) and the same mark twice on one character.
// Look-alike letters of other scripts (a Cyrillic "у" in "githуb") are visible characters and are
// kept here; a registry that must not hold two names that read alike compares look_alike_form.
// How a run of inner spaces is stored: read as one plain space (a name given to the system), or
// kept, each space a plain one, as the member typed the run.
enum class SpaceRuns : std::uint8_t { OneSpace, Kept };

Expected<std::string, GivenNameFault> normalise_given_name(std::string_view given, std::size_t max_characters,
                                                           SpaceRuns runs = SpaceRuns::OneSpace);

// The form a name takes for a reader who cannot tell look-alike characters apart (Unicode's
// confusable skeleton: a Cyrillic "у" reads as a Latin "y", "rn" as "m", "0" as "O"). Two names
// with one form would read alike beside each other.
std::string look_alike_form(std::string_view name);

// Whether a name would pass for `other` beside it: one look-alike form, and where the two differ a
// character outside ASCII ("ɡithub" with a Latin script "ɡ", "githуb" with a Cyrillic "у", beside
// "github"). Names that differ only in ASCII ("modern" and "modem", "db1" and "dbl") are typed on
// every keyboard and read apart where they are listed; they pass.
bool reads_alike(std::string_view name, std::string_view other);

// Whether a word of the name (a run of letters and digits, with their marks: a space, a hyphen, a
// dot or any other punctuation ends it) mixes scripts and holds a letter of a script other than
// Latin that passes for Latin letters or digits ("githуb" with a Cyrillic "у", "gοogle" with a
// Greek "ο"), beside Latin letters or beside such a letter of a third script. Letters that
// read as nothing Latin pass in any company: "μservice", "Σstats", "開発チームtools"; so does each
// word of "Мой github" or "CRM-Продажи" on its own, and a word all in one script.
bool mixes_look_alike_scripts(std::string_view name);

// A text as it may be shown to a member: every character the rule above refuses for hiding or
// reordering what is read (controls, separators, format and default-ignorable characters,
// unassigned and private-use code points), and the backslash, written as \u{hex}; ill-formed
// UTF-8 as U+FFFD.
std::string shown_escaped(std::string_view text);

}  // namespace velmoria::text
