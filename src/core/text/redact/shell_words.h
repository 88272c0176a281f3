// A text read as a shell reads a command line, where that changes what a value is: a
// here-document's body is the file it writes (an environment file, YAML, JSON, SQL), not commands;
// the pattern and the replacement of a sed or perl substitution (s/…/…/) are text of their own;
// what printf writes is its format with each conversion bound to its argument, and what echo
// writes is its words.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/text/redact/span.h"

namespace velmoria::text::redaction {

struct ShellViews {
  // The stretches the readings of the command leave out, in order and apart: the bodies and the
  // substitutions' insides, which `written` holds.
  std::vector<Span> taken;
  // What those pieces are and what printf and echo write, each on lines of its own, to be read as a
  // file's text is; none when the text holds none.
  std::optional<Tracked> written;
};

// With `shell_line`, the text is known to be a command line: its here-documents are read too. In
// time linear in the text.
ShellViews shell_views(std::string_view text, bool shell_line);

}  // namespace velmoria::text::redaction
