// A text with every other spelling undone (JSON and shell escapes, line breaks and tabs escaped in
// a string, percent-encoding, HTML entities,
// compatibility forms, invisible joiners, marks and soft hyphens, dashes for a hyphen), however many
// times it was spelt over, each byte knowing the stretch of the given text it came from.
#pragma once

#include <optional>
#include <string_view>

#include "core/text/redact/span.h"

namespace velmoria::text::redaction {

// None when nothing in the text was spelt otherwise. Decoded until nothing changes, in one pass:
// what a decoding yields is read again together with the few bytes before it, so "%2541" is "A"
// and so is "%25252541"; each decoding shortens the text, so this ends, in time linear in it.
std::optional<Tracked> decode_spellings(std::string_view text);

}  // namespace velmoria::text::redaction
