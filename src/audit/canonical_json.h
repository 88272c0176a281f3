// The canonical JSON form of audit payloads. A payload is hashed and stored as this text, and
// verification rebuilds it from the stored value, so the same value must always give the same
// bytes: keys in byte order, no white space, minimal escapes, UTF-8 written as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace velmoria::audit {

// Strings longer than this many bytes are replaced by their digest before storing.
inline constexpr std::size_t kLongStringBytes = 200;

// "sha256:" and the 64 hex digits of `s` when it is longer than kLongStringBytes; none otherwise.
std::optional<std::string> long_string_digest(const std::string& s);

// Replaces every string value longer than 200 bytes (at any depth; never object keys) by
// "sha256:" and the 64 hex digits of its bytes.
Json hash_long_strings(const Json& value);

// The same value with every object's members in ascending byte order of their keys. Ill-formed
// UTF-8 in strings and keys becomes U+FFFD, so any value in memory has a storable form.
Json canonicalize_value(const Json& value);

// The compact text of an already canonical value; fails only on values JSON cannot carry.
Expected<std::string, JsonReadError> canonical_text(const Json& canonical);

// True when `text` is exactly what canonical_text(canonicalize_value(parse(text))) gives, decided
// in one pass without building the value. False means "unknown": take the slow road.
bool is_canonical_text(std::string_view text);

}  // namespace velmoria::audit
