// Whether the value written after a secret's name is itself a secret. After a name that surely
// means one, any literal is; after one that may, only a value that reads as random. A reference
// ($VAR, ${VAR}, $(...)), an expression, a type, a variable handed on, a path and a word saying
// there is none are never a literal, whatever the name.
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

// Where the value stands, as far as it tells a literal from code or prose.
struct Setting {
  Form form = Form::assign;
  bool environment_style = false;  // the name is written as an environment variable is
  bool prose = false;              // after a colon on a line that is no header or configuration line
  bool variable = false;           // a bare name: the name itself again, or a keyword argument's
  // The syntax has no expressions (a shell's or an environment file's NAME=value, a YAML line):
  // a dotted value is a literal, not a member read.
  bool literal_syntax = false;
  // The name is a password's (password, DB_PASS, MYSQL_PWD): its value is never a file's name.
  bool password_name = false;
};

bool value_is_secret(std::string_view value, Strength strength, const Setting& setting);

// At least 8 characters, not a number, with a run of letters and digits that is neither a word nor
// a number: "Zq9vX2mK7pL4", "abc123secretvalue"; not "users:all", "Ctrl+Shift+K" or "CAEQAA".
bool reads_as_random_value(std::string_view value);

// A language's keyword opens an expression (await bcrypt.hash(...), new Secret(...)), never a literal.
bool is_keyword(std::string_view value);

// A bare identifier: letters, digits and "_", a letter or "_" first.
bool is_identifier(std::string_view value);

// $VAR, ${VAR}, $(...), %VAR%, {{ var }}, <placeholder>, or a value already masked.
bool is_reference(std::string_view value);

// What an unquoted value ends before: a sentence's full stop or question mark is not part of it.
std::string_view without_closing_punctuation(std::string_view value);

}  // namespace velmoria::text::redaction
