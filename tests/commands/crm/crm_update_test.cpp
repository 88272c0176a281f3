// The change body a write sends (or refuses to send), the refusal codes, the touch body's three
// states and the receipt checks.
#include <gtest/gtest.h>

#include "commands/crm/crm_touch.h"
#include "commands/crm/crm_update.h"

namespace velmoria::commands::crm {
namespace {

// Table-driven checks of what goes out with a client change and how the reply is judged. A change
// set becomes a body holding the expected hash and the typed values, or an error before anything
// is sent; a refused reply is reduced to a short code; a touch request is turned into its body;
// and a receipt is matched to the touch it answers. This constant is the well-formed record hash
// that most of the change cases share, so that each of them can fail for its own reason alone.
const std::string kHash(64, 'a');

struct BodyCase {
  const char* what;
  const CrmRecordSpec* spec;
  std::string id;
  std::string hash;
  // Values arrive as optional text: no value stands for a JSON null, and text is converted to the
  // type its field needs, as when "true" becomes the boolean true.
  ChangeMap set;
  std::optional<Json> sent;  // the wire set; none: refused
};

TEST(WriteUpdate, BuildsTheChangeOrRefusesItUnsent) {
  // Null is judged field by field: it clears close_date and restores a deleted record, but a stage
  // may not be null or blank. Archiving must be the sole change in its set. Spaces are kept in a
  // body and refused in a title. The count is digits up to 4294967295, so "007" becomes 7 while
  // one past the limit is refused. An id may have 256 characters but not 257, and neither a slash
  // nor a run of dots passes. The hash must have 64 characters, and capital letters are refused.
  const BodyCase cases[] = {
      {"clears a date", &kDealUpdateSpec, "d1", kHash, {{"close_date", std::nullopt}}, Json{{"close_date", nullptr}}},
      {"digits to a number", &kDealUpdateSpec, "d1", kHash, {{"close_date_pushes", "007"}}, Json{{"close_date_pushes", 7}}},
      {"u32 limit", &kDealUpdateSpec, "d1", kHash, {{"close_date_pushes", "4294967295"}}, Json{{"close_date_pushes", 4294967295u}}},
      {"past u32", &kDealUpdateSpec, "d1", kHash, {{"close_date_pushes", "4294967296"}}, std::nullopt},
      {"signed", &kDealUpdateSpec, "d1", kHash, {{"close_date_pushes", "-1"}}, std::nullopt},
      {"history normalised", &kDealUpdateSpec, "d1", kHash, {{"stage_history", R"([{"stage":"Lead","x":1}])"}},
       Json{{"stage_history", Json::array({Json{{"at", nullptr}, {"by", nullptr}, {"stage", "Lead"}, {"status", nullptr}}})}}},
      {"history text after", &kDealUpdateSpec, "d1", kHash, {{"stage_history", "[]x"}}, std::nullopt},
      {"stage blank", &kDealUpdateSpec, "d1", kHash, {{"stage", "  "}}, std::nullopt},
      {"stage null", &kDealUpdateSpec, "d1", kHash, {{"stage", std::nullopt}}, std::nullopt},
      {"archive", &kDealUpdateSpec, "d1", kHash, {{"archived", "true"}}, Json{{"archived", true}}},
      {"archive beside another", &kDealUpdateSpec, "d1", kHash, {{"archived", "true"}, {"stage", "Lead"}}, std::nullopt},
      {"body of spaces kept", &kContactSpec, "c", kHash, {{"body", "   "}}, Json{{"body", "   "}}},
      {"title of spaces", &kContactSpec, "c", kHash, {{"title", "   "}}, std::nullopt},
      {"restore", &kContactSpec, "c", kHash, {{"deleted", std::nullopt}}, Json{{"deleted", nullptr}}},
      {"deleted yes", &kContactSpec, "c", kHash, {{"deleted", "yes"}}, std::nullopt},
      {"account key on a deal", &kDealUpdateSpec, "d1", kHash, {{"account_id", "x"}}, std::nullopt},
      {"outcome on a touch", &kTouchSpec, "t", kHash, {{"outcome", "reached"}}, std::nullopt},
      {"empty", &kAccountSpec, "a", kHash, {}, std::nullopt},
      {"upper-case hash", &kAccountSpec, "a", std::string(64, 'A'), {{"name", "x"}}, std::nullopt},
      {"short hash", &kAccountSpec, "a", std::string(63, 'a'), {{"name", "x"}}, std::nullopt},
      {"slash", &kAccountSpec, "a/b", kHash, {{"name", "x"}}, std::nullopt},
      {"dots", &kAccountSpec, "...", kHash, {{"name", "x"}}, std::nullopt},
      {"256 long", &kAccountSpec, std::string(256, 'a'), kHash, {{"name", "x"}}, Json{{"name", "x"}}},
      {"257 long", &kAccountSpec, std::string(257, 'a'), kHash, {{"name", "x"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto body = update_body(*c.spec, c.id, c.hash, c.set);
    if (!c.sent) {
      ASSERT_FALSE(body) << c.what;
      // Each refusal gives the same bare code, without naming the field at fault.
      EXPECT_EQ(body.error().without_kind_prefix(), "client_invalid") << c.what;
      continue;
    }
    ASSERT_TRUE(body) << c.what;
    // The whole body is compared, so an extra key beside the hash and the set would fail the case
    // as well.
    EXPECT_EQ(*body, (Json{{"expected_record_hash", c.hash}, {"set", *c.sent}})) << c.what;
  }
}

// Builds a reply from the two parts the mapping is tested on, the status and the body.
runtime::HttpResponse reply(std::uint16_t status, std::string body) {
  runtime::HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

TEST(ClientRefused, MapsEachStatusToItsCode) {
  struct Case {
    std::uint16_t status;
    std::string body;
    // Selects where field names are looked for in a 422 reply: under "set" for a change, under
    // "content" otherwise. With the flag off, a location under "set" yields the bare
    // client_invalid.
    bool is_change;
    const char* code;
  };
  // The status alone does not settle 404, 409 or 422; the detail in the body refines them, and a
  // body that is not JSON falls back to the general code for its status. In the long 422 case
  // stage is reported twice, close_date once and x once: the code lists close_date and stage once
  // each and drops x, which is not a field of the deal.
  const Case cases[] = {
      {401, "", true, "client_session"},
      {403, "{}", true, "client_denied"},
      {404, R"({"detail":"Touch not found"})", true, "client_missing"},
      {404, R"({"detail":"Client record not found"})", false, "client_unavailable"},
      {404, "nope", true, "client_unavailable"},
      {409, R"({"detail":"Client record changed"})", true, "client_changed"},
      {409, R"({"detail":{"error":"company_has_open_deals"}})", true, "client_has_open_deals"},
      {409, "<html>", true, "client_conflict"},
      {422, R"({"detail":[{"loc":["body","set","stage"]},{"loc":["body","set","stage"]},{"loc":["body","set","close_date"]},{"loc":["body","set","x"]}]})",
       true, "client_invalid:close_date,stage"},
      {422, R"({"detail":[{"loc":["body","set","stage"]}]})", false, "client_invalid"},
      {422, R"({"detail":[{"loc":["body","content","stage"]}]})", false, "client_invalid:stage"},
      {422, R"({"detail":"bad"})", true, "client_invalid"},
      {500, "{}", true, "client_unavailable"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(client_refused(kDealUpdateSpec.fields, c.is_change, reply(c.status, c.body)).without_kind_prefix(), c.code) << c.status << " " << c.body;
}

TEST(TouchBody, KeepsTheThreeStatesOfTheNextStep) {
  auto read = [](const char* text) { return read_json<CrmClientTouchRequest>(parse_json(text).value()); };
  // No next_step key is present here, which differs from one set to null.
  auto plain = read(R"({"touchpoint_id":"t","kind":"touch","occurred_at":"o","summary":"s","channel":null,"expected_record_hash":"x"})");
  ASSERT_TRUE(plain);
  // The null channel and the hash are both left out of the body, while the missing body text is
  // sent as an empty string.
  EXPECT_EQ(touch_body(*plain), (Json{{"touchpoint_id", "t"}, {"kind", "touch"}, {"occurred_at", "o"}, {"summary", "s"}, {"body", ""}}));
  auto cleared = read(R"({"touchpoint_id":"t","kind":"follow_up_change","occurred_at":"o","summary":"s","next_step":null,"next_step_by":"d","expected_record_hash":"h"})");
  ASSERT_TRUE(cleared);
  // An explicit null next_step survives as null, so the receiver can tell clearing it from leaving
  // it alone, and this time the hash goes along.
  EXPECT_EQ(touch_body(*cleared), (Json{{"touchpoint_id", "t"}, {"kind", "follow_up_change"}, {"occurred_at", "o"}, {"summary", "s"},
                                        {"body", ""}, {"next_step", nullptr}, {"next_step_by", "d"}, {"expected_record_hash", "h"}}));
  // Null is accepted for channel but not for body, which must be text or left out.
  EXPECT_FALSE(read(R"({"touchpoint_id":"t","kind":"touch","occurred_at":"o","summary":"s","body":null})"));
  // A camel-case spelling beside the proper key makes the whole request fail instead of being
  // ignored.
  EXPECT_FALSE(read(R"({"touchpoint_id":"t","kind":"touch","occurred_at":"o","summary":"s","touchpointId":"t"})"));
  // Channel values are matched with their case, so "Email" is refused.
  EXPECT_FALSE(read(R"({"touchpoint_id":"t","kind":"touch","occurred_at":"o","summary":"s","channel":"Email"})"));
}

TEST(TouchReceipt, IsCheckedAgainstTheRequest) {
  const std::string hash(64, 'b');
  // Builds a receipt that is valid apart from the two values passed in; the extra key shows that
  // unknown keys are tolerated.
  auto receipt = [&](std::string id, std::string sha8) {
    return Json{{"touchpoint_id", id}, {"sha8", sha8}, {"record_hash", hash}, {"extra", 1}}.dump();
  };
  EXPECT_TRUE(checked_receipt(receipt("t 1", "0123abcd"), "t 1"));
  // The id must equal the requested one exactly, including case.
  EXPECT_FALSE(checked_receipt(receipt("T 1", "0123abcd"), "t 1"));
  // The short hash must be eight lower-case hex digits: capitals, seven digits and nine digits are
  // each refused.
  EXPECT_FALSE(checked_receipt(receipt("t 1", "0123ABCD"), "t 1"));
  EXPECT_FALSE(checked_receipt(receipt("t 1", "0123abc"), "t 1"));
  EXPECT_FALSE(checked_receipt(receipt("t 1", "0123abcde"), "t 1"));
  // Trailing spaces are legal JSON, so this receipt is refused for its size: 262144 spaces plus
  // the receipt itself exceed 256 KiB.
  EXPECT_FALSE(checked_receipt(receipt("t 1", "0123abcd") + std::string(262144, ' '), "t 1"));
}

}  // namespace
}  // namespace velmoria::commands::crm
