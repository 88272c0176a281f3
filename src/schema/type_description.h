// The description model of the command surface: what each command takes and answers, and the
// named record and enumeration types those refer to. The interface's generated client is produced
// from these descriptions, so they must match what actually crosses the wire.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::schema {

// The only primitive kinds the surface uses. String crosses as a JSON string, bool as true/false,
// every other kind as a JSON number.
enum class Primitive { String, Bool, U8, U16, U32, U64, Usize, I32, I64, F64 };
std::string_view primitive_name(Primitive p);

// Identity of a named type: its name plus a value fixed at build time.
struct TypeIdentity {
  std::string_view name;
  std::uint64_t value = 0;

  bool operator==(const TypeIdentity&) const = default;
  // Names as unsigned byte strings (a prefix first), then the value.
  std::strong_ordering operator<=>(const TypeIdentity& other) const;
};

// Stable 64-bit value for a named type, from its name and definition site (FNV-1a).
std::uint64_t identity_value(std::string_view name, std::string_view site);

enum class EnumRepresentation { External, InternallyTagged, Untagged };

struct FieldDescription;
struct VariantDescription;

struct TypeDescription {
  enum class Kind { Primitive, Nullable, List, Map, Tuple, Record, Enumeration, Reference };

  Kind kind = Kind::Tuple;
  Primitive primitive = Primitive::String;      // Primitive
  std::vector<TypeDescription> elements;        // Nullable: 1, List: 1, Map: key + value, Tuple: n
  std::string_view name;                        // Record, Enumeration, Reference
  std::optional<TypeIdentity> identity;         // absent only for anonymous enumerations
  std::vector<FieldDescription> fields;         // Record
  EnumRepresentation representation = EnumRepresentation::External;  // Enumeration
  std::string_view tag;                         // InternallyTagged: the tag key
  std::vector<VariantDescription> variants;     // Enumeration

  static TypeDescription of(Primitive p);
  static TypeDescription nullable(TypeDescription inner);
  static TypeDescription list(TypeDescription element);
  static TypeDescription map(TypeDescription value);  // keys are always String
  static TypeDescription unit();
  static TypeDescription reference(TypeIdentity identity);

  bool operator==(const TypeDescription&) const;
};

struct FieldDescription {
  std::string_view name;  // exactly as it crosses the wire
  std::string_view docs;
  bool optional = false;  // may be absent from the object
  TypeDescription type;
  bool operator==(const FieldDescription&) const = default;
};

struct VariantDescription {
  enum class Data { None, Positional, Named };
  std::string_view name;  // exactly as it crosses the wire
  std::string_view docs;
  Data data = Data::None;
  std::vector<FieldDescription> fields;  // Positional: unnamed (empty names); Named: named
  bool operator==(const VariantDescription&) const = default;
};

struct NamedTypeDescription {
  std::string_view name;
  std::string_view docs;
  TypeIdentity identity;
  std::string site;  // "src/commands/documents/documents.h:12:8"
  TypeDescription inner;
};

// Named types by identity; iteration follows identity order whatever the registration order.
class TypeRegistry {
 public:
  bool contains(const TypeIdentity& id) const { return entries_.contains(id); }
  void reserve(const TypeIdentity& id) { entries_.emplace(id, std::nullopt); }
  void insert(NamedTypeDescription definition);
  const NamedTypeDescription* find(const TypeIdentity& id) const;
  const NamedTypeDescription* find(std::string_view name) const;
  std::size_t size() const { return entries_.size(); }

  // Complete definitions in identity order.
  std::vector<const NamedTypeDescription*> definitions() const;

 private:
  std::map<TypeIdentity, std::optional<NamedTypeDescription>> entries_;
};

struct ResultDescription {
  enum class Form { Bare, Fallible };
  Form form = Form::Fallible;
  TypeDescription ok;
  TypeDescription error;  // Fallible only
};

struct CommandDescription {
  std::string_view name;
  std::string_view docs;
  bool asynchronous = true;
  std::vector<std::pair<std::string_view, TypeDescription>> arguments;  // snake_case names, in order
  std::optional<ResultDescription> result;                               // none: answers null
};

}  // namespace velmoria::schema
