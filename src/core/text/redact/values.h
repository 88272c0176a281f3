// Whether the value written after a secret's name is itself a secret. A reference to one ($VAR,
// ${VAR}, $(...)), a code expression, a path or a file name, and a plain word stay: the member's
// words are kept where the value cannot be told from them.
#pragma once

#include <string_view>

#include "core/text/redact/names.h"

namespace velmoria::text::redaction {

// How the value is written after its name.
enum class Form {
  quoted,  // name = "value", "name": "value", name: 'value'
  query,   // ?name=value, &name=value
  assign,  // name=value, NAME=value, name = value
  flag,    // --name value, --name=value
  colon,   // name: value (YAML, prose, a type annotation)
};

bool value_is_secret(std::string_view value, Strength strength, Form form, bool environment_style);

// $VAR, ${VAR}, $(...), %VAR%, {{ var }}, <placeholder>, or a value already masked.
bool is_reference(std::string_view value);

// What an unquoted value ends before: a sentence's full stop or question mark is not part of it.
std::string_view without_closing_punctuation(std::string_view value);

}  // namespace velmoria::text::redaction
