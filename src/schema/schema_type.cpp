/*
 * Describes an arbitrary JSON value as a registered type named JsonValue, and formats source
 * positions as text. describe_json_value derives an identity from the name and its own source
 * position, then gives register_named a builder that runs only if the registry does not yet hold
 * that identity. The array and object variants point back to JsonValue by reference, so the
 * description stays finite although the type contains itself.
 */
#include "schema/schema_type.h"

#include <fmt/format.h>

namespace velmoria::schema {

std::string definition_site(const std::source_location& where) {
  return fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
}

namespace {

FieldDescription positional(TypeDescription type) { return FieldDescription{{}, {}, false, std::move(type)}; }

// With nullopt the variant keeps Data::None and no fields; otherwise it gets exactly one unnamed
// positional field.
VariantDescription variant(std::string_view name, std::optional<TypeDescription> data) {
  VariantDescription v;
  v.name = name;
  if (data) {
    v.data = VariantDescription::Data::Positional;
    v.fields.push_back(positional(std::move(*data)));
  }
  return v;
}

}  // namespace

TypeDescription describe_json_value(TypeRegistry& registry) {
  // The position of this very line goes into the identity, so moving it or compiling under another
  // path changes the value.
  static const std::string site = definition_site(std::source_location::current());
  const TypeIdentity id{"JsonValue", identity_value("JsonValue", site)};
  return register_named(registry, id, [&] {
    // Number is an anonymous untagged enumeration: described inline, never registered.
    TypeDescription number;
    number.kind = TypeDescription::Kind::Enumeration;
    number.name = "Number";
    number.representation = EnumRepresentation::Untagged;
    number.variants = {variant("f64", TypeDescription::of(Primitive::F64)),
                       variant("i64", TypeDescription::of(Primitive::I64)),
                       variant("u64", TypeDescription::of(Primitive::U64))};

    TypeDescription inner;
    inner.kind = TypeDescription::Kind::Enumeration;
    inner.name = "JsonValue";
    inner.identity = id;
    inner.representation = EnumRepresentation::Untagged;
    inner.variants = {variant("Null", std::nullopt),
                      variant("Bool", TypeDescription::of(Primitive::Bool)),
                      variant("Number", std::move(number)),
                      variant("String", TypeDescription::of(Primitive::String)),
                      variant("Array", TypeDescription::list(TypeDescription::reference(id))),
                      variant("Object", TypeDescription::map(TypeDescription::reference(id)))};
    return NamedTypeDescription{"JsonValue", "", id, site, std::move(inner)};
  });
}

}  // namespace velmoria::schema
