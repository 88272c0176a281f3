// Pieces of compact JSON text written straight into a string, exactly as Json::dump() writes the
// same values: for answers too large to build as a tree first (record.h's append_json_text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace velmoria::json_text {

// A value through dump()'s own serialiser; invalid UTF-8 throws as dump() does.
void append_tree(std::string& out, const Json& value);

// A string literal; a text that is not UTF-8 throws dump()'s own error.
void append_string(std::string& out, std::string_view text);

// Shortest round-trip digits in dump()'s format; NaN and infinities as null.
void append_double(std::string& out, double value);

void append_unsigned(std::string& out, std::uint64_t value);
void append_signed(std::string& out, std::int64_t value);

}  // namespace velmoria::json_text
