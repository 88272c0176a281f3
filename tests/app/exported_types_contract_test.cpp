// The exported named types match the documented contract field by field: the same fields in the
// same order, the same types, the same optional marks, the same variants with the same data, the
// same representation, and a documentation text where the documentation gives one and none where
// it gives none, for each type, field and variant (commands included). The types the catalogue only
// names are checked against their own subsystem's description of their fields and variants. The
// contract is the committed fixture tests/schema/contract_types.json, which
// tools/schema_contract/extract_contract.py regenerates from the documentation.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "app/studio_builder.h"
#include "core/json.h"

namespace velmoria {
namespace {

using schema::TypeDescription;

constexpr std::string_view kContractFile = "/tests/schema/contract_types.json";

// The documentation's notation of a type: String, u64, T | null, list<T>, map<String, V>, tuple<>,
// and a named type by its name.
std::string notation(const TypeDescription& t) {
  using K = TypeDescription::Kind;
  switch (t.kind) {
    case K::Primitive: return std::string(schema::primitive_name(t.primitive));
    case K::Nullable: return notation(t.elements.at(0)) + " | null";
    case K::List: return "list<" + notation(t.elements.at(0)) + ">";
    case K::Map: return "map<String, " + notation(t.elements.at(1)) + ">";
    case K::Tuple: return "tuple<>";
    case K::Record:
    case K::Enumeration:
    case K::Reference: return std::string(t.name);
  }
  return "?";
}

std::string representation(const TypeDescription& t) {
  switch (t.representation) {
    case schema::EnumRepresentation::External: return "external";
    case schema::EnumRepresentation::InternallyTagged: return "internal \"" + std::string(t.tag) + "\"";
    case schema::EnumRepresentation::Untagged: return "untagged";
  }
  return "?";
}

std::string documented_representation(const Json& type) {
  std::string rep = type.at("representation").get<std::string>();
  if (rep == "internal") rep += " \"" + type.at("tag").get<std::string>() + "\"";
  return rep;
}

// One field as "name: type (optional)".
std::string field_line(std::string_view name, const std::string& type, bool optional) {
  return std::string(name) + ": " + type + (optional ? " (optional)" : "");
}

std::vector<std::string> documented_fields(const Json& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields)
    out.push_back(field_line(f.at("name").get<std::string>(), f.at("type").get<std::string>(), f.at("optional").get<bool>()));
  return out;
}

std::vector<std::string> exported_fields(const std::vector<schema::FieldDescription>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(field_line(f.name, notation(f.type), f.optional));
  return out;
}

// The differences of two field lists, each named by `where`: a field missing on one side, or
// the same field described otherwise, and a different order when the names agree otherwise.
void compare_fields(const std::string& where, const std::vector<std::string>& documented,
                    const std::vector<std::string>& exported, std::vector<std::string>& out) {
  auto name_of = [](const std::string& line) { return line.substr(0, line.find(':')); };
  std::map<std::string, std::string> doc, exp;
  std::vector<std::string> doc_order, exp_order;
  for (const auto& line : documented) doc.emplace(name_of(line), line), doc_order.push_back(name_of(line));
  for (const auto& line : exported) exp.emplace(name_of(line), line), exp_order.push_back(name_of(line));
  for (const auto& name : doc_order) {
    auto it = exp.find(name);
    if (it == exp.end()) out.push_back(where + ": missing field " + doc[name]);
    else if (it->second != doc[name]) out.push_back(where + ": documented " + doc[name] + ", exported " + it->second);
  }
  for (const auto& name : exp_order)
    if (!doc.contains(name)) out.push_back(where + ": undocumented field " + exp[name]);
  std::vector<std::string> common_doc, common_exp;
  for (const auto& n : doc_order)
    if (exp.contains(n)) common_doc.push_back(n);
  for (const auto& n : exp_order)
    if (doc.contains(n)) common_exp.push_back(n);
  if (common_doc != common_exp) out.push_back(where + ": fields in another order");
}

// Whether each field carries a documentation text where the contract gives it a meaning, and none
// where it gives none. Fields one side lacks are reported by compare_fields.
void compare_field_docs(const std::string& where, const Json& documented,
                        const std::vector<schema::FieldDescription>& exported, std::vector<std::string>& out) {
  std::map<std::string, bool> doc;
  for (const auto& f : documented)
    if (auto d = f.find("documented"); d != f.end()) doc.emplace(f.at("name").get<std::string>(), d->get<bool>());
  for (const auto& f : exported) {
    auto it = doc.find(std::string(f.name));
    if (it == doc.end() || it->second != f.docs.empty()) continue;
    out.push_back(where + "." + std::string(f.name) +
                  (it->second ? ": documented with a meaning, exported without one" : ": documented without a meaning, exported with one"));
  }
}

std::string variant_data(const schema::VariantDescription& v) {
  switch (v.data) {
    case schema::VariantDescription::Data::None: return "none";
    case schema::VariantDescription::Data::Positional: return "positional";
    case schema::VariantDescription::Data::Named: return "named";
  }
  return "?";
}

void compare_variants(const std::string& name, const Json& documented, const TypeDescription& exported,
                      std::vector<std::string>& out) {
  std::vector<std::string> doc_names, exp_names;
  for (const auto& v : documented) doc_names.push_back(v.at("name").get<std::string>());
  for (const auto& v : exported.variants) exp_names.emplace_back(v.name);
  if (doc_names != exp_names) {
    auto join = [](const std::vector<std::string>& names) {
      std::string s;
      for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
      return s;
    };
    out.push_back(name + ": documented variants [" + join(doc_names) + "], exported [" + join(exp_names) + "]");
    return;
  }
  for (std::size_t i = 0; i < exported.variants.size(); ++i) {
    const auto& v = exported.variants[i];
    const auto& d = documented[i];
    const std::string where = name + "::" + std::string(v.name);
    if (auto meaning = d.find("documented"); meaning != d.end() && meaning->get<bool>() == v.docs.empty())
      out.push_back(where + (meaning->get<bool>() ? ": documented with a meaning, exported without one"
                                                  : ": documented without a meaning, exported with one"));
    if (d.at("data") != variant_data(v)) {
      out.push_back(where + ": documented data " + d.at("data").get<std::string>() + ", exported " + variant_data(v));
      continue;
    }
    if (v.data == schema::VariantDescription::Data::Named) {
      compare_fields(where, documented_fields(d.at("fields")), exported_fields(v.fields), out);
      compare_field_docs(where, d.at("fields"), v.fields, out);
    }
  }
}

// Every difference between the documented types and the exported registry, one line each.
std::vector<std::string> differences(const Json& contract, const schema::TypeRegistry& registry) {
  std::vector<std::string> out;
  for (const auto& type : contract.at("types")) {
    const std::string name = type.at("name").get<std::string>();
    const auto* found = registry.find(name);
    if (!found) {
      out.push_back(name + ": not exported");
      continue;
    }
    // Whether the type carries a documentation text at all; its wording is the documentation's own.
    if (auto documented = type.find("documented"); documented != type.end() && documented->get<bool>() == found->docs.empty())
      out.push_back(name + (documented->get<bool>() ? ": documented with a documentation text, exported without one"
                                                    : ": documented without a documentation text, exported with one"));
    const TypeDescription& inner = found->inner;
    const bool record = type.at("kind") == "record";
    if (record != (inner.kind == TypeDescription::Kind::Record)) {
      out.push_back(name + ": documented as " + type.at("kind").get<std::string>() + ", exported otherwise");
      continue;
    }
    if (record) {
      compare_fields(name, documented_fields(type.at("fields")), exported_fields(inner.fields), out);
      compare_field_docs(name, type.at("fields"), inner.fields, out);
      continue;
    }
    if (documented_representation(type) != representation(inner))
      out.push_back(name + ": documented " + documented_representation(type) + ", exported " + representation(inner));
    compare_variants(name, type.at("variants"), inner, out);
  }
  return out;
}

// The types the contract only names, each with what its own subsystem's documentation gives: per
// field or variant whether it has a meaning (and for a field, where given, whether reading lets it
// be missing, which makes it optional), or "bare" where the catalogue or that documentation
// leaves the whole type without any. An item the documentation lists is one the type must have.
// The types met only inside such a description come without their kind.
std::vector<std::string> named_type_differences(const Json& contract, const schema::TypeRegistry& registry) {
  std::vector<std::string> out;
  for (const auto& type : contract.at("named_types")) {
    const std::string name = type.at("name").get<std::string>();
    const auto* found = registry.find(name);
    // A type without a kind was only met inside another one's description; it may be one the
    // back end keeps to itself.
    const bool listed = type.contains("kind");
    if (!found) {
      if (listed) out.push_back(name + ": not exported");
      continue;
    }
    const TypeDescription& inner = found->inner;
    const bool record = listed ? type.at("kind") == "record" : inner.kind == TypeDescription::Kind::Record;
    if (record != (inner.kind == TypeDescription::Kind::Record)) {
      out.push_back(name + ": documented as " + type.at("kind").get<std::string>() + ", exported otherwise");
      continue;
    }
    // name -> documentation text, for the fields of a record or the variants of an enumeration
    std::map<std::string, std::string_view> docs;
    if (record)
      for (const auto& f : inner.fields) docs.emplace(f.name, f.docs);
    else
      for (const auto& v : inner.variants) docs.emplace(v.name, v.docs);
    const std::string sep = record ? "." : "::";
    if (type.value("bare", false)) {
      for (const auto& [item, text] : docs)
        if (!text.empty()) out.push_back(name + sep + item + ": documented without a meaning, exported with one");
      if (!record)
        for (const auto& v : inner.variants)
          for (const auto& f : v.fields)
            if (!f.docs.empty())
              out.push_back(name + "::" + std::string(v.name) + "." + std::string(f.name) +
                            ": documented without a meaning, exported with one");
      continue;
    }
    for (const auto& item : type.at("items")) {
      const std::string item_name = item.at("name").get<std::string>();
      auto it = docs.find(item_name);
      if (it == docs.end()) {
        out.push_back(name + sep + item_name + ": documented, not exported");
        continue;
      }
      const bool documented = item.at("documented").get<bool>();
      if (documented == it->second.empty())
        out.push_back(name + sep + item_name +
                      (documented ? ": documented with a meaning, exported without one" : ": documented without a meaning, exported with one"));
      // A key the reader lets be missing is marked optional.
      if (auto optional = item.find("optional"); record && optional != item.end()) {
        const auto field = std::find_if(inner.fields.begin(), inner.fields.end(), [&](const auto& f) { return f.name == item_name; });
        if (field->optional != optional->get<bool>())
          out.push_back(name + sep + item_name + (optional->get<bool>() ? ": optional on read, exported required" : ": required on read, exported optional"));
      }
    }
  }
  return out;
}

Json load_contract() {
  std::ifstream in(std::string(VELMORIA_SOURCE_DIR) + std::string(kContractFile));
  EXPECT_TRUE(in.good()) << kContractFile;
  return Json::parse(in);
}

TEST(ExportedTypes, MatchTheDocumentedContract) {
  const Json contract = load_contract();
  auto registry = studio_builder();
  const auto found = differences(contract, registry->types);
  std::string listed;
  for (const auto& line : found) listed += "\n  " + line;
  EXPECT_TRUE(found.empty()) << found.size() << " differences:" << listed;
}

TEST(ExportedTypes, TypesDescribedByTheirOwnSubsystemMatchItsDocumentation) {
  const Json contract = load_contract();
  ASSERT_FALSE(contract.at("named_types").empty());
  auto registry = studio_builder();
  const auto found = named_type_differences(contract, registry->types);
  std::string listed;
  for (const auto& line : found) listed += "\n  " + line;
  EXPECT_TRUE(found.empty()) << found.size() << " differences:" << listed;
}

// The commands the documentation gives no documentation text are exported without one.
TEST(ExportedCommands, CarryNoDocumentationWhereTheDocumentationGivesNone) {
  const Json contract = load_contract();
  auto registry = studio_builder();
  std::set<std::string> undocumented;
  for (const auto& name : contract.at("undocumented_commands")) undocumented.insert(name.get<std::string>());
  ASSERT_FALSE(undocumented.empty());
  std::set<std::string> seen;
  for (const auto& command : registry->descriptions) {
    const std::string name(command.name);
    if (!undocumented.contains(name)) continue;
    seen.insert(name);
    EXPECT_TRUE(command.docs.empty()) << name << " is exported with: " << command.docs;
  }
  EXPECT_EQ(seen, undocumented) << "a command the documentation names is not exported";
}

// The result forms: which commands answer nothing, which a bare value, and that every other one
// answers a result with an error.
TEST(ExportedCommands, AnswerTheirDocumentedResultForms) {
  const std::set<std::string_view> none{"byok_invalidate_resolver_cache", "update_rollback_relaunching"};
  const std::set<std::string_view> bare{"voice_availability",         "voice_request_permissions",
                                        "personal_passkey_recovery_available", "unlock_biometric",
                                        "biometric_unlock_available", "crash_take_pending_reports",
                                        "boot_take_pending_records",  "app_log_path",
                                        "update_rollback_take_events"};
  auto registry = studio_builder();
  std::set<std::string_view> seen_none, seen_bare;
  for (const auto& command : registry->descriptions) {
    if (!command.result) seen_none.insert(command.name);
    else if (command.result->form == schema::ResultDescription::Form::Bare) seen_bare.insert(command.name);
  }
  EXPECT_EQ(seen_none, none);
  EXPECT_EQ(seen_bare, bare);
}

// The contract entry that describes an exported type exactly as it is.
Json contract_of(const schema::NamedTypeDescription& named) {
  auto fields = [](const std::vector<schema::FieldDescription>& list) {
    Json out = Json::array();
    for (const auto& f : list)
      out.push_back({{"name", f.name}, {"type", notation(f.type)}, {"optional", f.optional}, {"documented", !f.docs.empty()}});
    return out;
  };
  const TypeDescription& t = named.inner;
  if (t.kind == TypeDescription::Kind::Record)
    return {{"name", named.name}, {"kind", "record"}, {"documented", !named.docs.empty()}, {"fields", fields(t.fields)}};
  Json variants = Json::array();
  for (const auto& v : t.variants) {
    Json vj{{"name", v.name}, {"data", variant_data(v)}, {"documented", !v.docs.empty()}};
    if (v.data == schema::VariantDescription::Data::Named) vj["fields"] = fields(v.fields);
    variants.push_back(std::move(vj));
  }
  Json out{{"name", named.name}, {"kind", "enum"}, {"documented", !named.docs.empty()}, {"variants", std::move(variants)}};
  out["representation"] = t.representation == schema::EnumRepresentation::InternallyTagged ? "internal"
                          : t.representation == schema::EnumRepresentation::Untagged      ? "untagged"
                                                                                          : "external";
  if (t.representation == schema::EnumRepresentation::InternallyTagged) out["tag"] = t.tag;
  return out;
}

// The check itself finds each kind of difference: an entry describing a registered type as it is
// finds nothing, and each change of it is reported as that change.
TEST(ExportedTypes, TheCheckReportsEachKindOfDifference) {
  auto registry = studio_builder();
  const auto* record_type = registry->types.find("DocumentCatalog");
  const auto* enum_type = registry->types.find("ArmOutcome");
  ASSERT_NE(record_type, nullptr);
  ASSERT_NE(enum_type, nullptr);
  const Json record = contract_of(*record_type);
  const Json enumeration = contract_of(*enum_type);
  auto check = [&](Json type) { return differences(Json{{"types", Json::array({std::move(type)})}}, registry->types); };
  EXPECT_EQ(check(record), std::vector<std::string>{});
  EXPECT_EQ(check(enumeration), std::vector<std::string>{});

  struct Case {
    std::string name;
    std::function<Json()> change;
    std::string expected;  // the one difference found, or its start when it ends with "…"
  };
  const std::vector<Case> cases{
      {"an optional mark", [&] { Json t = record; t["fields"][0]["optional"] = true; return t; },
       "DocumentCatalog: documented files: list<DocumentEntry> (optional), exported files: list<DocumentEntry>"},
      {"a type", [&] { Json t = record; t["fields"][2]["type"] = "usize"; return t; },
       "DocumentCatalog: documented indexedAt: usize, exported indexedAt: u64"},
      {"a missing field",
       [&] { Json t = record; t["fields"].push_back({{"name", "zz_absent"}, {"type", "bool"}, {"optional", false}}); return t; },
       "DocumentCatalog: missing field zz_absent: bool"},
      {"an undocumented field", [&] { Json t = record; t["fields"].erase(t["fields"].size() - 1); return t; },
       "DocumentCatalog: undocumented field policy: DocumentSourcePolicy"},
      {"the order", [&] { Json t = record; std::swap(t["fields"][0], t["fields"][1]); return t; },
       "DocumentCatalog: fields in another order"},
      {"a kind", [&] { return Json{{"name", "ArmOutcome"}, {"kind", "record"}, {"fields", Json::array()}}; },
       "ArmOutcome: documented as record, exported otherwise"},
      {"a representation", [&] { Json t = enumeration; t["representation"] = "external"; return t; },
       "ArmOutcome: documented external, exported internal \"status\""},
      {"a variant name", [&] { Json t = enumeration; t["variants"][0]["name"] = "zz_other"; return t; },
       "ArmOutcome: documented variants [zz_other, blocked, unprotected], exported [armed, blocked, unprotected]"},
      {"a variant's data", [&] { Json t = enumeration; t["variants"][0] = {{"name", "armed"}, {"data", "none"}}; return t; },
       "ArmOutcome::armed: documented data none, exported named"},
      {"a variant's field", [&] { Json t = enumeration; t["variants"][0]["fields"][0]["type"] = "String | null"; return t; },
       "ArmOutcome::armed: documented detail: String | null, exported detail: String"},
      {"an absent type", [&] { Json t = record; t["name"] = "ZzNoSuchType"; return t; }, "ZzNoSuchType: not exported"},
      {"documentation presence",
       [&] { Json t = enumeration; t["documented"] = !t["documented"].get<bool>(); return t; },
       enumeration["documented"].get<bool>()
           ? "ArmOutcome: documented without a documentation text, exported with one"
           : "ArmOutcome: documented with a documentation text, exported without one"},
      {"a field's documentation",
       [&] { Json t = record; t["fields"][0]["documented"] = !t["fields"][0]["documented"].get<bool>(); return t; },
       std::string("DocumentCatalog.files: documented ") +
           (record["fields"][0]["documented"].get<bool>() ? "without a meaning, exported with one" : "with a meaning, exported without one")},
      {"a variant's documentation",
       [&] { Json t = enumeration; t["variants"][1]["documented"] = !t["variants"][1]["documented"].get<bool>(); return t; },
       std::string("ArmOutcome::blocked: documented ") +
           (enumeration["variants"][1]["documented"].get<bool>() ? "without a meaning, exported with one" : "with a meaning, exported without one")},
      {"a variant field's documentation",
       [&] {
         Json t = enumeration;
         auto& f = t["variants"][0]["fields"][0];
         f["documented"] = !f["documented"].get<bool>();
         return t;
       },
       std::string("ArmOutcome::armed.detail: documented ") +
           (enumeration["variants"][0]["fields"][0]["documented"].get<bool>() ? "without a meaning, exported with one"
                                                                               : "with a meaning, exported without one")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.change()), std::vector<std::string>{c.expected});
  }
}

// The check of the types described elsewhere finds what it is for: an entry that says what the
// export has finds nothing, and each change is reported as that change.
TEST(ExportedTypes, TheCheckOfTypesDescribedElsewhereReportsEachKindOfDifference) {
  auto registry = studio_builder();
  const auto* record_type = registry->types.find("DocumentCatalog");
  const auto* enum_type = registry->types.find("ArmOutcome");
  ASSERT_NE(record_type, nullptr);
  ASSERT_NE(enum_type, nullptr);
  const auto& field = record_type->inner.fields.at(0);
  const auto& variant = enum_type->inner.variants.at(0);
  const Json record{{"name", "DocumentCatalog"}, {"kind", "record"},
                    {"items", Json::array({{{"name", field.name}, {"documented", !field.docs.empty()}}})}};
  const Json enumeration{{"name", "ArmOutcome"}, {"kind", "enum"},
                         {"items", Json::array({{{"name", variant.name}, {"documented", !variant.docs.empty()}}})}};
  auto check = [&](Json type) { return named_type_differences(Json{{"named_types", Json::array({std::move(type)})}}, registry->types); };
  EXPECT_EQ(check(record), std::vector<std::string>{});
  EXPECT_EQ(check(enumeration), std::vector<std::string>{});
  const std::string flipped_field = field.docs.empty() ? "with a meaning, exported without one" : "without a meaning, exported with one";
  const std::string flipped_variant = variant.docs.empty() ? "with a meaning, exported without one" : "without a meaning, exported with one";

  struct Case {
    std::string name;
    std::function<Json()> change;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"a field's meaning", [&] { Json t = record; t["items"][0]["documented"] = field.docs.empty(); return t; },
       {"DocumentCatalog." + std::string(field.name) + ": documented " + flipped_field}},
      {"a variant's meaning", [&] { Json t = enumeration; t["items"][0]["documented"] = variant.docs.empty(); return t; },
       {"ArmOutcome::" + std::string(variant.name) + ": documented " + flipped_variant}},
      {"an item the type lacks",
       [&] { Json t = record; t["items"].push_back({{"name", "zz_absent"}, {"documented", true}}); return t; },
       {"DocumentCatalog.zz_absent: documented, not exported"}},
      {"an absent type", [&] { Json t = record; t["name"] = "ZzNoSuchType"; return t; }, {"ZzNoSuchType: not exported"}},
      {"a kind", [&] { Json t = enumeration; t["kind"] = "record"; return t; }, {"ArmOutcome: documented as record, exported otherwise"}},
      {"an optional mark", [&] { Json t = record; t["items"][0]["optional"] = !field.optional; return t; },
       {"DocumentCatalog." + std::string(field.name) + (field.optional ? ": required on read, exported optional" : ": optional on read, exported required")}},
      {"an absent type met inside another", [&] { Json t = record; t["name"] = "ZzNoSuchType"; t.erase("kind"); return t; }, {}},
      {"a type met inside another, without its kind",
       [&] { Json t = record; t.erase("kind"); t["items"][0]["documented"] = field.docs.empty(); return t; },
       {"DocumentCatalog." + std::string(field.name) + ": documented " + flipped_field}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.change()), c.expected);
  }
  // A type the catalogue leaves bare reports every item that carries a text. ArmOutcome's variants
  // all carry one.
  ASSERT_FALSE(variant.docs.empty());
  const auto bare = check(Json{{"name", "ArmOutcome"}, {"kind", "enum"}, {"bare", true}});
  EXPECT_NE(std::find(bare.begin(), bare.end(), "ArmOutcome::" + std::string(variant.name) + ": documented without a meaning, exported with one"),
            bare.end());
}

}  // namespace
}  // namespace velmoria
