// The two retrieval calls against the runtime stand-in: the "recall" span of an answer (and none
// for a failure), the sources call's refusals and probe codes, and the reply bound.
#include <gtest/gtest.h>

#include <mutex>

#include "retrieval/fetch.h"
#include "standins/runtime/routes_retrieval.h"
#include "standins/runtime/standin.h"
#include "telemetry/otel.h"
#include "telemetry/run_rollup.h"

namespace velmoria::retrieval {
namespace {

namespace otel = telemetry::otel;

// Keeps a copy of each exported span and hands out a copy of the list, both under the mutex, so a
// test can read while another thread exports. The second argument of the export is ignored.
class RecordingExporter final : public otel::SpanExporter {
 public:
  void export_span(const otel::SpanData& span, const otel::Attributes&) override {
    std::lock_guard lock(mutex_);
    spans_.push_back(span);
  }
  std::vector<otel::SpanData> spans() {
    std::lock_guard lock(mutex_);
    return spans_;
  }

 private:
  std::mutex mutex_;
  std::vector<otel::SpanData> spans_;
};

class FetchTest : public ::testing::Test {
 protected:
  FetchTest() {
    // Six chunks, c0 to c5, with texts "revenue note number 0" to "revenue note number 5". Each
    // contains the query word "revenue", and six is one more than the default limit of 5
    // citations.
    Json seed{{"tenant_id", tenant_}, {"chunks", Json::array()}};
    for (int i = 0; i < 6; ++i)
      seed["chunks"].push_back(Json{{"chunk_id", "c" + std::to_string(i)}, {"text", "revenue note number " + std::to_string(i)}});
    // EXPECT rather than ASSERT, because gtest's fatal assertions contain a return that a
    // constructor does not allow.
    EXPECT_FALSE(standin::seed_retrieval_corpus(standin_->store(), seed).has_value());
  }
  // The installed provider outlives the fixture unless it is removed, and would carry one test's
  // exporter into the next.
  ~FetchTest() override { otel::install_provider(nullptr); }

  // The base URL ends in a slash here and not in sources(), so the retrieval tests also cover
  // joining it with a path that starts with one.
  RetrievalQuery query(std::uint32_t max = 5) const {
    return RetrievalQuery{.base_url = standin_->base_url() + "/", .bearer = standin_->seed().bearer, .tenant_id = tenant_,
                          .query = "revenue", .max_citations = max, .model_preset = "default",
                          .personal_credential = std::nullopt};
  }
  // No probe and probe 0 are different requests: 0 is a real value, which is why the field is
  // optional.
  SourcesQuery sources(std::optional<std::uint32_t> probe = std::nullopt) const {
    return SourcesQuery{.base_url = standin_->base_url(), .bearer = standin_->seed().bearer, .tenant_id = tenant_,
                        .query = "revenue", .max_citations = 5, .personal_credential = std::nullopt,
                        .first_proof_probe = probe};
  }
  // Call this before the fetch whose span is wanted. The provider and the test share the exporter,
  // so the test can read it once the fetch returns.
  std::shared_ptr<RecordingExporter> record_spans() {
    auto exporter = std::make_shared<RecordingExporter>();
    otel::install_provider(std::make_shared<otel::TracerProvider>(
        context_, otel::default_resource(), otel::Sampler{}, otel::SpanLimits{},
        std::vector<std::shared_ptr<otel::SpanExporter>>{exporter}));
    return exporter;
  }
  void script(std::string path, int status, std::string body) {
    standin_->script({.method = "POST", .path = std::move(path), .status = status, .body = std::move(body)});
  }

  const std::string tenant_ = "velmoria-dev";
  std::unique_ptr<standin::RuntimeStandin> standin_ = standin::RuntimeStandin::start().value();
  Context context_{std::make_shared<MapEnvironment>(), std::make_shared<FakeClock>(std::chrono::system_clock::now())};
};

TEST_F(FetchTest, AnAnswerRecordsOneRecallSpanWithItsAttributes) {
  auto spans = record_spans();
  auto reply = fetch_retrieval(query(2));
  ASSERT_TRUE(reply.has_value()) << reply.error().display();
  EXPECT_EQ(reply->citations.size(), 2u);
  auto recorded = spans->spans();
  ASSERT_EQ(recorded.size(), 1u);
  const auto& span = recorded[0];
  EXPECT_EQ(span.name, "recall");
  EXPECT_EQ(span.status, otel::StatusCode::Ok);
  // Equal times are allowed, since a very quick answer may report a latency of 0 ms.
  EXPECT_LE(span.start_unix_nanos, span.end_unix_nanos);
  // The whole attribute set is compared, so an added attribute fails too. With query(2), two of
  // the six matching chunks are cited, and both the citation count and the search width come out
  // as 2.
  const otel::Attributes want{{"gen_ai.system", std::string("velmoria-runtime")},
                              {"gen_ai.request.model", std::string("standin-brain-1")},
                              {"velmoria.retrieval.citation_count", std::int64_t{2}},
                              {"velmoria.retrieval.search_width", std::int64_t{2}}};
  EXPECT_EQ(span.attributes, want);
}

// Taken at face value, a latency of -40 ms would place the start 40 ms after the end. The span has
// to shrink to zero length instead.
TEST_F(FetchTest, ANegativeLatencyStartsAndEndsTheSpanAtOneInstant) {
  auto spans = record_spans();
  script("/retrieve/v1/query", 200,
         R"({"citations":[],"latency_ms":-40,"model_used":"m","prompt_used":"p","retrieved_context":[],"tenant_id":"velmoria-dev","query":"q"})");
  ASSERT_TRUE(fetch_retrieval(query()).has_value());
  ASSERT_EQ(spans->spans().size(), 1u);
  EXPECT_EQ(spans->spans()[0].start_unix_nanos, spans->spans()[0].end_unix_nanos);
}

TEST_F(FetchTest, AFailureRecordsNoSpan) {
  auto spans = record_spans();
  // The status is 200 but `citations` is null where a list is needed, so the failure comes from
  // parsing the answer and not from the transport or the status.
  script("/retrieve/v1/query", 200,
         R"({"citations":null,"latency_ms":1,"model_used":"m","prompt_used":"p","retrieved_context":[],"tenant_id":"velmoria-dev","query":"q"})");
  auto reply = fetch_retrieval(query());
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().display().starts_with("runtime error: runtime response parse failed: ")) << reply.error().display();
  EXPECT_TRUE(spans->spans().empty());
}

// Every answer counts one recall on the calling thread's run tally; a failure counts none, and
// without a tally nothing is counted anywhere.
TEST_F(FetchTest, AnAnswerCountsOneRecallOnTheRunsTally) {
  ASSERT_TRUE(fetch_retrieval(query()).has_value());  // no tally on this thread yet
  telemetry::RunRollup rollup;
  {
    // The tally counts only while this scope lives. The rollup is declared outside it so that the
    // totals can still be read afterwards.
    telemetry::RunRollupScope scope(rollup);
    ASSERT_TRUE(fetch_retrieval(query()).has_value());
    ASSERT_TRUE(fetch_retrieval(query()).has_value());
    // Scripted only after the two good calls, which need the seeded corpus to answer them.
    script("/retrieve/v1/query", 500, "boom");
    ASSERT_FALSE(fetch_retrieval(query()).has_value());
  }
  // Four calls were made: one before the scope, two answered inside it and one failed inside it.
  // Only the middle two count.
  EXPECT_EQ(rollup.recalls, 2u);
  EXPECT_EQ(rollup.tool_calls, 0u);
}

TEST_F(FetchTest, AReplyPastTheBoundIsNotRead) {
  // One byte over the limit, the smallest reply that must be refused. The error speaks of a failed
  // read, not a failed parse, so the bound acts before the body is looked at as JSON.
  script("/retrieve/v1/query", 200, std::string(kRetrievalReplyLimit + 1, ' '));
  auto reply = fetch_retrieval(query());
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().display(), "runtime error: runtime response read failed: the reply is longer than 67108864 bytes");
}

TEST_F(FetchTest, SourcesRefusalsAsThePrefixesTheCallersRecognise) {
  const std::string long_body = std::string(1000, 'x');
  // Each λ takes two bytes in UTF-8, so this is 500 characters in 1000 bytes. The message keeps
  // 400 characters, which is the first 800 bytes; a cut at 400 bytes would show only 200 letters.
  const std::string greek = [] {
    std::string s;
    for (int i = 0; i < 500; ++i) s += "λ";
    return s;
  }();
  struct Case {
    std::optional<std::uint32_t> probe;
    int status;
    std::string body;
    std::string shown;
  };
  // With a probe, a 409 is sorted by its detail code: two known codes get their own prefix and
  // drop the body, anything else is a refusal that quotes it. Without a probe the same code has no
  // special meaning and the body is shown as it came. A 401 has its own prefix, with no "runtime
  // error:" before it and no detail. Quoted bodies stop at 400 characters.
  const std::vector<Case> cases = {
      {0, 409, R"({"detail":{"code":"first_proof_device_not_ready"}})", "runtime error: first_proof_probe_not_ready: runtime returned 409"},
      {3, 409, R"({"detail":{"code":"first_proof_device_ineligible"}})", "runtime error: first_proof_probe_ineligible: runtime returned 409"},
      {1, 409, R"({"detail":"busy"})", "runtime error: first_proof_probe_refused: runtime returned 409: {\"detail\":\"busy\"}"},
      {1, 409, long_body, "runtime error: first_proof_probe_refused: runtime returned 409: " + long_body.substr(0, 400)},
      {std::nullopt, 409, R"({"detail":{"code":"first_proof_device_not_ready"}})",
       "runtime error: runtime returned 409: {\"detail\":{\"code\":\"first_proof_device_not_ready\"}}"},
      {std::nullopt, 500, long_body, "runtime error: runtime returned 500: " + long_body.substr(0, 400)},
      {std::nullopt, 500, greek, "runtime error: runtime returned 500: " + greek.substr(0, 800)},
      {std::nullopt, 401, R"({"detail":"token revoked"})",
       "scope_bearer_reconnect_required: runtime rejected this scope's stored bearer (status 401)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    // Removes the previous row's rule, so that only this row's reply can answer the call.
    standin_->clear_scripts();
    script("/retrieve/v1/sources", c.status, c.body);
    auto reply = fetch_sources_with_probe(sources(c.probe));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().display(), c.shown);
  }
}

TEST_F(FetchTest, SourcesAnswerWithoutAPromptAndWithTheProbesClassifier) {
  auto plain = fetch_sources_with_probe(sources());
  ASSERT_TRUE(plain.has_value()) << plain.error().display();
  EXPECT_FALSE(plain->answer.has_value());
  EXPECT_EQ(plain->model_used, "");
  EXPECT_TRUE(plain->needs_edge_scan.empty());
  EXPECT_FALSE(plain->sensitivity_prompt.has_value());
  // Probe 0 is the edge case: a check for truth instead of presence would drop it. The last
  // assertion reads the newest request to confirm that 0 was really sent.
  auto probed = fetch_sources_with_probe(sources(0));
  ASSERT_TRUE(probed.has_value());
  ASSERT_TRUE(probed->sensitivity_prompt.has_value());
  EXPECT_GT(probed->sensitivity_prompt->max_input_chars, 0u);
  EXPECT_EQ(Json::parse(standin_->requests_to("/retrieve/v1/sources").back().body)["first_proof_probe"], 0);
}

TEST_F(FetchTest, ASealedKeylessWorkspaceListsItsUnitsUntilTheyAreAttested) {
  // This second seeding names only the tenant and the flag. The six chunks from the constructor
  // stay in place, as the count of seven below relies on.
  ASSERT_FALSE(standin::seed_retrieval_corpus(standin_->store(), Json{{"tenant_id", tenant_}, {"sealed_keyless", true}}));
  auto first = fetch_sources_with_probe(sources());
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_EQ(first->reason, "needs_edge_scan");
  // All six chunks are listed although the query allows only 5 citations, so the limit does not
  // shorten the list of units to scan.
  ASSERT_EQ(first->needs_edge_scan.size(), 7u);  // the query and six chunks
  EXPECT_FALSE(first->synthesis_prompt.has_value());
  // Until the units are attested the chunks come back without their text.
  for (const auto& chunk : first->retrieved_context) EXPECT_FALSE(chunk.body.has_value());

  Json verdicts = Json::array();
  // Every listed unit gets a verdict, the query's own included; only c2 is flagged.
  for (const auto& unit : first->needs_edge_scan)
    verdicts.push_back(Json{{"content_hash", unit.content_hash}, {"verdict", unit.unit_id == "c2" ? "flagged" : "clean"}});
  runtime::HttpRequest attest;
  attest.method = "POST";
  attest.url = standin_->base_url() + "/retrieve/v1/attest-scan";
  attest.set_header("Authorization", "Bearer " + standin_->seed().bearer);
  attest.json_body(Json{{"verdicts", verdicts}});
  auto attested = attest.send();
  ASSERT_TRUE(attested.has_value());
  // The count covers all seven verdicts sent, the flagged one as well as the six clean ones.
  EXPECT_EQ(Json::parse(attested->body)["attested"], 7);

  auto second = fetch_sources_with_probe(sources());
  ASSERT_TRUE(second.has_value()) << second.error().display();
  EXPECT_TRUE(second->needs_edge_scan.empty());
  EXPECT_EQ(second->reason, std::nullopt);
  ASSERT_TRUE(second->synthesis_prompt.has_value());
  EXPECT_EQ(second->retrieved_context.size(), 5u);  // the flagged chunk never reaches the prompt
  for (const auto& chunk : second->retrieved_context) {
    // The body must be known to exist before it is dereferenced two lines below.
    ASSERT_TRUE(chunk.body.has_value());
    EXPECT_NE(chunk.chunk_id, "c2");
    EXPECT_NE(second->synthesis_prompt->user.find(*chunk.body), std::string::npos);
  }
  // Chunk c2 reads "revenue note number 2", and no other chunk contains "number 2", so this search
  // finds its text even if its id were left out.
  EXPECT_EQ(second->synthesis_prompt->user.find("number 2"), std::string::npos);
}

}  // namespace
}  // namespace velmoria::retrieval
