// The HTML entities a text spells characters with, as a page (or a Markdown view) decodes them.
#pragma once

#include <string_view>

namespace velmoria::text {

// The code point an entity's name ("amp", "#45", "#x2D") stands for, or 0 for a name not known
// here, a number beyond Unicode or a surrogate. Named: the punctuation and quotes pages spell.
char32_t html_entity_value(std::string_view name);

}  // namespace velmoria::text
