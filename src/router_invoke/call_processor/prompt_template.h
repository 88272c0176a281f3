// The prompt template built into the application: the preamble, one instruction per unit kind,
// the separator before the unit input, the prompt size limits and the event fields an extraction
// may name. It is parsed afresh at each use, and every limit is read from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/wire_json.h"

namespace velmoria::calls {

// The template's bytes exactly as built in.
std::string_view embedded_prompt_template();

// The built-in template, parsed; none if it does not parse.
std::optional<runtime::WireValue> prompt_template();
// Reads a template text; tests pass altered copies.
std::optional<runtime::WireValue> read_prompt_template(std::string_view text);

// The template's `version` when it is a string.
std::optional<std::string> prompt_version();
std::optional<std::string> prompt_version(const runtime::WireValue& templ);

// Not empty and at most 64 characters.
bool valid_prompt_version(std::string_view version);

// A member of the template's top-level object (the last one when repeated), or null.
const runtime::WireValue* template_member(const runtime::WireValue& templ, std::string_view name);

}  // namespace velmoria::calls
