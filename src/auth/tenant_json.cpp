/*
 * Reads JSON in two stages: parse_json_strict turns text into a document without repeated keys,
 * then the typed readers take single fields out of it. The readers share a lookup that gives null
 * for a missing key, which lets each one choose between an error, an empty value and a fallback
 * before it looks at the type. Failures come back as JsonReadError values, with the field errors
 * built in two shared helpers so their wording stays alike.
 */
#include "auth/tenant_json.h"

#include <set>
#include <vector>

#include <fmt/format.h>

namespace velmoria::auth {

Expected<Json, JsonReadError> parse_json_strict(std::string_view text) {
  // The core parser's guards (depth) run first; a document it refuses is refused here too.
  TRY(parse_json(text));
  // One set of seen keys per object still open, innermost last. {"a":{"a":1}} passes because the
  // two keys fall into different sets; {"a":1,"a":2} does not.
  std::vector<std::set<std::string, std::less<>>> open_objects;
  std::optional<std::string> repeated;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        // insert() reports false for a key already in the set. Only the first repeat is
        // remembered, so {"a":1,"a":2,"b":1,"b":2} names `a`.
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second && !repeated)
          repeated = parsed.get<std::string>();
        break;
      default: break;
    }
    // True keeps every element; returning false would make the parser drop it from the result, so
    // a repeat is recorded here and refused after the parse.
    return true;
  };
  // Json::parse throws on malformed text; the catch turns that into the error value callers
  // expect.
  try {
    Json value = Json::parse(text.begin(), text.end(), watch);
    if (repeated) return std::unexpected(JsonReadError{fmt::format("duplicate field `{}`", *repeated)});
    return value;
  } catch (const Json::exception& e) {
    return std::unexpected(JsonReadError{e.what()});
  }
}

namespace {

// The pointer leads into `object` and is good only while that document lives unchanged. A value
// that is not an object has no keys, so every key reads as missing.
const Json* find(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Expected<std::uint32_t, JsonReadError> read_u32(std::string_view key, const Json& value) {
  // The unsigned test comes first, so -1 is refused before the conversion could wrap it to a huge
  // number. 4294967295 passes, 4294967296 fails.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > UINT32_MAX)
    return std::unexpected(field_type_error(key, value, "u32"));
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

Expected<std::vector<std::string>, JsonReadError> read_string_list(std::string_view key, const Json& value) {
  if (!value.is_array()) return std::unexpected(field_type_error(key, value, "a sequence"));
  std::vector<std::string> out;
  for (const auto& item : value) {
    // One wrong element fails the whole list; the error names the list's key and describes the
    // element, not the array.
    if (!item.is_string()) return std::unexpected(field_type_error(key, item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

JsonReadError missing_field(std::string_view key) { return JsonReadError{fmt::format("missing field `{}`", key)}; }

JsonReadError field_type_error(std::string_view key, const Json& value, std::string_view expected) {
  // Takes only the message of the general type error and puts the key in front of it.
  return JsonReadError{fmt::format("field `{}`: {}", key, invalid_type(value, expected).message)};
}

Expected<std::string, JsonReadError> required_string(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) return std::unexpected(missing_field(key));
  if (!value->is_string()) return std::unexpected(field_type_error(key, *value, "a string"));
  return value->get<std::string>();
}

Expected<std::optional<std::string>, JsonReadError> optional_string(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  // A success that holds nothing, which callers can tell apart from the error for a wrong type.
  if (!value || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return std::unexpected(field_type_error(key, *value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

Expected<bool, JsonReadError> required_bool(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) return std::unexpected(missing_field(key));
  if (!value->is_boolean()) return std::unexpected(field_type_error(key, *value, "a boolean"));
  return value->get<bool>();
}

Expected<std::optional<bool>, JsonReadError> optional_bool(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value || value->is_null()) return std::optional<bool>{};
  if (!value->is_boolean()) return std::unexpected(field_type_error(key, *value, "a boolean"));
  return std::optional<bool>(value->get<bool>());
}

// Only the missing key is handled here. A null is found, goes on to required_bool and fails there
// as a wrong type.
Expected<bool, JsonReadError> bool_or(const Json& object, std::string_view key, bool fallback) {
  if (!find(object, key)) return fallback;
  return required_bool(object, key);
}

Expected<std::int64_t, JsonReadError> required_i64(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) return std::unexpected(missing_field(key));
  // is_number_integer() holds for signed and unsigned values alike, so the upper bound needs its
  // own test: 9223372036854775807 passes, while 9223372036854775808 would turn negative in the
  // conversion. A value written as 1.0 is not an integer and is refused.
  if (!value->is_number_integer() || (value->is_number_unsigned() && value->get<std::uint64_t>() > INT64_MAX))
    return std::unexpected(field_type_error(key, *value, "i64"));
  return value->get<std::int64_t>();
}

Expected<std::uint32_t, JsonReadError> required_u32(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) return std::unexpected(missing_field(key));
  return read_u32(key, *value);
}

// The fallback is returned as given; the range check applies only to a value found in the
// document.
Expected<std::uint32_t, JsonReadError> u32_or(const Json& object, std::string_view key, std::uint32_t fallback) {
  const Json* value = find(object, key);
  if (!value) return fallback;
  return read_u32(key, *value);
}

Expected<std::uint64_t, JsonReadError> u64_or(const Json& object, std::string_view key, std::uint64_t fallback) {
  const Json* value = find(object, key);
  if (!value) return fallback;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // Covers a non-negative number held as signed, as in a document built in code; the parser itself
  // stores such numbers as unsigned.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return std::unexpected(field_type_error(key, *value, "u64"));
}

Expected<std::vector<std::string>, JsonReadError> required_string_list(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) return std::unexpected(missing_field(key));
  return read_string_list(key, *value);
}

// A missing key and an empty array give the same result; null is an error.
Expected<std::vector<std::string>, JsonReadError> string_list_or_empty(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) return std::vector<std::string>{};
  return read_string_list(key, *value);
}

// Checks only that the value is an array; its elements are left to the caller. The pointer borrows
// from `object`, which must outlive it.
Expected<const Json*, JsonReadError> required_array(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) return std::unexpected(missing_field(key));
  if (!value->is_array()) return std::unexpected(field_type_error(key, *value, "a sequence"));
  return value;
}

// Null in the document is an error here, unlike in optional_string and optional_bool. A null
// pointer therefore means the key was missing, and callers must test for it before reading
// elements.
Expected<const Json*, JsonReadError> optional_array(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) return static_cast<const Json*>(nullptr);
  if (!value->is_array()) return std::unexpected(field_type_error(key, *value, "a sequence"));
  return value;
}

}  // namespace velmoria::auth
