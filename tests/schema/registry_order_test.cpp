// The type registry iterates by identity (name bytes, a prefix first, then value), whatever order
// the types were registered in.
#include <gtest/gtest.h>

#include "schema/type_description.h"

namespace velmoria::schema {
namespace {

// The name goes into both the identity and the definition, so the names read back show the
// identity order.
void add(TypeRegistry& r, std::string_view name, std::uint64_t value) {
  TypeIdentity id{name, value};
  r.reserve(id);
  r.insert(NamedTypeDescription{name, "", id, "", TypeDescription::unit()});
}

std::vector<std::string_view> names(const TypeRegistry& r) {
  std::vector<std::string_view> out;
  for (const auto* d : r.definitions()) out.push_back(d->name);
  return out;
}

TEST(TypeRegistry, PrefixComesFirstThenByteOrder) {
  TypeRegistry r;
  // The values 1, 2, 3 run against the expected order, so names outrank values. `TripEvent` is a
  // prefix of both others, and then R comes before S.
  add(r, "TripEventSet", 1);
  add(r, "TripEventRelevance", 2);
  add(r, "TripEvent", 3);
  EXPECT_EQ(names(r), (std::vector<std::string_view>{"TripEvent", "TripEventRelevance", "TripEventSet"}));
}

TEST(TypeRegistry, CapitalsSortBeforeSmallLettersAndValuesBreakTies) {
  TypeRegistry r;
  add(r, "alpha", 1);
  add(r, "Zulu", 1);
  add(r, "Same", 9);
  add(r, "Same", 2);
  auto defs = r.definitions();
  ASSERT_EQ(defs.size(), 4u);
  // S is 0x53, Z is 0x5A and a is 0x61; the two `Same` entries are told apart by value, 2 before
  // 9.
  EXPECT_EQ(defs[0]->name, "Same");
  EXPECT_EQ(defs[0]->identity.value, 2u);
  EXPECT_EQ(defs[1]->identity.value, 9u);
  EXPECT_EQ(defs[2]->name, "Zulu");
  EXPECT_EQ(defs[3]->name, "alpha");
}

TEST(TypeRegistry, PlaceholdersAreNotDefinitions) {
  TypeRegistry r;
  // Reserved but not inserted: contains() sees it, while find() gives null, so a caller must test
  // the pointer.
  r.reserve(TypeIdentity{"Pending", 1});
  EXPECT_TRUE(r.contains(TypeIdentity{"Pending", 1}));
  EXPECT_EQ(r.find(TypeIdentity{"Pending", 1}), nullptr);
  EXPECT_TRUE(r.definitions().empty());
}

}  // namespace
}  // namespace velmoria::schema
