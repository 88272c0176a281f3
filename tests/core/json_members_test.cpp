#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/json.h"

namespace velmoria {
namespace {

std::string key(std::size_t i) { return "member-" + std::to_string(i); }

// What an object must answer after any change: members in the order they came, each found by its
// key with its own value, and a key it never held not found.
void expect_members(const Json& object, const std::vector<std::size_t>& order) {
  ASSERT_TRUE(object.is_object());
  ASSERT_EQ(object.size(), order.size());
  std::size_t at = 0;
  for (auto it = object.begin(); it != object.end(); ++it, ++at) {
    ASSERT_EQ(it.key(), key(order[at])) << "position " << at;
    ASSERT_EQ(it.value(), order[at]);
  }
  for (auto i : order) {
    auto found = object.find(key(i));
    ASSERT_NE(found, object.end()) << key(i);
    ASSERT_EQ(*found, i);
    ASSERT_TRUE(object.contains(std::string_view(key(i))));
  }
  EXPECT_EQ(object.find("member-none"), object.end());
  EXPECT_EQ(object.count("member-none"), 0u);
}

// Sizes on both sides of the point where an object starts keeping an index, and well past it.
class JsonMembersSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(JsonMembersSizes, KeepInsertionOrderAndFindEveryMemberAfterFillingParsingCopyingAndErasing) {
  const std::size_t n = GetParam();
  std::vector<std::size_t> order;
  Json filled = Json::object();
  // Filled from both ends so that insertion order is not key order.
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t id = i % 2 ? n - 1 - i / 2 : i / 2;
    filled[key(id)] = id;
    order.push_back(id);
  }
  expect_members(filled, order);

  // Assigning to a member it holds keeps that member's place.
  if (n > 0) {
    filled[key(order.front())] = order.front();
    expect_members(filled, order);
  }

  auto parsed = parse_json(filled.dump());
  ASSERT_TRUE(parsed.has_value());
  expect_members(*parsed, order);
  EXPECT_EQ(*parsed, filled);

  Json copy = filled;
  Json moved = std::move(copy);
  expect_members(moved, order);

  // Erasing the first, the last and a middle member, by key and through an iterator.
  if (n >= 3) {
    std::vector<std::size_t> left(order.begin() + 1, order.end() - 1);
    const std::size_t middle = left[left.size() / 2];
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(left.size() / 2));
    EXPECT_EQ(moved.erase(key(order.front())), 1u);
    moved.erase(moved.find(key(order.back())));
    EXPECT_EQ(moved.erase(key(middle)), 1u);
    EXPECT_EQ(moved.erase(key(middle)), 0u);
    expect_members(moved, left);
    // A member added after the erasures is found and comes last.
    moved[key(n + 1)] = n + 1;
    left.push_back(n + 1);
    expect_members(moved, left);
  }
  moved.clear();
  expect_members(moved, {});
  moved[key(7)] = 7;
  expect_members(moved, {7});
}

INSTANTIATE_TEST_SUITE_P(Sizes, JsonMembersSizes, ::testing::Values(0, 1, 3, 15, 16, 17, 33, 1000, 20000));

TEST(JsonMembers, ARepeatedKeyInTheTextKeepsItsFirstPlaceAndTheLastValue) {
  auto parsed = parse_json(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->dump(), R"({"a":3,"b":2})");

  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += "\"" + key(i) + "\":" + std::to_string(i) + ",";
  text += "\"" + key(5) + "\":\"again\"}";
  auto large = parse_json(text);
  ASSERT_TRUE(large.has_value());
  ASSERT_EQ(large->size(), 40u);
  EXPECT_EQ((*large)[key(5)], "again");
  EXPECT_EQ(std::next(large->begin(), 5).key(), key(5));
}

TEST(JsonMembers, ObjectsCompareMemberByMemberInOrder) {
  auto a = parse_json(R"({"x":1,"y":2})");
  auto b = parse_json(R"({"y":2,"x":1})");
  ASSERT_TRUE(a.has_value() && b.has_value());
  // Written out they differ, and the record readers and the wire see them in this order.
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*a, *parse_json(R"({"x":1,"y":2})"));
  // Ordered by their first differing member, as sorting values of records does.
  EXPECT_LT(*a, *b);
  EXPECT_LT(*parse_json(R"({"x":1,"y":2})"), *parse_json(R"({"x":1,"y":3})"));
  EXPECT_FALSE(*b < *a);
}

TEST(JsonMembers, ErasingARangeShiftsTheRestAndKeepsThemFound) {
  JsonMembers<std::string, int> members;
  for (int i = 0; i < 40; ++i) members.emplace(key(i), int{i});
  auto next = members.erase(members.begin() + 10, members.begin() + 30);
  ASSERT_EQ(members.size(), 20u);
  EXPECT_EQ(next->first, key(30));
  for (int i = 0; i < 40; ++i) {
    bool kept = i < 10 || i >= 30;
    auto found = members.find(key(i));
    ASSERT_EQ(found != members.end(), kept) << i;
    if (kept) {
      EXPECT_EQ(found->second, i);
    }
  }
  EXPECT_EQ(members.erase(members.begin(), members.begin()), members.begin());
}

// Parsing an object once cost a scan of the members before it for each member: 200,000 took
// minutes. With the index it is a fraction of a second even in the sanitized build.
TEST(JsonMembers, ParsingAHugeObjectIsLinear) {
  std::string text = "{";
  constexpr std::size_t n = 200000;
  for (std::size_t i = 0; i < n; ++i) text += (i ? ",\"" : "\"") + key(i) + "\":" + std::to_string(i);
  text += "}";
  auto start = std::chrono::steady_clock::now();
  auto parsed = parse_json(text);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->size(), n);
  EXPECT_EQ((*parsed)[key(n - 1)], n - 1);
  EXPECT_LT(took, std::chrono::seconds(20));
}

}  // namespace
}  // namespace velmoria
