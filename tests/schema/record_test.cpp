// Records and enumerations declared once: reading, writing and their schema descriptions.
#include <gtest/gtest.h>

#include "core/record.h"
#include "schema/schema_json.h"

namespace velmoria {
namespace {

enum class Colour { Red, DarkBlue };

struct Inner {
  std::string label;
  VELMORIA_RECORD(Inner, " A nested record.")
  static constexpr auto fields() { return std::tuple{field("label", &Inner::label)}; }
};

// Two tests fill Sample by position, as in {"t1", 7, ...}, so inserting or moving a member shifts
// their values.
struct Sample {
  std::string tenant_id;
  std::uint64_t revision = 0;
  std::optional<std::string> note;            // nullable, always written
  std::optional<std::int32_t> limit;          // may be absent
  std::vector<Inner> items;
  Colour colour = Colour::Red;
  std::optional<std::optional<std::string>> twice;  // nullable of nullable
  VELMORIA_RECORD(Sample, " A sample record.\n Second line.")
  static constexpr auto fields() {
    // Writing follows this order and the schema test indexes by it: `limit` is f[3], `twice` is
    // f[6]. Only `limit` uses optional_field, so it alone is left out when empty, while `note` and
    // `twice` are then written as null.
    return std::tuple{field("tenantId", &Sample::tenant_id), field("revision", &Sample::revision),
                      field("note", &Sample::note), optional_field("limit", &Sample::limit, " Upper bound."),
                      field("items", &Sample::items), field("colour", &Sample::colour),
                      field("twice", &Sample::twice)};
  }
};

// An argument record that refuses members it does not declare.
struct ClosedArgs {
  std::string id;
  std::optional<std::string> note;
  VELMORIA_RECORD(ClosedArgs, "")
  VELMORIA_CLOSED_RECORD()
  static constexpr auto fields() {
    // The unknown-field message lists the names in this order.
    return std::tuple{field("id", &ClosedArgs::id), optional_field("note", &ClosedArgs::note)};
  }
};

// A record that refers to itself through a list.
struct Tree {
  // A vector of the still incomplete Tree is allowed as a member; an optional<Tree> or a plain
  // Tree here would not compile.
  std::vector<Tree> children;
  VELMORIA_RECORD(Tree, "")
  static constexpr auto fields() { return std::tuple{field("children", &Tree::children)}; }
};

}  // namespace

// A specialisation cannot sit in the unnamed namespace, so that is closed here and reopened after.
// It must come before the tests, whose reads and writes of Colour instantiate it.
template <>
struct EnumTraits<Colour> {
  static constexpr std::string_view name = "Colour";
  static constexpr std::string_view docs = "";
  // Called in the body, current() gives the place of this line; as a default argument it would
  // give the caller's.
  static constexpr std::source_location where() { return std::source_location::current(); }
  // The order shows: it is the order of the names in the unknown-variant message, and it makes
  // `dark-blue` variants[1].
  static constexpr std::array variants{EnumVariant<Colour>{Colour::Red, "red"},
                                       EnumVariant<Colour>{Colour::DarkBlue, "dark-blue"}};
};

namespace {

TEST(Record, WritesFieldsInDeclaredOrderWithWireNames) {
  Sample s{"t1", 7, std::nullopt, std::nullopt, {{"a"}}, Colour::DarkBlue, std::nullopt};
  EXPECT_EQ(write_json(s).dump(),
            R"({"tenantId":"t1","revision":7,"note":null,"items":[{"label":"a"}],"colour":"dark-blue","twice":null})");
  s.limit = -3;
  EXPECT_EQ(write_json(s)["limit"], -3);
}

TEST(Record, ReadsBackWhatItWrote) {
  // The revision is 2^64 - 1, above the int64 maximum and not exactly representable as a double,
  // so a detour through either type would show as a changed value.
  Sample s{"t1", 18446744073709551615ull, "n", 5, {{"x"}, {"y"}}, Colour::DarkBlue, std::optional<std::string>("z")};
  auto back = read_json<Sample>(write_json(s));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->tenant_id, "t1");
  EXPECT_EQ(back->revision, 18446744073709551615ull);
  EXPECT_EQ(back->note, "n");
  EXPECT_EQ(back->limit, 5);
  ASSERT_EQ(back->items.size(), 2u);
  EXPECT_EQ(back->items[1].label, "y");
  EXPECT_EQ(back->colour, Colour::DarkBlue);
}

TEST(Record, NullableAndOptionalFieldsAcceptMissingAndNull) {
  // `note` is null, while `limit` and `twice` are missing altogether. `twice` is declared with
  // field(), not optional_field(), so a nullable field may be absent when read even though it is
  // written when empty.
  auto r = read_json<Sample>(Json::parse(R"({"tenantId":"t","revision":1,"items":[],"colour":"red","note":null})"));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_FALSE(r->note.has_value());
  EXPECT_FALSE(r->limit.has_value());
}

TEST(Record, ReadErrorsNameTheProblem) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Messages are compared whole. A fault inside a field is prefixed with that field's name; for a
  // list element the prefix names the list without an index. A fraction is a wrong type for u64,
  // while -1 is a wrong value, as is 3000000000 for i32, whose maximum is 2147483647. Enum names
  // match by case, so `Red` is not `red`.
  const Case cases[] = {
      {R"([])", "invalid type: sequence, expected struct Sample"},
      {R"({"revision":1,"items":[],"colour":"red"})", "missing field `tenantId`"},
      {R"({"tenantId":null,"revision":1,"items":[],"colour":"red"})",
       "field `tenantId`: invalid type: null, expected a string"},
      {R"({"tenantId":"t","revision":-1,"items":[],"colour":"red"})",
       "field `revision`: invalid value: integer `-1`, expected u64"},
      {R"({"tenantId":"t","revision":1.5,"items":[],"colour":"red"})",
       "field `revision`: invalid type: floating point `1.5`, expected u64"},
      {R"({"tenantId":"t","revision":1,"items":[],"colour":"Red"})",
       "field `colour`: unknown variant `Red`, expected one of `red`, `dark-blue`"},
      {R"({"tenantId":"t","revision":1,"items":[{}],"colour":"red"})", "field `items`: missing field `label`"},
      {R"({"tenantId":"t","revision":1,"items":[],"colour":"red","limit":3000000000})",
       "field `limit`: invalid value: integer `3000000000`, expected i32"},
  };
  for (const auto& c : cases) {
    auto r = read_json<Sample>(Json::parse(c.json));
    ASSERT_FALSE(r.has_value()) << c.json;
    EXPECT_EQ(r.error().message, c.message) << c.json;
  }
}

TEST(Record, ClosedRecordRefusesUndeclaredMembersOthersSkipThem) {
  struct Case {
    const char* json;
    const char* message;  // empty: read succeeds
  };
  const Case cases[] = {
      {R"({"id":"a"})", ""},
      {R"({"id":"a","note":null})", ""},
      {R"({"id":"a","extra":1})", "unknown field `extra`, expected one of `id`, `note`"},
      {R"({"Id":"a"})", "unknown field `Id`, expected one of `id`, `note`"},
      // The undeclared member is named even when a declared one is also missing.
      {R"({"other":true})", "unknown field `other`, expected one of `id`, `note`"},
  };
  for (const auto& c : cases) {
    auto r = read_json<ClosedArgs>(Json::parse(c.json));
    if (*c.message == 0) {
      EXPECT_TRUE(r.has_value()) << c.json;
    } else {
      ASSERT_FALSE(r.has_value()) << c.json;
      EXPECT_EQ(r.error().message, c.message) << c.json;
    }
  }
  // An open record reads the same extra member without complaint.
  auto open = read_json<Inner>(Json::parse(R"({"label":"x","extra":1})"));
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(open->label, "x");
}

TEST(RecordSchema, DescribesFieldsOptionalityAndNesting) {
  // Describing Sample also registers the named types it reaches, Inner and Colour, and returns
  // just a reference; the full definition is looked up in the registry by name.
  schema::TypeRegistry registry;
  auto ref = schema::SchemaType<Sample>::describe(registry);
  EXPECT_EQ(ref.kind, schema::TypeDescription::Kind::Reference);
  EXPECT_EQ(ref.name, "Sample");

  const auto* sample = registry.find("Sample");
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(sample->docs, " A sample record.\n Second line.");
  // Only the path is pinned; what follows the colon is left open, so edits above the record do not
  // break this, but moving the file does.
  EXPECT_TRUE(sample->site.starts_with("tests/schema/record_test.cpp:")) << sample->site;
  const auto& f = sample->inner.fields;
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(f[0].name, "tenantId");
  EXPECT_FALSE(f[0].optional);
  EXPECT_EQ(f[2].type.kind, schema::TypeDescription::Kind::Nullable);  // note: present, may be null
  EXPECT_FALSE(f[2].optional);
  EXPECT_TRUE(f[3].optional);                                          // limit: may be absent
  EXPECT_EQ(f[3].docs, " Upper bound.");
  EXPECT_EQ(f[4].type.kind, schema::TypeDescription::Kind::List);
  EXPECT_EQ(f[4].type.elements[0].name, "Inner");
  // Both levels of a nullable nullable are kept.
  EXPECT_EQ(f[6].type.kind, schema::TypeDescription::Kind::Nullable);
  EXPECT_EQ(f[6].type.elements[0].kind, schema::TypeDescription::Kind::Nullable);

  ASSERT_NE(registry.find("Inner"), nullptr);
  const auto* colour = registry.find("Colour");
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->inner.variants[1].name, "dark-blue");
}

TEST(RecordSchema, SelfReferenceTerminatesAndRegistersOnce) {
  schema::TypeRegistry registry;
  auto first = schema::SchemaType<Tree>::describe(registry);
  // The second call meets Tree already registered and must return an equal reference without
  // adding an entry.
  auto second = schema::SchemaType<Tree>::describe(registry);
  EXPECT_EQ(first, second);
  EXPECT_EQ(registry.size(), 1u);
  const auto* tree = registry.find("Tree");
  ASSERT_NE(tree, nullptr);
  // The list element inside Tree's definition carries Tree's own identity, so the recursion ends
  // in a reference, not in another expansion.
  EXPECT_EQ(tree->inner.fields[0].type.elements[0].identity, first.identity);
}

TEST(RecordSchema, JsonValueIsRecursiveAndUntagged) {
  schema::TypeRegistry registry;
  auto ref = schema::SchemaType<Json>::describe(registry);
  const auto* value = registry.find("JsonValue");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->inner.representation, schema::EnumRepresentation::Untagged);
  std::vector<std::string_view> names;
  for (const auto& v : value->inner.variants) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"Null", "Bool", "Number", "String", "Array", "Object"}));
  // Number is anonymous and described inline, not registered.
  EXPECT_EQ(registry.size(), 1u);
  // Indexes follow the order checked above: 2 is Number, which has no identity because it is
  // inline, and 4 is Array, a list whose element refers back to JsonValue itself.
  EXPECT_FALSE(value->inner.variants[2].fields[0].type.identity.has_value());
  EXPECT_EQ(value->inner.variants[4].fields[0].type.elements[0].identity, ref.identity);
}

}  // namespace
}  // namespace velmoria
