/*
 * Builds, compares and orders type descriptions and keeps the registry of named ones. Each factory
 * sets only the members its kind uses and leaves the rest at their defaults, so equality can
 * compare every member whatever the kind. The registry's map is sorted by identity, and a reserved
 * entry stays empty until insert fills it; until then both find functions and definitions pass
 * over it.
 */
#include "schema/type_description.h"

#include <algorithm>

namespace velmoria::schema {

std::string_view primitive_name(Primitive p) {
  switch (p) {
    case Primitive::String: return "String";
    case Primitive::Bool: return "bool";
    case Primitive::U8: return "u8";
    case Primitive::U16: return "u16";
    case Primitive::U32: return "u32";
    case Primitive::U64: return "u64";
    case Primitive::Usize: return "usize";
    case Primitive::I32: return "i32";
    case Primitive::I64: return "i64";
    case Primitive::F64: return "f64";
  }
  return "?";
}

// The value only breaks ties between equal names.
std::strong_ordering TypeIdentity::operator<=>(const TypeIdentity& other) const {
  // string_view compares with char_traits<char>, which compares as unsigned char.
  if (auto c = name.compare(other.name); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  return value <=> other.value;
}

std::uint64_t identity_value(std::string_view name, std::string_view site) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::string_view s) {
    // Bytes are taken as unsigned so that the result does not depend on whether char is signed.
    // The multiplication wraps modulo 2^64.
    for (unsigned char c : s) { h ^= c; h *= 1099511628211ull; }
    // Closes each string with a byte that valid UTF-8 never contains; without it "ab" + "c" and
    // "a" + "bc" would give the same value.
    h ^= 0xff; h *= 1099511628211ull;
  };
  mix(name);
  mix(site);
  return h;
}

TypeDescription TypeDescription::of(Primitive p) {
  TypeDescription d; d.kind = Kind::Primitive; d.primitive = p; return d;
}
TypeDescription TypeDescription::nullable(TypeDescription inner) {
  TypeDescription d; d.kind = Kind::Nullable; d.elements.push_back(std::move(inner)); return d;
}
TypeDescription TypeDescription::list(TypeDescription element) {
  TypeDescription d; d.kind = Kind::List; d.elements.push_back(std::move(element)); return d;
}
// The key goes in first: to_json reads element 0 as the key and element 1 as the value.
TypeDescription TypeDescription::map(TypeDescription value) {
  TypeDescription d; d.kind = Kind::Map;
  d.elements.push_back(of(Primitive::String));
  d.elements.push_back(std::move(value));
  return d;
}
TypeDescription TypeDescription::unit() { TypeDescription d; d.kind = Kind::Tuple; return d; }
TypeDescription TypeDescription::reference(TypeIdentity identity) {
  TypeDescription d; d.kind = Kind::Reference; d.name = identity.name; d.identity = identity; return d;
}

// A member added to TypeDescription must be added here as well, or descriptions that differ only
// in it compare equal.
bool TypeDescription::operator==(const TypeDescription& o) const {
  return kind == o.kind && primitive == o.primitive && elements == o.elements && name == o.name &&
         identity == o.identity && fields == o.fields && representation == o.representation &&
         tag == o.tag && variants == o.variants;
}

void TypeRegistry::insert(NamedTypeDescription definition) {
  auto id = definition.identity;
  // Assigns because reserve has usually left an empty entry under this key, which a plain emplace
  // would keep.
  entries_.insert_or_assign(id, std::move(definition));
}

const NamedTypeDescription* TypeRegistry::find(const TypeIdentity& id) const {
  auto it = entries_.find(id);
  return it == entries_.end() || !it->second ? nullptr : &*it->second;
}

// Walks the entries in identity order; if several complete types share the name, the one with the
// smallest value is returned.
const NamedTypeDescription* TypeRegistry::find(std::string_view name) const {
  for (const auto& [id, entry] : entries_)
    if (id.name == name && entry) return &*entry;
  return nullptr;
}

std::vector<const NamedTypeDescription*> TypeRegistry::definitions() const {
  std::vector<const NamedTypeDescription*> out;
  out.reserve(entries_.size());
  for (const auto& [id, entry] : entries_)
    if (entry) out.push_back(&*entry);
  return out;
}

}  // namespace velmoria::schema
