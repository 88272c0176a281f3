#include "core/text/redact/judges.h"

#include <algorithm>

#include "core/text/redact/char_kinds.h"
#include "core/text/redact/names.h"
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

// Where a line break at `at` ends: a line feed (after a carriage return or not), its escape in a
// JSON string (after any run of backslashes: a string inside a string), or a shell's backslash
// before the line's end. npos when none stands there.
std::size_t after_line_break(std::string_view text, std::size_t at) {
  if (text.substr(at).starts_with("\r\n")) return at + 2;
  if (at < text.size() && (text[at] == '\n' || text[at] == '\r')) return at + 1;
  std::size_t k = at;
  while (k < text.size() && text[k] == '\\') ++k;
  if (k == at || k >= text.size()) return std::string_view::npos;
  if (text[k] == '\n') return k + 1;
  if (text[k] == 'n') return k + 1;
  if (text[k] == 'r') {
    std::size_t n = k + 1;
    while (n < text.size() && text[n] == '\\') ++n;
    if (n > k + 1 && n < text.size() && text[n] == 'n') return n + 1;
    return k + 1;
  }
  return std::string_view::npos;
}

// A token broken over lines (a terminal's wrap, a shell's continuation): the run at the start of
// each next line belongs to it while it reads as random, not as a word or a number.
std::size_t extend_across_line_breaks(std::string_view text, std::size_t end) {
  for (;;) {
    const std::size_t after = after_line_break(text, end);
    if (after == std::string_view::npos) return end;
    std::size_t run_end = after;
    while (run_end < text.size() && is_key_char(text[run_end])) ++run_end;
    if (run_end == after || reads_as_words(text.substr(after, run_end - after))) return end;
    end = run_end;
  }
}

// A file's name: the key-shaped run stands after a folder's separator (also percent-encoded), or
// a file's extension follows it.
bool after_folder_separator(std::string_view text, const Group& lead) {
  const std::string_view before = lead.in(text);
  return before == "/" || before == "\\" || before == "%2F" || before == "%2f" || before == "%5C" || before == "%5c";
}

bool extension_follows(std::string_view text, std::size_t end) {
  if (end >= text.size() || text[end] != '.') return false;
  std::size_t k = end + 1;
  if (k >= text.size() || class_of(text[k]) == CharClass::digit || class_of(text[k]) == CharClass::other) return false;
  while (k < text.size() && k - end <= 9 && class_of(text[k]) != CharClass::other) ++k;
  return k - end - 1 <= 8 && (k >= text.size() || !is_key_char(text[k]));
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

std::size_t judge_authorization(std::string_view text, const Group& value, std::vector<Span>& spans) {
  std::string_view v = value.in(text);
  const std::size_t blank = v.find_first_of(" \t");
  if (blank == std::string_view::npos) {
    if (is_reference(v) || v.size() < 8 || reads_as_plain_word(v)) return value.end;
    return mask(spans, value.begin, value.end);
  }
  std::string scheme(v.substr(0, blank));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  std::size_t end = value.end;
  while (end > value.begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  if (scheme != "digest" && scheme != "aws4-hmac-sha256") {
    const std::string_view credential = v.substr(v.find_first_not_of(" \t", blank));
    // "Bearer $TOKEN", "Basic authentication": a reference or a word, not a credential.
    const bool word = reads_as_plain_word(credential) && credential.find('.') == std::string_view::npos;
    if (is_reference(credential) || word) return value.end;
  }
  return mask(spans, value.begin, end);
}

std::size_t judge_cookie(std::string_view text, const Group& value, std::vector<Span>& spans) {
  const std::string_view v = value.in(text);
  if (v.find('=') != std::string_view::npos) {
    std::size_t end = value.end;
    while (end > value.begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return mask(spans, value.begin, end);
  }
  if (is_reference(v) || v.size() < 8 || reads_as_plain_word(v)) return value.end;
  return mask(spans, value.begin, value.end);
}

// A secret's name and its value, whichever way written.
std::size_t judge_assignment(Judge judge, std::string_view text, const Group& name, const Group& value,
                             std::size_t match_end, std::vector<Span>& spans) {
  const bool in_query = name.begin > 0 && (text[name.begin - 1] == '?' || text[name.begin - 1] == '&');
  const bool as_option = name.begin > 1 && text[name.begin - 1] == '-' && text[name.begin - 2] == '-';
  const std::string_view name_text = name.in(text);
  const Strength strength = strength_of(name_text, in_query);
  const bool environment = is_environment_style(name_text);
  const std::size_t passed_over = value.begin;
  if (strength == Strength::none) return passed_over;

  if (judge == Judge::array) {
    // Each quoted value of the list on its own.
    const std::string_view list = value.in(text);
    const std::size_t before = spans.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
      const char quote = list[i];
      if (quote != '"' && quote != '\'') continue;
      std::size_t close = i + 1;
      while (close < list.size() && list[close] != quote) close += list[close] == '\\' ? 2 : 1;
      if (close >= list.size()) break;
      const std::string_view item = list.substr(i + 1, close - i - 1);
      if (value_is_secret(item, strength, Form::quoted, environment))
        spans.push_back({value.begin + i + 1, value.begin + close});
      i = close;
    }
    return spans.size() > before ? match_end : passed_over;
  }

  Form form = Form::assign;
  Group secret = value;
  switch (judge) {
    case Judge::quoted:
    case Judge::escaped: form = Form::quoted; break;
    case Judge::plain: form = in_query ? Form::query : as_option ? Form::flag : Form::assign; break;
    case Judge::flag: {
      form = Form::flag;
      const char first = text[value.begin];
      if ((first == '"' || first == '\'') && value.end - value.begin >= 2) {
        secret = {value.begin + 1, value.end - 1, true};
        form = Form::quoted;
      }
      break;
    }
    case Judge::colon: {
      form = Form::colon;
      secret.end = secret.begin + without_closing_punctuation(value.in(text)).size();
      break;
    }
    default: break;
  }
  if (!value_is_secret(secret.in(text), strength, form, environment)) return passed_over;
  mask(spans, secret.begin, secret.end);
  return match_end;
}

}  // namespace

std::size_t judge_match(const RuleText& rule, std::string_view text, const re2::StringPiece (&groups)[kMatchGroups],
                        std::vector<Span>& spans) {
  const Group whole = group_of(text, groups[0]);
  const Group first = group_of(text, groups[rule.groups[0]]);
  const Group second = group_of(text, groups[rule.groups[1]]);
  switch (rule.judge) {
    case Judge::secret_group: {
      const Group secret = first.took_part ? first : second;
      if (!secret.took_part || secret.end == secret.begin) return whole.begin + 1;
      return std::max(mask(spans, secret.begin, secret.end), whole.end);
    }
    case Judge::token_shape: return mask(spans, first.begin, extend_across_line_breaks(text, first.end));
    case Judge::generic_key:
    case Judge::generic_key_words:
      return judge_generic_key(rule, text, group_of(text, groups[1]), first, whole.end, spans);
    case Judge::authorization: return judge_authorization(text, second, spans);
    case Judge::api_key_header:
      if (is_reference(second.in(text))) return second.end;
      return mask(spans, second.begin, second.end);
    case Judge::cookie: return judge_cookie(text, second, spans);
    case Judge::url_password:
    case Judge::curl_password:
      if (is_reference(first.in(text))) return whole.end;
      mask(spans, first.begin, first.end);
      return whole.end;
    case Judge::quoted:
    case Judge::array:
    case Judge::escaped:
    case Judge::plain:
    case Judge::flag:
    case Judge::colon: {
      // The quoted rule's value is in one of its two groups, by the quote that opened it.
      Group value = second;
      if (!value.took_part && rule.judge == Judge::quoted) value = group_of(text, groups[rule.groups[1] + 1]);
      if (!value.took_part) return whole.begin + 1;
      return judge_assignment(rule.judge, text, first, value, whole.end, spans);
    }
  }
  return whole.end;
}

}  // namespace velmoria::text::redaction
