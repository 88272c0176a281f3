/*
 * Converts dossier shelf keys between JSON and memory and describes their type for the schema. A
 * named shelf travels as a bare string and a custom one as an object with the single key "custom";
 * the reader, both writers and the description have to agree on these two forms.
 */
#include "commands/trips/records.h"

namespace velmoria {

JsonResult<trips::TripDossierShelfKey> JsonCodec<trips::TripDossierShelfKey>::read(const Json& j) {
  if (j.is_string()) {
    auto key = trips::TripDossierShelfKey::from_label(j.get<std::string>());
    // A bare string has to be a named shelf: "eat" is accepted, while a member's own label must
    // come as {"custom": "ramen"}.
    if (key.custom) return std::unexpected(JsonReadError{fmt::format("unknown shelf `{}`", key.label)});
    return key;
  }
  // The label is not compared with the named shelves here, so {"custom": "eat"} stays custom and
  // differs from the named shelf "eat".
  if (j.is_object() && j.size() == 1 && j.contains("custom") && j["custom"].is_string())
    return trips::TripDossierShelfKey{j["custom"].get<std::string>(), true};
  return std::unexpected(invalid_type(j, "enum TripDossierShelfKey"));
}

Json JsonCodec<trips::TripDossierShelfKey>::write(const trips::TripDossierShelfKey& key) {
  if (key.custom) return Json{{"custom", key.label}};
  return key.label;
}

void JsonCodec<trips::TripDossierShelfKey>::write_text(std::string& out, const trips::TripDossierShelfKey& key) {
  // The wrapper is put by hand around the escaped label, which must give the same JSON as write().
  if (key.custom) out.append(R"({"custom":)");
  json_text::append_string(out, key.label);
  if (key.custom) out.push_back('}');
}

namespace schema {

TypeDescription SchemaType<trips::TripDossierShelfKey>::describe(TypeRegistry& registry) {
  static const std::string site = definition_site(std::source_location::current());
  const TypeIdentity id{"TripDossierShelfKey", identity_value("TripDossierShelfKey", site)};
  return register_named(registry, id, [&] {
    TypeDescription inner;
    inner.kind = TypeDescription::Kind::Enumeration;
    inner.name = "TripDossierShelfKey";
    inner.identity = id;
    inner.representation = EnumRepresentation::External;
    for (auto name : trips::TripDossierShelfKey::kNamed)
      inner.variants.push_back(VariantDescription{name, {}, VariantDescription::Data::None, {}});
    inner.variants.push_back(VariantDescription{"custom", " A shelf of the member's own, under its label.",
                                                VariantDescription::Data::Positional,
                                                {FieldDescription{{}, {}, false, TypeDescription::of(Primitive::String)}}});
    return NamedTypeDescription{"TripDossierShelfKey", " Which shelf an entry sits on.", id, site, std::move(inner)};
  });
}

}  // namespace schema
}  // namespace velmoria
