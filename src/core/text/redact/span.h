// A stretch of a text, and a text under the rules that knows where each of its bytes came from.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmoria::text::redaction {

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// A text under the rules, and, when it is a decoded copy, where each of its bytes came from in
// the text the member sees (begin and end of the spelling it was decoded from).
struct Tracked {
  std::string text;
  std::vector<Span> origin;  // empty: the text is its own origin
};

}  // namespace velmoria::text::redaction
