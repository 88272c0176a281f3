// Runs of base64 that read as an encoded secret (an AWS secret key, a signature, a key pair's
// private half) rather than a path or words.
#pragma once

#include <string_view>
#include <vector>

#include "core/text/redact/span.h"

namespace velmoria::text::redaction {

// Appends the spans (with their padding) of the runs of at least 20 base64 characters that read as
// an encoded secret.
void find_encoded_secrets(std::string_view text, std::vector<Span>& spans);

}  // namespace velmoria::text::redaction
