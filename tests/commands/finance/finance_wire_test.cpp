// Typed reading of finance replies: objects only, repeats refused, widths kept, amounts integers.
#include <gtest/gtest.h>

#include "commands/finance/finance_pipeline.h"
#include "commands/finance/finance_wire.h"

namespace velmoria::commands::finance {
namespace {

// True only when the text parses and the reader accepts it. A false does not tell which of the two
// refused, so the tests set refused texts beside accepted ones of the same shape.
template <class Reader>
bool reads(std::string_view text, Reader reader) {
  auto value = runtime::parse_wire_json(text);
  return value && reader(*value).has_value();
}

TEST(FinanceWire, SpendRowAmountsAreWholeNumbersOnly) {
  // The amount is pasted in as raw JSON, so a case can choose how the number is written and not
  // just its value.
  auto page = [](std::string amount) {
    return R"({"tenant_id":"t","items":[{"id":"1","occurred_at":"2026-12-01","vendor":"v","amount_cents":)" + amount +
           R"(,"currency":"EUR","persona":"p","source":"manual"}],"total":1,"limit":50,"offset":0})";
  };
  EXPECT_TRUE(reads(page("1230"), read_spend_page));
  EXPECT_TRUE(reads(page("-1"), read_spend_page));  // read, then refused by the exact-range check
  EXPECT_TRUE(reads(page("9223372036854775807"), read_spend_page));
  // This is 2^63, the first value past a signed 64-bit integer. The next two are whole in value
  // but written as a fraction and an exponent, and it is the form that is refused.
  EXPECT_FALSE(reads(page("9223372036854775808"), read_spend_page));
  EXPECT_FALSE(reads(page("100.0"), read_spend_page));
  EXPECT_FALSE(reads(page("1e3"), read_spend_page));
  EXPECT_FALSE(reads(page("\"1230\""), read_spend_page));
}

// Unknown members are allowed, but a repeated one is refused even when both values agree, and an
// array in field order is no substitute for the object. 4294967296 is 2^32, one more than an
// unsigned 32-bit count can hold.
TEST(FinanceWire, PagesAreObjectsWithEachMemberOnce) {
  EXPECT_TRUE(reads(R"({"tenant_id":"t","accepted":1,"duplicate":0,"extra":[1]})", read_ingest_result));
  EXPECT_FALSE(reads(R"(["t",1,0])", read_ingest_result));
  EXPECT_FALSE(reads(R"({"tenant_id":"t","accepted":1,"accepted":1,"duplicate":0})", read_ingest_result));
  EXPECT_FALSE(reads(R"({"tenant_id":"t","accepted":4294967296,"duplicate":0})", read_ingest_result));
  EXPECT_FALSE(reads(R"({"tenant_id":"t","accepted":-1,"duplicate":0})", read_ingest_result));
  EXPECT_FALSE(reads(R"({"tenant_id":"t","accepted":1.5,"duplicate":0})", read_ingest_result));
}

// The lowest 32-bit value is read and the first one above the highest is refused, so a lag that
// does not fit is never cut down to size.
TEST(FinanceWire, StampLagIsASigned32BitNumberOrNull) {
  auto stamp = [](std::string lag) {
    return R"({"stamp":{"decision_type":"deal","decision_id":"D-1","decision_text":"t","decision_owner":"o",
      "materiality":"material","evidence_ids":[],"control_ids":[],"evidence_lag_days":)" + lag +
           R"(,"stamp_timestamp":"x","stamp_hash":"h"}})";
  };
  EXPECT_TRUE(reads(stamp("null"), read_sox_stamp));
  EXPECT_TRUE(reads(stamp("-2147483648"), read_sox_stamp));
  EXPECT_FALSE(reads(stamp("2147483648"), read_sox_stamp));
  EXPECT_FALSE(reads(stamp("3000000000"), read_sox_stamp));
  EXPECT_FALSE(reads(stamp("1.5"), read_sox_stamp));
  EXPECT_FALSE(reads(R"({"stamp":[]})", read_sox_stamp));
}

// The second reply repeats a scope with a different list; it is refused rather than letting either
// list win.
TEST(FinanceWire, PersonasRefuseARepeatedScope) {
  EXPECT_TRUE(reads(R"({"personas":[{"key":"a","label":"A"}],"scopes":{"enterprise":["a"]}})", read_personas));
  EXPECT_FALSE(reads(R"({"personas":[],"scopes":{"enterprise":["a"],"enterprise":[]}})", read_personas));
  EXPECT_FALSE(reads(R"({"personas":[["a","A"]],"scopes":{}})", read_personas));
}

TEST(FinanceReply, ScreenComesBeforeTheTypedRead) {
  const std::vector<std::string> secrets{"bearer-1"};
  auto read = [&](std::string_view body) { return read_reply(body, secrets, read_ingest_result); };
  EXPECT_TRUE(read(R"({"tenant_id":"t","accepted":1,"duplicate":0})"));
  // This body is complete and would pass the typed read, so the refusal comes from the screen,
  // which finds the secret in a field value. The next body holds no secret and fails only for its
  // missing member.
  EXPECT_EQ(read(R"({"tenant_id":"bearer-1","accepted":1,"duplicate":0})").error().display(),
            "runtime error: The finance service returned an unsafe response.");
  EXPECT_EQ(read(R"({"tenant_id":"t","accepted":1})").error().display(),
            "runtime error: The finance service returned an unreadable response.");
}

TEST(FinanceText, CharactersNotBytes) {
  EXPECT_TRUE(text_field(std::string(3, 'a'), "x", 3, 3));
  std::string euros;
  // The euro sign takes three bytes in UTF-8, so the text has nine bytes but counts as three
  // characters.
  for (int i = 0; i < 3; ++i) euros += "\xe2\x82\xac";
  EXPECT_TRUE(text_field(euros, "currency", 3, 3));
  EXPECT_FALSE(text_field("EURO", "currency", 3, 3));
  // Three spaces have the right length, yet blank text is refused where the minimum is above zero;
  // with a minimum of 0 it passes.
  EXPECT_EQ(text_field("   ", "currency", 3, 3).error().display(), "runtime error: Check the currency field.");
  EXPECT_TRUE(text_field("", "category", 0, 64));
  EXPECT_TRUE(text_field("  ", "category", 0, 64));
  EXPECT_FALSE(text_field(std::string(65, 'c'), "category", 0, 64));
}

}  // namespace
}  // namespace velmoria::commands::finance
