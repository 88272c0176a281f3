// A reply made of nothing but call markup: the model called a tool in some other format than the
// protocol's block and wrote no words of its own. Read token by token from the front; any word that
// is not markup ends the reading, so a reply with something to say is never taken for a call.
#include <algorithm>
#include <string>
#include <unordered_set>

#include "agent/loop/final_checks.h"
#include "agent/loop/shown_text.h"
#include "core/text/unicode_text.h"

namespace velmoria::agent::final_checks {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool word_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool word_char(char c) { return word_start(c) || (c >= '0' && c <= '9'); }
bool upper_marker_char(char c) { return (c >= 'A' && c <= 'Z') || c == '_' || c == '/'; }

constexpr std::size_t kMarkerLimit = 64;
constexpr std::size_t kTagLimit = 512;
constexpr std::string_view kFullBar = "\xEF\xBD\x9C";  // the full-width bar some models' markers use
constexpr std::string_view kFlower = "\xE2\x9C\xBF";   // ✿, around Qwen-Agent's markers

// Tags that only wrap calls; a reply of these and calls has no words.
bool call_tag(std::string_view name) {
  for (std::string_view tag : {"tool_call", "tool_calls", "function_calls", "function_call", "functioncall", "tool_use",
                               "invoke", "function", "tool_code", "start_function_call", "end_function_call",
                               "tool-call", "toolcall", "tool_name"})
    if (text::ascii_iequals(name, tag)) return true;
  return false;
}

// Words a call format writes around its calls (the channel and the argument format).
bool format_word(std::string_view word) {
  for (std::string_view known : {"assistant", "commentary", "json", "function"})
    if (word == known) return true;
  return false;
}

// The called name without its namespace ("functions.read_file", "default_api.read_file").
std::string_view callee(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

struct Reading {
  const std::unordered_set<std::string_view>& tools;
  std::optional<std::string> called;
  bool structure = false;  // markup beyond a bare name: a marker, a tag, an object, a call
  bool marker = false;     // a model's own marker
  bool fence = false;      // back-quotes, markup only beside a model's marker

  void name(std::string_view candidate) {
    const std::string_view tool = callee(candidate);
    if (!called && tools.contains(tool)) called = std::string(tool);
  }
};

// A quoted value after a key: white space, ":", white space, then 'value' or "value".
std::optional<std::string_view> quoted_value(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  if (at >= text.size() || text[at] != ':') return std::nullopt;
  ++at;
  while (at < text.size() && is_space(text[at])) ++at;
  if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return std::nullopt;
  const char quote = text[at];
  const std::size_t end = text.substr(0, std::min(text.size(), at + 1 + kTagLimit)).find(quote, at + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(at + 1, end - at - 1);
}

// One group from its "{", "[" or "(" to where its brackets balance (the end of a group cut off):
// the names it calls, by a callee key or as a function. Strings end at their quote or a line break.
std::size_t read_group(std::string_view text, std::size_t at, Reading& reading) {
  std::size_t depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != c && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
      if (end > text.size()) end = text.size();
      const std::string_view inside = text.substr(i + 1, end - i - 1);
      if (end < text.size() && text[end] == c)
        for (std::string_view key : {"name", "tool_name", "recipient_name", "tool", "function"})
          if (inside == key)
            if (const auto value = quoted_value(text, end + 1)) reading.name(*value);
      i = end;
      continue;
    }
    if (word_start(c) && (i == 0 || !word_char(text[i - 1]))) {
      std::size_t end = i;
      while (end < text.size() && (word_char(text[end]) || text[end] == '.')) ++end;
      std::size_t next = end;
      while (next < text.size() && is_space(text[next])) ++next;
      if (next < text.size() && text[next] == '(') reading.name(text.substr(i, end - i));
      i = end - 1;
      continue;
    }
    if (c == '{' || c == '[' || c == '(') ++depth;
    else if ((c == '}' || c == ']' || c == ')') && depth > 0 && --depth == 0) return i + 1;
  }
  return text.size();
}

// Reads the whole text as markup; false at the first word of its own.
bool read_markup(std::string_view text, Reading& reading) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (is_space(c) || c == ',' || c == ';' || c == ':') {
      ++i;
      continue;
    }
    const std::string_view rest = text.substr(i);
    // Functionary's ">>>name" and Qwen-Agent's "✿FUNCTION✿", "✿ARGS✿": a model's markers.
    if (rest.starts_with(">>>") && (i == 0 || text[i - 1] == '\n')) {
      reading.marker = reading.structure = true;
      i += 3;
      continue;
    }
    if (rest.starts_with(kFlower)) {
      const std::size_t end = rest.find(kFlower, kFlower.size());
      if (end == std::string_view::npos || end > kMarkerLimit) return false;
      reading.marker = reading.structure = true;
      i += end + kFlower.size();
      continue;
    }
    // <|marker|> and its full-width form.
    if (rest.starts_with("<|") || rest.starts_with("<" + std::string(kFullBar))) {
      const bool full = !rest.starts_with("<|");
      const std::string_view close = full ? std::string_view("\xEF\xBD\x9C>") : std::string_view("|>");
      const std::size_t end = rest.find(close, 2);
      if (end == std::string_view::npos || end > kMarkerLimit) return false;
      for (std::size_t k = 1; k < end; ++k)
        if (is_space(rest[k]) || rest[k] == '<' || rest[k] == '>') return false;
      reading.marker = reading.structure = true;
      i += end + close.size();
      continue;
    }
    if (c == '<') {
      std::size_t from = 1;
      if (from < rest.size() && rest[from] == '/') ++from;
      std::size_t name_end = from;
      while (name_end < rest.size() && (word_char(rest[name_end]) || rest[name_end] == ':' || rest[name_end] == '-'))
        ++name_end;
      const std::size_t close = rest.find('>', name_end);
      if (name_end == from || close == std::string_view::npos || close > kTagLimit ||
          rest.substr(name_end, close - name_end).find('<') != std::string_view::npos)
        return false;
      const std::string_view name = rest.substr(from, name_end - from);
      const std::size_t colon = name.rfind(':');
      const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
      const std::string_view attributes = rest.substr(name_end, close - name_end);
      if (text::ascii_iequals(local, "tool_name") && from == 1) {
        // <tool_use><tool_name>read_file</tool_name>: the child names the tool.
        const std::size_t end = rest.find("</" + std::string(name), close);
        if (end == std::string_view::npos) return false;
        reading.name(text::trim_unicode_whitespace(rest.substr(close + 1, end - close - 1)));
        reading.structure = true;
        i += end;
        continue;
      }
      if (text::ascii_iequals(local, "parameter")) {
        // A parameter's value is the call's argument, whatever words it holds.
        if (from == 1) {
          const std::size_t end = rest.find("</" + std::string(name), close);
          if (end == std::string_view::npos) return false;
          i += end;
          continue;
        }
      } else if (reading.tools.contains(name)) {
        reading.name(name);
      } else if (!call_tag(local)) {
        return false;
      }
      // <function=X>, <invoke name="X">: the name they call.
      for (std::string_view key : {"=", "name="}) {
        std::size_t at = attributes.find(key);
        if (at == std::string_view::npos || (key == "=" && at != 0)) continue;
        at += key.size();
        while (at < attributes.size() && (is_space(attributes[at]) || attributes[at] == '"' || attributes[at] == '\''))
          ++at;
        std::size_t end = at;
        while (end < attributes.size() && (word_char(attributes[end]) || attributes[end] == '.')) ++end;
        reading.name(attributes.substr(at, end - at));
      }
      reading.structure = true;
      i += close + 1;
      continue;
    }
    if (c == '[') {
      // [TOOL_CALLS], [ARGS], [/TOOL_CALLS]: a model's markers; [CALL_ID] carries an id after it.
      std::size_t end = 1;
      while (end < rest.size() && end <= kMarkerLimit && upper_marker_char(rest[end])) ++end;
      if (end >= 3 && end < rest.size() && rest[end] == ']') {
        reading.marker = reading.structure = true;
        i += end + 1;
        if (rest.substr(0, end + 1) == "[CALL_ID]")
          while (i < text.size() && (word_char(text[i]) || text[i] == '-')) ++i;
        continue;
      }
    }
    if (c == '{' || c == '[') {
      reading.structure = true;
      i = read_group(text, i, reading);
      continue;
    }
    if (c == '`') {
      reading.fence = true;
      while (i < text.size() && text[i] == '`') ++i;
      continue;
    }
    if (word_start(c)) {
      std::size_t end = i;
      while (end < text.size() && (word_char(text[end]) || text[end] == '.')) ++end;
      const std::string_view word = text.substr(i, end - i);
      if (word == "to" && end < text.size() && text[end] == '=') {
        // to=functions.read_file: the channel's recipient.
        std::size_t from = end + 1;
        while (from < text.size() && is_space(text[from])) ++from;
        std::size_t name_end = from;
        while (name_end < text.size() && (word_char(text[name_end]) || text[name_end] == '.')) ++name_end;
        const std::string_view name = text.substr(from, name_end - from);
        if (!reading.tools.contains(callee(name))) return false;
        reading.name(name);
        reading.structure = true;
        i = name_end;
        continue;
      }
      std::size_t next = end;
      // functions.read_file:0, the index some formats give a call.
      if (next + 1 < text.size() && text[next] == ':' && text[next + 1] >= '0' && text[next + 1] <= '9') {
        ++next;
        while (next < text.size() && text[next] >= '0' && text[next] <= '9') ++next;
        end = next;
      }
      while (next < text.size() && is_space(text[next])) ++next;
      const bool tool = reading.tools.contains(callee(word));
      if (next < text.size() && text[next] == '(') {
        if (!tool) return false;  // print(x) is code the member asked for
        reading.name(word);
        reading.structure = true;
        i = read_group(text, next, reading);
        continue;
      }
      if (tool) reading.name(word);
      else if (!format_word(word)) return false;
      i = end;
      continue;
    }
    return false;
  }
  return true;
}

// One level of JSON escaping undone (\" \' \\ \n \t), and the quotes around the whole removed.
std::string unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
      continue;
    }
    out += text[i];
  }
  std::string_view trimmed = text::trim_unicode_whitespace(out);
  if (trimmed.size() >= 2 && (trimmed.front() == '"' || trimmed.front() == '\'') && trimmed.back() == trimmed.front())
    trimmed = trimmed.substr(1, trimmed.size() - 2);
  return std::string(trimmed);
}

std::optional<std::string> read_reply(std::string_view text, const std::unordered_set<std::string_view>& tools) {
  Reading reading{tools, std::nullopt};
  if (!read_markup(text, reading) || !reading.called || !reading.structure) return std::nullopt;
  if (reading.fence && !reading.marker) return std::nullopt;  // a fenced block alone is something shown
  return reading.called;
}

}  // namespace

std::optional<std::string> bare_call(std::string_view reply, const std::vector<std::string>& tools) {
  const std::unordered_set<std::string_view> known(tools.begin(), tools.end());
  // Read as the member would: "&lt;|tool_call|&gt;" and "［TOOL_CALLS］" are the markers.
  const std::string folded = shown_text::fold_shown(reply);
  const std::string_view text = text::trim_unicode_whitespace(folded);
  if (text.empty()) return std::nullopt;
  if (auto called = read_reply(text, known)) return called;
  // As the view shows it: "[TOOL_CALLS]*read_file*[ARGS]" is the marker around an emphasised name.
  const std::string shown = shown_text::shown(reply, shown_text::HtmlBlocks::read);
  if (auto called = read_reply(text::trim_unicode_whitespace(shown), known)) return called;
  if (text.find('\\') == std::string_view::npos) return std::nullopt;
  const std::string plain = unescaped(text);
  return read_reply(plain, known);
}

}  // namespace velmoria::agent::final_checks
