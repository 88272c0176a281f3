// SchemaType<T>::describe(registry) gives the description of a type that crosses the command
// boundary. Primitives and containers describe themselves here; records and enumerations register
// their definition once (core/record.h) and answer a reference to it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <variant>
#include <vector>

#include "schema/json_type.h"
#include "schema/type_description.h"

namespace velmoria::schema {

template <class T>
struct SchemaType;  // specialised per type; an unsupported type fails to compile here

// "path:line:column" of a definition.
std::string definition_site(const std::source_location& where);

// Registers a named type: reserve a placeholder, build the definition depth first (which may
// register nested types, and may meet this one again as a placeholder), insert it, answer a reference.
template <class Build>
TypeDescription register_named(TypeRegistry& registry, TypeIdentity id, Build&& build) {
  if (!registry.contains(id)) {
    registry.reserve(id);
    registry.insert(build());
  }
  return TypeDescription::reference(id);
}

#define VELMORIA_SCHEMA_PRIMITIVE(Type, Kind)                                                     \
  template <>                                                                                     \
  struct SchemaType<Type> {                                                                       \
    static TypeDescription describe(TypeRegistry&) { return TypeDescription::of(Primitive::Kind); } \
  };
VELMORIA_SCHEMA_PRIMITIVE(std::string, String)
VELMORIA_SCHEMA_PRIMITIVE(bool, Bool)
VELMORIA_SCHEMA_PRIMITIVE(std::uint8_t, U8)
VELMORIA_SCHEMA_PRIMITIVE(std::uint16_t, U16)
VELMORIA_SCHEMA_PRIMITIVE(std::uint32_t, U32)
VELMORIA_SCHEMA_PRIMITIVE(std::uint64_t, U64)
VELMORIA_SCHEMA_PRIMITIVE(std::int32_t, I32)
VELMORIA_SCHEMA_PRIMITIVE(std::int64_t, I64)
VELMORIA_SCHEMA_PRIMITIVE(double, F64)
#undef VELMORIA_SCHEMA_PRIMITIVE

template <class T>
struct SchemaType<std::optional<T>> {
  static TypeDescription describe(TypeRegistry& r) { return TypeDescription::nullable(SchemaType<T>::describe(r)); }
};
template <class T>
struct SchemaType<std::vector<T>> {
  static TypeDescription describe(TypeRegistry& r) { return TypeDescription::list(SchemaType<T>::describe(r)); }
};
template <class V>
struct SchemaType<std::map<std::string, V>> {
  static TypeDescription describe(TypeRegistry& r) { return TypeDescription::map(SchemaType<V>::describe(r)); }
};
template <>
struct SchemaType<std::monostate> {
  static TypeDescription describe(TypeRegistry&) { return TypeDescription::unit(); }
};

// Any JSON value, opaque to the back end: the named untagged enumeration JsonValue.
TypeDescription describe_json_value(TypeRegistry& registry);
template <>
struct SchemaType<Json> {
  static TypeDescription describe(TypeRegistry& r) { return describe_json_value(r); }
};

}  // namespace velmoria::schema
