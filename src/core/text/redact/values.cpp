#include "core/text/redact/values.h"

#include <algorithm>

#include "core/text/redact/char_kinds.h"

namespace velmoria::text::redaction {

namespace {

bool is_identifier_start(char c) { return class_of(c) == CharClass::lower || class_of(c) == CharClass::upper || c == '_'; }
bool is_identifier_char(char c) { return is_identifier_start(c) || class_of(c) == CharClass::digit; }

// config.api_key, process.env.TOKEN, item.id: a member's name for a value, read where it is used.
bool is_dotted_identifier(std::string_view value) {
  if (value.find('.') == std::string_view::npos) return false;
  for (std::size_t at = 0; at <= value.size();) {
    std::size_t end = value.find('.', at);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view piece = value.substr(at, end - at);
    at = end + 1;
    if (piece.empty() || !is_identifier_start(piece[0]) || !std::all_of(piece.begin(), piece.end(), is_identifier_char))
      return false;
  }
  return true;
}

// An expression: a list, a block or a call, a member's name read where it is used
// (config.api_key), or a name indexed or called (tokens[i], sys.argv[1], os.environ[).
bool is_code(std::string_view value, bool literal_syntax) {
  if (value.front() == '{' || value.front() == '[' || value.front() == '(' || value.find('(') != value.npos ||
      (!literal_syntax && is_dotted_identifier(value)))
    return true;
  const std::size_t open = value.find('[');
  return open != std::string_view::npos && open > 0 && is_identifier_start(value[0]) &&
         std::all_of(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(open),
                     [](char c) { return is_identifier_char(c) || c == '.'; });
}

// A type annotation after a colon: a language's own type's name, or a generic one (Option<String>,
// Optional[str], Vec<u8>).
bool is_type(std::string_view value) {
  static constexpr std::string_view kTypes[] = {
      "string", "String", "str", "&str", "int", "integer", "bool", "boolean", "number", "float", "double", "bytes",
      "any", "unknown", "object", "char", "void", "SecretStr", "SecretString", "Secret", "Option", "Optional",
      "u8", "u16", "u32", "u64", "i8", "i16", "i32", "i64", "usize", "isize", "f32", "f64", "Text"};
  for (std::string_view type : kTypes)
    if (value == type) return true;
  const std::size_t open = value.find_first_of("<[");
  return open != std::string_view::npos && open > 0 && is_identifier_start(value[0]) &&
         std::all_of(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(open),
                     [](char c) { return is_identifier_char(c) || c == ':'; });
}

// A word a field carries where it holds no secret at all: "api_key: missing", "password=null".
bool says_there_is_none(std::string_view value) {
  static constexpr std::string_view kNone[] = {"missing", "none", "null", "nil", "undefined", "empty", "unset",
                                               "true", "false", "required", "optional", "redacted"};
  // A placeholder: "YOUR_API_KEY", "your-token-here", "xxxxxxxx".
  if (value.size() >= 4 && (value[0] == 'y' || value[0] == 'Y') && (value[1] == 'o' || value[1] == 'O') &&
      (value[2] == 'u' || value[2] == 'U') && (value[3] == 'r' || value[3] == 'R'))
    return true;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c == 'x' || c == 'X'; })) return true;
  for (std::string_view word : kNone) {
    if (word.size() != value.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < word.size() && same; ++i)
      same = (value[i] >= 'A' && value[i] <= 'Z' ? static_cast<char>(value[i] - 'A' + 'a') : value[i]) == word[i];
    if (same) return true;
  }
  return false;
}

// A file's extension: one to eight letters and digits, a letter first.
bool ends_in_extension(std::string_view value) {
  const std::size_t dot = value.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || value.size() - dot - 1 < 1 || value.size() - dot - 1 > 8) return false;
  const std::string_view extension = value.substr(dot + 1);
  return is_identifier_start(extension[0]) && extension[0] != '_' &&
         std::all_of(extension.begin(), extension.end(), [](char c) { return class_of(c) != CharClass::other; });
}


// Where the syntax has no expressions, a bare file's name is one name and a lower-case extension
// (creds.json, id.pem); "my.pass.word" and "Xk9mQ2vL7p.AbCdEf" are a literal's dots.
bool is_bare_file_name(std::string_view value) {
  const std::size_t dot = value.find('.');
  if (dot == std::string_view::npos || dot != value.rfind('.') || value.size() - dot - 1 > 4) return false;
  const std::string_view extension = value.substr(dot + 1);
  return std::all_of(extension.begin(), extension.end(), [](char c) { return class_of(c) == CharClass::lower; }) &&
         reads_as_plain_word(value.substr(0, dot));
}

// A folder's path anywhere; a file's bare name where the syntax may hold one (a password's value
// in a shell line or a configuration's never is).
bool is_path(std::string_view value, bool literal_syntax, bool bare_names) {
  if (value.starts_with('/') || value.starts_with("~/") || value.starts_with("./") || value.starts_with("../"))
    return true;
  if (value.size() > 2 && is_identifier_start(value[0]) && value[1] == ':' && (value[2] == '\\' || value[2] == '/'))
    return true;
  if (literal_syntax) return bare_names && is_bare_file_name(value);
  return ends_in_extension(value) &&
         std::all_of(value.begin(), value.end(), [](char c) { return is_identifier_char(c) || c == '-' || c == '.' || c == '/'; });
}

// A count, a size, a date: digits and the signs between them.
bool is_number(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    return class_of(c) == CharClass::digit || c == '.' || c == ',' || c == '_' || c == '-' || c == ':' || c == '+';
  });
}

}  // namespace

bool is_reference(std::string_view value) {
  if (value.empty()) return false;
  // What a rule before masked in it: read again, the value is the same.
  if (value.find("[redacted]") != std::string_view::npos) return true;
  if (value[0] == '$' && value.size() > 1)
    return value[1] == '{' || value[1] == '(' || is_identifier_char(value[1]);
  if (value.starts_with("{{")) return true;
  if (value.size() > 2 && value[0] == '%' && value.back() == '%')
    return std::all_of(value.begin() + 1, value.end() - 1, is_identifier_char);
  if (value.size() > 2 && value[0] == '<' && value.back() == '>')
    return std::all_of(value.begin() + 1, value.end() - 1,
                       [](char c) { return is_identifier_char(c) || c == '-' || c == ' ' || c == '.'; });
  return std::all_of(value.begin(), value.end(), [](char c) { return c == '*'; });
}

std::string_view without_closing_punctuation(std::string_view value) {
  while (!value.empty() && (value.back() == '.' || value.back() == '?' || value.back() == '!' || value.back() == ':'))
    value.remove_suffix(1);
  return value;
}

bool is_keyword(std::string_view value) {
  static constexpr std::string_view kKeywords[] = {"await", "yield", "new", "typeof", "function", "async",
                                                   "lambda", "return", "not", "this", "self", "super"};
  for (std::string_view keyword : kKeywords)
    if (value == keyword) return true;
  return false;
}

bool is_identifier(std::string_view value) {
  return !value.empty() && is_identifier_start(value[0]) && std::all_of(value.begin(), value.end(), is_identifier_char);
}

bool reads_as_random_value(std::string_view value) {
  if (value.size() < 8 || is_number(value)) return false;
  // Each run of letters and digits on its own: words and numbers joined by signs ("users:all",
  // "Ctrl+Shift+K", "created_at") are no secret; letters and digits mixed, or letters at random, are.
  for (std::size_t at = 0; at < value.size();) {
    std::size_t end = at;
    while (end < value.size() && class_of(value[end]) != CharClass::other) ++end;
    const std::string_view run = value.substr(at, end - at);
    const bool digits = std::all_of(run.begin(), run.end(), [](char c) { return class_of(c) == CharClass::digit; });
    if (!run.empty() && !digits && !reads_as_plain_word(run)) return true;
    at = end + 1;
  }
  return false;
}

// An OpenSSH public key, its type and its base64 ("ssh-ed25519 AAAA..."): public, whatever names it.
bool is_public_key(std::string_view value) {
  const std::size_t blank = value.find(' ');
  if (blank == std::string_view::npos || !value.substr(blank + 1).starts_with("AAAA")) return false;
  const std::string_view type = value.substr(0, blank);
  return type.starts_with("ssh-") || type.starts_with("ecdsa-") || type.starts_with("sk-ssh-") || type.starts_with("sk-ecdsa-");
}

bool value_is_secret(std::string_view value, Strength strength, const Setting& setting) {
  const Form form = setting.form;
  if (value.empty() || strength == Strength::none || is_reference(value) || is_public_key(value)) return false;
  const bool quoted = form == Form::quoted;
  // Unquoted, a dash, a list's bullet or a lone sign is no value; a letter of any script is a letter.
  if (!quoted && std::none_of(value.begin(), value.end(), [](char c) {
        return class_of(c) != CharClass::other || static_cast<unsigned char>(c) >= 0x80;
      }))
    return false;
  if (!quoted && form != Form::query &&
      (is_code(value, setting.literal_syntax) || is_keyword(value) ||
       is_path(value, setting.literal_syntax, !setting.password_name)))
    return false;
  if (!quoted && (says_there_is_none(value) || setting.variable)) return false;
  // A query's bound parameter (password = :password, @password) is filled in elsewhere.
  if (!quoted && (value[0] == ':' || value[0] == '@') && is_identifier(value.substr(1))) return false;
  if (form == Form::colon && is_type(value)) return false;
  const bool plain = reads_as_plain_word(value);
  switch (strength) {
    case Strength::sure:
      // In a sentence the name is a word of it: a word after it is the sentence's next one.
      if (setting.prose) return !plain && !is_number(value) && value.size() >= 4;
      if (quoted || form == Form::query) return true;
      // Any literal, a word too; fewer than four characters unquoted are a version or a flag's.
      return value.size() >= 4;
    case Strength::password:
      if (quoted || form == Form::query) return true;
      // NAME=word in a shell sets a password; pass=word in code passes a variable on.
      if (form == Form::assign && setting.environment_style) return true;
      return !plain;
    case Strength::strong:
      if (quoted || form == Form::query) return true;
      if (form == Form::colon) return reads_as_random_value(value);
      return !plain;
    case Strength::weak: return reads_as_random_value(value);
    case Strength::none: return false;
  }
  return false;
}

}  // namespace velmoria::text::redaction
