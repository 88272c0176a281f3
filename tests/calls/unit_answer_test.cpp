/*
 * Checks which model answers a unit accepts and in what form an accepted one comes back. The raw
 * text goes into parse() together with a manifest hash, and the result is either JSON or nothing.
 * The larger tables build a new valid answer for each row, apply one change, write it out as text
 * and parse it, so a row tests its own rule and no change carries over to the next. Limits are
 * mostly tested from both sides, with the last accepted value beside the first refused one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "calls/unit_fixtures.h"
#include "router_invoke/call_processor/canonical.h"

namespace velmoria::calls {
namespace {

using testing::golden_lease;

// The range starts at 5000, not 0, so a span counted from the start of the unit's text, such as 0
// to 10, falls outside it. The text has 1,000 scalars, the same as 6000 - 5000; keep the two in
// step when changing either.
Unit extract_unit() {
  Unit unit;
  unit.kind = Kind::Extract;
  unit.index = 4;
  unit.start_scalar = 5000;
  unit.end_scalar = 6000;
  unit.text = std::string(1000, 'a');
  unit.input_hash = digest(unit.text);
  unit.occurred_at = "2026-11-02T15:30:00Z";
  return unit;
}

// Scan and extraction answers here name no manifest, so a made-up hash serves. Verification
// answers repeat theirs and have to be parsed with the hash of their own lease.
const std::string kManifest(64, 'c');

// The end is exclusive: in a unit that ends at 6000, a span from 5990 to 6000 is accepted and one
// to 6001 is not.
Json span(std::uint64_t a, std::uint64_t b) { return Json{{"start_scalar", a}, {"end_scalar", b}}; }
// The text is not a quotation of the span: the unit holds nothing but the letter a, and this
// clause is still accepted.
Json clause_at(std::uint64_t a, std::uint64_t b) { return Json{{"text", "Offsite moves to Lisbon"}, {"span", span(a, b)}}; }
Json assertion() {
  return Json{{"field_path", "event.headcount"}, {"value", 40},       {"span", span(5010, 5020)},
              {"confidence", 0.8},               {"conflict_or_unknown", false}, {"temporal", "current_plan"},
              {"due", nullptr}};
}
Json extraction() {
  return Json{{"clauses", Json::array({clause_at(5000, 5010)})},
              {"next_step", nullptr},
              {"assertions", Json::array({assertion()})},
              {"context", Json{{"client", "matched"}, {"event", "single"}}}};
}

TEST(UnitAnswer, TheAnswerIsOneJsonValueWithinItsSize) {
  const Unit scan = golden_lease("scan").unit;
  const std::string verdict = R"({"verdict":"NO"})";
  struct Case {
    std::string answer;
    bool valid;
  };
  // White space around the value is accepted but counts towards the size. The verdict has 16
  // bytes, so kMaxAnswerBytes - 16 spaces bring it exactly to the limit and one more is refused. A
  // repeated key is refused even when both values agree, where many JSON parsers would silently
  // keep one of them.
  const Case cases[] = {
      {verdict, true},
      {"\n\r\t " + verdict + "\n\n", true},
      {"```json\n" + verdict + "\n```", false},
      {verdict + " That is my verdict.", false},
      {R"({"verdict":"YES"})", true},
      {R"({"verdict":"yes"})", false},
      {R"({"verdict":"NO","reason":"none"})", false},
      {R"({"verdict":"NO","verdict":"NO"})", false},
      {verdict + std::string(kMaxAnswerBytes - verdict.size(), ' '), true},
      {verdict + std::string(kMaxAnswerBytes - verdict.size() + 1, ' '), false},
  };
  for (const auto& c : cases) EXPECT_EQ(scan.parse(kManifest, c.answer).has_value(), c.valid) << c.answer.substr(0, 60);
  // The spaces inside and around the answer are gone: what comes back is the parsed value written
  // anew, not the text received.
  EXPECT_EQ(scan.parse(kManifest, " {\"verdict\" : \"YES\"} ")->dump(), R"({"verdict":"YES"})");
}

TEST(UnitAnswer, ExtractionRulesTable) {
  const Unit unit = extract_unit();
  struct Case {
    std::string_view what;
    std::function<void(Json&)> change;
    bool valid;
  };
  // Each clause gets its own one-scalar span. The ninth runs from 5008 to 5009, still inside the
  // unit, so the count is the only reason to refuse nine.
  const auto clauses = [](std::size_t n) {
    Json list = Json::array();
    for (std::size_t i = 0; i < n; ++i) list.push_back(clause_at(5000 + i, 5001 + i));
    return list;
  };
  const auto assertions = [](std::size_t n) { return Json(std::vector<Json>(n, assertion())); };
  // The inner lambda copies v, because it is called from the loop below, long after this helper
  // has returned.
  const auto value = [](Json v) { return [v](Json& e) { e["assertions"][0]["value"] = v; }; };
  const auto due = [](std::string temporal, Json d) {
    return [temporal, d](Json& e) {
      e["assertions"][0]["temporal"] = temporal;
      e["assertions"][0]["due"] = d;
    };
  };
  // Some rows rest on arithmetic. From 5100 to 5340 is 240 scalars, and 5341 makes 241.
  // 9007199254740992 is 2^53, one more than the largest integer a double holds without ambiguity.
  // 2028 and 2000 are leap years; 2026 is not, nor is 2100, which divides by 100 but not by 400. A
  // due date accepted with "commitment" is refused with "current_plan", so the two fields are
  // judged together.
  const Case cases[] = {
      {"as given", [](Json&) {}, true},
      {"8 clauses", [&](Json& e) { e["clauses"] = clauses(8); }, true},
      {"9 clauses", [&](Json& e) { e["clauses"] = clauses(9); }, false},
      {"50 assertions", [&](Json& e) { e["assertions"] = assertions(50); }, true},
      {"51 assertions", [&](Json& e) { e["assertions"] = assertions(51); }, false},
      {"span from one before the unit", [](Json& e) { e["clauses"][0]["span"] = span(4999, 5010); }, false},
      {"span to one past the unit", [](Json& e) { e["clauses"][0]["span"] = span(5990, 6001); }, false},
      {"span to the unit's end", [](Json& e) { e["clauses"][0]["span"] = span(5990, 6000); }, true},
      {"empty span", [](Json& e) { e["clauses"][0]["span"] = span(5010, 5010); }, false},
      {"240 scalars", [](Json& e) { e["clauses"][0]["span"] = span(5100, 5340); }, true},
      {"241 scalars", [](Json& e) { e["clauses"][0]["span"] = span(5100, 5341); }, false},
      {"next step outside", [](Json& e) { e["next_step"] = clause_at(6000, 6001); }, false},
      {"next step inside", [](Json& e) { e["next_step"] = clause_at(5500, 5501); }, true},
      {"empty clause text", [](Json& e) { e["clauses"][0]["text"] = ""; }, false},
      {"1,000-scalar clause", [](Json& e) { e["clauses"][0]["text"] = std::string(1000, 'x'); }, true},
      {"1,001-scalar clause", [](Json& e) { e["clauses"][0]["text"] = std::string(1001, 'x'); }, false},
      {"field event.date", [](Json& e) { e["assertions"][0]["field_path"] = "event.date"; }, true},
      {"field in other case", [](Json& e) { e["assertions"][0]["field_path"] = "Event.date"; }, false},
      {"field not listed", [](Json& e) { e["assertions"][0]["field_path"] = "client.name"; }, false},
      {"value true", value(true), true},
      {"value 0.5", value(0.5), true},
      {"value short text", value("Lisbon"), true},
      {"value empty text", value(""), true},
      {"value two strings", value(Json::array({"a", "b"})), true},
      {"value empty array", value(Json::array()), true},
      {"value null", value(nullptr), false},
      {"value object", value(Json::object()), false},
      {"value two numbers", value(Json::array({1, 2})), false},
      {"value 26 strings", value(Json(std::vector<std::string>(26, "s"))), false},
      {"value 501 scalars", value(std::string(501, 's')), false},
      {"value past the safe range", value(9007199254740992.0), false},
      {"confidence 1", [](Json& e) { e["assertions"][0]["confidence"] = 1; }, true},
      {"confidence 0", [](Json& e) { e["assertions"][0]["confidence"] = 0; }, true},
      {"confidence 1.0000001", [](Json& e) { e["assertions"][0]["confidence"] = 1.0000001; }, false},
      {"confidence -0.1", [](Json& e) { e["assertions"][0]["confidence"] = -0.1; }, false},
      {"confidence missing", [](Json& e) { e["assertions"][0].erase("confidence"); }, false},
      {"temporal unknown", [](Json& e) { e["assertions"][0]["temporal"] = "future"; }, false},
      {"due 2026-02-29", due("commitment", "2026-02-29"), false},
      {"due 2028-02-29 commitment", due("commitment", "2028-02-29"), true},
      {"due 2028-02-29 current plan", due("current_plan", "2028-02-29"), false},
      {"due 2026-2-28", due("commitment", "2026-2-28"), false},
      {"due year 0000", due("commitment", "0000-01-01"), false},
      {"due 2100-02-29", due("commitment", "2100-02-29"), false},
      {"due 2000-02-29", due("commitment", "2000-02-29"), true},
      {"due null historical", due("historical", nullptr), true},
      {"due a number", due("commitment", 20260101), false},
      {"client unknown", [](Json& e) { e["context"]["client"] = "none"; }, false},
      {"context key extra", [](Json& e) { e["context"]["deal"] = "x"; }, false},
      {"conflict not boolean", [](Json& e) { e["assertions"][0]["conflict_or_unknown"] = 0; }, false},
  };
  for (const auto& c : cases) {
    Json answer = extraction();
    c.change(answer);
    EXPECT_EQ(unit.parse(kManifest, answer.dump()).has_value(), c.valid) << c.what;
  }
}

TEST(UnitAnswer, ExtractionIsWrittenBackInItsFixedForm) {
  const std::string answer = R"({"context":{"event":"absent","client":"ambiguous"},"assertions":[
    {"due":"2027-01-15","temporal":"commitment","conflict_or_unknown":true,"confidence":0.25,
     "span":{"end_scalar":5002,"start_scalar":5001},"value":["a","b"],"field_path":"event.follow_up"}],
    "next_step":{"span":{"end_scalar":5003,"start_scalar":5000},"text":"Send the quote"},"clauses":[]})";
  const auto result = extract_unit().parse(kManifest, answer);
  ASSERT_TRUE(result);
  // The input has its keys in another order at each level. Comparing text instead of Json values
  // pins the order and the spacing of the output, while the array ["a","b"] keeps its own order.
  EXPECT_EQ(result->dump(),
            R"({"clauses":[],"next_step":{"text":"Send the quote","span":{"start_scalar":5000,"end_scalar":5003}},)"
            R"("assertions":[{"field_path":"event.follow_up","value":["a","b"],"span":{"start_scalar":5001,"end_scalar":5002},)"
            R"("confidence":0.25,"conflict_or_unknown":true,"temporal":"commitment","due":"2027-01-15"}],)"
            R"("context":{"client":"ambiguous","event":"absent"}})");
}

TEST(UnitAnswer, VerificationAnswersEveryClaimExactlyOnce) {
  const Lease lease = golden_lease("verify");
  const Unit& unit = lease.unit;
  const auto& claims = unit.proposal->claims;
  const auto start = unit.start_scalar;
  // Everything the answer must repeat is taken from the lease. All claims share one span, so
  // overlapping evidence is allowed.
  const auto base = [&] {
    Json list = Json::array();
    for (const auto& c : claims)
      list.push_back(Json{{"claim_id", c.claim_id}, {"verdict", "supported"}, {"span", span(start, start + 5)}});
    return Json{{"manifest_hash", lease.manifest_hash},
                {"proposal_hash", unit.proposal->proposal_hash},
                {"part_index", unit.index},
                {"claims", list}};
  };
  struct Case {
    std::string_view what;
    std::function<void(Json&)> change;
    bool valid;
  };
  // The repeated id keeps the number of claims right, so counting them is not enough to catch it.
  // A span is required for "supported", forbidden for "not_present" and may be null for
  // "contradicted". The span past the unit starts on its last scalar and ends one beyond its end.
  // Rows that touch claims[2] need a golden lease with at least three claims.
  const Case cases[] = {
      {"every claim supported", [](Json&) {}, true},
      {"one repeated, one left out", [](Json& v) { v["claims"][1]["claim_id"] = v["claims"][0]["claim_id"]; }, false},
      {"an id not asked", [](Json& v) { v["claims"][2]["claim_id"] = std::string(64, 'd'); }, false},
      {"one claim missing", [](Json& v) { v["claims"].erase(2); }, false},
      {"supported with no span", [](Json& v) { v["claims"][0]["span"] = nullptr; }, false},
      {"contradicted with no span",
       [](Json& v) {
         v["claims"][0]["verdict"] = "contradicted";
         v["claims"][0]["span"] = nullptr;
       },
       true},
      {"not present with a span", [](Json& v) { v["claims"][0]["verdict"] = "not_present"; }, false},
      {"not present with no span",
       [](Json& v) {
         v["claims"][0]["verdict"] = "not_present";
         v["claims"][0]["span"] = nullptr;
       },
       true},
      {"span past the unit",
       [&](Json& v) { v["claims"][0]["span"] = span(unit.end_scalar - 1, unit.end_scalar + 1); }, false},
      {"verdict unknown", [](Json& v) { v["claims"][0]["verdict"] = "maybe"; }, false},
      {"part index plus one", [&](Json& v) { v["part_index"] = unit.index + 1; }, false},
      {"other manifest", [](Json& v) { v["manifest_hash"] = std::string(64, 'e'); }, false},
      {"other proposal", [](Json& v) { v["proposal_hash"] = std::string(64, 'e'); }, false},
  };
  for (const auto& c : cases) {
    Json answer = base();
    c.change(answer);
    EXPECT_EQ(unit.parse(lease.manifest_hash, answer.dump()).has_value(), c.valid) << c.what;
  }
  // An empty proposal asks for an empty list.
  const Lease empty = golden_lease("verify_empty");
  // The hashes and the part index are still required when there is nothing to verify, and the
  // answer comes back equal to what was sent.
  const Json none{{"manifest_hash", empty.manifest_hash},
                  {"proposal_hash", empty.unit.proposal->proposal_hash},
                  {"part_index", 0},
                  {"claims", Json::array()}};
  EXPECT_EQ(empty.unit.parse(empty.manifest_hash, none.dump()), std::optional<Json>(none));
}

// February 29 needs a leap year: 2024 divides by 4 and 2000 by 400, while 1900 divides by 100 but
// not by 400. Year 0, month 13 and day 0 are refused as out of range, and April 31 because that
// month has 30 days.
TEST(UnitAnswer, CalendarDates) {
  EXPECT_TRUE(calendar_date(2024, 2, 29));
  EXPECT_FALSE(calendar_date(2023, 2, 29));
  EXPECT_FALSE(calendar_date(1900, 2, 29));
  EXPECT_TRUE(calendar_date(2000, 2, 29));
  EXPECT_FALSE(calendar_date(2026, 4, 31));
  EXPECT_TRUE(calendar_date(2026, 12, 31));
  EXPECT_FALSE(calendar_date(2026, 13, 1));
  EXPECT_FALSE(calendar_date(0, 1, 1));
  EXPECT_FALSE(calendar_date(2026, 1, 0));
}

}  // namespace
}  // namespace velmoria::calls
