// The skills index wire: record reading rules, refusal mapping and the tag test.
#include <gtest/gtest.h>

#include "runtime/skills.h"

namespace velmoria::runtime {
namespace {

// Feeds literal JSON to the readers of index entries, portfolio meta and skill files, and checks
// what they accept and what they refuse. Text passes through wire first, whose result still shows
// a repeated member to the readers. If the text itself does not parse, wire records a failure and
// hands back a default value, so the test carries on instead of dereferencing nothing. The
// remaining tests give translate_status_error a status with a body, and mushrooms_match a set of
// tags. They share no state, so their order does not matter.
WireValue wire(std::string_view text) {
  auto parsed = parse_wire_json(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : WireValue{};
}

// Three members are enough in the object form. The others fall back to empty tag lists, false, or
// no value, so a caller can tell an absent visibility from an empty one.
TEST(SkillIndexWire, MinimalEntryTakesItsDefaults) {
  auto entry = read_skill_index_entry(wire(R"({"slug":"s","title":"T","description":"D"})"));
  ASSERT_TRUE(entry) << entry.error().message;
  EXPECT_EQ(entry->slug, "s");
  EXPECT_TRUE(entry->mushrooms.primary.empty());
  EXPECT_TRUE(entry->mushrooms.secondary.empty());
  EXPECT_FALSE(entry->body_available);
  EXPECT_FALSE(entry->visibility);
  EXPECT_FALSE(entry->content_sha256);
}

TEST(SkillIndexWire, FullEntryAndArrayForm) {
  // The field order here is also the position order of the array form below, so moving a field in
  // the struct changes what both comparisons mean. The object text carries an extra "future"
  // member with nested content, which must be skipped without disturbing its neighbours.
  SkillIndexEntry expected{"s", "T", "D", "org", SkillMushrooms{{"sales"}, {"crm", "email"}}, true, "abc"};
  auto object = read_skill_index_entry(wire(
      R"({"slug":"s","title":"T","description":"D","visibility":"org","future":{"x":[1,2]},
          "mushrooms":{"primary":["sales"],"secondary":["crm","email"]},"body_available":true,"content_sha256":"abc"})"));
  ASSERT_TRUE(object) << object.error().message;
  EXPECT_EQ(*object, expected);
  auto array = read_skill_index_entry(wire(R"(["s","T","D","org",[["sales"],["crm","email"]],true,"abc"])"));
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(*array, expected);
}

TEST(SkillIndexWire, ReadFailures) {
  // One bad entry fails the whole list: the last row has a good "ok" entry followed by "bad"
  // without a title, and no partial index comes back. The array form takes exactly seven elements
  // here, so rows with three, four and eight are refused.
  const std::vector<std::string> failing = {
      R"([{"slug":"s","title":"T"}])",                                        // description missing
      R"([{"slug":"s","title":"T","description":"D","slug":"t"}])",           // a known member twice
      R"([{"slug":"s","title":"T","description":"D","body_available":"yes"}])",  // wrong type
      R"([{"slug":"s","title":"T","description":"D","body_available":null}])",   // null is not a boolean
      R"([{"slug":"s","title":"T","description":"D","mushrooms":{"primary":[1]}}])",
      R"([["s","T","D"]])",                // the array form needs the optional members
      R"([["s","T","D",null]])",
      R"([["s","T","D",null,null,false,null,"extra"]])",
      R"({"slug":"s","title":"T","description":"D"})",  // the index is a list
      R"([{"slug":"ok","title":"T","description":"D"},{"slug":"bad"}])",
  };
  for (const auto& text : failing) EXPECT_FALSE(read_skill_index(wire(text))) << text;
  // A repeated unknown member is skipped, like any unknown member.
  EXPECT_TRUE(read_skill_index(wire(R"([{"slug":"s","title":"T","description":"D","x":1,"x":2}])")));
  // In the array form the optional members must be there (null at least).
  EXPECT_TRUE(read_skill_index(wire(R"([["s","T","D",null,{"primary":["a"]},true,null]])")));
}

// Unlike an index entry, the meta array may be shorter than its full length, but just where the
// missing tail has a default: ["p","t"] reads with no repos, while ["p"] fails because compiled_at
// is required.
TEST(SkillIndexWire, PortfolioMetaAndFiles) {
  auto meta = read_portfolio_meta(wire(R"({"portfolio_sha256":"p","compiled_at":"2026-01-01T00:00:00Z"})"));
  ASSERT_TRUE(meta);
  EXPECT_TRUE(meta->source_repos.empty());
  EXPECT_FALSE(read_portfolio_meta(wire(R"({"portfolio_sha256":"p"})")));
  // A defaulted member may be left off the end of the array form.
  auto short_array = read_portfolio_meta(wire(R"(["p","t"])"));
  ASSERT_TRUE(short_array);
  EXPECT_TRUE(short_array->source_repos.empty());
  EXPECT_FALSE(read_portfolio_meta(wire(R"(["p"])")));
  auto with_repos = read_portfolio_meta(wire(R"(["p","t",["org/a","org/b"]])"));
  ASSERT_TRUE(with_repos);
  EXPECT_EQ(with_repos->source_repos, (std::vector<std::string>{"org/a", "org/b"}));

  auto files = read_skill_files(wire(R"([{"path":"a.md","content":"x","content_sha256":"h"}])"));
  ASSERT_TRUE(files);
  EXPECT_EQ(files->at(0), (SkillFileWire{"a.md", "x", "h"}));
  EXPECT_FALSE(read_skill_files(wire(R"([{"path":"a.md","content":"x"}])")));
}

// Leaves the response's own status at its default, since translate_status_error receives the
// status as a separate argument.
HttpResponse reply_with(std::string body) {
  HttpResponse r;
  r.body = std::move(body);
  return r;
}

TEST(SkillRefusals, MapToTheClosedCases) {
  struct Case {
    std::string name;
    std::uint16_t status;
    std::string body;
    std::string kind;  // Forbidden, NotFound, Status
    std::string text;  // reason or detail
    // Compared for the Status kind alone; the other rows leave it at 0.
    std::uint16_t carried_status = 0;
  };
  // A 403 is decided by its status, whatever the body. A 404 prefers failure_reason, then detail,
  // then "unknown_slug"; a body that breaks the reading rules counts as unreadable as a whole, so
  // failure_reason 3 beside a valid detail "d" still gives "unknown_slug". Other statuses take
  // detail if it can be read and otherwise the raw body, uncut even at 20000 bytes.
  const std::vector<Case> cases = {
      {"403 any body", 403, R"({"detail":"nope"})", "Forbidden", ""},
      {"403 garbage", 403, "<html>", "Forbidden", ""},
      {"404 both members", 404, R"({"detail":"d","failure_reason":"skill_archived"})", "NotFound", "skill_archived"},
      {"404 detail only", 404, R"({"detail":"no such skill"})", "NotFound", "no such skill"},
      {"404 neither", 404, R"({"other":1})", "NotFound", "unknown_slug"},
      {"404 unreadable", 404, "not json", "NotFound", "unknown_slug"},
      {"404 repeated member", 404, R"({"detail":"a","detail":"b"})", "NotFound", "unknown_slug"},
      {"404 wrong type", 404, R"({"failure_reason":3,"detail":"d"})", "NotFound", "unknown_slug"},
      {"500 plain text", 500, "upstream exploded", "Status", "upstream exploded", 500},
      {"502 detail", 502, R"({"detail":"bad gateway"})", "Status", "bad gateway", 502},
      {"500 long body kept whole", 500, std::string(20000, 'z'), "Status", std::string(20000, 'z'), 500},
  };
  for (const auto& c : cases) {
    SkillClientError error = translate_status_error(c.status, reply_with(c.body));
    if (c.kind == "Forbidden") {
      EXPECT_TRUE(std::holds_alternative<SkillClientError::Forbidden>(error.value)) << c.name;
    } else if (c.kind == "NotFound") {
      // The pointer looks into error, so error has to stay a named local for as long as nf is
      // used.
      auto* nf = std::get_if<SkillClientError::NotFound>(&error.value);
      ASSERT_NE(nf, nullptr) << c.name;
      EXPECT_EQ(nf->reason, c.text) << c.name;
    } else {
      auto* st = std::get_if<SkillClientError::Status>(&error.value);
      ASSERT_NE(st, nullptr) << c.name;
      EXPECT_EQ(st->status, c.carried_status) << c.name;
      EXPECT_EQ(st->detail, c.text) << c.name;
    }
  }
}

TEST(SkillTags, ExactMatchInPrimaryThenSecondary) {
  const SkillMushrooms tags{{"sales", "crm"}, {"Email", "finance"}};
  struct Case {
    std::string wanted;
    std::optional<std::string> also;
    bool hit;
  };
  // Case matters: "email" misses the stored "Email". The second tag is an alternative, so "hr"
  // with "finance" hits through the secondary list, and an empty wanted tag matches nothing here.
  const std::vector<Case> cases = {
      {"crm", std::nullopt, true},      {"finance", std::nullopt, true},  {"email", std::nullopt, false},
      {"Email", std::nullopt, true},    {"hr", std::string("finance"), true}, {"hr", std::string("legal"), false},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> also;
    // A view into the case's own string, which outlives the call because cases does.
    if (c.also) also = *c.also;
    EXPECT_EQ(mushrooms_match(tags, c.wanted, also), c.hit) << c.wanted;
  }
  EXPECT_FALSE(mushrooms_match(SkillMushrooms{}, "sales"));
}

}  // namespace
}  // namespace velmoria::runtime
