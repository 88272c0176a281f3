/*
 * Checks when a leased unit of work becomes a prompt and when it yields none. Lease tests take
 * golden lease JSON, change it, read it back and call prompt(): a wrong shape already fails at
 * reading, while a wrong value leaves a readable lease without a prompt. Unit tests skip the lease
 * and build a consistent Unit by hand, so that a size, an index or a template limit can be tried
 * alone. Changes are made on a fresh copy, so cases do not affect each other.
 */
#include <gtest/gtest.h>

#include <functional>

#include "calls/unit_fixtures.h"
#include "core/text/sha256.h"
#include "router_invoke/call_processor/canonical.h"
#include "router_invoke/call_processor/prompt_template.h"

namespace velmoria::calls {
namespace {

using testing::fixture_text;
using testing::golden_lease;
using testing::lease_from;
using testing::lease_json;

TEST(PromptTemplate, IsBuiltInByteForByte) {
  const auto bytes = embedded_prompt_template();
  EXPECT_EQ(bytes.size(), 3976u);
  EXPECT_EQ(text::sha256_hex(bytes), "9c4bb2b1819c2efb7453e5eead37ce17e0241da63d52058f911da669cd34aca8");
  EXPECT_EQ(prompt_version(), "local-call-prompts-v3");
  EXPECT_TRUE(valid_prompt_version(std::string(64, 'v')));
  EXPECT_FALSE(valid_prompt_version(std::string(65, 'v')));
  // The bytes c3 a9 are one character, so this version is 65 bytes long but 64 characters and
  // still passes; the 65 plain letters above do not.
  EXPECT_TRUE(valid_prompt_version("\xc3\xa9" + std::string(63, 'v')));  // characters, not bytes
  EXPECT_FALSE(valid_prompt_version(""));
}

TEST(LeasePrompt, GoldenLeasesGiveTheirExactPrompts) {
  for (const std::string name : {"scan", "extract", "verify", "verify_empty"}) {
    const auto prompt = golden_lease(name).prompt();
    ASSERT_TRUE(prompt) << name;
    EXPECT_EQ(*prompt, fixture_text("prompt_" + name + ".txt")) << name;
  }
  // The same text with a proposal whose contents push the prompt past the size limit.
  EXPECT_EQ(golden_lease("verify_too_big").prompt(), std::nullopt);
}

TEST(LeasePrompt, EachBrokenLeaseFieldYieldsNoPrompt) {
  struct Case {
    std::string_view what;
    std::function<void(Json&)> change;
    bool prompted;
  };
  // The unchanged lease is the control: it must give a prompt, so a refusal further down comes
  // from that row's edit. Token lengths are tried on both sides of their bounds, at 31 and 32,
  // then 128 and 129 bytes.
  const Case cases[] = {
      {"unchanged", [](Json&) {}, true},
      {"job id upper case", [](Json& l) { l["job_id"] = "0123456789ABCDEF" + std::string(48, 'a'); }, false},
      {"job id 63 characters", [](Json& l) { l["job_id"] = std::string(63, 'a'); }, false},
      {"dispatch id 65 characters", [](Json& l) { l["next_dispatch_id"] = std::string(65, 'a'); }, false},
      {"manifest hash not hex", [](Json& l) { l["manifest_hash"] = std::string(63, 'a') + "g"; }, false},
      {"token 31 bytes", [](Json& l) { l["lease_token"] = std::string(31, 't'); }, false},
      {"token 32 bytes", [](Json& l) { l["lease_token"] = std::string(32, 't'); }, true},
      {"token 128 bytes", [](Json& l) { l["lease_token"] = std::string(128, 't'); }, true},
      {"token 129 bytes", [](Json& l) { l["lease_token"] = std::string(129, 't'); }, false},
      {"deadline without offset", [](Json& l) { l["deadline"] = "2026-11-02T16:00:00"; }, false},
      {"older prompt version", [](Json& l) { l["prompt_version"] = "local-call-prompts-v2"; }, false},
      {"version in other case", [](Json& l) { l["prompt_version"] = "LOCAL-CALL-PROMPTS-V3"; }, false},
      {"version with a trailing space", [](Json& l) { l["prompt_version"] = "local-call-prompts-v3 "; }, false},
      {"empty version", [](Json& l) { l["prompt_version"] = ""; }, false},
      {"occurred_at not a date", [](Json& l) { l["unit"]["occurred_at"] = "yesterday"; }, false},
      {"input hash upper case",
       [](Json& l) {
         std::string hash = l["unit"]["input_hash"];
         // Upper-casing keeps the digest's value and changes its spelling alone, so this row shows
         // that the hex must be lower case. The cast to unsigned char is needed because toupper is
         // undefined for a negative char.
         for (auto& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         l["unit"]["input_hash"] = hash;
       },
       false},
      {"input hash of other text", [](Json& l) { l["unit"]["input_hash"] = digest("other"); }, false},
      {"end one past", [](Json& l) { l["unit"]["end_scalar"] = l["unit"]["end_scalar"].get<std::uint64_t>() + 1; }, false},
      {"end one short", [](Json& l) { l["unit"]["end_scalar"] = l["unit"]["end_scalar"].get<std::uint64_t>() - 1; }, false},
      {"scan with a proposal",
       [](Json& l) { l["unit"]["proposal"] = lease_json("verify")["unit"]["proposal"]; }, false},
  };
  for (const auto& c : cases) {
    Json lease = lease_json("scan");
    c.change(lease);
    const auto read = lease_from(lease);
    ASSERT_TRUE(read) << c.what;
    EXPECT_EQ(read->prompt().has_value(), c.prompted) << c.what;
  }
}

TEST(LeasePrompt, ExtraMissingOrRepeatedKeysMakeTheLeaseUnreadable) {
  // These edits alter the lease's shape: an unknown or absent key, a kind in the wrong case, an
  // index that is no whole number from zero up, a list in place of the proposal.
  const std::function<void(Json&)> changes[] = {
      [](Json& l) { l["extra"] = 1; },
      [](Json& l) { l["unit"]["extra"] = 1; },
      [](Json& l) { l["unit"].erase("proposal"); },
      [](Json& l) { l.erase("deadline"); },
      [](Json& l) { l["unit"]["kind"] = "scan"; },
      [](Json& l) { l["unit"]["index"] = 1.5; },
      [](Json& l) { l["unit"]["index"] = -1; },
      [](Json& l) { l["unit"]["proposal"] = Json::array(); },
  };
  for (const auto& change : changes) {
    Json lease = lease_json("verify");
    change(lease);
    EXPECT_EQ(lease_from(lease), std::nullopt) << lease.dump().substr(0, 200);
  }
  // A key given twice, which a JSON document cannot hold.
  std::string text = fixture_text("lease_scan.json");
  // Inserted straight after the opening brace, with its own trailing comma, the pair leaves the
  // text well formed, so that the repeated key is the one reason to refuse it.
  text.insert(text.find('{') + 1, "\"deadline\": \"2026-11-02T16:00:00Z\",");
  EXPECT_EQ(read_lease(text), std::nullopt);
}

// Builds a unit whose fields agree with each other: the hash is that of the text, and the range
// ends just past its last character. With the default start, "hi" covers 10 to 12. No proposal is
// set, whatever the kind, which the verify check below relies on.
Unit plain_unit(Kind kind, std::string text, std::uint64_t index = 0, std::uint64_t start = 10) {
  Unit unit;
  unit.kind = kind;
  unit.index = index;
  unit.start_scalar = start;
  std::size_t scalars = 0;
  // Counts characters by skipping UTF-8 continuation bytes, which have the form 10xxxxxx. In f0 9f
  // 98 80 the first byte alone counts, so the four bytes add one.
  for (char c : text) scalars += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  // Unsigned addition wraps without an error, which the overflow case uses: a start of UINT64_MAX
  // - 1 plus two characters gives an end of 0, below the start.
  unit.end_scalar = start + scalars;
  unit.input_hash = text::sha256_hex(text);
  // The move has to follow the count and the hash, which need the text intact.
  unit.text = std::move(text);
  unit.occurred_at = "2026-11-02T15:30:00Z";
  return unit;
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

const std::string kManifest(64, 'c');

TEST(UnitPrompt, SizeAndIndexLimitsCountScalarValues) {
  const std::string emoji = "\xf0\x9f\x98\x80";
  struct Case {
    std::string_view what;
    Unit unit;
    bool prompted;
  };
  // 12,000 emoji are 48,000 bytes and pass, while 12,001 one-byte letters do not, so the limit
  // cannot be one of bytes. Scan and extract differ in their size and index limits. A start of
  // 9007199254740990 plus two characters ends at 2^53, one more than the largest safe integer,
  // 2^53 - 1.
  const Case cases[] = {
      {"scan of 4,000", plain_unit(Kind::Scan, std::string(4000, 'a')), true},
      {"scan of 4,001", plain_unit(Kind::Scan, std::string(4001, 'a')), false},
      {"empty scan", plain_unit(Kind::Scan, ""), false},
      {"extract of 12,000 four-byte characters", plain_unit(Kind::Extract, repeat(emoji, 12000)), true},
      {"extract of 12,001", plain_unit(Kind::Extract, std::string(12001, 'a')), false},
      {"scan index 551", plain_unit(Kind::Scan, "hi", 551), true},
      {"scan index 552", plain_unit(Kind::Scan, "hi", 552), false},
      {"extract index 177", plain_unit(Kind::Extract, "hi", 177), true},
      {"extract index 178", plain_unit(Kind::Extract, "hi", 178), false},
      {"end past the safe number range", plain_unit(Kind::Scan, "hi", 0, 9007199254740990), false},
      {"end overflowing", plain_unit(Kind::Scan, "hi", 0, UINT64_MAX - 1), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.unit.prompt(kManifest).has_value(), c.prompted) << c.what;
  EXPECT_EQ(plain_unit(Kind::Scan, "hi").prompt(std::string(64, 'C')), std::nullopt);
  Unit verify_without_proposal = plain_unit(Kind::Verify, "hi");
  EXPECT_EQ(verify_without_proposal.prompt(kManifest), std::nullopt);
}

// Edits the built-in template and reads it again. Reading accepts even a template with a missing
// text or a negative limit, so the tests below see the refusal come from prompt(), not from here.
runtime::WireValue template_with(const std::function<void(Json&)>& change) {
  Json templ = Json::parse(embedded_prompt_template());
  change(templ);
  auto read = read_prompt_template(templ.dump());
  EXPECT_TRUE(read);
  return *read;
}

TEST(UnitPrompt, LimitsAreTheTemplatesAndApplyToTheWholePrompt) {
  // Ten characters outside the Basic Multilingual Plane (4 bytes, 2 UTF-16 units) and ten control
  // characters (written escaped: 6 of each).
  const Unit unit = plain_unit(Kind::Scan, repeat("\xf0\x9f\x98\x80", 10) + repeat("\x01", 10));
  const auto full = unit.prompt(kManifest);
  ASSERT_TRUE(full);
  const auto bytes = full->size();
  // Ten emoji take 4 bytes but 2 UTF-16 units each, so the unit count is the byte count less 20.
  // This holds as long as the rest of the prompt is ASCII, one unit a byte; a non-ASCII character
  // in the template would break the sum.
  const auto units = bytes - 10 * 2;
  ASSERT_NE(full->find("\\u0001\\u0001"), std::string::npos);
  struct Case {
    std::string_view what;
    std::function<void(Json&)> change;
    bool prompted;
  };
  // Each row changes one entry and keeps the rest of the built-in template. The limits come from
  // the measured prompt, so they cover the instructions as well as the unit's text, and a prompt
  // exactly at a limit still passes.
  const Case cases[] = {
      {"bytes exactly at the limit", [&](Json& t) { t["max_utf8_bytes"] = bytes; }, true},
      {"one byte over", [&](Json& t) { t["max_utf8_bytes"] = bytes - 1; }, false},
      {"UTF-16 units exactly at the limit", [&](Json& t) { t["max_utf16_units"] = units; }, true},
      {"one unit over", [&](Json& t) { t["max_utf16_units"] = units - 1; }, false},
      {"negative limit", [](Json& t) { t["max_utf8_bytes"] = -1; }, false},
      {"fractional limit", [](Json& t) { t["max_utf16_units"] = 60000.5; }, false},
      {"no byte limit", [](Json& t) { t.erase("max_utf8_bytes"); }, false},
      {"no common text", [](Json& t) { t.erase("common"); }, false},
      {"no instruction for the kind", [](Json& t) { t["instructions"].erase("SCAN"); }, false},
      {"separator not text", [](Json& t) { t["separator"] = 1; }, false},
  };
  for (const auto& c : cases) EXPECT_EQ(unit.prompt(kManifest, template_with(c.change)).has_value(), c.prompted) << c.what;
  // A template without its version prompts no lease at all.
  const auto unversioned = template_with([](Json& t) { t.erase("version"); });
  EXPECT_EQ(golden_lease("scan").prompt(unversioned), std::nullopt);
}

TEST(UnitPrompt, ProposalChecksBindEveryClaim) {
  struct Case {
    std::string_view what;
    std::function<void(Json&)> change;
  };
  const Case cases[] = {
      {"sixty claims",
       [](Json& p) {
         Json big = lease_json("verify_too_big")["unit"]["proposal"]["claims"];
         for (const auto& c : p["claims"]) big.push_back(c);
         p["claims"] = big;
       }},
      {"two claims with one id", [](Json& p) { p["claims"][1]["claim_id"] = p["claims"][0]["claim_id"]; }},
      {"content a string", [](Json& p) { p["claims"][2]["content"] = "{}"; }},
      {"content changed", [](Json& p) { p["claims"][0]["content"]["n"] = 41; }},
      {"content holding 1e300", [](Json& p) { p["claims"][2]["content"]["x"] = 1e300; }},
      {"claims reordered", [](Json& p) { std::swap(p["claims"][0], p["claims"][1]); }},
      {"proposal hash upper case",
       [](Json& p) {
         std::string h = p["proposal_hash"];
         for (auto& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         p["proposal_hash"] = h;
       }},
      {"effect switched", [](Json& p) { p["claims"][0]["effect"] = "event"; }},
  };
  for (const auto& c : cases) {
    Json lease = lease_json("verify");
    c.change(lease["unit"]["proposal"]);
    const auto read = lease_from(lease);
    ASSERT_TRUE(read) << c.what;
    EXPECT_EQ(read->prompt(), std::nullopt) << c.what;
  }
  // The checks do not depend on how the runtime ordered keys inside a claim's content.
  Json lease = lease_json("verify");
  Json& content = lease["unit"]["proposal"]["claims"][1]["content"];
  Json flipped = Json::object();
  std::vector<std::string> keys;
  for (auto& [k, v] : content.items()) keys.push_back(k);
  for (auto k = keys.rbegin(); k != keys.rend(); ++k) flipped[*k] = content[*k];
  content = flipped;
  // The result must equal the golden prompt to the byte, so the key order has no effect on the
  // prompt's text either.
  EXPECT_EQ(lease_from(lease)->prompt(), std::optional<std::string>(fixture_text("prompt_verify.txt")));
}

}  // namespace
}  // namespace velmoria::calls
