#include "agent/loop/final_checks.h"

#include <algorithm>
#include <unordered_set>

#include "agent/loop/protocol.h"
#include "core/text/unicode_text.h"

namespace velmoria::agent::final_checks {

namespace {

bool tag_char(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Every "<x>" and "</x>" of the text whose x is at most this long and holds no angle bracket.
constexpr std::size_t kAnyTagLimit = 128;

struct Tags {
  std::unordered_set<std::string_view> opening;
  std::unordered_set<std::string_view> closing;
  bool fence(std::string_view name) const { return opening.contains(name) && closing.contains(name); }
};

// One pass: each "<" looks ahead to the next "<" or ">" at most, so no byte is read twice.
Tags all_tags(std::string_view text) {
  Tags tags;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    std::size_t end = at + 1;
    while (end < text.size() && end - at <= kAnyTagLimit + 1 && text[end] != '<' && text[end] != '>') ++end;
    if (end >= text.size() || text[end] != '>') {
      at = end - 1;
      continue;
    }
    const std::string_view inside = text.substr(at + 1, end - at - 1);
    if (inside.starts_with('/')) {
      if (inside.size() > 1) tags.closing.insert(inside.substr(1));
    } else if (!inside.empty()) {
      tags.opening.insert(inside);
    }
    at = end;
  }
  return tags;
}

// The value after `at`: white space, the separator, white space, then "value" or 'value' (or, when
// `bare` is set, a run of characters up to white space, a quote, "/", "<", ">" or "=").
std::optional<std::string_view> value_after(std::string_view text, std::size_t at, char separator, bool bare = false) {
  while (at < text.size() && is_space(text[at])) ++at;
  if (at >= text.size() || text[at] != separator) return std::nullopt;
  ++at;
  while (at < text.size() && is_space(text[at])) ++at;
  if (at >= text.size()) return std::nullopt;
  if (text[at] != '"' && text[at] != '\'') {
    if (!bare) return std::nullopt;
    std::size_t end = at;
    while (end < text.size() && end - at < kAnyTagLimit && !is_space(text[end]) &&
           std::string_view("\"'/<>=").find(text[end]) == std::string_view::npos)
      ++end;
    if (end == at) return std::nullopt;
    return text.substr(at, end - at);
  }
  const char quote = text[at];
  const std::size_t from = at + 1;
  const std::size_t limit = std::min(text.size(), from + kAnyTagLimit);
  for (std::size_t i = from; i < limit; ++i)
    if (text[i] == quote) return text.substr(from, i - from);
  return std::nullopt;
}

struct Found {
  std::size_t at = std::string_view::npos;
  std::string name;
  void offer(std::size_t where, std::string_view value, const std::unordered_set<std::string_view>& tools) {
    if (where < at && tools.contains(value)) {
      at = where;
      name = std::string(value);
    }
  }
};

// Each place `key` (quoted, case as written) is followed by a quoted value after `separator`.
void key_values(std::string_view text, std::string_view key, char separator,
                const std::unordered_set<std::string_view>& tools, Found& found) {
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1))
    if (const auto value = value_after(text, at + key.size(), separator)) found.offer(at, *value, tools);
}

}  // namespace

std::vector<std::string> fence_tags(std::string_view reply) {
  std::vector<std::string> names;
  std::unordered_set<std::string_view> seen;
  std::vector<std::string_view> opening;
  std::unordered_set<std::string_view> closing;
  for (std::size_t at = reply.find('<'); at != std::string_view::npos; at = reply.find('<', at + 1)) {
    std::size_t from = at + 1;
    const bool closes = from < reply.size() && reply[from] == '/';
    if (closes) ++from;
    std::size_t end = from;
    while (end < reply.size() && end - from < kTagNameLimit && tag_char(reply[end])) ++end;
    if (end == from || end >= reply.size() || reply[end] != '>') continue;
    const std::string_view name = reply.substr(from, end - from);
    if (closes) closing.insert(name);
    else if (seen.insert(name).second) opening.push_back(name);
  }
  for (std::string_view name : opening) {
    if (names.size() == kTagLimit) break;
    if (closing.contains(name)) names.emplace_back(name);
  }
  return names;
}

bool is_formatting_tag(std::string_view name) {
  static constexpr std::string_view kFormatting[] = {
      "b",  "i",  "em", "strong", "code",  "pre",   "p",     "br",    "ul",      "ol",       "li",  "a",
      "kbd", "sub", "sup", "h1",  "h2",    "h3",    "h4",    "h5",    "h6",      "table",    "thead", "tbody",
      "tfoot", "tr", "th", "td",  "caption", "colgroup", "col"};
  for (std::string_view tag : kFormatting)
    if (text::ascii_iequals(name, tag)) return true;
  return false;
}

std::optional<std::string> fenced_name(std::string_view text, const std::vector<std::string>& tools,
                                       const std::vector<std::string>& tags) {
  if (text.find('<') == std::string_view::npos) return std::nullopt;
  const std::string outside = protocol::outside_fences(text);
  const Tags found = all_tags(outside);
  for (const auto* names : {&tools, &tags})
    for (const auto& name : *names)
      if (!is_formatting_tag(name) && found.fence(name)) return name;
  return std::nullopt;
}

namespace {

bool tag_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == ':' || c == '.';
}

// The tags that open a block of calls, whose "name" keys and attributes name the tools called.
bool call_block_tag(std::string_view name) {
  for (std::string_view block : {"function_calls", "tool_call", "tool_calls", "tool_use"})
    if (text::ascii_iequals(name, block)) return true;
  return false;
}

// One opening tag from its "<": what it names a tool of the run with. Reads up to its ">", the next
// "<" or a bounded length, whichever comes first; `end` is where it stopped.
void read_tag(std::string_view text, std::size_t at, const std::unordered_set<std::string_view>& tools,
              const Tags& tags, bool& block, Found& found, std::size_t& end) {
  std::size_t name_end = at + 1;
  while (name_end < text.size() && name_end - at <= kAnyTagLimit && tag_name_char(text[name_end])) ++name_end;
  end = name_end;
  while (end < text.size() && end - at <= 4 * kAnyTagLimit && text[end] != '<' && text[end] != '>') ++end;
  const std::string_view name = text.substr(at + 1, name_end - at - 1);
  if (name.empty()) return;
  const std::size_t colon = name.rfind(':');
  const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
  if (call_block_tag(local)) block = true;
  if (text::ascii_iequals(local, "function"))
    if (const auto value = value_after(text, name_end, '=', true)) found.offer(at, *value, tools);
  if (is_formatting_tag(local)) return;
  const std::string_view attributes = text.substr(name_end, end - name_end);
  if (tools.contains(name) && !attributes.empty() && (is_space(attributes.front()) || attributes.front() == '/') &&
      (attributes.find('=') != std::string_view::npos || attributes.back() == '/' || tags.closing.contains(name)))
    found.offer(at, name, tools);
  // Each attribute in turn: a name, then "=" and a value, quoted or bare.
  std::size_t i = name_end;
  while (i < end) {
    while (i < end && is_space(text[i])) ++i;
    const std::size_t from = i;
    while (i < end && tag_name_char(text[i])) ++i;
    if (i == from) break;
    const bool is_name = text::ascii_iequals(text.substr(from, i - from), "name");
    std::size_t after = i;
    while (after < end && is_space(text[after])) ++after;
    if (after >= end || text[after] != '=') continue;
    const auto value = value_after(text, i, '=', true);
    if (!value) break;
    if (is_name) found.offer(at, *value, tools);
    i = static_cast<std::size_t>(value->data() + value->size() - text.data());
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) ++i;
  }
}

}  // namespace

std::optional<std::string> markup_call(std::string_view original, const std::vector<std::string>& tools) {
  const std::string outside = protocol::outside_fences(original);
  const std::string_view text = outside;
  const std::unordered_set<std::string_view> known(tools.begin(), tools.end());
  Found found;
  key_values(text, "\"tool\"", ':', known, found);
  key_values(text, "'tool'", ':', known, found);
  bool block = false;
  for (std::string_view key : {"\"tool_use\"", "\"function_call\"", "\"tool_calls\"", "\"tool_call\"", "\"functionCall\"",
                               "\"arguments\""})
    if (text.find(key) != std::string_view::npos) block = true;
  const Tags tags = all_tags(text);
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    std::size_t end = at;
    read_tag(text, at, known, tags, block, found, end);
    at = end - 1;  // the tag was read up to `end`: no byte is read twice
  }
  if (block) {
    key_values(text, "\"name\"", ':', known, found);
    key_values(text, "name", '=', known, found);
  }
  if (found.at == std::string_view::npos) return std::nullopt;
  return found.name;
}

}  // namespace velmoria::agent::final_checks
