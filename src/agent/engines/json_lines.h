#pragma once
// Reading the loosely typed JSON lines the member's programs print: a missing member, or a member
// of something that is not an object, reads as absent (null) rather than failing.
#include <string>
#include <string_view>

#include "core/json.h"

namespace velmoria::agent::engines {

inline const Json& member(const Json& value, std::string_view name) {
  static const Json absent;
  if (!value.is_object()) return absent;
  auto it = value.find(name);
  return it == value.end() ? absent : *it;
}

inline bool is_text(const Json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

}  // namespace velmoria::agent::engines
