// The programs that take a password or a token as an option, an argument or on their standard
// input, each row with the manual it comes from: a command of the text is read word by word (its
// quoted words whole, after sudo, env or a path) and the value its program's row names is masked,
// glued (-pX, --opt=X) or apart, under the subcommand the option means a secret in only.
#pragma once

#include <string_view>
#include <vector>

#include "core/text/redact/span.h"

namespace velmoria::text::redaction {

// Appends the spans of the secrets the catalogue's rows find in the text's commands, in order and
// apart. Linear in the text: each byte is read once to split words, each command once by its rows.
void find_program_secrets(std::string_view text, std::vector<Span>& spans);

}  // namespace velmoria::text::redaction
