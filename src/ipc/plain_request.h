// The usual request line of the headless driver, {"id":…,"cmd":"…","args":{…}}, read straight from
// its text in one pass: no document of the whole line, no second look at the text for repeated
// keys. Anything else a line may be (another member, a key given twice anywhere, an id that is a
// list or an object, a value the library parser would read differently or refuse, deep nesting, a
// NUL byte, text after the object) is not taken here, and the driver reads that line the long way,
// which answers it and words any refusal. So a line taken here is answered as the long way would.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace velmoria {

struct PlainRequest {
  std::string id = "null";  // as written: a number's digits, a text with its quotes and escapes
  std::string cmd;
  Json args;                // null when the line has no "args"
};

// Objects and lists nested deeper than this inside "args" leave the line to the long way (whose
// bound, far above it, then holds).
inline constexpr int kPlainArgsDepth = 64;

// Longer lines are read the long way too, so that how much memory a line may need before the
// driver refuses it for want of memory stays what it was.
inline constexpr std::size_t kPlainLineBytes = 1u << 20;

std::optional<PlainRequest> read_plain_request(std::string_view line);

}  // namespace velmoria
