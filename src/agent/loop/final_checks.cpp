#include "agent/loop/final_checks.h"

#include <algorithm>
#include <unordered_set>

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

bool iequal_at(std::string_view text, std::size_t at, std::string_view word) {
  return text.size() - at >= word.size() && text::ascii_iequals(text.substr(at, word.size()), word);
}

// The quoted value after `at`: white space, the separator, white space, then "value" or 'value'.
std::optional<std::string_view> value_after(std::string_view text, std::size_t at, char separator) {
  while (at < text.size() && is_space(text[at])) ++at;
  if (at >= text.size() || text[at] != separator) return std::nullopt;
  ++at;
  while (at < text.size() && is_space(text[at])) ++at;
  if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return std::nullopt;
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

std::optional<std::string> fenced_name(std::string_view text, const std::vector<std::string>& tools,
                                       const std::vector<std::string>& tags) {
  if (text.find('<') == std::string_view::npos) return std::nullopt;
  const Tags found = all_tags(text);
  for (const auto* names : {&tools, &tags})
    for (const auto& name : *names)
      if (found.fence(name)) return name;
  return std::nullopt;
}

std::optional<std::string> markup_call(std::string_view text, const std::vector<std::string>& tools) {
  const std::unordered_set<std::string_view> known(tools.begin(), tools.end());
  Found found;
  key_values(text, "\"tool\"", ':', known, found);
  key_values(text, "'tool'", ':', known, found);
  bool block = false;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (iequal_at(text, at, "<function_calls>") || iequal_at(text, at, "<tool_call>")) block = true;
    if (iequal_at(text, at, "<invoke") && at + 7 < text.size() && is_space(text[at + 7])) {
      std::size_t name = at + 8;
      while (name < text.size() && is_space(text[name])) ++name;
      if (iequal_at(text, name, "name"))
        if (const auto value = value_after(text, name + 4, '=')) found.offer(at, *value, known);
    }
  }
  if (block) {
    key_values(text, "\"name\"", ':', known, found);
    key_values(text, "name", '=', known, found);
  }
  if (found.at == std::string_view::npos) return std::nullopt;
  return found.name;
}

}  // namespace velmoria::agent::final_checks
