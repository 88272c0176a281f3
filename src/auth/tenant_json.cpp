#include "auth/tenant_json.h"

#include <set>
#include <vector>

#include <fmt/format.h>

namespace velmoria::auth {

Expected<Json, JsonReadError> parse_json_strict(std::string_view text) {
  // The core parser's guards (depth) run first; a document it refuses is refused here too.
  TRY(parse_json(text));
  std::vector<std::set<std::string, std::less<>>> open_objects;
  std::optional<std::string> repeated;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second && !repeated)
          repeated = parsed.get<std::string>();
        break;
      default: break;
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), watch);
    if (repeated) return std::unexpected(JsonReadError{fmt::format("duplicate field `{}`", *repeated)});
    return value;
  } catch (const Json::exception& e) {
    return std::unexpected(JsonReadError{e.what()});
  }
}

namespace {

JsonReadError wrong_type(std::string_view key, const Json& value, std::string_view expected) {
  return JsonReadError{fmt::format("field `{}`: {}", key, invalid_type(value, expected).message)};
}

const Json* find(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

Expected<std::string, JsonReadError> required_string(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) return std::unexpected(JsonReadError{fmt::format("missing field `{}`", key)});
  if (!value->is_string()) return std::unexpected(wrong_type(key, *value, "a string"));
  return value->get<std::string>();
}

Expected<std::optional<std::string>, JsonReadError> optional_string(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return std::unexpected(wrong_type(key, *value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

Expected<std::optional<bool>, JsonReadError> optional_bool(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value || value->is_null()) return std::optional<bool>{};
  if (!value->is_boolean()) return std::unexpected(wrong_type(key, *value, "a boolean"));
  return std::optional<bool>(value->get<bool>());
}

Expected<std::uint64_t, JsonReadError> u64_or(const Json& object, std::string_view key, std::uint64_t fallback) {
  const Json* value = find(object, key);
  if (!value) return fallback;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return std::unexpected(wrong_type(key, *value, "u64"));
}

}  // namespace velmoria::auth
