// The canonical JSON text both this desktop and the hosted runtime derive from a value, so that
// each side can bind a unit, a proposal or a claim to exact bytes: sorted keys (as UTF-16 code
// units), no white space, the shortest round-trip number form, minimal string escapes. Numbers
// outside ±(2^53 − 1), and objects repeating a key, have no canonical text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/wire_json.h"

namespace velmoria::calls {

inline constexpr double kMaxCanonicalMagnitude = 9007199254740991.0;  // 2^53 − 1

std::optional<std::string> canonical(const runtime::WireValue& value);

// The canonical form of one number; none when it is not finite or too large.
std::optional<std::string> canonical_number(double value);

// SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
std::string digest(std::string_view bytes);

// Exactly 64 characters from 0-9 and a-f.
bool is_digest(std::string_view text);

// Convenience builders for values the desktop writes itself.
runtime::WireValue wire_string(std::string text);
runtime::WireValue wire_unsigned(std::uint64_t n);
runtime::WireValue wire_null();
runtime::WireValue wire_array(std::vector<runtime::WireValue> items);
runtime::WireValue wire_object(std::vector<runtime::WireMember> members);

}  // namespace velmoria::calls
