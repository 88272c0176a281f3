// Declared records (core/record.h) read from a strict runtime body (wire_json.h): the one field
// list of a record serves the interface's JSON and the wire alike. Objects only; a member given
// twice fails the read; members the record does not declare are skipped; a field declared with
// `field` on a non-optional member must be there, one on a std::optional member or declared with
// `defaulted_field` / `optional_field` may be missing. null is read only where the member is a
// std::optional. Inside a map, a name given twice keeps its later value.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/record.h"
#include "runtime/wire_json.h"

namespace velmoria::runtime {

// Declared without a definition, so reading a type that has no specialisation below fails to
// compile.
template <class T>
struct WireCodec;

template <class T>
WireResult<T> read_wire_as(const WireValue& v) {
  return WireCodec<T>::read(v);
}

inline std::string_view wire_kind_name(const WireValue& v) {
  switch (v.kind) {
    case WireValue::Kind::Null: return "null";
    case WireValue::Kind::Bool: return "a boolean";
    case WireValue::Kind::Integer:
    case WireValue::Kind::Unsigned: return "an integer";
    case WireValue::Kind::Float: return "a floating point number";
    case WireValue::Kind::String: return "a string";
    case WireValue::Kind::Array: return "a sequence";
    case WireValue::Kind::Object: return "a map";
  }
  return "a value";
}

// The expected part completes the sentence: a boolean where text is wanted gives "invalid type: a
// boolean, expected a string".
inline WireReadError wire_type_error(const WireValue& v, std::string_view expected) {
  return WireReadError{"invalid type: " + std::string(wire_kind_name(v)) + ", expected " + std::string(expected)};
}

template <>
struct WireCodec<std::string> {
  static WireResult<std::string> read(const WireValue& v) {
    if (!v.is_string()) return std::unexpected(wire_type_error(v, "a string"));
    return v.text;
  }
};

template <>
struct WireCodec<bool> {
  static WireResult<bool> read(const WireValue& v) {
    if (v.kind != WireValue::Kind::Bool) return std::unexpected(wire_type_error(v, "a boolean"));
    return v.boolean;
  }
};

template <>
struct WireCodec<std::uint32_t> {
  static WireResult<std::uint32_t> read(const WireValue& v) { return read_wire_u32(v); }
};

template <>
struct WireCodec<std::uint64_t> {
  static WireResult<std::uint64_t> read(const WireValue& v) { return read_wire_u64(v); }
};

template <>
struct WireCodec<double> {
  // Whole numbers are accepted too, so 3 reads as 3.0. An integer beyond 2^53 may be rounded,
  // since a double cannot hold each of them exactly.
  static WireResult<double> read(const WireValue& v) {
    switch (v.kind) {
      case WireValue::Kind::Integer: return static_cast<double>(v.integer);
      case WireValue::Kind::Unsigned: return static_cast<double>(v.unsigned_integer);
      case WireValue::Kind::Float: return v.number;
      default: return std::unexpected(wire_type_error(v, "f64"));
    }
  }
};

template <>
struct WireCodec<Json> {
  static WireResult<Json> read(const WireValue& v) { return read_wire_any(v); }
};

template <class T>
struct WireCodec<std::optional<T>> {
  static WireResult<std::optional<T>> read(const WireValue& v) {
    // Null is settled before the inner codec runs, so T's codec need not know about it; any other
    // kind must satisfy T in full.
    if (v.kind == WireValue::Kind::Null) return std::optional<T>{};
    return std::optional<T>(TRY(WireCodec<T>::read(v)));
  }
};

template <class T>
struct WireCodec<std::vector<T>> {
  static WireResult<std::vector<T>> read(const WireValue& v) {
    if (!v.is_array()) return std::unexpected(wire_type_error(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.items.size());
    for (const auto& item : v.items) out.push_back(TRY(WireCodec<T>::read(item)));
    return out;
  }
};

template <class V>
struct WireCodec<std::map<std::string, V>> {
  static WireResult<std::map<std::string, V>> read(const WireValue& v) {
    if (!v.is_object()) return std::unexpected(wire_type_error(v, "a map"));
    std::map<std::string, V> out;
    // Each value is read before it is stored, so a bad value fails the whole map even if a later
    // member of the same name would have replaced it.
    for (const auto& m : v.members) {
      auto value = WireCodec<V>::read(m.value);
      if (!value) return std::unexpected(WireReadError{"field `" + m.name + "`: " + value.error().message});
      // Assigning rather than inserting is what lets the later value win: {"a":1,"a":2} ends with
      // a = 2.
      out.insert_or_assign(m.name, std::move(*value));
    }
    return out;
  }
};

template <WireEnum E>
struct WireCodec<E> {
  static WireResult<E> read(const WireValue& v) {
    if (!v.is_string()) return std::unexpected(wire_type_error(v, "a string"));
    // Names must match exactly, including case.
    for (const auto& variant : EnumTraits<E>::variants)
      if (variant.name == v.text) return variant.value;
    // The list of accepted names is put together only once no variant has matched, for example
    // "expected one of `a`, `b`".
    std::string expected;
    for (const auto& variant : EnumTraits<E>::variants) {
      if (!expected.empty()) expected += ", ";
      expected += "`" + std::string(variant.name) + "`";
    }
    return std::unexpected(WireReadError{"unknown variant `" + v.text + "`, expected one of " + expected});
  }
};

template <Record T>
struct WireCodec<T> {
  static WireResult<T> read(const WireValue& v) {
    if (!v.is_object()) return std::unexpected(wire_type_error(v, "struct " + std::string(T::schema_name)));
    // Value-initialised so that a field missing from the body keeps the default its member has in
    // T.
    T out{};
    std::optional<WireReadError> failure;
    // The && fold visits the fields in declared order and stops at the first one that returns
    // false. With several bad fields, the error therefore names the first in declaration order,
    // not the first in the body. The fold cannot return a value from read itself, so the error
    // travels through failure.
    std::apply([&](const auto&... f) { (read_field(v, out, f, failure) && ...); }, T::fields());
    if (failure) return std::unexpected(std::move(*failure));
    return out;
  }

 private:
  // Reads one declared field into out. Returning false always goes with a set failure; read tests
  // only failure, so a new false path that left it empty would pass off a half-filled record as a
  // success.
  template <class M>
  static bool read_field(const WireValue& v, T& out, const FieldSpec<T, M>& f, std::optional<WireReadError>& failure) {
    const WireValue* found = nullptr;
    // The scan goes on after a match because a second member of the same name must be noticed.
    // Names that match no field are never looked at, which is how undeclared members are skipped.
    for (const auto& m : v.members) {
      if (m.name != f.name) continue;
      if (found) {
        failure = WireReadError{"duplicate field `" + std::string(f.name) + "`"};
        return false;
      }
      found = &m.value;
    }
    if (!found) {
      // Decided at compile time from the member's type, so an optional member may be absent
      // whatever default_when_absent says. Returning true without touching out leaves the default
      // in place.
      if constexpr (is_optional<M>::value) return true;
      if (f.default_when_absent) return true;
      failure = WireReadError{"missing field `" + std::string(f.name) + "`"};
      return false;
    }
    // A member that is present must read as M, even when the field has a default: null for a
    // defaulted non-optional string is still an error.
    auto value = WireCodec<M>::read(*found);
    if (!value) {
      // Each level puts its own name in front, so nested failures spell a path: "field `a`: field
      // `b`: invalid type: null, expected a string".
      failure = WireReadError{"field `" + std::string(f.name) + "`: " + value.error().message};
      return false;
    }
    out.*(f.member) = std::move(*value);
    return true;
  }
};

// One whole body as one record: exactly one JSON value (trailing text refused), read as T.
template <class T>
WireResult<T> read_wire_body_as(std::string_view body) {
  auto value = TRY(parse_wire_json(body));
  return WireCodec<T>::read(value);
}

}  // namespace velmoria::runtime
