/*
 * Wraps the JSON library so that its exceptions become JsonReadError values, and gives readers
 * shared helpers for members, positions and type messages. Text passes check_json_text before the
 * parser sees it, which bounds the nesting that later recursive work meets.
 */
#include "core/json.h"

#include <algorithm>

#include <fmt/format.h>

namespace velmoria {

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    // Replacing invalid UTF-8 keeps dump() from throwing while an error message is being built;
    // the quotes come from dump() too.
    case Json::value_t::string: return fmt::format("string {}", v.dump(-1, ' ', false, Json::error_handler_t::replace));
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::object: return "map";
    case Json::value_t::array: return "sequence";
    case Json::value_t::binary: return "bytes";
    case Json::value_t::discarded: return "discarded value";
  }
  return "value";
}

JsonReadError invalid_type(const Json& value, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected)};
}

namespace {
// Deeper documents are refused before parsing: writing or walking them recursively could
// exhaust the stack, and no message of ours nests anywhere near this deep.
constexpr int kMaxDepth = 512;

// Counts open brackets outside strings without matching their kinds, which is left to the parser.
// The 512th level passes and the 513th is refused.
bool too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') { if (++depth > kMaxDepth) return true; }
    else if (c == ']' || c == '}') --depth;
  }
  return false;
}
}  // namespace

std::expected<void, JsonReadError> check_json_text(std::string_view text) {
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return std::unexpected(JsonReadError{fmt::format("NUL byte at offset {}: nothing but white space may follow a JSON value", nul)});
  if (too_deep(text)) return std::unexpected(JsonReadError{fmt::format("JSON nested deeper than {} levels", kMaxDepth)});
  return {};
}

std::expected<Json, JsonReadError> parse_json(std::string_view text) {
  if (auto refused = check_json_text(text); !refused) return std::unexpected(std::move(refused).error());
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return std::unexpected(JsonReadError{e.what()});
  }
}

std::expected<std::string, JsonReadError> dump_json(const Json& value) {
  try {
    // dump() is strict by default and throws on invalid UTF-8.
    return value.dump();
  } catch (const Json::exception& e) {
    return std::unexpected(JsonReadError{e.what()});
  }
}

std::string parse_position(std::string_view text, std::size_t offset) {
  const std::size_t stop = std::min(offset > 0 ? offset - 1 : 0, text.size());
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < stop; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return fmt::format("line {} column {}", line, column);
}

const Json* json_member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  // The pointer leads into the object itself, so it lasts only as long as that member does.
  return it == object.end() ? nullptr : &*it;
}

bool read_optional_text(const Json& object, std::string_view key, std::optional<std::string>& out) {
  const Json* v = json_member(object, key);
  // True does not mean that a text was found; only `out` can show that.
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

}  // namespace velmoria
