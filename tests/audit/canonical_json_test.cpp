// The canonical payload text: what gets hashed and stored, and the one-pass recogniser that lets
// verification skip rebuilding text that is already canonical.
#include <gtest/gtest.h>

#include "audit/action_type.h"
#include "audit/canonical_json.h"
#include "core/text/sha256.h"

namespace velmoria::audit {
namespace {

// Runs both steps of the slow road, so each comparison below is on the final bytes and not on
// either step alone.
std::string canonical(const Json& value) { return canonical_text(canonicalize_value(value)).value(); }

// The index doubles as the enum value: static_cast<ActionType>(i) must give texts[i]. An
// enumerator inserted in the middle or moved shifts the later ones and fails here.
TEST(ActionType, TextsInOrderAndExactInverse) {
  const char* texts[] = {"shell_exec", "fs_read", "fs_write", "mcp_start", "mcp_call", "connector_network",
                         "router_detect", "router_invoke", "agent_tool_call", "claude_account_change",
                         "codex_account_change", "documents_grant_change", "agent_folder_grant_change",
                         "notes_folder_enabled", "notes_folder_disabled", "notes_folder_sync", "auth_event", "ship",
                         "marketing_publish_release", "marketing_publish_approve", "marketing_publish_review_policy",
                         "marketing_publish_reject", "marketing_publish_edit", "marketing_publish_delete",
                         "marketing_publish_restore", "marketing_publish_add", "marketing_publish_media_upload",
                         "marketing_idea_write", "audit_integrity"};
  // The loop's bound is written as a number, so the list's length is asserted first to keep the
  // indexing within it.
  ASSERT_EQ(std::size(texts), 29u);
  for (int i = 0; i < 29; ++i) {
    auto action = static_cast<ActionType>(i);
    EXPECT_EQ(as_str(action), texts[i]);
    EXPECT_EQ(action_type_from_str(texts[i]), action);
  }
  // The lookup is exact: other letter case, a space at either end, a hyphen for an underscore and
  // the empty text all give the same error.
  for (const char* wrong : {"Shell_exec", "SHIP", "ship ", " ship", "", "router-invoke"})
    EXPECT_EQ(action_type_from_str(wrong).error(), "unknown action_type") << wrong;
}

TEST(CanonicalJson, LongStringsBecomeTheirDigest) {
  // The limit is 200 bytes, counted in bytes and not characters: 200 letters stay, 201 are
  // replaced, and so are 67 euro signs, since 67 x 3 = 201.
  const std::string exactly_200(200, 'a');
  const std::string bytes_201(201, 'a');
  std::string three_byte_chars;
  for (int i = 0; i < 67; ++i) three_byte_chars += "\xe2\x82\xac";  // 67 characters, 201 bytes
  // Well past the limit, but a key: only values are replaced, so the entry must still be found
  // under its full name.
  const std::string long_key(300, 'k');

  Json payload = {{"short", exactly_200},
                  {"long", bytes_201},
                  {"euro", three_byte_chars},
                  {long_key, 1},
                  {"nested", {{"list", Json::array({bytes_201, "x", 7})}}}};
  Json hashed = hash_long_strings(payload);
  EXPECT_EQ(hashed["short"], exactly_200);
  EXPECT_EQ(hashed["long"], "sha256:" + text::sha256_hex(bytes_201));
  // Seven characters of "sha256:" and 64 hex digits make 71.
  EXPECT_EQ(hashed["long"].get<std::string>().size(), 71u);
  EXPECT_EQ(hashed["euro"], "sha256:" + text::sha256_hex(three_byte_chars));
  EXPECT_EQ(hashed[long_key], 1);
  EXPECT_EQ(hashed["nested"]["list"][0], "sha256:" + text::sha256_hex(bytes_201));
  EXPECT_EQ(hashed["nested"]["list"][1], "x");
  // A string that is the whole value is replaced too, not only one inside an object or array.
  EXPECT_EQ(hash_long_strings(Json(bytes_201)), "sha256:" + text::sha256_hex(bytes_201));
}

TEST(CanonicalJson, TextForm) {
  struct Case {
    Json value;
    std::string text;
  };
  const Case cases[] = {
      {Json::parse(R"({"b":1,"a":{"z":true,"B":null,"é":[3,2,1]}})"), R"({"a":{"B":null,"z":true,"é":[3,2,1]},"b":1})"},
      {Json("tab\tnl\ncr\rff\fbs\bq\"bk\\"), R"("tab\tnl\ncr\rff\fbs\bq\"bk\\")"},
      {Json(std::string("\x01\x1f\x7f/é", 6)), "\"\\u0001\\u001f\x7f/é\""},
      {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Json(0.5), "0.5"},
      {Json::array(), "[]"},
      {Json::object(), "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical(c.value), c.text) << c.text;

  // Reading the canonical text and writing it again gives the same bytes.
  for (const auto& c : cases) EXPECT_EQ(canonical(Json::parse(c.text)), c.text);
}

TEST(CanonicalJson, IllFormedUtf8BecomesReplacementCharacters) {
  // 0xff can start no UTF-8 sequence and 0xc3 lacks its second byte. Each becomes one U+FFFD (ef
  // bf bd), in keys as in values.
  Json value = {{std::string("k\xff"), std::string("v\xc3")}};
  EXPECT_EQ(canonical(value), "{\"k\xef\xbf\xbd\":\"v\xef\xbf\xbd\"}");
}

TEST(CanonicalJson, RecogniserAgreesWithTheSlowRoad) {
  // Canonical texts, then texts the recogniser must send down the slow road.
  const char* canonical_texts[] = {
      "{}", "[]", "null", "true", "0", "-1", "18446744073709551615", "-9223372036854775808", R"("")",
      R"({"a":1,"b":[1,"x",{"c":null}]})", R"({"A":1,"a":2})", "\"\\u0000\\u001b\"", R"("q\"b\\n\n")",
      "{\"z\xc3\xa9\":1,\"\xc3\xa9\":2}", "\"/\"",
  };
  const char* other_texts[] = {
      R"({"b":1,"a":2})", R"({"a":1,"a":2})", R"({ "a":1})", "[1, 2]", "1.0", "1e3", "-0", "01",
      "18446744073709551616", "-9223372036854775809", R"("\/")", R"("\u0041")", R"("\u000a")", R"("\u001B")",
      R"({"\u0061":1})", "\"\xff\"", "[1,]", "{\"a\":}", "tru", "\"open", "1 ", "0.5",
  };
  for (const char* t : canonical_texts) {
    EXPECT_TRUE(is_canonical_text(t)) << t;
    EXPECT_EQ(canonical(Json::parse(t)), t);
  }
  for (const char* t : other_texts) {
    EXPECT_FALSE(is_canonical_text(t)) << t;
    // Every one of them is either unreadable or written differently by the slow road...
    auto parsed = parse_json(t);
    // TextForm shows 0.5 coming back as 0.5, so the check for a difference cannot be asked of
    // fractions. 1e3 is not exempt and must come back changed.
    bool fraction = std::string_view(t) == "0.5" || std::string_view(t) == "1.0";
    if (parsed && !fraction) {
      EXPECT_NE(canonical(*parsed), t);
    }
  }
  // ...except fractions, which always take the slow road, whatever it gives.
  std::string deep(600, '[');
  // Balanced and without spaces, so depth alone is the reason to refuse it.
  deep += std::string(600, ']');
  EXPECT_FALSE(is_canonical_text(deep));
}

}  // namespace
}  // namespace velmoria::audit
