#include "agent/loop/final_checks.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "agent/loop/shown_text.h"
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

// A name a call could carry when the run has no tool of it: a letter or "_" first, then letters,
// digits, "_", "." and "-", at most kTagNameLimit long.
bool plausible_name(std::string_view name) {
  if (name.empty() || name.size() > kTagNameLimit) return false;
  const char first = name.front();
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_')) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
          c == '-'))
      return false;
  return true;
}

// The earliest call of a tool of the run, and the earliest call behind a sure marker of any name.
struct Found {
  std::size_t at = std::string_view::npos;
  std::string name;
  std::size_t any_at = std::string_view::npos;
  std::string any_name;
  // A namespaced name ("functions.read_file") calls its last part.
  void offer(std::size_t where, std::string_view value, const std::unordered_set<std::string_view>& tools) {
    if (where >= at) return;
    if (!tools.contains(value)) {
      const std::size_t dot = value.rfind('.');
      if (dot == std::string_view::npos || !tools.contains(value.substr(dot + 1))) return;
      value = value.substr(dot + 1);
    }
    at = where;
    name = std::string(value);
  }
  // Behind a marker no answer needs, whatever it names is a call; `exact` when its namespace is
  // part of the name (harmony's browser.search is no tool "search" of the run).
  void offer_any(std::size_t where, std::string_view value, const std::unordered_set<std::string_view>& tools,
                 bool exact = false) {
    if (!exact) offer(where, value, tools);
    else if (where < at && tools.contains(value)) at = where, name = std::string(value);
    if (where < any_at && plausible_name(value)) {
      any_at = where;
      any_name = std::string(value);
    }
  }
  bool any() const { return at != std::string_view::npos || any_at != std::string_view::npos; }
  std::optional<std::string> result() const {
    if (at != std::string_view::npos) return name;
    if (any_at != std::string_view::npos) return any_name;
    return std::nullopt;
  }
};

// Whether the text has words of its own: a letter or digit (or any character beyond ASCII) outside
// its tags and outside its tag pairs, each reaching from its opening to the first closing after it.
// `last_closing` holds the pairs' names and where each one's last closing tag begins.
bool words_around(std::string_view text, const std::unordered_map<std::string_view, std::size_t>& last_closing) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      std::size_t from = i + 1;
      const bool closes = from < text.size() && text[from] == '/';
      if (closes) ++from;
      std::size_t name_end = from;
      while (name_end < text.size() && name_end - from < kTagNameLimit && tag_char(text[name_end])) ++name_end;
      std::size_t end = name_end;
      while (end < text.size() && end - i <= kAnyTagLimit && text[end] != '<' && text[end] != '>') ++end;
      if (name_end > from && end < text.size() && text[end] == '>') {
        const std::string_view name = text.substr(from, name_end - from);
        const auto pair = last_closing.find(name);
        if (!closes && end == name_end && pair != last_closing.end() && pair->second > i) {
          i = text.find("</" + std::string(name) + ">", end) + name.size() + 2;
          continue;
        }
        i = end;
        continue;
      }
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (letter || static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

}  // namespace

namespace {

// The tag names of the text in order of first appearance, and where each name's last closing tag
// begins.
struct TagNames {
  std::vector<std::string_view> opening;
  std::unordered_map<std::string_view, std::size_t> pairs;  // the names also closed
};

TagNames tag_names(std::string_view text) {
  TagNames names;
  std::unordered_set<std::string_view> seen;
  std::unordered_map<std::string_view, std::size_t> closing;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    std::size_t from = at + 1;
    const bool closes = from < text.size() && text[from] == '/';
    if (closes) ++from;
    std::size_t end = from;
    while (end < text.size() && end - from < kTagNameLimit && tag_char(text[end])) ++end;
    if (end == from || end >= text.size() || text[end] != '>') continue;
    const std::string_view name = text.substr(from, end - from);
    if (closes) closing[name] = at;
    else if (seen.insert(name).second) names.opening.push_back(name);
  }
  for (std::string_view name : names.opening)
    if (const auto found = closing.find(name); found != closing.end()) names.pairs.insert(*found);
  return names;
}

// Whether the text has words of its own outside its tags and tag pairs: then an HTML element in it
// is HTML among the words, whoever owns its name.
bool among_words(std::string_view text) { return words_around(text, tag_names(text).pairs); }

}  // namespace

std::vector<std::string> fence_tags(std::string_view reply) {
  const std::string shown = shown_text::shown(reply, shown_text::HtmlBlocks::read);
  const std::string_view text = shown;
  const TagNames found = tag_names(text);
  // An HTML element written among words of the reply's own is HTML shown to the member; the same
  // tag as the whole reply is a call in tag form.
  const bool words = words_around(text, found.pairs);
  std::vector<std::string> names;
  for (std::string_view name : found.opening) {
    if (names.size() == kTagLimit) break;
    if (found.pairs.contains(name) && !(words && is_html_element(name))) names.emplace_back(name);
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

bool is_html_element(std::string_view name) {
  static constexpr std::string_view kElements[] = {
      "abbr",     "acronym",  "address",  "area",       "article",  "aside",    "audio",    "base",     "basefont",
      "bdi",      "bdo",      "big",      "blink",      "blockquote", "body",   "button",   "canvas",   "center",
      "cite",     "data",     "datalist", "dd",         "del",      "details",  "dfn",      "dialog",   "dir",
      "div",      "dl",       "dt",       "embed",      "fieldset", "figcaption", "figure", "font",     "footer",
      "form",     "frame",    "frameset", "head",       "header",   "hgroup",   "hr",       "html",     "iframe",
      "img",      "input",    "ins",      "label",      "legend",   "link",     "listing",  "main",     "map",
      "mark",     "marquee",  "menu",     "meta",       "meter",    "nav",      "nobr",     "noframes", "noscript",
      "object",   "optgroup", "option",   "output",     "param",    "picture",  "plaintext", "progress", "q",
      "rp",       "rt",       "ruby",     "s",          "samp",     "script",   "search",   "section",  "select",
      "slot",     "small",    "source",   "span",       "strike",   "style",    "summary",  "svg",      "template",
      "textarea", "time",     "title",    "track",      "tt",       "u",        "var",      "video",    "wbr",
      "xmp",      "math"};
  if (is_formatting_tag(name)) return true;
  for (std::string_view element : kElements)
    if (text::ascii_iequals(name, element)) return true;
  return false;
}

std::optional<std::string> fenced_name(std::string_view text, const std::vector<std::string>& tools,
                                       const std::vector<std::string>& tags) {
  if (text.find('<') == std::string_view::npos && text.find('&') == std::string_view::npos &&
      text.find("\xEF\xBC\x9C") == std::string_view::npos)  // no "<", entity or full-width "<"
    return std::nullopt;
  if (!tools.empty()) {
    const std::string shown = shown_text::shown(text);
    const Tags found = all_tags(shown);
    std::optional<bool> words;  // read once, when a tool is named like an element
    for (const auto& name : tools) {
      if (is_formatting_tag(name) || !found.fence(name)) continue;
      if (is_html_element(name)) {
        if (!words) words = among_words(shown);
        if (*words) continue;
      }
      return name;
    }
  }
  if (!tags.empty()) {
    // The unreadable reply's own tags stand for its call wherever they stand.
    const std::string shown = shown_text::shown(text, shown_text::HtmlBlocks::read);
    const Tags found = all_tags(shown);
    for (const auto& name : tags)
      if (!is_formatting_tag(name) && found.fence(name)) return name;
  }
  return std::nullopt;
}

namespace {

bool tag_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == ':' || c == '.';
}
bool word_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Tags whose body holds calls: their "name" keys and attributes name the tools called.
bool call_block_tag(std::string_view name) {
  for (std::string_view block :
       {"function_calls", "function_call", "tool_call", "tool_calls", "tool_use", "tool-call", "toolcall"})
    if (text::ascii_iequals(name, block)) return true;
  return false;
}
// Tags whose own name attribute is the tool called.
bool naming_call_tag(std::string_view name) {
  for (std::string_view tag : {"invoke", "tool_call", "tool_use", "tool-call", "toolcall"})
    if (text::ascii_iequals(name, tag)) return true;
  return false;
}

using Span = std::pair<std::size_t, std::size_t>;  // [from, to)

// Where the JSON value starting at `at` ("{" or "[") ends: brackets counted outside strings, a
// string ended by its quote or, broken, by a line break. The end of the text for a value cut off.
std::size_t value_end(std::string_view text, std::size_t at) {
  std::size_t depth = 0;
  char quote = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == '\\') ++i;
      else if (c == quote || c == '\n') quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    else if (c == '{' || c == '[') ++depth;
    else if ((c == '}' || c == ']') && depth > 0 && --depth == 0) return i + 1;
  }
  return text.size();
}

// The place of the "{" or "[" that follows `at` after white space and the separator, if any.
std::optional<std::size_t> value_start(std::string_view text, std::size_t at, char separator) {
  while (at < text.size() && is_space(text[at])) ++at;
  if (at >= text.size() || text[at] != separator) return std::nullopt;
  ++at;
  while (at < text.size() && is_space(text[at])) ++at;
  if (at < text.size() && (text[at] == '{' || text[at] == '[')) return at;
  return std::nullopt;
}

// Each place of `key` quoted either way ("key" or 'key').
template <typename Each>
void quoted_keys(std::string_view text, std::string_view key, Each&& each) {
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    if (at == 0 || at + key.size() >= text.size()) continue;
    const char quote = text[at - 1];
    if ((quote == '"' || quote == '\'') && text[at + key.size()] == quote) each(at - 1, at + key.size() + 1);
  }
}

// The tool the protocol's own action names: "tool" among the members of the object that is the
// value of an "action" key. Each action object is read once; one inside another is read with it.
void action_tools(std::string_view text, const std::unordered_set<std::string_view>& tools, Found& found) {
  std::size_t covered = 0;
  quoted_keys(text, "action", [&](std::size_t key, std::size_t after) {
    if (key < covered) return;
    const auto open = value_start(text, after, ':');
    if (!open || text[*open] != '{') return;
    const std::size_t end = value_end(text, *open);
    covered = end;
    const std::string_view object = text.substr(0, end);
    std::size_t depth = 0;
    char quote = 0;
    for (std::size_t i = *open; i < end; ++i) {
      const char c = object[i];
      if (quote) {
        if (c == '\\') ++i;
        else if (c == quote || c == '\n') quote = 0;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      else if (c == '}' || c == ']') --depth;
      else if (c == '"' || c == '\'') {
        if (depth == 1 && object.substr(i + 1, 4) == "tool" && i + 5 < end && object[i + 5] == c)
          if (const auto value = value_after(object, i + 6, ':')) found.offer(i, *value, tools);
        quote = c;
      }
    }
  });
}

// The bodies of the call-block tags (to their closing tag, or the end of a text cut off).
std::vector<Span> tag_block_spans(std::string_view text) {
  std::vector<Span> spans;
  // A block inside one already read is part of it: each byte is looked at once or so.
  std::size_t covered = 0;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (at < covered) continue;
    std::size_t name_end = at + 1;
    while (name_end < text.size() && name_end - at <= kAnyTagLimit && tag_name_char(text[name_end])) ++name_end;
    const std::string_view name = text.substr(at + 1, name_end - at - 1);
    const std::size_t colon = name.rfind(':');
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    if (local.empty() || !call_block_tag(local)) continue;
    const std::size_t close = text.find("</" + std::string(name), name_end);
    covered = close == std::string_view::npos ? text.size() : close;
    spans.emplace_back(at, covered);
  }
  return spans;
}

// The spans of the text that are call blocks: the call-block tags' bodies and the values of the
// call keys of the JSON call formats.
std::vector<Span> call_block_spans(std::string_view text, std::vector<Span> spans) {
  // The call keys' values, and the objects typed "tool_use", in the order of the text.
  std::vector<std::pair<std::size_t, std::size_t>> starts;  // where the key is, where its value opens
  for (std::string_view key : {"tool_use", "function_call", "functionCall", "tool_calls", "tool_call"})
    quoted_keys(text, key, [&](std::size_t at, std::size_t after) {
      if (const auto open = value_start(text, after, ':')) starts.emplace_back(at, *open);
    });
  quoted_keys(text, "type", [&](std::size_t key, std::size_t after) {
    const auto value = value_after(text, after, ':');
    if (!value || *value != "tool_use") return;
    // The object's opening brace: the nearest brace before the key, when it is an opening one.
    const std::size_t limit = key > 4096 ? key - 4096 : 0;
    std::size_t open = key;
    while (open > limit && text[open - 1] != '{' && text[open - 1] != '}') --open;
    if (open > 0 && text[open - 1] == '{') starts.emplace_back(open - 1, open - 1);
  });
  std::sort(starts.begin(), starts.end());
  std::size_t covered = 0;
  for (const auto& [at, open] : starts) {
    if (at < covered) continue;
    covered = value_end(text, open);
    spans.emplace_back(open, covered);
  }
  std::sort(spans.begin(), spans.end());
  std::vector<Span> merged;
  for (const Span& span : spans) {
    if (!merged.empty() && span.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, span.second);
    else
      merged.push_back(span);
  }
  return merged;
}

// The "name" keys and name attributes inside the call blocks; inside a call tag's body also the
// "tool" and "tool_name" keys and a <tool_name> child.
void block_names(std::string_view text, const std::unordered_set<std::string_view>& tools, Found& found) {
  const std::vector<Span> tag_blocks = tag_block_spans(text);
  for (const auto& [from, to] : tag_blocks) {
    const std::string_view block = text.substr(0, to);
    // Hermes' and Qwen's <tool_call> is a marker no answer needs: its "name" is a call whatever it names.
    std::size_t name_end = from + 1;
    while (name_end < to && name_end - from <= kAnyTagLimit && tag_name_char(block[name_end])) ++name_end;
    const std::string_view tag = block.substr(from + 1, name_end - from - 1);
    const std::size_t colon = tag.rfind(':');
    if (text::ascii_iequals(colon == std::string_view::npos ? tag : tag.substr(colon + 1), "tool_call"))
      quoted_keys(block.substr(from), "name", [&](std::size_t, std::size_t after) {
        if (const auto value = value_after(text, from + after, ':')) found.offer_any(from + after, *value, tools);
      });
    // A name as the body's first word, its arguments as tags after it: <tool_call>read_file<arg_key>.
    if (const std::size_t gt = block.find('>', from); gt != std::string_view::npos && gt - from <= kAnyTagLimit) {
      std::size_t start = gt + 1;
      while (start < to && is_space(block[start])) ++start;
      std::size_t end = start;
      while (end < to && end - start < kAnyTagLimit && tag_name_char(block[end]) && block[end] != ':') ++end;
      if (end < to && (block[end] == '<' || is_space(block[end]))) found.offer(start, block.substr(start, end - start), tools);
    }
    for (std::string_view key : {"tool", "tool_name"})
      quoted_keys(block.substr(from), key, [&](std::size_t, std::size_t after) {
        if (const auto value = value_after(text, from + after, ':')) found.offer(from + after, *value, tools);
      });
    constexpr std::string_view kChild = "<tool_name>";
    for (std::size_t at = block.find(kChild, from); at != std::string_view::npos; at = block.find(kChild, at + 1)) {
      const std::size_t start = at + kChild.size();
      const std::size_t end = block.find('<', start);
      if (end == std::string_view::npos || end - start > kAnyTagLimit) continue;
      found.offer(at, text::trim_unicode_whitespace(block.substr(start, end - start)), tools);
    }
  }
  for (const auto& [from, to] : call_block_spans(text, tag_blocks)) {
    const std::string_view block = text.substr(0, to);
    quoted_keys(block.substr(from), "name", [&](std::size_t, std::size_t after) {
      if (const auto value = value_after(text, from + after, ':')) found.offer(from + after, *value, tools);
    });
    for (std::size_t at = block.find("name", from); at != std::string_view::npos; at = block.find("name", at + 1)) {
      if (at > 0 && (word_char(block[at - 1]) || block[at - 1] == '"' || block[at - 1] == '\'')) continue;
      if (const auto value = value_after(text, at + 4, '=', true)) found.offer(at, *value, tools);
    }
  }
}

// The "name" keys of the JSON value that opens at `at`, when one does.
// `covered` is where the last value read ended: a marker inside it was read with it.
bool name_char(char c) { return word_char(c) || c == '.' || c == '-'; }

// The called name without its namespace or a trailing ".call" (Llama's brave_search.call).
std::string_view callee(std::string_view name) {
  if (name.ends_with(".call")) name.remove_suffix(5);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// The calls of a pythonic list, from its "[" to `end`: each name called as a function first in
// the list or after a comma ([read_file(path="a"), write_file(...)]). Strings are skipped.
void python_calls(std::string_view text, std::size_t at, std::size_t end,
                  const std::unordered_set<std::string_view>& tools, Found& found) {
  std::size_t depth = 0;
  char before = 0;  // the last character outside strings and white space
  for (std::size_t i = at; i < end; ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      for (++i; i < end && text[i] != c && text[i] != '\n'; ++i)
        if (text[i] == '\\') ++i;
      before = c;
      continue;
    }
    if (is_space(c)) continue;
    if (depth == 1 && (before == '[' || before == ',') && word_char(c)) {
      std::size_t name_end = i;
      while (name_end < end && name_end - i < kAnyTagLimit && name_char(text[name_end])) ++name_end;
      std::size_t next = name_end;
      while (next < end && is_space(text[next])) ++next;
      if (next < end && text[next] == '(') found.offer(i, callee(text.substr(i, name_end - i)), tools);
      i = name_end - 1;
      before = 'a';
      continue;
    }
    if (c == '{' || c == '[' || c == '(') ++depth;
    else if ((c == '}' || c == ']' || c == ')') && depth > 0) --depth;
    before = c;
  }
}

// The "name" keys of the JSON value that opens at `at`, when one does, and the calls of a pythonic
// list. `covered` is where the last value read ended: a marker inside it was read with it.
void group_names(std::string_view text, std::size_t at, const std::unordered_set<std::string_view>& tools,
                 Found& found, std::size_t& covered) {
  const std::size_t end = value_end(text, at);
  covered = end;
  const std::string_view group = text.substr(0, end);
  for (std::string_view key : {"name", "tool_name"})
    quoted_keys(group.substr(at), key, [&](std::size_t, std::size_t after) {
      if (const auto value = value_after(group, at + after, ':')) found.offer(at + after, *value, tools);
    });
  if (text[at] == '[') python_calls(text, at, end, tools, found);
}

// The markers that open a call in the chat templates and tokenizer configs the model families
// publish for tool use, each followed by what it calls: a list or an object of calls, or the
// called name (a namespace such as "functions." before it, an index such as ":0" after it).
//   Mistral (tekken and v3 templates): [TOOL_CALLS][{"name": ..}] and [TOOL_CALLS]name[ARGS]{..}
//   Llama 3.1 to 3.3: <|python_tag|> before a call or an object; Llama 4: <|python_start|> before a
//     call or a pythonic list ([name(..), ..]) up to <|python_end|>
//   DeepSeek V3 and R1: <｜tool▁calls▁begin｜><｜tool▁call▁begin｜>function<｜tool▁sep｜>name, V3.1:
//     <｜tool▁call▁begin｜>name<｜tool▁sep｜>{..} (the full-width bars read as "|" once folded);
//     V3.2's DSML: <｜DSML｜function_calls><｜DSML｜invoke name="name"><｜DSML｜parameter ..>
//   Kimi K2: <|tool_calls_section_begin|><|tool_call_begin|>functions.name:0<|tool_call_argument_begin|>
//   Granite 3 and Phi-4-mini: <|tool_call|>[{"name": ..}]
//   LFM2: <|tool_call_start|>[name(..)]<|tool_call_end|>
//   Gemma 4: <|tool_call>call:name{..}<tool_call|>; FunctionGemma: <start_function_call>call:name{..}
//   Command R7B: <|START_ACTION|>[{"tool_name": ..}]; InternLM2: <|action_start|><|plugin|>{"name": ..}
//   Command R and R+: a line "Action: ```json" before the list [{"tool_name": .., "parameters": ..}]
//   ReAct prompts (Qwen, LangChain agents): a line "Action: name", then "Action Input: {..}"
//   Firefunction v2: functools[{"name": ..}]
//   Functionary v2: <|recipient|>name; v3.2: a line ">>>name" before its arguments' object
//   Qwen-Agent's function-call prompt: ✿FUNCTION✿: name then ✿ARGS✿: {..}
//   GPT's harmony format: "to=functions.name" in a message's header; its built-in tools
//     "to=browser.search", "to=container.exec" are calls of whatever they name
// And, for the family that wrote the reply (`family`), shapes words could also hold:
//   Gemma 4 with its special tokens stripped by the server: call:name{..}
//   Llama 3.1 to 3.3 without <|python_tag|>: {"name": "name", "parameters": {..}} among words
//   Llama 3.2 and 4, LFM2: a pythonic list [name(..)] among words
// The text is read as the view shows it (shown_text.h): entities decoded, widths folded and
// invisible marks dropped, so "&lt;|tool_call|&gt;", "［TOOL_CALLS］" and a zero-width space inside
// a marker are the marker. The text after a marker is read up to the next marker at most, so no
// byte is read twice.
void marker_calls(std::string_view text, const std::unordered_set<std::string_view>& tools, Family family,
                  Found& found) {
  auto name_at = [&](std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && end - at < kAnyTagLimit && name_char(text[end])) ++end;
    return text.substr(at, end - at);
  };
  auto skip_space = [&](std::size_t at) {
    while (at < text.size() && is_space(text[at])) ++at;
    return at;
  };
  auto line_start = [&](std::size_t at) { return at == 0 || text[at - 1] == '\n' || text[at - 1] == '>'; };
  auto word_start = [&](std::size_t at) { return at == 0 || !name_char(text[at - 1]); };
  enum class After : std::uint8_t { name, list, name_or_any };
  // Each place of `marker`: a list or object after it is read for its "name" keys and pythonic
  // calls, else (unless `after` wants a list) the name that follows (after `prefix`, when the
  // format writes one); `name_or_any` takes a name the run has no tool of when it is called as a
  // function.
  auto each_marker = [&](std::string_view marker, std::string_view prefix = {}, After after = After::name) {
    std::size_t covered = 0;
    for (std::size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1)) {
      if (at < covered) continue;
      std::size_t next = skip_space(at + marker.size());
      if (next < text.size() && (text[next] == '[' || text[next] == '{')) {
        group_names(text, next, tools, found, covered);
        continue;
      }
      if (after == After::list) continue;
      if (!prefix.empty() && text.substr(next).starts_with(prefix)) next = skip_space(next + prefix.size());
      const std::string_view name = name_at(next);
      found.offer(at, callee(name), tools);
      if (after == After::name_or_any) {
        const std::size_t open = skip_space(next + name.size());
        if (open < text.size() && text[open] == '(') found.offer_any(at, callee(name), tools);
      }
    }
  };
  for (std::string_view marker :
       {"[TOOL_CALLS]", "<|python_start|>", "<|tool▁call▁begin|>", "<|tool▁sep|>", "<|tool_call_begin|>",
        "<|tool_call|>", "<|START_ACTION|>", "<|plugin|>", "<|recipient|>", "<|tool_call_start|>"})
    each_marker(marker);
  each_marker("<|python_tag|>", {}, After::name_or_any);
  each_marker("functools", {}, After::list);
  each_marker("<start_function_call>", "call:");
  each_marker("<|tool_call>", "call:");
  each_marker("✿FUNCTION✿", ":");
  // DeepSeek V3.2's invoke, its bars folded: <|DSML|invoke name="read_file">.
  constexpr std::string_view kDsml = "|DSML|invoke";
  for (std::size_t at = text.find(kDsml); at != std::string_view::npos; at = text.find(kDsml, at + 1)) {
    const std::size_t next = skip_space(at + kDsml.size());
    if (text.substr(next).starts_with("name"))
      if (const auto value = value_after(text, next + 4, '=', true)) found.offer(at, *value, tools);
  }
  // Command R's "Action:" list and ReAct's "Action:" line with "Action Input:" under it.
  constexpr std::string_view kAction = "Action:";
  std::size_t covered = 0;
  for (std::size_t at = text.find(kAction); at != std::string_view::npos; at = text.find(kAction, at + 1)) {
    if (at < covered || !line_start(at)) continue;
    std::size_t next = at + kAction.size();
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
    std::size_t list = next;
    if (text.substr(list).starts_with("```")) list += 3;
    if (text.substr(list).starts_with("json")) list += 4;
    list = skip_space(list);
    if (list < text.size() && text[list] == '[') {
      group_names(text, list, tools, found, covered);
      continue;
    }
    const std::string_view name = name_at(next);
    std::size_t line_end = next + name.size();
    while (line_end < text.size() && (text[line_end] == ' ' || text[line_end] == '\t' || text[line_end] == '\r'))
      ++line_end;
    if (name.empty() || line_end >= text.size() || text[line_end] != '\n') continue;
    if (text.substr(skip_space(line_end)).starts_with("Action Input:")) found.offer(at, name, tools);
  }
  // Functionary's recipient line: ">>>" at a line's start, the name, its arguments on the next line.
  for (std::size_t at = text.find(">>>"); at != std::string_view::npos; at = text.find(">>>", at + 3)) {
    if (at > 0 && text[at - 1] != '\n') continue;
    const std::string_view name = name_at(at + 3);
    const std::size_t next = skip_space(at + 3 + name.size());
    if (next < text.size() && text[next] == '{') found.offer(at, name, tools);
  }
  // The harmony recipient starts a header's word: a link's query ("?to=functions.x") is no header.
  for (std::size_t at = text.find("to"); at != std::string_view::npos; at = text.find("to", at + 1)) {
    if (at > 0 && !is_space(text[at - 1]) && text[at - 1] != '>') continue;
    std::size_t next = skip_space(at + 2);
    if (next >= text.size() || text[next] != '=') continue;
    next = skip_space(next + 1);
    constexpr std::string_view kNamespace = "functions.";
    if (text.substr(next).starts_with(kNamespace)) {
      found.offer_any(at, name_at(next + kNamespace.size()), tools);
      continue;
    }
    for (std::string_view builtin : {"browser.", "container."})
      if (text.substr(next).starts_with(builtin)) found.offer_any(at, name_at(next), tools, true);
  }
  if (family == Family::other) return;
  if (family == Family::unknown || family == Family::gemma) {
    constexpr std::string_view kCall = "call:";
    for (std::size_t at = text.find(kCall); at != std::string_view::npos; at = text.find(kCall, at + 1)) {
      if (!word_start(at)) continue;
      const std::string_view name = name_at(at + kCall.size());
      const std::size_t next = at + kCall.size() + name.size();
      if (next < text.size() && text[next] == '{') found.offer(at, name, tools);
    }
  }
  if (family == Family::unknown || family == Family::llama) {
    // {"name": "read_file", "parameters": {"path": "a"}} opening a paragraph, words after it: the name
    // the object's first member, the arguments next, values in them. An object in a sentence is one
    // shown, and one whose parameters hold objects ({"path": {"type": "string"}}) a tool's schema.
    quoted_keys(text, "name", [&](std::size_t key, std::size_t after) {
      std::size_t open = key;
      while (open > 0 && key - open < kAnyTagLimit && is_space(text[open - 1])) --open;
      if (open == 0 || text[open - 1] != '{' || !line_start(open - 1)) return;
      const auto value = value_after(text, after, ':');
      if (!value) return;
      std::size_t next = skip_space(static_cast<std::size_t>(value->data() + value->size() - text.data()) + 1);
      if (next >= text.size() || text[next] != ',') return;
      next = skip_space(next + 1);
      for (std::string_view arguments : {"\"parameters\"", "\"arguments\""}) {
        if (!text.substr(next).starts_with(arguments)) continue;
        const auto inner = value_start(text, next + arguments.size(), ':');
        if (!inner || text[*inner] != '{') continue;
        const std::size_t member = skip_space(*inner + 1);
        if (member < text.size() && text[member] == '}') {
          found.offer(key, *value, tools);
          continue;
        }
        const std::size_t colon = text.find(':', member);
        if (colon == std::string_view::npos || colon - member > kAnyTagLimit) continue;
        const std::size_t argument = skip_space(colon + 1);
        if (argument < text.size() && text[argument] != '{') found.offer(key, *value, tools);
      }
    });
  }
  if (family == Family::unknown || family == Family::llama || family == Family::lfm) {
    for (std::size_t at = text.find('['); at != std::string_view::npos; at = text.find('[', at + 1)) {
      const std::size_t next = skip_space(at + 1);
      const std::string_view name = name_at(next);
      const std::size_t open = skip_space(next + name.size());
      if (!name.empty() && open < text.size() && text[open] == '(') found.offer(at, callee(name), tools);
      if (!name.empty()) at = next + name.size() - 1;
    }
  }
}

// One opening tag from its "<": the tool it names, when it is a call tag or a tool's own tag with
// attributes closed elsewhere in the text. Reads up to its ">", the next "<" or a bounded length;
// `end` is where it stopped.
void read_tag(std::string_view text, std::size_t at, const std::unordered_set<std::string_view>& tools,
              const Tags& tags, bool among_words, Found& found, std::size_t& end) {
  std::size_t name_end = at + 1;
  while (name_end < text.size() && name_end - at <= kAnyTagLimit && tag_name_char(text[name_end])) ++name_end;
  end = name_end;
  while (end < text.size() && end - at <= 4 * kAnyTagLimit && text[end] != '<' && text[end] != '>') ++end;
  const std::string_view name = text.substr(at + 1, name_end - at - 1);
  if (name.empty()) return;
  const std::size_t colon = name.rfind(':');
  const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
  if (text::ascii_iequals(local, "function"))
    if (const auto value = value_after(text, name_end, '=', true)) found.offer(at, *value, tools);
  const std::string_view attributes = text.substr(name_end, end - name_end);
  // An element among words is HTML whoever owns its name: <time datetime="..">Monday</time>.
  if (tools.contains(name) && !is_formatting_tag(name) && !(among_words && is_html_element(name)) &&
      !attributes.empty() && is_space(attributes.front()) && attributes.back() != '/' && tags.closing.contains(name))
    found.offer(at, name, tools);
  if (!naming_call_tag(local)) return;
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

namespace {

// A block's HTML that hides what follows it: comments, <p>, </p>, <br> and <hr> (any case, any
// attributes), each dropped; what is left is read for call markup.
std::string without_hiding_html(std::string_view block) {
  std::string out;
  out.reserve(block.size());
  for (std::size_t i = 0; i < block.size();) {
    if (block[i] == '<') {
      if (block.substr(i).starts_with("<!--")) {
        const std::size_t close = block.find("-->", i + 4);
        i = close == std::string_view::npos ? block.size() : close + 3;
        continue;
      }
      std::size_t from = i + 1;
      if (from < block.size() && block[from] == '/') ++from;
      std::size_t name_end = from;
      while (name_end < block.size() && name_end - from < 3 && word_char(block[name_end])) ++name_end;
      const std::string_view name = block.substr(from, name_end - from);
      const std::size_t close = block.substr(0, std::min(block.size(), name_end + kAnyTagLimit)).find('>', name_end);
      const bool hides = text::ascii_iequals(name, "p") || text::ascii_iequals(name, "br") ||
                         text::ascii_iequals(name, "hr");
      if (hides && close != std::string_view::npos && close - name_end <= kAnyTagLimit &&
          (name_end == close || is_space(block[name_end]) || block[name_end] == '/')) {
        i = close + 1;
        out += ' ';
        continue;
      }
    }
    out += block[i++];
  }
  return out;
}

// The tools a code body calls as functions (read_file(path="a"), print(default_api.read_file(..)))
// or names by a "name" or "tool_name" key.
void code_calls(std::string_view code, std::size_t place, const std::unordered_set<std::string_view>& tools,
                Found& found) {
  for (std::string_view key : {"name", "tool_name"})
    quoted_keys(code, key, [&](std::size_t, std::size_t after) {
      if (const auto value = value_after(code, after, ':')) found.offer(place, *value, tools);
    });
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (!word_char(code[i]) || (i > 0 && name_char(code[i - 1]))) continue;
    std::size_t end = i;
    while (end < code.size() && end - i < kAnyTagLimit && name_char(code[end])) ++end;
    std::size_t next = end;
    while (next < code.size() && is_space(code[next])) ++next;
    if (next < code.size() && code[next] == '(') found.offer(place, callee(code.substr(i, end - i)), tools);
    i = end - 1;
  }
}

}  // namespace

std::optional<std::string> markup_call(std::string_view original, const std::vector<std::string>& tools,
                                       Family family) {
  const shown_text::Reading reading = shown_text::read(original);
  const std::string_view text = reading.words;
  const std::unordered_set<std::string_view> known(tools.begin(), tools.end());
  Found found;
  action_tools(text, known, found);
  const Tags tags = all_tags(text);
  const bool words = among_words(text);
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    std::size_t end = at;
    read_tag(text, at, known, tags, words, found, end);
    at = end - 1;  // the tag was read up to `end`: no byte is read twice
  }
  block_names(text, known, found);
  marker_calls(text, known, family, found);
  if (found.any()) return found.result();
  // Code the view shows that no example holds: a call by where it stands, then a block the model
  // did not fence that holds nothing but a call.
  for (const std::string& code : reading.call_code) code_calls(code, text.size(), known, found);
  if (found.any()) return found.result();
  for (const std::string& code : reading.unfenced_code)
    if (auto called = bare_call(without_hiding_html(code), tools)) return called;
  return std::nullopt;
}

Family family_of(std::string_view model) {
  std::string lower(model);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower.empty()) return Family::unknown;
  if (lower.find("gemma") != std::string::npos) return Family::gemma;
  // "llama" in the name, not the "ollama" of a route through Ollama ("ollama/qwen2.5").
  for (std::size_t at = lower.find("llama"); at != std::string::npos; at = lower.find("llama", at + 1))
    if (at == 0 || lower[at - 1] != 'o') return Family::llama;
  if (lower.find("lfm") != std::string::npos) return Family::lfm;
  return Family::other;
}

std::vector<std::string> call_tags(std::string_view reply, const std::vector<std::string>& tools) {
  const std::string shown = shown_text::shown(reply, shown_text::HtmlBlocks::read);
  const std::string_view text = shown;
  const TagNames found = tag_names(text);
  const bool words = words_around(text, found.pairs);
  // A reasoning model's block is its thinking, never a call.
  auto reasoning = [](std::string_view name) {
    for (std::string_view tag : {"think", "thinking", "thought", "reasoning", "reflection", "scratchpad"})
      if (name == tag) return true;
    return false;
  };
  auto call_tag = [&](std::string_view name) {
    return call_block_tag(name) || naming_call_tag(name) || name == "function" || name == "tool_code";
  };
  std::unordered_set<std::string_view> kept;
  if (!words) {
    // A reply of nothing but tags: its outermost pairs are the call, the pairs inside them its arguments.
    std::vector<std::string_view> open;
    std::unordered_map<std::string_view, std::size_t> opened;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
      std::size_t from = at + 1;
      const bool closes = from < text.size() && text[from] == '/';
      if (closes) ++from;
      std::size_t end = from;
      while (end < text.size() && end - from < kTagNameLimit && tag_char(text[end])) ++end;
      if (end == from || end >= text.size() || text[end] != '>') continue;
      const std::string_view name = text.substr(from, end - from);
      if (!found.pairs.contains(name)) continue;
      if (!closes) {
        if (open.empty()) kept.insert(name);
        open.push_back(name);
        ++opened[name];
        continue;
      }
      if (opened[name] == 0) continue;
      while (!open.empty()) {
        const std::string_view last = open.back();
        open.pop_back();
        --opened[last];
        if (last == name) break;
      }
    }
  }
  // Call tags count where the reply called something in them.
  const bool called = words ? markup_call(reply, tools).has_value() : true;
  std::vector<std::string> names;
  for (std::string_view name : found.opening) {
    if (names.size() == kTagLimit) break;
    if (!found.pairs.contains(name) || reasoning(name)) continue;
    if (kept.contains(name) || (called && call_tag(name))) names.emplace_back(name);
  }
  return names;
}

}  // namespace velmoria::agent::final_checks
