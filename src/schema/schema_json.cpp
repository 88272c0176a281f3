/*
 * Turns type and command descriptions into one JSON tree. The to_json for a type recurses through
 * its elements, writing the kind and then the keys that kind uses; fields_json calls back into it
 * for the fields of records and variants. The to_json for commands adds argument and result types,
 * then lists the registry's complete definitions under "types". A reference is written by name and
 * not followed, which keeps a type that contains itself finite; its definition is to be found by
 * that name in the list.
 */
#include "schema/schema_json.h"

namespace velmoria::schema {
namespace {

std::string_view kind_name(TypeDescription::Kind kind) {
  using K = TypeDescription::Kind;
  switch (kind) {
    case K::Primitive: return "primitive";
    case K::Nullable: return "nullable";
    case K::List: return "list";
    case K::Map: return "map";
    case K::Tuple: return "tuple";
    case K::Record: return "record";
    case K::Enumeration: return "enum";
    case K::Reference: return "reference";
  }
  return "?";
}

std::string_view representation_name(EnumRepresentation r) {
  switch (r) {
    case EnumRepresentation::External: return "external";
    case EnumRepresentation::InternallyTagged: return "internal";
    case EnumRepresentation::Untagged: return "untagged";
  }
  return "?";
}

// Positional fields come through here too and carry an empty "name".
Json fields_json(const std::vector<FieldDescription>& fields) {
  // Starts as an array because a default Json is null, and an empty field list must come out as
  // [].
  Json out = Json::array();
  for (const auto& f : fields)
    out.push_back({{"name", f.name}, {"docs", f.docs}, {"optional", f.optional}, {"type", to_json(f.type)}});
  return out;
}

}  // namespace

Json to_json(const TypeDescription& t) {
  using K = TypeDescription::Kind;
  Json out{{"kind", kind_name(t.kind)}};
  switch (t.kind) {
    case K::Primitive: out["primitive"] = primitive_name(t.primitive); break;
    // The at() calls here and below throw std::out_of_range if a description has fewer elements
    // than its kind needs: one for Nullable and List, two for Map.
    case K::Nullable: out["inner"] = to_json(t.elements.at(0)); break;
    case K::List: out["element"] = to_json(t.elements.at(0)); break;
    case K::Map:
      out["key"] = to_json(t.elements.at(0));
      out["value"] = to_json(t.elements.at(1));
      break;
    // The unit type is a tuple without elements and comes out as {"kind":"tuple","elements":[]}.
    case K::Tuple: {
      Json elements = Json::array();
      for (const auto& e : t.elements) elements.push_back(to_json(e));
      out["elements"] = std::move(elements);
      break;
    }
    case K::Record:
      out["name"] = t.name;
      out["fields"] = fields_json(t.fields);
      break;
    case K::Enumeration: {
      out["name"] = t.name;
      out["representation"] = representation_name(t.representation);
      if (t.representation == EnumRepresentation::InternallyTagged) out["tag"] = t.tag;
      Json variants = Json::array();
      for (const auto& v : t.variants) {
        Json vj{{"name", v.name}, {"docs", v.docs}};
        vj["data"] = v.data == VariantDescription::Data::None         ? "none"
                     : v.data == VariantDescription::Data::Positional ? "positional"
                                                                      : "named";
        // A variant without data has no "fields" key at all, while one that carries data has the
        // key even if its list is empty.
        if (v.data != VariantDescription::Data::None) vj["fields"] = fields_json(v.fields);
        variants.push_back(std::move(vj));
      }
      out["variants"] = std::move(variants);
      break;
    }
    case K::Reference: out["name"] = t.name; break;
  }
  return out;
}

Json to_json(const std::vector<CommandDescription>& commands, const TypeRegistry& registry) {
  Json list = Json::array();
  for (const auto& c : commands) {
    Json args = Json::array();
    for (const auto& [name, type] : c.arguments) args.push_back({{"name", name}, {"type", to_json(type)}});
    // Stays null for a command without a result; the "result" key is written all the same.
    Json result = nullptr;
    if (c.result) {
      if (c.result->form == ResultDescription::Form::Bare)
        result = {{"form", "bare"}, {"ok", to_json(c.result->ok)}};
      else
        result = {{"form", "fallible"}, {"ok", to_json(c.result->ok)}, {"error", to_json(c.result->error)}};
    }
    list.push_back({{"name", c.name}, {"docs", c.docs}, {"asynchronous", c.asynchronous},
                    {"arguments", std::move(args)}, {"result", std::move(result)}});
  }
  Json types = Json::array();
  // definitions() leaves out types that are only reserved and answers in identity order, so the
  // output does not depend on the order of registration.
  for (const auto* t : registry.definitions())
    types.push_back({{"name", t->name}, {"docs", t->docs}, {"site", t->site}, {"type", to_json(t->inner)}});
  return Json{{"commands", std::move(list)}, {"types", std::move(types)}};
}

}  // namespace velmoria::schema
