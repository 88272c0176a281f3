// What the desks' readers of runtime answers share: the wire vocabulary, records that must come as
// objects, lists of such records, and values that may be null.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runtime/wire_json.h"

namespace velmoria::commands::desk_wire {

using runtime::WireField;
using runtime::WireReadError;
using runtime::WireResult;
using runtime::WireValue;
using runtime::wire_fields::defaulted;
using runtime::wire_fields::optional;
using runtime::wire_fields::required;

// A record read from an object only (never from the array form read_wire_record also takes).
template <class T>
WireResult<T> object_record(const WireValue& v, std::string_view name, const std::vector<WireField<T>>& fields) {
  if (!v.is_object()) return std::unexpected(WireReadError{"expected " + std::string(name)});
  return runtime::read_wire_record<T>(v, name, fields);
}

// A member reader for a list of such records; `fields` must outlive the reader.
template <class T>
auto objects(const std::vector<WireField<T>>& fields, std::string_view name) {
  return [&fields, name](const WireValue& v) -> WireResult<std::vector<T>> {
    if (!v.is_array()) return std::unexpected(WireReadError{"invalid type: expected a sequence"});
    std::vector<T> out;
    for (const auto& item : v.items) out.push_back(TRY(object_record<T>(item, name, fields)));
    return out;
  };
}

// null or absent reads as none; anything else must read as `reader` reads it.
template <class Reader>
auto nullable(Reader reader) {
  using T = typename std::invoke_result_t<Reader, const WireValue&>::value_type;
  return [reader](const WireValue& v) -> WireResult<std::optional<T>> {
    if (v.kind == WireValue::Kind::Null) return std::optional<T>{};
    return std::optional<T>(TRY(reader(v)));
  };
}

}  // namespace velmoria::commands::desk_wire
