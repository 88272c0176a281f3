/*
 * Parses JSON while a parser callback records the keys of each open object, and gives nothing back
 * if a key occurs twice in the same object.
 */
#include "crash/strict_json.h"

#include <set>
#include <string>
#include <vector>

namespace velmoria::crash {

std::optional<Json> parse_json_unique_keys(std::string_view text) {
  if (!check_json_text(text)) return std::nullopt;
  // One key set per open object, innermost last, so only keys of the same object clash:
  // {"a":{"a":1}} passes, {"a":1,"a":2} does not.
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && parsed.is_string() && !open_objects.back().insert(parsed.get<std::string>()).second)
          repeated = true;
        break;
      default: break;
    }
    // Returning true keeps every value; a repeat is only flagged here and refused after the parse.
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

}  // namespace velmoria::crash
