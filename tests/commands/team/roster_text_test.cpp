// The roster read straight from its text: the usual replies are taken there, every other reply is
// left to the strict reader, and read_roster answers each one as the strict reader alone does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/team_admin/roster_text.h"
#include "commands/team_admin/roster_wire.h"
#include "tests/commands/direct_read_case.h"

namespace velmoria::commands::team_admin {
namespace {

constexpr std::string_view kTenant = "t-1";

// A row with every member set; `more` goes in before the closing brace.
std::string row(std::string_view more = "") {
  return std::string(R"({"user_id":"user_01A","role":"admin","status":"removed","email":"ana@example.com",)"
                     R"("name":"Ana","teammates":["sales","norv"])") +
         std::string(more) + "}";
}

// The required members only.
std::string bare_row(std::string_view more = "") {
  return std::string(R"({"user_id":"user_01B","role":"member")") + std::string(more) + "}";
}

std::string wrapped(const std::string& rows, std::string_view more = "") {
  return R"({"members":[)" + rows + "]" + std::string(more) + "}";
}

using Case = commands::testing::DirectReadCase;

std::vector<Case> cases() {
  return {
      // Taken: the forms a runtime sends.
      {"bare_empty", "[]", true},
      {"wrapped_empty", R"({"members":[]})", true},
      {"bare_rows", "[" + row() + "," + bare_row() + "]", true},
      {"wrapped_rows", wrapped(row() + "," + bare_row()), true},
      {"wrapped_with_its_workspace", wrapped(row(), R"(,"tenant_id":"t-1")"), true},
      {"wrapped_workspace_first", R"({"tenant_id":"t-1","members":[)" + bare_row() + "]}", true},
      {"wrapped_workspace_null", wrapped(row(), R"(,"tenant_id":null)"), true},
      {"another_workspace", wrapped(row(), R"(,"tenant_id":"T-1")"), true},
      {"white_space_everywhere", " { \"members\" : [ " + bare_row(R"( , "email" : null )") + " ] } \n", true},
      {"optional_members_null", "[" + bare_row(R"(,"email":null,"name":null,"teammates":null)") + "]", true},
      {"no_teammates_at_all", "[" + bare_row(R"(,"teammates":[])") + "]", true},
      {"members_in_another_order", R"([{"teammates":["x"],"status":"invited","role":"viewer","user_id":"u"}])", true},
      {"unknown_members", wrapped(bare_row(R"(,"extra":{"a":[1,-2.5e3,true,null]})"), R"(,"next":null,"count":3)"), true},
      {"unknown_member_given_twice", "[" + bare_row(R"(,"x":1,"x":2)") + "]", true},
      {"escapes", R"([{"user_id":"u\u0031","role":"a\"b","name":"Jos\u00e9 \ud83d\ude00"}])", true},

      // Left to the strict reader: malformed, or a form it reads its own way.
      {"not_json", "not json", false},
      {"nothing", "", false},
      {"trailing_text", "[] x", false},
      {"two_values", "[] []", false},
      {"a_string", "\"[]\"", false},
      {"object_without_members", R"({"tenant_id":"t-1"})", false},
      {"members_given_twice", R"({"members":[],"members":[]})", false},
      {"workspace_given_twice", wrapped("", R"(,"tenant_id":"t-1","tenant_id":"t-1")"), false},
      {"workspace_a_number", wrapped("", R"(,"tenant_id":1)"), false},
      {"members_an_object", R"({"members":{}})", false},
      {"row_as_an_array", R"([["u","admin"]])", false},
      {"row_null", "[null]", false},
      {"missing_role", R"([{"user_id":"u"}])", false},
      {"missing_user_id", R"([{"role":"admin"}])", false},
      {"role_given_twice", R"([{"user_id":"u","role":"a","role":"b"}])", false},
      {"user_id_a_number", R"([{"user_id":1,"role":"a"}])", false},
      {"status_null", "[" + bare_row(R"(,"status":null)") + "]", false},
      {"email_a_number", "[" + bare_row(R"(,"email":5)") + "]", false},
      {"teammates_a_string", "[" + bare_row(R"(,"teammates":"sales")") + "]", false},
      {"teammate_a_number", "[" + bare_row(R"(,"teammates":["sales",1])") + "]", false},
      {"teammate_null", "[" + bare_row(R"(,"teammates":[null])") + "]", false},
      {"trailing_comma", "[" + bare_row() + ",]", false},
      {"cut_short", "[" + bare_row(), false},
      {"lone_surrogate", "[" + bare_row(R"(,"name":"\ud800")") + "]", false},
      {"byte_order_mark", "\xEF\xBB\xBF[]", false},
      {"nul_after_the_value", std::string("[]\0", 3), false},
      {"unknown_member_malformed", "[" + bare_row(R"(,"x":tru)") + "]", false},
  };
}

// The rows the strict reader finds on its own: the tree, then its rows (a wrapped reply's members).
std::optional<std::vector<TeamMemberRow>> strict_rows(const std::string& text) {
  auto parsed = runtime::parse_wire_json(text);
  if (!parsed) return std::nullopt;
  const runtime::WireValue* rows = &*parsed;
  if (parsed->is_object()) {
    rows = nullptr;
    for (const auto& member : parsed->members)
      if (member.name == "members") rows = &member.value;
  }
  if (rows == nullptr) return std::nullopt;
  auto read = read_roster_rows(*rows);
  if (!read) return std::nullopt;
  return std::move(*read);
}

TEST(RosterText, UsualRepliesAreReadStraightAsTheStrictReaderReadsThem) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto direct = read_roster_directly(c.text);
    EXPECT_EQ(direct.has_value(), c.taken);
    if (!direct) continue;
    const auto strict = strict_rows(c.text);
    ASSERT_TRUE(strict.has_value());
    EXPECT_EQ(direct->members, *strict);
    // Every taken reply reads as a roster of this workspace but the one that names another.
    EXPECT_EQ(read_roster(c.text, kTenant).has_value(), c.name != "another_workspace");
  }
}

TEST(RosterText, TheRowsHoldWhatTheTextSaidAndTheWorkspaceIsHeldToTheOneAskedFor) {
  const auto read = read_roster(wrapped(row() + "," + bare_row()), kTenant);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 2U);
  EXPECT_EQ((*read)[0], (TeamMemberRow{"user_01A", "admin", "removed", "ana@example.com", "Ana",
                                       std::vector<std::string>{"sales", "norv"}}));
  // Missing members read as their defaults: an active seat, nothing known, every teammate.
  EXPECT_EQ((*read)[1], (TeamMemberRow{"user_01B", "member", "active", std::nullopt, std::nullopt, std::nullopt}));

  const auto other = read_roster(wrapped(row(), R"(,"tenant_id":"T-1")"), kTenant);
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().display(), "runtime response malformed: the roster belongs to a different workspace");
  EXPECT_TRUE(read_roster(wrapped(row(), R"(,"tenant_id":null)"), kTenant).has_value());
}

TEST(RosterText, RepliesLeftToTheStrictReaderKeepItsAnswers) {
  // The array form of a row reads there, and what no form reads fails as before.
  const auto as_fields = read_roster(R"([["u","admin","active",null,null,["sales"]]])", kTenant);
  ASSERT_TRUE(as_fields.has_value());
  EXPECT_EQ(as_fields->at(0).teammates, std::optional<std::vector<std::string>>(std::vector<std::string>{"sales"}));
  for (const auto& c : cases()) {
    if (!c.taken && c.name != "row_as_an_array") {
      EXPECT_FALSE(read_roster(c.text, kTenant).has_value()) << c.name;
    }
  }
}

}  // namespace
}  // namespace velmoria::commands::team_admin
