/*
 * Turns the tools state into JSON and back, and describes the same shape to the schema. Reading
 * and writing share one table of names, so a written kind reads back as itself. The schema spells
 * the names out again, so a new kind has to be added in both places. The failed kind alone carries
 * a second field, its reason.
 */
#include "whatsapp/connection/tools_state.h"

namespace velmoria {

namespace {
using K = whatsapp::WhatsAppTools::Kind;
constexpr std::pair<K, std::string_view> kKinds[] = {
    {K::off, "off"}, {K::starting, "starting"}, {K::ready, "ready"}, {K::failed, "failed"}};
}  // namespace

JsonResult<whatsapp::WhatsAppTools> JsonCodec<whatsapp::WhatsAppTools>::read(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "enum WhatsAppTools"));
  auto kind = j.find("kind");
  // A `kind` that is not text gets the same error as an absent one: {"kind": 7} reports the
  // missing field.
  if (kind == j.end() || !kind->is_string()) return std::unexpected(JsonReadError{"missing field `kind`"});
  for (const auto& [value, name] : kKinds) {
    if (kind->get<std::string>() != name) continue;
    whatsapp::WhatsAppTools out{value, {}};
    // Only failed demands a reason: {"kind":"failed"} alone is refused, while a `reason` beside
    // "ready" is ignored and the result keeps an empty one.
    if (value == K::failed) {
      auto reason = j.find("reason");
      if (reason == j.end() || !reason->is_string()) return std::unexpected(JsonReadError{"missing field `reason`"});
      out.reason = reason->get<std::string>();
    }
    return out;
  }
  return std::unexpected(JsonReadError{"unknown variant `" + kind->get<std::string>() + "`"});
}

Json JsonCodec<whatsapp::WhatsAppTools>::write(const whatsapp::WhatsAppTools& v) {
  Json out = Json::object();
  // A kind with no row in the table would be written without `kind`, and read() would then refuse
  // the object.
  for (const auto& [value, name] : kKinds)
    if (value == v.kind) out["kind"] = name;
  if (v.kind == K::failed) out["reason"] = v.reason;
  return out;
}

}  // namespace velmoria

namespace velmoria::schema {

TypeDescription SchemaType<whatsapp::WhatsAppTools>::describe(TypeRegistry& registry) {
  // Taken inside this function, so the site that goes into the type's identity is this definition,
  // worked out once.
  static const std::string site = definition_site(std::source_location::current());
  const TypeIdentity id{"WhatsAppTools", identity_value("WhatsAppTools", site)};
  return register_named(registry, id, [&] {
    TypeDescription inner;
    inner.kind = TypeDescription::Kind::Enumeration;
    inner.name = "WhatsAppTools";
    inner.identity = id;
    inner.representation = EnumRepresentation::InternallyTagged;
    // Has to stay the key that the codec reads and writes.
    inner.tag = "kind";
    VariantDescription failed{"failed", " The tools server failed; `reason` says why.", VariantDescription::Data::Named, {}};
    failed.fields.push_back(FieldDescription{"reason", "", false, SchemaType<std::string>::describe(registry)});
    inner.variants = {VariantDescription{"off", "", VariantDescription::Data::None, {}},
                      VariantDescription{"starting", "", VariantDescription::Data::None, {}},
                      VariantDescription{"ready", "", VariantDescription::Data::None, {}}, std::move(failed)};
    return NamedTypeDescription{"WhatsAppTools",
                                " Whether sessions in the Personal workspace have the WhatsApp tools yet. The first start\n"
                                " installs the tools server's Python packages, which can take a few minutes, so it runs\n"
                                " beside the QR code, not before it.",
                                id, site, std::move(inner)};
  });
}

}  // namespace velmoria::schema
