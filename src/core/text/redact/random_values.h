// A random value handed over by a name or an option nothing else knows (--relay-blob X, MY_SALT=X,
// X-Relay: X, "relay": "X"): a secret when its characters carry as much information as a key's,
// unless the name says what public thing it is (an id, a digest, a commit, a version) or the value
// is one by its own form (a UUID, a number, a digest's length of hex, a prefixed digest).
#pragma once

#include <string_view>
#include <vector>

#include "core/text/redact/span.h"

namespace velmoria::text::redaction {

// Shannon entropy of the value's characters, in bits per character.
double shannon_entropy(std::string_view value);

// Appends, in order and apart, the spans of such values. Linear: every run is read once, and the
// name before it from a bounded stretch.
void find_random_values(std::string_view text, std::vector<Span>& spans);

}  // namespace velmoria::text::redaction
