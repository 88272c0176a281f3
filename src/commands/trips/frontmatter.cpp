/*
 * Reads the header between the fences of a travel document into a list of key and value entries,
 * without building a general YAML tree. The header is first cut into lines, then one cursor moves
 * through them: each parsing helper takes the cursor by reference and leaves it on the first line
 * it did not consume. The entries keep file order and duplicates, and the lookup functions at the
 * end decide which duplicate counts. The line views point into the caller's text, while the parsed
 * values are copies.
 */
#include "commands/trips/frontmatter.h"

#include <algorithm>

#include "core/text/unicode_text.h"

namespace velmoria::trips {
namespace {

using Lines = std::vector<std::string_view>;

std::size_t leading_spaces(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

bool is_comment(std::string_view line) {
  auto t = trim(line);
  return !t.empty() && t.front() == '#';
}

bool skippable(std::string_view line) { return is_blank(line) || is_comment(line); }

bool starts_with_dash(std::string_view line) {
  auto t = trim(line);
  return !t.empty() && t.front() == '-';
}

// Only the end is trimmed, so an indented "---" does not close the header. Either mark closes it,
// but only "---" opens it.
bool is_fence(std::string_view line) {
  auto t = text::trim_end_unicode_whitespace(line);
  return t == "---" || t == "...";
}

bool key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

struct KeyValue {
  std::string_view key, value;
};

// The colon must be followed by a space or the end of the line, so "city: Rome" gives the key
// "city" and the value " Rome", while "a:b" and "city : x" give nothing.
std::optional<KeyValue> split_key(std::string_view line) {
  line.remove_prefix(leading_spaces(line));
  auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  auto key = line.substr(0, colon);
  if (!std::all_of(key.begin(), key.end(), key_char)) return std::nullopt;
  auto value = line.substr(colon + 1);
  if (!value.empty() && value.front() != ' ') return std::nullopt;
  return KeyValue{key, value};
}

// Scans one line for the closing quote; the text inside (escapes applied) and what follows it.
struct Closed {
  std::string text;
  std::string_view after;
};

// Gives nothing when the quote does not close on this line. For a single quote, the input it''s' #
// x yields the text it's and leaves " # x" as the rest.
std::optional<Closed> scan_line(std::string_view s, char quote) {
  Closed out;
  for (std::size_t i = 0;;) {
    // Runs without a quote (or, in double quotes, a backslash) are taken whole.
    const auto stop = quote == '"' ? s.find_first_of("\"\\", i) : s.find('\'', i);
    if (stop == std::string_view::npos) return std::nullopt;
    out.text.append(s.substr(i, stop - i));
    if (quote == '"' && s[stop] == '\\') {
      if (stop + 1 >= s.size()) return std::nullopt;
      // The character after a backslash is taken literally, so \" gives a quote and \n gives the
      // letter n.
      out.text += s[stop + 1];
      i = stop + 2;
    } else if (quote == '\'' && stop + 1 < s.size() && s[stop + 1] == '\'') {
      out.text += '\'';
      i = stop + 2;
    } else {
      out.after = s.substr(stop + 1);
      return out;
    }
  }
}

// A value read from line `cursor`; leaves the cursor on the first line it did not consume.
DocResult<Scalar> parse_scalar(std::string_view value, const Lines& lines, std::size_t& cursor) {
  // Each successful path moves the cursor past at least one line, which the callers' loops need in
  // order to end.
  auto v = text::trim_unicode_whitespace(value);
  if (v.empty()) {
    ++cursor;
    return Scalar{};
  }
  if (v.front() != '"' && v.front() != '\'') {
    ++cursor;
    // Only the unquoted spellings mean absent; "null" in quotes stays text. Other plain values run
    // to the end of the line, a '#' included.
    if (v == "~" || v == "null") return Scalar{};
    return Scalar(std::string(v));
  }
  const char quote = v.front();
  // The rest of the first line after the opening quote, not trimmed at its end.
  auto first = value.substr(value.find(quote) + 1);
  std::string gathered;
  std::string_view current = first;
  for (;;) {
    if (auto closed = scan_line(current, quote)) {
      auto after = trim(closed->after);
      // Only white space or a comment may follow the closing quote.
      if (!after.empty() && after.front() != '#') return std::unexpected(TripDocError::malformed());
      ++cursor;
      if (gathered.empty()) return Scalar(std::move(closed->text));
      gathered += closed->text;
      return Scalar(std::move(gathered));
    }
    // An unclosed quote continues on the next line, joined by one space: "a on one line and b" on
    // the next give the text a b.
    gathered.append(current);
    gathered += ' ';
    ++cursor;
    if (cursor >= lines.size()) return std::unexpected(TripDocError::malformed());
    // Trimming keeps the indentation of continuation lines out of the text.
    current = trim(lines[cursor]);
  }
}

DocResult<TextList> parse_inline_list(std::string_view value) {
  auto v = trim(value);
  // The caller has seen the opening bracket, so the text is not empty. A lone "[" fails here,
  // which leaves at least two characters for the substr below.
  if (v.back() != ']') return std::unexpected(TripDocError::malformed());
  auto inside = v.substr(1, v.size() - 2);
  TextList out;
  if (is_blank(inside)) return out;
  for (;;) {
    // Commas split before quotes are looked at, so a quoted element cannot contain one: ['a, b']
    // is refused, while [a, 'b c'] gives two elements.
    auto comma = inside.find(',');
    auto element = trim(inside.substr(0, comma));
    // An empty element is refused, so a trailing comma makes the whole list malformed.
    if (element.empty() || element.find_first_of("[]{}:") != std::string_view::npos)
      return std::unexpected(TripDocError::malformed());
    if (element.front() == '\'' || element.front() == '"') {
      char q = element.front();
      if (element.size() < 2 || element.back() != q ||
          element.substr(1, element.size() - 2).find(q) != std::string_view::npos)
        return std::unexpected(TripDocError::malformed());
      element = element.substr(1, element.size() - 2);
    }
    if (out.size() >= kMaxItems) return std::unexpected(TripDocError::malformed());
    out.emplace_back(element);
    if (comma == std::string_view::npos) break;
    inside.remove_prefix(comma + 1);
  }
  return out;
}

// Reads the value after an item's key as a block list, an inline list or a scalar. `dash_indent`
// is the column of the item's own dash and tells a nested list from the next item.
DocResult<ItemValue> parse_item_value(std::string_view value, const Lines& lines, std::size_t& cursor,
                                      std::size_t dash_indent) {
  if (is_blank(value)) {
    std::size_t next = cursor + 1;
    while (next < lines.size() && skippable(lines[next])) ++next;
    // With the item's dash in column 2, a following dash in column 4 starts a nested list, but one
    // in column 2 is the next item and the value here is null. The lookahead does not move the
    // cursor until a list is certain.
    if (next >= lines.size() || leading_spaces(lines[next]) <= dash_indent || !starts_with_dash(lines[next])) {
      ++cursor;
      return ItemValue(Scalar{});
    }
    const std::size_t indent = leading_spaces(lines[next]);
    TextList list;
    cursor = next;
    while (cursor < lines.size()) {
      auto line = lines[cursor];
      if (skippable(line)) {
        ++cursor;
        continue;
      }
      // Indexing at the indent is in range because a line that is not skippable has a character
      // after its leading spaces. A line that does not fit ends the list and stays for the caller.
      if (leading_spaces(line) != indent || line[indent] != '-') break;
      auto after = line.substr(indent + 1);
      if (!after.empty() && after.front() != ' ') return std::unexpected(TripDocError::malformed());
      auto entry = TRY(parse_scalar(after, lines, cursor));
      // Null and blank entries are refused here, unlike a null item value, which is kept as
      // absent.
      if (!entry || is_blank(*entry) || list.size() >= kMaxItems) return std::unexpected(TripDocError::malformed());
      list.push_back(std::move(*entry));
    }
    return ItemValue(std::move(list));
  }
  if (trim(value).front() == '[') {
    auto list = TRY(parse_inline_list(value));
    ++cursor;
    return ItemValue(std::move(list));
  }
  return ItemValue(TRY(parse_scalar(value, lines, cursor)));
}

// The first dash fixes the column for the whole list. A dash there opens an item, and deeper key
// lines add to the item opened last, so "- city: Rome" followed by an indented "country: Italy"
// makes one item.
DocResult<std::vector<Item>> parse_items(const Lines& lines, std::size_t& cursor) {
  std::vector<Item> items;
  std::optional<std::size_t> dash_indent;
  while (cursor < lines.size()) {
    auto line = lines[cursor];
    if (skippable(line)) {
      ++cursor;
      continue;
    }
    const auto indent = leading_spaces(line);
    if (line[indent] == '-') {
      if (dash_indent && indent != *dash_indent) break;
      dash_indent = indent;
      if (items.size() >= kMaxItems) return std::unexpected(TripDocError::too_many());
      auto after = line.substr(indent + 1);
      if (!after.empty() && after.front() != ' ') return std::unexpected(TripDocError::malformed());
      items.emplace_back();
      // A dash alone opens an empty item whose keys come from the deeper lines that follow.
      if (is_blank(after)) {
        ++cursor;
        continue;
      }
      auto kv = split_key(after);
      if (!kv) return std::unexpected(TripDocError::malformed());
      auto value = TRY(parse_item_value(kv->value, lines, cursor, *dash_indent));
      items.back().emplace_back(std::string(kv->key), std::move(value));
      continue;
    }
    // Without a dash so far there is no item to add to, so this test also protects the back() call
    // below.
    if (!dash_indent || indent <= *dash_indent) break;
    auto kv = split_key(line);
    if (!kv) return std::unexpected(TripDocError::malformed());
    auto value = TRY(parse_item_value(kv->value, lines, cursor, *dash_indent));
    items.back().emplace_back(std::string(kv->key), std::move(value));
  }
  return items;
}

}  // namespace

std::string_view trim(std::string_view text) { return text::trim_unicode_whitespace(text); }
bool is_blank(std::string_view text) { return trim(text).empty(); }

DocResult<Entries> parse_frontmatter(std::string_view text, std::span<const std::string_view> item_keys) {
  // A leading UTF-8 byte order mark would otherwise keep the opening fence from matching.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Takes one line off the front of the text, without its LF or CRLF. A last line without a
  // newline still counts; nothing is returned once the text is used up.
  auto next_line = [&text]() -> std::optional<std::string_view> {
    if (text.empty()) return std::nullopt;
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (end == std::string_view::npos) {
      text = {};
      return line;
    }
    text.remove_prefix(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  };
  auto first = next_line();
  if (!first || text::trim_end_unicode_whitespace(*first) != "---") return std::unexpected(TripDocError::no_front_matter());
  Lines lines;
  for (;;) {
    auto line = next_line();
    // A header that never closes is reported as no front matter rather than as malformed.
    if (!line) return std::unexpected(TripDocError::no_front_matter());
    if (is_fence(*line)) break;
    if (lines.size() >= kMaxHeaderLines) return std::unexpected(TripDocError::malformed());
    lines.push_back(*line);
  }

  Entries entries;
  std::size_t cursor = 0;
  while (cursor < lines.size()) {
    auto line = lines[cursor];
    if (skippable(line)) {
      ++cursor;
      continue;
    }
    // Indented lines that belong to a key are consumed with that key, so one met here has no
    // owner.
    if (line.front() == ' ') return std::unexpected(TripDocError::malformed());
    auto kv = split_key(line);
    if (!kv) return std::unexpected(TripDocError::malformed());
    std::string key(kv->key);
    // A value on the key's own line is read as a scalar even for a declared list key, so
    // "segments: []" stores the text "[]" and sequence() does not find it.
    if (!is_blank(kv->value)) {
      entries.emplace_back(std::move(key), DocValue(TRY(parse_scalar(kv->value, lines, cursor))));
      continue;
    }
    ++cursor;
    if (std::find(item_keys.begin(), item_keys.end(), key) != item_keys.end()) {
      // A second item list under the same key is refused, whereas repeated scalars are kept and
      // resolved by scalar().
      for (const auto& [k, v] : entries)
        if (k == key && std::holds_alternative<std::vector<Item>>(v)) return std::unexpected(TripDocError::malformed());
      auto items = TRY(parse_items(lines, cursor));
      entries.emplace_back(std::move(key), DocValue(std::move(items)));
      continue;
    }
    // The body of an undeclared key is skipped unparsed, including dashes in the first column, and
    // recorded as Nested. A key with nothing after it ends up the same way.
    while (cursor < lines.size() &&
           (is_blank(lines[cursor]) || lines[cursor].front() == ' ' || starts_with_dash(lines[cursor])))
      ++cursor;
    entries.emplace_back(std::move(key), DocValue(Nested{}));
  }
  return entries;
}

// Searches from the end. A later "title: ~" hides an earlier "title: A" and gives none, but a
// later bare "title:" is Nested and is passed over, so A is returned.
std::optional<std::string> scalar(const Entries& entries, std::string_view key) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->first != key) continue;
    const auto* value = std::get_if<Scalar>(&it->second);
    if (!value) continue;
    if (!*value || is_blank(**value)) return std::nullopt;
    return **value;
  }
  return std::nullopt;
}

// The pointer refers into `entries` and is valid only while they live unchanged.
const std::vector<Item>* sequence(const Entries& entries, std::string_view key) {
  for (const auto& [k, v] : entries)
    if (k == key)
      if (const auto* items = std::get_if<std::vector<Item>>(&v)) return items;
  return nullptr;
}

// The first match decides, even when it is blank, unlike the top-level lookup, which takes the
// last.
DocResult<std::optional<std::string>> item_scalar(const Item& item, std::string_view key) {
  for (const auto& [k, v] : item) {
    if (k != key) continue;
    if (std::holds_alternative<TextList>(v)) return std::unexpected(TripDocError::bad_value(key));
    const auto& s = std::get<Scalar>(v);
    if (!s || is_blank(*s)) return std::optional<std::string>();
    return s;
  }
  return std::optional<std::string>();
}

// "a, , b" gives a and b; a lone "," gives none rather than an empty list.
std::optional<std::vector<std::string>> parse_companions(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::vector<std::string> names;
  std::string_view rest = *text;
  for (;;) {
    auto comma = rest.find(',');
    auto name = trim(rest.substr(0, comma));
    if (!name.empty()) names.emplace_back(name);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (names.empty()) return std::nullopt;
  return names;
}

}  // namespace velmoria::trips
