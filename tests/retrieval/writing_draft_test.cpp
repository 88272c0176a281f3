// The grounded draft: the bundle and verdict readers, their status sentences, and the pipeline
// (scan passes, attestation, the two drafting calls, validation) with every step faked.
#include <gtest/gtest.h>

#include "commands/retrieval/retrieval_on_max.h"
#include "commands/retrieval/retrieval_writing.h"

namespace velmoria::commands::writing {
namespace {

// The reader tests feed raw JSON and statuses to the parsers, all starting from this smallest
// accepted bundle, whose "extra" key shows that unknown fields are tolerated. The draft tests
// instead script a Pipeline with canned replies, hand its steps to draft_with, and check both the
// result and the call counters. Those counters show which steps ran and how often, which the
// returned draft alone cannot tell.
const std::string kBundle =
    R"({"gen_system":"gs","gen_user":"gu","humanizer_system":"hs","firewall":{},"language":"en",)"
    R"("sample_count":2,"extra":1})";

// Drops the closing brace and appends more members. A key already in kBundle, such as
// sample_count, then appears twice in the text.
std::string with(std::string_view extra) {
  std::string s = kBundle;
  s.pop_back();
  return s + "," + std::string(extra) + "}";
}

TEST(WritingReaders, BundleRules) {
  auto plain = read_draft_grounding(kBundle);
  ASSERT_TRUE(plain.has_value()) << plain.error();
  EXPECT_EQ(plain->firewall, Firewall{});
  EXPECT_TRUE(plain->citations.empty());
  EXPECT_FALSE(plain->series.has_value());
  // Null is accepted for needs_edge_scan but refused for voice_markers and citations, although all
  // three may be absent, as the plain bundle shows.
  ASSERT_TRUE(read_draft_grounding(with(R"("needs_edge_scan":null)")).has_value());
  EXPECT_FALSE(read_draft_grounding(with(R"("voice_markers":null)")).has_value());
  EXPECT_FALSE(read_draft_grounding(with(R"("citations":null)")).has_value());
  std::string no_count = kBundle;
  // 17 is the length of the removed text, trailing comma included, so the JSON stays well formed.
  no_count.replace(no_count.find(R"("sample_count":2,)"), 17, "");
  auto missing = read_draft_grounding(no_count);
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("sample_count"), std::string::npos);
  EXPECT_FALSE(read_draft_grounding(with(R"("sample_count":-1)")).has_value());
  auto cited = read_draft_grounding(
      with(R"("citations":[{"sample_id":"s1","ref":"r1","kind":"essay","title":"T"}],"series":"Notes")"));
  ASSERT_TRUE(cited.has_value());
  EXPECT_EQ(cited->citations.at(0).ref, "r1");
  EXPECT_EQ(cited->series, "Notes");
}

TEST(WritingReaders, StatusSentences) {
  // The 400 characters are longer than the readers keep: the expected sentences hold only the
  // first 300.
  const std::string long_detail = R"({"detail":")" + std::string(400, 'd') + R"("})";
  // The last two fields hold each reader's expected sentence without the "runtime error: " prefix,
  // which the loop adds.
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string grounding;
    std::string validate;
  };
  // Both readers see the same reply, but only the grounding reader has its own sentences for 404
  // and 422; the validate reader gives the generic status line. The detail comes from the JSON
  // "detail" field when there is one, otherwise from the raw body, as with "pack". An empty body
  // reads "unavailable" for 401.
  const std::vector<Case> cases = {
      {401, long_detail, "authentication required: " + std::string(300, 'd'),
       "authentication required: " + std::string(300, 'd')},
      {401, "", "authentication required: unavailable", "authentication required: unavailable"},
      {403, "pack", "writing pack required: pack", "writing pack required: pack"},
      {404, R"({"detail":"x"})", "tenant not found", "runtime returned status 404"},
      {422, R"({"detail":"bad"})", "invalid request: bad", "runtime returned status 422"},
      {503, "down", "writing unavailable: down", "writing unavailable: down"},
      {500, "", "runtime returned status 500", "runtime returned status 500"},
      {200, "{}", "malformed draft grounding: missing field `gen_system`",
       "malformed validate verdict: missing field `clean`"},
  };
  for (const auto& c : cases) {
    auto g = parse_draft_grounding(c.status, c.body);
    ASSERT_FALSE(g.has_value());
    EXPECT_EQ(g.error().display(), "runtime error: " + c.grounding);
    auto v = parse_validate(c.status, c.body);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().display(), "runtime error: " + c.validate);
  }
  auto verdict = parse_validate(200, R"({"clean":false,"violations":[{"kind":"em_dash","detail":"x","count":2}]})");
  ASSERT_TRUE(verdict.has_value());
  EXPECT_EQ(verdict->violations.at(0).count, 2u);
}

TEST(WritingReaders, RequestBodyLeavesOutAbsentValues) {
  // Absent values must leave no key at all, not a null one.
  EXPECT_EQ(draft_grounding_body("b", std::nullopt, std::nullopt), Json({{"brief", "b"}}));
  EXPECT_EQ(draft_grounding_body("b", "s", "fr"), Json({{"brief", "b"}, {"series", "s"}, {"language", "fr"}}));
}

// Scripted replies plus counters for one run. The steps capture this object's address, so it must
// stay alive and in place while they are used. Fill bundles and drafts before their steps can be
// called: on an empty vector size() - 1 wraps round and the index is out of range. Tests that stop
// before drafting can leave drafts empty.
struct Pipeline {
  std::vector<DraftGroundingResponse> bundles;  // the last repeats
  std::vector<Expected<std::uint32_t, IpcError>> attests{std::uint32_t{1}};
  std::vector<Expected<router_invoke::RouterInvokeResponse, IpcError>> drafts;
  Expected<ValidateVerdict, IpcError> verdict = ValidateVerdict{.clean = true, .violations = {}};
  int fetches = 0, attest_calls = 0, draft_calls = 0, validations = 0, scans = 0;
  std::vector<std::string> users;

  DraftSteps steps() {
    DraftSteps s;
    s.fetch_grounding = [this]() -> Expected<DraftGroundingResponse, IpcError> {
      // The increment both counts the call and picks the reply. With two bundles, calls one to
      // four read indexes 0, 1, 1, 1.
      return bundles[std::min<std::size_t>(fetches++, bundles.size() - 1)];
    };
    s.scan_unit = [this](std::string_view text) -> Expected<std::string, IpcError> {
      ++scans;
      return std::string(text.find("INJECT") != std::string_view::npos ? "flagged" : "clean");
    };
    s.attest = [this](const std::vector<edge_scan::ContentVerdict>&) {
      return attests[std::min<std::size_t>(attest_calls++, attests.size() - 1)];
    };
    s.draft = [this](std::string_view, std::string_view user) {
      // Copies the prompt, because the view may not outlast the call.
      users.emplace_back(user);
      return drafts[std::min<std::size_t>(draft_calls++, drafts.size() - 1)];
    };
    s.validate = [this](std::string_view) {
      ++validations;
      return verdict;
    };
    return s;
  }
};

// With no pending units the pipeline goes straight to drafting. The voice marker is set so that
// the empty-state test can show it being dropped.
DraftGroundingResponse bundle(std::vector<retrieval::EdgeScanUnit> pending = {}) {
  auto b = read_draft_grounding(kBundle).value();
  b.voice_markers = {"dry"};
  b.needs_edge_scan = std::move(pending);
  return b;
}

router_invoke::RouterInvokeResponse reply(std::string text, std::string provider) {
  return {.text = std::move(text), .provider = std::move(provider), .model_used = "m", .latency_ms = 1,
          .used_fallback = false, .finish_reason = std::nullopt};
}

TEST(WritingDraft, ADraftOnTheMembersSubscriptionsIsClaudeMaxWhicheverServed) {
  Pipeline p;
  p.bundles = {bundle()};
  // The first reply answers the drafting call and the second the rewrite. Both carry stray
  // whitespace to show the trimming, and the second names another provider, yet the result still
  // reports claude-max.
  p.drafts = {reply("  first  ", "claude-max"), reply(" rewritten \n", "openai-codex")};
  auto draft = draft_with(p.steps());
  ASSERT_TRUE(draft.has_value()) << draft.error().display();
  EXPECT_EQ(draft->draft_text, "rewritten");
  EXPECT_EQ(draft->provider, "claude-max");
  EXPECT_FALSE(draft->degraded);
  EXPECT_FALSE(draft->reason.has_value());
  // Index 1 is the rewrite call, whose prompt must contain the first draft already trimmed.
  EXPECT_EQ(p.users.at(1),
            "## Draft to rewrite\nfirst\n\nRewrite the piece now, in this author's voice, obeying the firewall.");
  EXPECT_EQ(p.scans, 0);
  EXPECT_EQ(p.attest_calls, 0);
  const Json encoded = write_json(*draft);
  // Unlike the request body, the encoded result keeps absent values as explicit nulls.
  EXPECT_TRUE(encoded.at("series").is_null());
  EXPECT_TRUE(encoded.at("reason").is_null());
}

TEST(WritingDraft, QualitySignals) {
  {
    Pipeline p;
    p.bundles = {bundle()};
    // A failed rewrite is not fatal: the first draft is returned, marked degraded.
    p.drafts = {reply("first", "claude-max"), std::unexpected(IpcError::runtime("busy"))};
    auto draft = draft_with(p.steps());
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(draft->draft_text, "first");
    EXPECT_EQ(draft->provider, "claude-max");
    EXPECT_TRUE(draft->degraded);
    EXPECT_EQ(draft->reason, "humanizer_unavailable");
  }
  {
    Pipeline p;
    p.bundles = {bundle()};
    // A blank rewrite and an unclean verdict come together here, and the reason reported is the
    // firewall one. The draft is still returned, with its violations.
    p.drafts = {reply("first", "claude-max"), reply("   ", "claude-max")};
    p.verdict = ValidateVerdict{.clean = false, .violations = {{"em_dash", "x", 1}}};
    auto draft = draft_with(p.steps());
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(draft->reason, "firewall_violation");
    EXPECT_EQ(draft->violations.size(), 1u);
  }
  {
    Pipeline p;
    p.bundles = {bundle()};
    // A first draft that is only whitespace ends the run with an error before validation.
    p.drafts = {reply(" \n ", "claude-max")};
    auto draft = draft_with(p.steps());
    ASSERT_FALSE(draft.has_value());
    EXPECT_EQ(draft.error().display(), "runtime error: the model returned an empty draft");
    EXPECT_EQ(p.validations, 0);
  }
  {
    Pipeline p;
    p.bundles = {bundle()};
    // The single reply serves both drafting calls. A failed validation fails the whole run, unlike
    // a failed rewrite.
    p.drafts = {reply("first", "claude-max")};
    p.verdict = std::unexpected(IpcError::runtime("writing unavailable: down"));
    EXPECT_FALSE(draft_with(p.steps()).has_value());
  }
}

TEST(WritingDraft, ScanPassesBeforeAnyDraft) {
  const retrieval::EdgeScanUnit unit{"u1", "h1", "a sample of the corpus"};
  {
    // Units are scanned and attested before the empty state.
    Pipeline p;
    auto empty = bundle({unit});
    empty.reason = "no_samples";
    auto after = bundle();
    after.reason = "no_samples";
    after.citations =
        read_draft_grounding(with(R"("citations":[{"sample_id":"s1","ref":"r1","kind":"essay","title":"T"}])"))
            .value()
            .citations;
    // The first bundle has both a pending unit and a no_samples reason, so stopping at the reason
    // too early would leave attest_calls at 0. The second has nothing pending and supplies the
    // final state.
    p.bundles = {empty, after};
    auto draft = draft_with(p.steps());
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(draft->provider, "none");
    EXPECT_EQ(draft->reason, "no_samples");
    // The empty state cites nothing and shows no voice, whatever the bundle carried.
    EXPECT_TRUE(draft->draft_text.empty());
    EXPECT_TRUE(draft->citations.empty());
    EXPECT_TRUE(draft->voice_markers.empty());
    EXPECT_FALSE(draft->degraded);
    EXPECT_EQ(draft->sample_count, after.sample_count);
    EXPECT_EQ(p.attest_calls, 1);
    EXPECT_EQ(p.draft_calls, 0);
  }
  {
    Pipeline p;
    p.bundles = {bundle({unit, {"u2", "h2", "INJECT this"}})};
    auto draft = draft_with(p.steps());
    ASSERT_FALSE(draft.has_value());
    EXPECT_EQ(draft.error().display(), "runtime error: " + std::string(kFlaggedContent));
    // The verdicts are attested even though one is flagged, and only then does the run fail.
    EXPECT_EQ(p.attest_calls, 1);
    EXPECT_EQ(p.draft_calls, 0);
  }
  {
    Pipeline p;
    // The only bundle repeats, so its unit stays pending after every attestation. Three rounds of
    // fetch and attest are followed by a fourth fetch, which still shows the unit and ends the
    // run.
    p.bundles = {bundle({unit})};
    auto draft = draft_with(p.steps());
    ASSERT_FALSE(draft.has_value());
    EXPECT_EQ(draft.error().display(), "runtime error: " + std::string(kScanDidNotConverge));
    EXPECT_EQ(p.fetches, 4);
    EXPECT_EQ(p.attest_calls, 3);
  }
  {
    Pipeline p;
    p.bundles = {bundle({unit})};
    // The refusal repeats as well, and two calls show a single retry. This error kind is displayed
    // without the "runtime error: " prefix.
    p.attests = {std::unexpected(IpcError::edge_attestation_refused("edge attestation refused: no"))};
    auto draft = draft_with(p.steps());
    ASSERT_FALSE(draft.has_value());
    EXPECT_EQ(draft.error().display(), "edge attestation refused: no");
    EXPECT_EQ(p.attest_calls, 2);
  }
}

}  // namespace
}  // namespace velmoria::commands::writing
