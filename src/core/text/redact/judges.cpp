#include "core/text/redact/judges.h"

#include <algorithm>

#include "core/text/redact/char_kinds.h"
#include "core/text/redact/kept_shapes.h"
#include "core/text/redact/line_joins.h"
#include "core/text/redact/names.h"
#include "core/text/redact/value_ends.h"
#include "core/text/redact/values.h"

namespace velmoria::text::redaction {

namespace {

struct Group {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool took_part = false;
  std::string_view in(std::string_view text) const { return text.substr(begin, end - begin); }
};

Group group_of(std::string_view text, const re2::StringPiece& piece) {
  if (piece.data() == nullptr) return {};
  const auto begin = static_cast<std::size_t>(piece.data() - text.data());
  return {begin, begin + piece.size(), true};
}

bool is_key_char(char c) { return class_of(c) != CharClass::other || c == '_' || c == '-'; }

// A token broken over lines (a terminal's wrap, a shell's continuation): the run at the start of
// each next line belongs to it while it reads as random, not as a word or a number.
std::size_t extend_across_line_breaks(std::string_view text, std::size_t end) {
  for (;;) {
    const std::size_t after = after_line_break(text, end);
    if (after == std::string_view::npos) return end;
    std::size_t run_end = after;
    while (run_end < text.size() && is_key_char(text[run_end])) ++run_end;
    if (run_end == after || reads_as_words(text.substr(after, run_end - after)) || names_a_value_at(text, run_end))
      return end;
    end = run_end;
  }
}

// A file's name: the key-shaped run stands after a folder's separator (also percent-encoded), or
// a file's extension follows it.
bool after_folder_separator(std::string_view text, const Group& lead) {
  const std::string_view before = lead.in(text);
  return before == "/" || before == "\\" || before == "%2F" || before == "%2f" || before == "%5C" || before == "%5c";
}

std::size_t mask(std::vector<Span>& spans, std::size_t begin, std::size_t end) {
  if (end > begin) spans.push_back({begin, end});
  return end;
}

std::size_t judge_generic_key(const RuleText& rule, std::string_view text, const Group& lead, const Group& key,
                              std::size_t match_end, std::vector<Span>& spans) {
  // A key inside a run that stays (it reads as words, or the run is a file's name with its
  // extension) shares the run's end, so it stays too: the search goes on after the run.
  if (extension_follows(text, key.end)) return match_end;
  if (rule.judge == Judge::generic_key_words) {
    const std::string_view body = key.in(text).substr(3);
    if (reads_as_words(body)) return match_end;
  }
  if (after_folder_separator(text, lead)) return key.begin + 1;
  return mask(spans, key.begin, extend_across_line_breaks(text, key.end));
}

// The schemes after which a credential is one whatever it looks like.
bool is_sure_scheme(std::string_view scheme) {
  return scheme == "bearer" || scheme == "basic" || scheme == "token" || scheme == "digest";
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

// The words prose names a scheme with: "a Bearer token", "Basic authentication".
bool names_the_scheme(std::string_view word) {
  while (!word.empty() && (word.back() == '.' || word.back() == ',')) word.remove_suffix(1);
  const std::string lower = ascii_lower(word);
  for (std::string_view own : {"token", "tokens", "auth", "authentication", "authorization", "scheme", "header",
                               "credential", "credentials", "realm", "type"})
    if (lower == own) return true;
  return false;
}

std::size_t judge_authorization(std::string_view text, const Group& value, std::vector<Span>& spans) {
  // A sentence's full stop or comma after the value is the sentence's (no credential ends so).
  std::string_view v = value.in(text);
  while (!v.empty() && (v.back() == '.' || v.back() == ',')) v.remove_suffix(1);
  const std::size_t blank = v.find_first_of(" \t");
  if (blank == std::string_view::npos) {
    if (is_reference(v) || v.size() < 8 || reads_as_plain_word(v)) return value.end;
    mask(spans, value.begin, value.begin + v.size());
    return value.end;
  }
  const std::string scheme = ascii_lower(v.substr(0, blank));
  std::size_t end = value.begin + v.size();
  while (end > value.begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  if (scheme != "digest" && scheme != "aws4-hmac-sha256") {
    const std::string_view credential = v.substr(v.find_first_not_of(" \t", blank));
    if (is_reference(credential)) return value.end;
    // After a known scheme, any credential, but the scheme's own words ("Basic authentication is
    // turned off"); after another, one that does not read as a word.
    if (is_sure_scheme(scheme)) {
      if (names_the_scheme(credential)) return value.end;
    } else if (reads_as_plain_word(credential) && credential.find('.') == std::string_view::npos) {
      return value.end;
    }
  }
  return mask(spans, value.begin, end);
}

// A header handed to a program: the value to its closing quote, a reference aside.
std::size_t judge_header_argument(std::string_view text, const Group& quote, const Group& value,
                                  std::vector<Span>& spans) {
  std::size_t end = value.end;
  if (end >= text.size() || text[end] != text[quote.begin]) return value.begin;
  while (end > value.begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  std::string_view v = text.substr(value.begin, end - value.begin);
  if (v.empty()) return value.end;
  const std::size_t blank = v.find_first_of(" \t");
  const std::string_view credential = blank == std::string_view::npos ? v : v.substr(v.find_first_not_of(" \t", blank));
  if (is_reference(v) || is_reference(credential)) return value.end;
  return mask(spans, value.begin, end);
}

// After "Bearer" written as a header writes it. Prose names the scheme ("a Bearer token", "Bearer
// Token Authentication"): after an article, or followed by the scheme's own words, it stays.
std::size_t judge_bearer_word(std::string_view text, const Group& scheme, const Group& value, std::vector<Span>& spans) {
  std::size_t before = scheme.begin;
  while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t')) --before;
  std::size_t word_begin = before;
  while (word_begin > 0 && class_of(text[word_begin - 1]) != CharClass::other) --word_begin;
  if (word_begin < before) {
    const std::string article = ascii_lower(text.substr(word_begin, before - word_begin));
    if (article == "a" || article == "an" || article == "the" || article == "use" || article == "uses" || article == "your")
      return value.end;
  }
  std::string_view v = value.in(text);
  while (!v.empty() && (v.back() == '.' || v.back() == ',')) v.remove_suffix(1);
  if (names_the_scheme(v)) return value.end;
  // Fewer than eight letters are a word ("Bearer of bad news"), not a credential.
  if (v.size() < 8) return value.end;
  return mask(spans, value.begin, value.begin + v.size());
}

std::size_t judge_cookie(std::string_view text, const Group& value, std::vector<Span>& spans) {
  const std::string_view v = value.in(text);
  // What a later rule masked in a value this one left is judged as it was: read again, the same.
  if (v.find(kUnredactable) != std::string_view::npos) return value.end;
  if (v.find('=') != std::string_view::npos) {
    std::size_t end = value.end;
    while (end > value.begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return mask(spans, value.begin, end);
  }
  if (is_reference(v) || v.size() < 8 || reads_as_plain_word(v)) return value.end;
  return mask(spans, value.begin, value.end);
}

// Whether the name opens its line (after blanks, a list's bullet or a brace), or a string that
// holds a configuration's text (after its quote, its escaped line break): a configuration file's
// line or a header, not a sentence that uses the word.
bool opens_its_line(std::string_view text, std::size_t at) {
  for (; at > 0; --at) {
    const char c = text[at - 1];
    if (c == '\n' || c == '\r' || c == '"' || c == '\'') return true;
    if (c == 'n' && at >= 2 && text[at - 2] == '\\') return true;
    if (c != ' ' && c != '\t' && c != '-' && c != '{' && c != '#') return false;
  }
  return true;
}

bool closes_at_line_end(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at >= text.size() || text[at] == '\r' || text[at] == '\n' || text[at] == '#';
}

bool closes_its_line(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '.')) ++at;
  return at >= text.size() || std::string_view("\r\n,;}#\"'\\").find(text[at]) != std::string_view::npos;
}

// Whether a call's "(" stands open before `at` on its line (read back a call's length at most).
bool call_open_before(std::string_view text, std::size_t at) {
  constexpr std::size_t kLongestCall = 256;
  int closed = 0;
  for (std::size_t k = at; k > 0 && at - k < kLongestCall; --k) {
    const char c = text[k - 1];
    if (c == '\n' || c == '\r') return false;
    if (c == ')') ++closed;
    if (c == '(' && closed-- == 0) return true;
  }
  return false;
}

// An environment variable's value glued on over "&" or "," (SMTP_PASSWORD=Kq7&Wm2,Xz9 as an
// environment's dump prints it): a query's or an operator's "&" has a name or a blank after it.
std::size_t glued_list_end(std::string_view text, std::size_t end) {
  const auto ends = [](char c) { return std::string_view(" \t\r\n;&,|\"'<>()").find(c) != std::string_view::npos; };
  while (end + 1 < text.size() && (text[end] == '&' || text[end] == ',') && !ends(text[end + 1])) {
    ++end;
    while (end < text.size() && !ends(text[end])) ++end;
  }
  return end;
}

// A keyword argument: inside a call's parentheses, after "(" or ",", before "," or ")".
bool is_keyword_argument(std::string_view text, const Group& name, const Group& value) {
  std::size_t before = name.begin;
  while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t')) --before;
  if (before == 0 || (text[before - 1] != '(' && text[before - 1] != ',')) return false;
  // After ",", only inside a call's parentheses: a list of options (mount -o user=ann,password=...,
  // helm --set a=1,db.password=...) has none open before it.
  if (text[before - 1] == ',' && !call_open_before(text, before - 1)) return false;
  std::size_t after = value.end;
  while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
  return after < text.size() && (text[after] == ',' || text[after] == ')');
}

// A pair of a connection string (Server=db;User Id=ann;Pwd=...;): a ";" stands before the name
// or after the value.
bool in_connection_string(std::string_view text, const Group& name, const Group& value) {
  return (name.begin > 0 && text[name.begin - 1] == ';') || (value.end < text.size() && text[value.end] == ';');
}

// A call's name before a quoted value: a lower-case one (input, getpass, prompt) takes the value
// as its argument and answers another; a type's (Secret, SecretString) wraps the literal, but an
// HTTP client's credentials' first is a user.
bool quoted_in_a_call(std::string_view text, const Group& value) {
  if (value.begin < 3 || text[value.begin - 2] != '(') return false;
  std::size_t at = value.begin - 2;
  while (at > 0 && (class_of(text[at - 1]) != CharClass::other || text[at - 1] == '_')) --at;
  // An HTTP client's credentials (HTTPBasicAuth('ann', '...')) take the user first.
  if (text.substr(at, value.begin - 2 - at).ends_with("Auth")) return true;
  return at < value.begin - 2 && class_of(text[at]) == CharClass::lower;
}

// A name after a quote its own quote does not close ("Password: " as a prompt's words): the name
// and the sign after it are a string's words, and the quote after them closes that string.
bool name_inside_a_string(std::string_view text, const Group& name) {
  if (name.begin == 0 || (text[name.begin - 1] != '"' && text[name.begin - 1] != '\'')) return false;
  return name.end >= text.size() || text[name.end] != text[name.begin - 1];
}

// Whether the name is written as a configuration's key is ("password", "db_pass", "POSTGRES_PASSWORD"),
// not as a sentence's first word ("Password: Must hold twelve characters").
bool written_as_a_key(std::string_view name) {
  return is_environment_style(name) || class_of(name.front()) != CharClass::upper;
}

// An API's own words for a setting named like a secret: fetch's credentials mode.
bool is_fixed_word(std::string_view name, std::string_view value) {
  if (ascii_lower(name) != "credentials") return false;
  return value == "include" || value == "omit" || value == "same-origin";
}

// Whether "=" stands glued between the name and its value (NAME=value), as a shell line, an
// environment file, a URL's query and a connection string write it; code spaces it or binds a
// keyword argument, a member or an attribute so.
bool glued_assignment(std::string_view text, const Group& name, const Group& value) {
  if (name.end >= text.size() || text[name.end] != '=') return false;
  const std::size_t after = name.end + 1;
  if (value.begin != after && !(value.begin == after + 1 && (text[after] == '"' || text[after] == '\''))) return false;
  return name.begin == 0 || std::string_view(".>$@").find(text[name.begin - 1]) == std::string_view::npos;
}

// Whether a shell reads a word that starts at `at` as an assignment's: after a blank, a line
// break, ";" or "(" (so after "&&" too), not inside a word (a URL's "&sig=" in its quotes).
bool starts_a_shell_word(std::string_view text, std::size_t at) {
  return at == 0 || std::string_view(" \t\n\r;(`").find(text[at - 1]) != std::string_view::npos;
}

// Whether "=" stands spaced between the name and its value (password = value), as an INI file's
// line writes it.
bool spaced_assignment(std::string_view text, const Group& name, const Group& value) {
  std::size_t at = name.end;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at > name.end && at < text.size() && text[at] == '=' && at + 1 < value.begin;
}

// Whether the words after "=" make an expression of code: a language's operator or keyword among
// them (pw or fallback, not required, a if b else c). An INI file's value is no expression.
bool expression_words_follow(std::string_view text, std::size_t at) {
  static constexpr std::string_view kOperators[] = {"or", "and", "not", "if", "else", "in", "is", "for"};
  while (at < text.size() && text[at] != '\n' && text[at] != '\r') {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < text.size() && class_of(text[end]) != CharClass::other) ++end;
    if (end == at) return false;
    const std::string_view word = text.substr(at, end - at);
    if (is_keyword(word)) return true;
    for (std::string_view op : kOperators)
      if (word == op) return true;
    at = end;
  }
  return false;
}

// Where the entry of a YAML sequence starts when the value after a name's ":" only starts on a
// later line with its bullet ("secrets:\n  - db_password"): after the bullet, or npos when the
// entry is empty. `value_begin` when the value stands on the name's own line or is no entry.
std::size_t sequence_entry(std::string_view text, std::size_t value_begin) {
  std::size_t before = value_begin;
  bool later_line = false;
  while (before > 0 && std::string_view(" \t\r\n").find(text[before - 1]) != std::string_view::npos)
    if (text[--before] == '\n') later_line = true;
  if (!later_line || text[value_begin] != '-' || value_begin + 1 >= text.size() ||
      (text[value_begin + 1] != ' ' && text[value_begin + 1] != '\t'))
    return value_begin;
  std::size_t entry = value_begin + 1;
  while (entry < text.size() && (text[entry] == ' ' || text[entry] == '\t')) ++entry;
  return entry >= text.size() || text[entry] == '\n' || text[entry] == '\r' ? std::string_view::npos : entry;
}

// Masks the entries after the sequence entry [entry, end) on the lines that follow it at its
// indentation ("- x" each); answers where the last one ends.
std::size_t mask_further_entries(std::string_view text, std::size_t entry, std::size_t end, std::vector<Span>& spans) {
  const std::size_t indentation = indentation_of_line(text, entry);
  for (std::size_t at = end;;) {
    while (at < text.size() && text[at] != '\n') ++at;
    if (at >= text.size()) return end;
    const std::size_t line = at + 1;
    if (indentation_of_line(text, line) != indentation) return end;
    const std::size_t bullet = line + indentation;
    if (bullet + 2 > text.size() || text[bullet] != '-' || (text[bullet + 1] != ' ' && text[bullet + 1] != '\t')) return end;
    std::size_t begin = bullet + 1;
    while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    std::size_t stop = begin;
    while (stop < text.size() && text[stop] != '\n' && text[stop] != '\r') ++stop;
    while (stop > begin && (text[stop - 1] == ' ' || text[stop - 1] == '\t')) --stop;
    if (stop > begin) spans.push_back({begin, stop});
    end = at = std::max(stop, begin);
  }
}

// A secret's name as a list of them gives it: words and digits joined by "_", "-" or "."
// (db_password, regcred, api-key-2), not a random run.
bool is_a_secrets_name(std::string_view item) {
  return !item.empty() &&
         std::all_of(item.begin(), item.end(),
                     [](char c) { return class_of(c) != CharClass::other || c == '_' || c == '-' || c == '.'; }) &&
         (reads_as_words(item) || reads_as_plain_word(item));
}

// Whether the option whose name starts at `at` and whose value ends at `value_end` stands in a
// help text's line: the line is indented and opens with an option, and the description follows the
// value two blanks on (or nothing does), as a program's usage lists them.
bool in_a_help_line(std::string_view text, std::size_t at, std::size_t value_end) {
  std::size_t start = at;
  // (A line break escaped in a JSON string ends a line as well.)
  while (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r' &&
         !(start >= 2 && text[start - 1] == 'n' && text[start - 2] == '\\'))
    --start;
  std::size_t first = start;
  while (first < at && (text[first] == ' ' || text[first] == '\t')) ++first;
  if (first == start || text[first] != '-') return false;
  return value_end >= text.size() || text[value_end] == '\n' || text[value_end] == '\r' || text[value_end] == '\t' ||
         text.substr(value_end).starts_with("  ");
}

// A value that says by its shape what it is, whatever the name before it: a compiler's file:line,
// a printf conversion, a size in bytes; a package's version after its name, a CI cache's key after
// a name that only may mean a secret, a GPG key's id after git's signingkey.
bool says_what_it_is(std::string_view name, std::string_view value, Strength strength) {
  if (is_source_location(value) || is_format_conversion(value) || is_byte_count(value)) return true;
  if (is_version(value) && is_package_name(name)) return true;
  if (strength == Strength::weak && is_cache_key(value)) return true;
  return names_a_signing_key(name) && is_key_id(value);
}

// Where a value that ends with "|NAME=" or "/NAME=" (NAME a secret's) ends before them; its end
// when it does not end so.
std::size_t before_a_second_name(std::string_view text, const Group& value) {
  std::size_t end = value.end;
  while (end > value.begin && text[end - 1] == '=') --end;
  if (end == value.end) return value.end;
  std::size_t name = end;
  while (name > value.begin && (class_of(text[name - 1]) != CharClass::other || text[name - 1] == '_')) --name;
  if (name == end || name == value.begin || (text[name - 1] != '|' && text[name - 1] != '/')) return value.end;
  return strength_of(text.substr(name, end - name), false) == Strength::none ? value.end : name - 1;
}

// A secret's name and its value, whichever way written.
std::size_t judge_assignment(Judge judge, std::string_view text, Group name, const Group& value,
                             std::size_t match_end, TextSyntax syntax, std::vector<Span>& spans) {
  // A name right after an escaped line break or tab ("...\nPAT=8" as JSON writes it) starts after it.
  if (name.begin > 0 && text[name.begin - 1] == '\\' && name.end - name.begin > 1 &&
      std::string_view("nrt").find(text[name.begin]) != std::string_view::npos)
    ++name.begin;
  const bool in_query = name.begin > 0 && (text[name.begin - 1] == '?' || text[name.begin - 1] == '&');
  const bool as_option = name.begin > 1 && text[name.begin - 1] == '-' && text[name.begin - 2] == '-';
  const std::string_view name_text = name.in(text);
  Strength strength = strength_of(name_text, in_query);
  if (strength == Strength::none && judge == Judge::plain && ascii_lower(name_text) == "pwd" &&
      in_connection_string(text, name, value))
    strength = Strength::sure;
  Setting setting;
  setting.environment_style = is_environment_style(name_text);
  {
    const std::string lower = ascii_lower(name_text);
    setting.password_name = lower.find("pass") != std::string::npos || lower.ends_with("pwd");
  }
  const std::size_t passed_over = value.begin;
  if (strength == Strength::none) return passed_over;
  // The public half of a key pair, and a part of an AWS resource's name (…:secret:prod/db-AbCd).
  if (names_a_public_key(text, name.begin, name.end) || inside_an_arn(text, name.begin)) return passed_over;
  // In a shell's line the shell reads the value: no escape of a string that holds it cuts it short.
  bool shell_word = false;

  if (judge == Judge::array) {
    // Each quoted value of the list on its own.
    const std::string_view list = value.in(text);
    // A list of objects (a key set's "keys": [{...}]) holds members, each judged by its own name.
    if (list.find('{') != std::string_view::npos) return passed_over;
    const std::size_t before = spans.size();
    setting.form = Form::quoted;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const char quote = list[i];
      if (quote != '"' && quote != '\'') continue;
      std::size_t close = i + 1;
      while (close < list.size() && list[close] != quote) close += list[close] == '\\' ? 2 : 1;
      if (close >= list.size()) break;
      const std::string_view item = list.substr(i + 1, close - i - 1);
      if (value_is_secret(item, strength, setting)) spans.push_back({value.begin + i + 1, value.begin + close});
      i = close;
    }
    return spans.size() > before ? match_end : passed_over;
  }

  Group secret = value;
  bool sequence = false;  // the value is a YAML sequence's first entry
  switch (judge) {
    case Judge::quoted:
    case Judge::escaped:
    case Judge::element:
      setting.form = Form::quoted;
      if (judge == Judge::quoted && (quoted_in_a_call(text, value) || name_inside_a_string(text, name))) return passed_over;
      break;
    case Judge::plain: {
      setting.form = in_query ? Form::query : as_option ? Form::flag : Form::assign;
      // ODBC's braces hold a value with its ";" (PWD={cran;berry};).
      if (const auto braced = braced_value(text, value.begin); braced && in_connection_string(text, name, {0, braced->end + 1, true})) {
        secret = {braced->begin, braced->end, true};
        match_end = braced->end + 1;
        break;
      }
      // A value that ends with another secret's name and its "=" after a "|" or "/" is a
      // substitution's pattern and the name its replacement gives a value (.*|API_TOKEN=): the
      // value ends before them, as where the substitution was read whole.
      if (const std::size_t cut = before_a_second_name(text, value); cut != value.end) {
        secret.end = cut;
        match_end = cut + 1;
      }
      setting.literal_syntax = glued_assignment(text, name, value) && !is_keyword_argument(text, name, value);
      // A shell ends a NAME=value where it ends the word: its next word is the command's. A word
      // longer than any password (a substitution, a quote never closed) is read as its plain value.
      constexpr std::size_t kLongestShellValue = 256;
      if (syntax == TextSyntax::shell_command && setting.literal_syntax && text[value.begin - 1] == '=' &&
          starts_a_shell_word(text, name.begin)) {
        if (const std::size_t end = shell_word_end(text, value.begin, kLongestShellValue); end != std::string_view::npos) {
          secret.end = std::max(secret.end, end);
          if (setting.environment_style) secret.end = glued_list_end(text, secret.end);
          match_end = std::max(match_end, secret.end);
          shell_word = true;
          break;
        }
      }
      // A name that opens a quoted word: the shell hands the word whole, its value to the quote.
      if (syntax == TextSyntax::shell_command && setting.literal_syntax && text[value.begin - 1] == '=') {
        if (const std::size_t end = quoted_word_value_end(text, name.begin, value.begin, kLongestShellValue);
            end != std::string_view::npos) {
          secret.end = end;
          match_end = std::max(match_end, secret.end);
          shell_word = true;
          break;
        }
      }
      // A shell's continuation goes on on the next line; an environment file's value of words
      // runs to the line's end, and so does an INI file's after its spaced "=".
      secret.end = continued_value_end(text, secret.end);
      if (setting.environment_style && setting.literal_syntax && !in_query && opens_its_line(text, name.begin))
        secret.end = glued_list_end(text, secret.end);
      if (syntax != TextSyntax::shell_command &&
          ((setting.environment_style && text[name.end] == '=') || spaced_assignment(text, name, value)) &&
          opens_its_line(text, name.begin) && only_words_follow(text, secret.end) &&
          !expression_words_follow(text, value.begin)) {
        std::size_t end = secret.end;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r' && text[end] != '"' && text[end] != '\'') ++end;
        while (end > secret.end && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
        secret.end = end;
      }
      match_end = std::max(match_end, secret.end);
      break;
    }
    case Judge::flag:
    case Judge::pair: {
      // A pair binds an environment's variable (a container's env, a task's, a CI's), named as one
      // is; a form's or a translation's field named "password" holds a label.
      if (judge == Judge::pair && !setting.environment_style) return passed_over;
      setting.form = Form::flag;
      // A help text gives the option's type (-p, --password string   Password).
      if (judge == Judge::flag && in_a_help_line(text, name.begin, value.end) && is_option_type(value.in(text))) return passed_over;
      // A pair's value is data (YAML, JSON): its dots are a literal's.
      setting.literal_syntax = judge == Judge::pair;
      const char first = text[value.begin];
      if ((first == '"' || first == '\'') && value.end - value.begin >= 2) {
        secret = {value.begin + 1, value.end - 1, true};
        setting.form = Form::quoted;
      }
      break;
    }
    case Judge::colon: {
      setting.form = Form::colon;
      // A value that only starts on a later line is a YAML sequence's entry: the entry is the
      // value, after its bullet. A list of secrets' names (a compose file's secrets:, a pod's
      // imagePullSecrets:) and an entry that is a mapping of its own (- name: regcred) hold none.
      if (const std::size_t entry = sequence_entry(text, value.begin); entry != value.begin) {
        if (entry == std::string_view::npos) return passed_over;
        std::size_t end = entry;
        while (end < text.size() && std::string_view(" \t\r\n\"',;)}]>").find(text[end]) == std::string_view::npos) ++end;
        const std::string_view item = text.substr(entry, end - entry);
        if (item.empty() || item.back() == ':' || (ascii_lower(name_text).ends_with("secrets") && is_a_secrets_name(item)))
          return passed_over;
        secret = {entry, end, true};
        match_end = std::max(match_end, end);
        sequence = true;
      }
      // A placeholder is one value with its closing sign (<password>).
      if (const std::size_t end = placeholder_end(text, value.begin); end != std::string_view::npos) {
        secret.end = end;
        match_end = std::max(match_end, end);
        break;
      }
      // A YAML tag (!!str, !vault) says the value's type: the value is what follows it.
      if (text[value.begin] == '!') {
        std::size_t at = value.begin;
        while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\n' && text[at] != '\r') ++at;
        if (at >= text.size() || text[at] == '\n' || text[at] == '\r') return match_end;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        std::size_t end = at;
        while (end < text.size() && std::string_view(" \t\r\n\"',;)}]>").find(text[end]) == std::string_view::npos) ++end;
        // A block's indicator after the tag: the block's own rule reads the lines under it.
        if (end == at || text[at] == '|' || text[at] == '>') return std::max(match_end, end);
        secret = {at, end, true};
        match_end = std::max(match_end, end);
      }
      const std::size_t whole_end = secret.end;
      secret.end = secret.begin + without_closing_punctuation(secret.in(text)).size();
      // A configuration line's value of words runs to the line's end (a compose file's
      // POSTGRES_PASSWORD: correct horse battery staple), its closing signs with it (Hunter2!).
      if (strength >= Strength::password && written_as_a_key(name_text) && opens_its_line(text, name.begin)) {
        // (A mapping's key is no value of words: "db_password:" and the lines under it.)
        const std::size_t end = words_to_line_end(text, text[whole_end - 1] == ':' ? secret.end : whole_end);
        // (A key's own ":" closes the line of a mapping's key, whose value is below it.)
        if (closes_at_line_end(text, end) && text[end - 1] != ':') secret.end = end;
        else if (end > whole_end) secret.end = secret.begin + without_closing_punctuation(text.substr(secret.begin, end - secret.begin)).size();
        match_end = std::max(match_end, secret.end);
        setting.literal_syntax = closes_at_line_end(text, secret.end);
      }
      break;
    }
    default: break;
  }
  // Unquoted, a value inside a string ends before an escape: the string's closing quote's, or a
  // line break's ("password: x\n  user: ann" as JSON writes it). What follows the escape is read
  // again: the next line's name.
  if (setting.form != Form::quoted && !shell_word) {
    for (std::size_t at = secret.begin; at < secret.end; ++at) {
      if (text[at] != '\\') continue;
      // A shell's continuation (its backslash escaped or not) goes on with the value.
      std::size_t run = at;
      while (run < secret.end && text[run] == '\\') ++run;
      if (run < secret.end && text[run] == '\n') {
        at = run;
        continue;
      }
      const char next = at + 1 < text.size() ? text[at + 1] : '"';
      if (std::string_view("nrt\"'\\").find(next) != std::string_view::npos) {
        secret.end = at;
        match_end = std::max(at, passed_over);
        break;
      }
    }
  }
  // A configuration line's value ends the line (or a pair of a one-line mapping); words after it
  // make a sentence ("Password: Must hold twelve characters").
  if (setting.form == Form::colon)
    setting.prose = !opens_its_line(text, name.begin) || !closes_its_line(text, secret.end);
  const std::string_view secret_text = secret.in(text);
  if (is_fixed_word(name_text, secret_text) || says_what_it_is(name_text, secret_text, strength)) return passed_over;
  // Where a dotted value is a literal, it is still a variable handed on when its last part names
  // the same secret (password=config.db_password).
  if (setting.literal_syntax) {
    const std::size_t dot = secret_text.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? secret_text : secret_text.substr(dot + 1);
    if (dot != std::string_view::npos && is_identifier(last) && names_the_same_secret(name_text, last)) return passed_over;
  }
  setting.variable = is_identifier(secret_text) &&
                     (names_the_same_secret(name_text, secret_text) ||
                      (judge == Judge::plain && !setting.environment_style && is_keyword_argument(text, name, secret)));
  if (!value_is_secret(secret_text, strength, setting)) return passed_over;
  mask(spans, secret.begin, secret.end);
  // The sequence's further entries, each on its line at the first one's indentation, are its too.
  if (sequence) match_end = std::max(match_end, mask_further_entries(text, secret.begin, secret.end, spans));
  return match_end;
}

// A YAML block scalar under a secret's name: its lines, as a quoted value is judged.
std::size_t judge_block(std::string_view text, const Group& name, std::size_t match_end, std::vector<Span>& spans) {
  const Strength strength = strength_of(name.in(text), false);
  if (strength == Strength::none) return match_end;
  const Span content = block_scalar(text, match_end, indentation_of_line(text, name.begin));
  if (content.end == content.begin) return match_end;
  Setting setting;
  setting.form = Form::quoted;
  const std::string_view lines = text.substr(content.begin, content.end - content.begin);
  // A vault's armoured text opens with its own "$" header: many lines are no reference.
  const bool one_line = lines.find_first_of("\r\n") == std::string_view::npos;
  if ((one_line || strength == Strength::weak) && !value_is_secret(lines, strength, setting)) return content.end;
  return mask(spans, content.begin, content.end);
}

// The password option of a program: the first group that took part, inside its quotes.
std::size_t judge_program_password(std::string_view text, const re2::StringPiece (&groups)[kMatchGroups],
                                   std::size_t match_end, std::vector<Span>& spans) {
  for (int g = 1; g < kMatchGroups; ++g) {
    Group value = group_of(text, groups[g]);
    if (!value.took_part) continue;
    const char first = text[value.begin];
    if ((first == '"' || first == '\'') && value.end - value.begin >= 2 && text[value.end - 1] == first) {
      ++value.begin;
      --value.end;
    }
    if (value.end <= value.begin || is_reference(value.in(text))) return match_end;
    mask(spans, value.begin, value.end);
    return match_end;
  }
  return match_end;
}

}  // namespace

std::size_t judge_match(const RuleText& rule, std::string_view text, const re2::StringPiece (&groups)[kMatchGroups],
                        TextSyntax syntax, std::vector<Span>& spans) {
  const Group whole = group_of(text, groups[0]);
  const Group first = group_of(text, groups[rule.groups[0]]);
  const Group second = group_of(text, groups[rule.groups[1]]);
  switch (rule.judge) {
    case Judge::secret_group: {
      const Group secret = first.took_part ? first : second;
      if (!secret.took_part || secret.end == secret.begin) return whole.begin + 1;
      return std::max(mask(spans, secret.begin, secret.end), whole.end);
    }
    case Judge::token_shape: {
      // An access key id is whole at its twenty characters: the next line's word is its own.
      const std::string_view token = first.in(text);
      const bool complete = token.size() == 20 && (token.starts_with("AKIA") || token.starts_with("ASIA"));
      return mask(spans, first.begin, complete ? first.end : extend_across_line_breaks(text, first.end));
    }
    case Judge::generic_key:
    case Judge::generic_key_words:
      return judge_generic_key(rule, text, group_of(text, groups[1]), first, whole.end, spans);
    case Judge::header_argument: return judge_header_argument(text, first, second, spans);
    case Judge::authorization: return judge_authorization(text, second, spans);
    case Judge::bearer_word: return judge_bearer_word(text, first, second, spans);
    case Judge::program_password: return judge_program_password(text, groups, whole.end, spans);
    case Judge::element: {
      // The element closes with its own name: <password>...</password>.
      const Group closing = group_of(text, groups[3]);
      if (!closing.took_part || ascii_lower(closing.in(text)) != ascii_lower(first.in(text))) return whole.begin + 1;
      return judge_assignment(rule.judge, text, first, second, whole.end, syntax, spans);
    }
    case Judge::block: return judge_block(text, first, whole.end, spans);
    case Judge::api_key_header:
      // A help text's metavar (--api-key=API_KEY) names the value, as a reference does.
      if (is_reference(second.in(text)) ||
          (is_identifier(second.in(text)) && names_the_same_secret(first.in(text), second.in(text))))
        return second.end;
      return mask(spans, second.begin, second.end);
    case Judge::cookie: return judge_cookie(text, second, spans);
    case Judge::url_password:
    case Judge::curl_password: {
      // The password is in the group its quoting took.
      Group secret = first;
      for (int g = rule.groups[0]; !secret.took_part && g + 1 < kMatchGroups; ++g) secret = group_of(text, groups[g + 1]);
      if (!secret.took_part || is_reference(secret.in(text))) return whole.end;
      mask(spans, secret.begin, secret.end);
      return whole.end;
    }
    case Judge::quoted:
    case Judge::array:
    case Judge::escaped:
    case Judge::plain:
    case Judge::flag:
    case Judge::pair:
    case Judge::colon: {
      // The quoted rule's value is in one of its two groups, by the quote that opened it.
      Group value = second;
      if (!value.took_part && rule.judge == Judge::quoted) value = group_of(text, groups[rule.groups[1] + 1]);
      if (!value.took_part) return whole.begin + 1;
      return judge_assignment(rule.judge, text, first, value, whole.end, syntax, spans);
    }
  }
  return whole.end;
}

}  // namespace velmoria::text::redaction
