// Strict reading of runtime bodies. The runtime's refusals and records are matched member by
// member, so a body that repeats a member must be seen as such: WireValue keeps every object member
// in order, repeats included, which a plain JSON document cannot. Record readers built on it follow
// one rule set: unknown members are skipped, a known member given twice fails the read, a required
// member that is missing fails it, and a record may also come as an array of its fields in order.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace velmoria::runtime {

struct WireMember;

struct WireValue {
  enum class Kind { Null, Bool, Integer, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double number = 0;
  std::string text;
  std::vector<WireValue> items;                             // Array
  // Object, in order, repeats kept. A struct of its own rather than a pair: a pair of a type
  // still being defined cannot be checked by every standard library.
  std::vector<WireMember> members;

  bool is_string() const { return kind == Kind::String; }
  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
};

struct WireMember {
  std::string name;
  WireValue value;
};

// The reader's own words for a text that is not JSON, and for a number too large to hold.
inline constexpr std::string_view kWireNotReadable = "the reply was cut off or could not be read";
inline constexpr std::string_view kWireNumberTooLarge = "the reply holds a number too large to read";

struct WireReadError {
  std::string message;
  // For a text that is not JSON: how many bytes the parser had read when it stopped, so a caller
  // can say where without quoting what it read.
  std::optional<std::size_t> offset{};
  const std::string& display() const { return message; }
};

template <class T>
using WireResult = Expected<T, WireReadError>;

// Parses exactly one JSON value with only JSON white space (space, tab, line feed, carriage
// return) around it. Nesting deeper than 128 levels is refused.
WireResult<WireValue> parse_wire_json(std::string_view text);

// Readers of member values.
WireResult<std::string> read_wire_string(const WireValue& v);
WireResult<bool> read_wire_bool(const WireValue& v);
WireResult<std::vector<std::string>> read_wire_strings(const WireValue& v);
// null reads as none.
WireResult<std::optional<std::string>> read_wire_optional_string(const WireValue& v);
// Whole numbers that fit the width: a negative, fractional or wider number is refused.
WireResult<std::uint32_t> read_wire_u32(const WireValue& v);
WireResult<std::uint64_t> read_wire_u64(const WireValue& v);
WireResult<std::int32_t> read_wire_i32(const WireValue& v);
WireResult<std::int64_t> read_wire_i64(const WireValue& v);
// Any number; whole numbers are widened.
WireResult<double> read_wire_f64(const WireValue& v);
// Any value, passed on as a JSON document; inside it a repeated member keeps its last value.
WireResult<Json> read_wire_any(const WireValue& v);

// One field of a record read from the wire.
template <class T>
struct WireField {
  enum class Presence {
    Required,   // must be there
    Optional,   // may be missing from an object (reads as empty); must be there in the array form
    Defaulted,  // may be missing in either form
  };
  std::string_view name;
  Presence presence;
  std::function<Expected<void, WireReadError>(const WireValue&, T&)> read;
};

// Reads a record from an object or from an array of its fields in order (see the file comment).
template <class T>
WireResult<T> read_wire_record(const WireValue& v, std::string_view type_name, const std::vector<WireField<T>>& fields) {
  using Presence = typename WireField<T>::Presence;
  T out{};
  if (v.is_array()) {
    if (v.items.size() > fields.size())
      return std::unexpected(WireReadError{std::string("invalid length for ") + std::string(type_name)});
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i < v.items.size()) {
        TRY_VOID(fields[i].read(v.items[i], out));
      } else if (fields[i].presence != Presence::Defaulted) {
        return std::unexpected(WireReadError{std::string("invalid length for ") + std::string(type_name)});
      }
    }
    return out;
  }
  if (!v.is_object()) return std::unexpected(WireReadError{std::string("expected ") + std::string(type_name)});
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [name, value] : v.members) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != name) continue;
      if (seen[i]) return std::unexpected(WireReadError{"duplicate field `" + name + "`"});
      seen[i] = true;
      auto read = fields[i].read(value, out);
      if (!read) return std::unexpected(WireReadError{"field `" + name + "`: " + read.error().message});
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!seen[i] && fields[i].presence == Presence::Required)
      return std::unexpected(WireReadError{"missing field `" + std::string(fields[i].name) + "`"});
  return out;
}

// An object whose member names are data (ids, names): its members in order, each value read by
// `reader`. A name given twice fails the read; a value's failure is prefixed with its name.
template <class Reader>
auto read_wire_members(const WireValue& v, Reader reader)
    -> WireResult<std::vector<std::pair<std::string, typename std::invoke_result_t<Reader, const WireValue&>::value_type>>> {
  using T = typename std::invoke_result_t<Reader, const WireValue&>::value_type;
  if (!v.is_object()) return std::unexpected(WireReadError{"expected a map"});
  std::vector<std::pair<std::string, T>> out;
  out.reserve(v.members.size());
  for (const auto& [name, value] : v.members) {
    for (const auto& seen : out)
      if (seen.first == name) return std::unexpected(WireReadError{"duplicate field `" + name + "`"});
    auto read = reader(value);
    if (!read) return std::unexpected(WireReadError{"field `" + name + "`: " + read.error().message});
    out.emplace_back(name, std::move(*read));
  }
  return out;
}

// A member reader for a list of records, each read as read_wire_record reads one; `fields` must
// outlive the reader.
template <class T>
auto wire_records(const std::vector<WireField<T>>& fields, std::string_view type_name) {
  return [&fields, type_name](const WireValue& v) -> WireResult<std::vector<T>> {
    if (!v.is_array()) return std::unexpected(WireReadError{"invalid type: expected a sequence"});
    std::vector<T> out;
    out.reserve(v.items.size());
    for (const auto& item : v.items) out.push_back(TRY(read_wire_record<T>(item, type_name, fields)));
    return out;
  };
}

// Binds a member reader to a record member, for WireField::read.
template <class T, class M, class Reader>
auto wire_member(M T::*member, Reader reader) {
  return [member, reader](const WireValue& v, T& out) -> Expected<void, WireReadError> {
    auto value = reader(v);
    if (!value) return std::unexpected(std::move(value).error());
    out.*member = std::move(*value);
    return {};
  };
}

// Field makers for the common case: the member `name` read into `member` by `reader`.
namespace wire_fields {

template <class T, class M, class Reader>
WireField<T> required(std::string_view name, M T::*member, Reader reader) {
  return {name, WireField<T>::Presence::Required, wire_member(member, reader)};
}

template <class T, class M, class Reader>
WireField<T> optional(std::string_view name, M T::*member, Reader reader) {
  return {name, WireField<T>::Presence::Optional, wire_member(member, reader)};
}

// May be missing in either form; when present it must read (null is not an empty list).
template <class T, class M, class Reader>
WireField<T> defaulted(std::string_view name, M T::*member, Reader reader) {
  return {name, WireField<T>::Presence::Defaulted, wire_member(member, reader)};
}

}  // namespace wire_fields

}  // namespace velmoria::runtime
