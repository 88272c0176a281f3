// A short, readable piece of a folder name made from any text.
#pragma once

#include <string>
#include <string_view>

namespace velmoria::ship {

// ASCII letters lower-cased and ASCII digits kept, every other character (a whole UTF-8 character,
// or one byte that is not one) a "-", dashes trimmed from both ends, cut to 24 characters and
// trimmed again; "teammate" when nothing is left.
std::string legible_slug(std::string_view name);

}  // namespace velmoria::ship
