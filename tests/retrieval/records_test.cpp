// The strict readers of the brain's replies, the date label, the locked-layer decision, the
// request builders and the reply bound, as tables.
#include <gtest/gtest.h>

#include <set>

#include "retrieval/entities.h"
#include "retrieval/fetch.h"
#include "retrieval/graph.h"
#include "retrieval/records.h"

namespace velmoria::retrieval {
namespace {

// The smallest reply the reader accepts: seven required keys and none of the optional ones. The
// tables below derive their cases from it by changing one key at a time, so adding a key here
// weakens the missing-key checks.
Json minimal() {
  return Json{{"citations", Json::array()}, {"latency_ms", 12.5},       {"model_used", "m"},
              {"prompt_used", "p"},         {"retrieved_context", Json::array()}, {"tenant_id", "t"},
              {"query", "q"}};
}

// Carries the full set of citation keys; dropping "confidence" is enough to make the reader refuse
// it.
Json citation() {
  return Json{{"chunk_id", "c1"}, {"source_type", "doc"}, {"source_uri", "https://x.test/a"},
              {"timestamp", "2026-01-02"}, {"snippet", "s"}, {"confidence", 0.75}};
}

// Leaves out heading and body, which a chunk may lack, and gives confidence as an integer, which
// must read as a floating-point number.
Json chunk() {
  return Json{{"chunk_id", "c1"}, {"source_uri", "u"}, {"snippet", "s"}, {"confidence", 1}, {"start_line", 1}, {"end_line", 2}};
}

// Takes the object by value and returns the changed copy, so calls can be nested. Passing nullptr
// stores a JSON null, which is a different case from a missing key: a null "degraded" is refused,
// an absent one reads as false.
Json with(Json j, const std::string& key, Json value) {
  j[key] = std::move(value);
  return j;
}
Json without(Json j, const std::string& key) {
  j.erase(key);
  return j;
}

// The error is compared as a prefix, so a row can stop at the field path and leave the parser's
// own wording open. A "?" accepts any refusal.
struct ReadCase {
  const char* name;
  std::string text;
  std::string error;  // empty: reads
};

// A nested fault is reported with its path, outer field first, as in "field `citations`: missing
// field `confidence`". Unknown keys are skipped whatever their type, while a known key given twice
// is refused even though both values are valid.
TEST(RetrievalResponseReader, RefusesWhatBreaksTheRulesAndReadsTheRest) {
  // When two required keys are missing, the report names citations, not latency_ms, so the order
  // of the checks is part of what is pinned. The numeric rows sit just past the limits: 2147483648
  // is one more than the largest i32, and 4294967296 one more than the largest u32. A negative
  // end_line is accepted, since it still fits an i32.
  const std::vector<ReadCase> cases = {
      {"minimal", minimal().dump(), ""},
      {"needs_edge_scan null", with(minimal(), "needs_edge_scan", nullptr).dump(), ""},
      {"needs_edge_scan empty", with(minimal(), "needs_edge_scan", Json::array()).dump(), ""},
      {"citations null", with(minimal(), "citations", nullptr).dump(), "field `citations`: invalid type: expected a sequence"},
      {"retrieved_context null", with(minimal(), "retrieved_context", nullptr).dump(),
       "field `retrieved_context`: invalid type: expected a sequence"},
      {"no latency_ms", without(minimal(), "latency_ms").dump(), "missing field `latency_ms`"},
      {"no latency_ms nor citations", without(without(minimal(), "latency_ms"), "citations").dump(),
       "missing field `citations`"},
      {"tenant_id twice", R"({"citations":[],"latency_ms":1,"model_used":"m","prompt_used":"p","retrieved_context":[],"tenant_id":"a","query":"q","tenant_id":"b"})",
       "duplicate field `tenant_id`"},
      {"unknown keys of every type", with(with(with(minimal(), "extra", Json{{"a", Json::array({1, nullptr})}}), "x2", nullptr), "x3", "s").dump(), ""},
      {"degraded null", with(minimal(), "degraded", nullptr).dump(), "field `degraded`: "},
      {"latency as text", with(minimal(), "latency_ms", "12").dump(), "field `latency_ms`: invalid type: expected f64"},
      {"model_used null", with(minimal(), "model_used", nullptr).dump(), "field `model_used`: "},
      {"citation without confidence", with(minimal(), "citations", Json::array({without(citation(), "confidence")})).dump(),
       "field `citations`: missing field `confidence`"},
      {"citation as an array", with(minimal(), "citations", Json::array({Json::array({"c", "d", "u", "t", "s", 1})})).dump(),
       "field `citations`: invalid type: expected struct RetrievalCitation"},
      {"chunk without heading and body", with(minimal(), "retrieved_context", Json::array({chunk()})).dump(), ""},
      {"fractional start_line", with(minimal(), "retrieved_context", Json::array({with(chunk(), "start_line", 1.5)})).dump(),
       "field `retrieved_context`: field `start_line`: invalid type: expected i32"},
      {"start_line past i32", with(minimal(), "retrieved_context", Json::array({with(chunk(), "start_line", 2147483648LL)})).dump(),
       "field `retrieved_context`: field `start_line`: invalid value: integer `2147483648`, expected i32"},
      {"negative end_line", with(minimal(), "retrieved_context", Json::array({with(chunk(), "end_line", -3)})).dump(), ""},
      {"sensitivity prompt without max_input_chars", with(minimal(), "sensitivity_prompt", Json{{"system", "s"}}).dump(),
       "field `sensitivity_prompt`: missing field `max_input_chars`"},
      {"sensitivity prompt null", with(minimal(), "sensitivity_prompt", nullptr).dump(), ""},
      {"negative max_input_chars", with(minimal(), "sensitivity_prompt", Json{{"system", "s"}, {"max_input_chars", -1}}).dump(),
       "field `sensitivity_prompt`: field `max_input_chars`: "},
      {"max_input_chars past u32", with(minimal(), "sensitivity_prompt", Json{{"system", "s"}, {"max_input_chars", 4294967296LL}}).dump(),
       "field `sensitivity_prompt`: field `max_input_chars`: "},
      {"unit without text", with(minimal(), "needs_edge_scan", Json::array({Json{{"unit_id", "u"}, {"content_hash", "h"}}})).dump(),
       "field `needs_edge_scan`: missing field `text`"},
      {"an array, not an object", "[]", "invalid type: expected struct RetrievalResponse"},
      {"text after the object", minimal().dump() + " x", "?"},
      {"white space around", "  \n" + minimal().dump() + "\t ", ""},
      {"empty", "", "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_retrieval_response(c.text);
    if (c.error.empty()) {
      // The streamed error is evaluated only when the expectation fails, so error() is not called
      // on a successful read.
      EXPECT_TRUE(read.has_value()) << read.error();
    } else {
      ASSERT_FALSE(read.has_value());
      if (c.error != "?") {
        EXPECT_TRUE(read.error().starts_with(c.error)) << read.error();
      }
    }
  }
}

// Reads the bare reply and a fully filled one, then writes both back, so the reader and the writer
// are checked against the same records.
TEST(RetrievalResponseReader, AbsentOptionalsReadAsNoneAndTheRecordKeepsWhatCame) {
  auto bare = read_retrieval_response(minimal().dump());
  ASSERT_TRUE(bare.has_value());
  // An optional converts to false when empty, so a single one that holds a value fails this line.
  EXPECT_FALSE(bare->answer || bare->reason || bare->faithfulness || bare->faithfulness_mode || bare->synthesis_prompt ||
               bare->sensitivity_prompt);
  EXPECT_FALSE(bare->degraded);
  EXPECT_TRUE(bare->needs_edge_scan.empty());

  // Fills in the optional parts on top of the minimal reply, including a claim whose source_uri is
  // null, which must read as none.
  Json full = minimal();
  full["answer"] = "yes";
  full["citations"] = Json::array({citation()});
  full["retrieved_context"] = Json::array({with(with(chunk(), "heading", "H"), "body", "the body")});
  full["degraded"] = true;
  full["needs_edge_scan"] = Json::array({Json{{"unit_id", "focus"}, {"content_hash", "ab"}, {"text", "t"}}});
  full["faithfulness"] = Json{{"verdict", "supported"}, {"unsupported_count", 0},
                              {"claims", Json::array({Json{{"claim", "c"}, {"supported", true}, {"source_uri", nullptr}}})}};
  full["synthesis_prompt"] = Json{{"system", "S"}, {"user", "U"}};
  full["sensitivity_prompt"] = Json{{"system", "K"}, {"max_input_chars", 4000}};
  auto read = read_retrieval_response(full.dump());
  ASSERT_TRUE(read.has_value()) << read.error();
  // Comparing an optional with a plain value is false when the optional is empty, so this checks
  // presence as well as content.
  EXPECT_EQ(read->answer, "yes");
  // at() throws on an empty list, so a reader that dropped the citation fails here instead of
  // reading out of bounds.
  EXPECT_DOUBLE_EQ(read->citations.at(0).confidence, 0.75);
  EXPECT_EQ(read->retrieved_context.at(0).body, "the body");
  EXPECT_EQ(read->retrieved_context.at(0).heading, "H");
  EXPECT_TRUE(read->degraded);
  EXPECT_EQ(read->needs_edge_scan.at(0).unit_id, "focus");
  EXPECT_EQ(read->faithfulness->claims.at(0).source_uri, std::nullopt);
  EXPECT_EQ(read->synthesis_prompt->user, "U");
  EXPECT_EQ(read->sensitivity_prompt->max_input_chars, 4000u);

  // The interface form: all fifteen keys, null for none, confidence kept.
  Json out = write_json(*bare);
  // The bare reply is used for the count because its optionals are empty: fifteen keys in the
  // output prove that absent values are written as null or as an empty list, not left out.
  EXPECT_EQ(out.size(), 15u);
  EXPECT_TRUE(out["answer"].is_null());
  EXPECT_EQ(out["needs_edge_scan"], Json::array());
  EXPECT_EQ(write_json(*read)["citations"][0]["confidence"], 0.75);
  EXPECT_EQ(write_json(*read)["retrieved_context"][0]["confidence"], 1.0);
}

// The exported description marks optional exactly the keys a runtime may leave out, though the
// answer always writes them; the generated client must not require them of an older reply.
TEST(RetrievalResponseSchema, MarksOptionalTheKeysAReaderMayFindAbsent) {
  // Describing the type registers it under its name as a side effect; the returned value is not
  // needed, and the entry is looked up afterwards.
  schema::TypeRegistry registry;
  (void)schema::SchemaType<RetrievalResponse>::describe(registry);
  const auto* described = registry.find("RetrievalResponse");
  ASSERT_NE(described, nullptr);
  const std::set<std::string_view> optional{"degraded",         "needs_edge_scan",   "faithfulness",
                                            "synthesis_prompt", "faithfulness_mode", "sensitivity_prompt"};
  // The count makes a newly added field fail here until someone decides whether it belongs in the
  // optional set above.
  ASSERT_EQ(described->inner.fields.size(), 15u);
  for (const auto& field : described->inner.fields)
    EXPECT_EQ(field.optional, optional.contains(field.name)) << field.name;
}

// Outer white space is trimmed before the comparison, and the word "unknown" is matched exactly,
// in lower case. Other text passes through without any check that it is a date, which is why
// "Unknown" comes out as "indexed Unknown".
TEST(IndexedLabel, DatesAreIndexedAndUnknownsUndated) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2026-01-02", "indexed 2026-01-02"}, {"  2026-01-02\t", "indexed 2026-01-02"}, {"", "undated"},
      {"   ", "undated"},                   {"unknown", "undated"},                    {" unknown ", "undated"},
      {"Unknown", "indexed Unknown"},
  };
  for (const auto& [timestamp, label] : cases) EXPECT_EQ(RetrievalCitation::indexed_label(timestamp), label) << timestamp;
}

// Four conditions must hold together: the answer is absent or only white space, the reason is
// absent or in the given list, no personal credential was sent, and the layer may be locked. The
// rows change these conditions around cases that are flagged, and "No_sources" shows that reasons
// are compared with their case.
TEST(PersonalLayerLocked, OnlyAnEmptyQuietReplyWithoutACredentialOnAMaybeLockedLayer) {
  // The two lists differ in "inference_key_required", which counts as quiet for a query but not
  // for a recall. The table runs that reason against both lists and expects opposite results.
  const std::vector<std::string_view> query_reasons = {"no_good_match", "no_sources", "inference_key_required"};
  const std::vector<std::string_view> recall_reasons = {"no_good_match", "no_sources"};
  // The quiet member points at one of the two vectors above, so they must outlive the table. In
  // the rows, sent comes before may_be_locked, the same order as the function's arguments;
  // swapping two booleans would still compile.
  struct Case {
    std::optional<std::string> answer, reason;
    bool sent, may_be_locked;
    const std::vector<std::string_view>* quiet;
    bool flagged;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "no_sources", false, true, &query_reasons, true},
      {std::nullopt, "no_sources", true, true, &query_reasons, false},
      {std::nullopt, "no_sources", false, false, &query_reasons, false},
      {" \n", "no_good_match", false, true, &query_reasons, true},
      {"an answer", std::nullopt, false, true, &query_reasons, false},
      {std::nullopt, std::nullopt, false, true, &recall_reasons, true},
      {std::nullopt, "needs_edge_scan", false, true, &query_reasons, false},
      {std::nullopt, "needs_edge_scan", false, true, &recall_reasons, false},
      {std::nullopt, "inference_key_required", false, true, &query_reasons, true},
      {std::nullopt, "inference_key_required", false, true, &recall_reasons, false},
      {std::nullopt, "No_sources", false, true, &query_reasons, false},
  };
  // The rows have no names, so a failure is reported by its index, counted from 0.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    RetrievalResponse reply;
    reply.answer = cases[i].answer;
    reply.reason = cases[i].reason;
    EXPECT_EQ(should_flag_personal_layer_locked(reply, cases[i].sent, cases[i].may_be_locked, *cases[i].quiet),
              cases[i].flagged)
        << "case " << i;
  }
}

// Subtracts a latency in milliseconds from the end: 1500 gives a start 1.5 seconds earlier. A
// negative, NaN or unrepresentably large latency falls back to the end itself, so a span cannot
// start after it ends.
TEST(RecallSpan, StartsLatencyBeforeTheEndAndNeverAfterIt) {
  // A fixed time point, 1000 hours after the epoch, keeps the results independent of when the test
  // runs.
  const auto end = std::chrono::system_clock::time_point(std::chrono::hours(1000));
  EXPECT_EQ(recall_span_start(end, 1500), end - std::chrono::milliseconds(1500));
  EXPECT_EQ(recall_span_start(end, -5), end);
  EXPECT_EQ(recall_span_start(end, std::nan("")), end);
  EXPECT_EQ(recall_span_start(end, 1e300), end);  // further back than the clock goes
}

// Pins the wire form exactly. Bodies are compared as text, so the order of the keys matters as
// well as their values.
TEST(RetrievalRequests, BodiesHeadersAndTheReplyBound) {
  // The three trailing slashes must collapse, so that joining the path gives
  // "/base/retrieve/v1/query". The empty personal credential must lead to no header at all, not to
  // an empty one.
  RetrievalQuery q{.base_url = "http://127.0.0.1:9/base///", .bearer = "tok", .tenant_id = "t", .query = "what?",
                   .max_citations = 5, .model_preset = "default", .personal_credential = ""};
  auto request = retrieval_request(q);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->url, "http://127.0.0.1:9/base/retrieve/v1/query");
  EXPECT_EQ(*request->body, R"({"tenant_id":"t","query":"what?","max_citations":5,"model_preset":"default"})");
  EXPECT_EQ(request->header("Authorization"), "Bearer tok");
  EXPECT_FALSE(request->header("X-Personal-Credential").has_value());
  EXPECT_EQ(request->body_limit, kRetrievalReplyLimit);
  // The query may take 55 seconds, while the sources request further down is given 30.
  EXPECT_EQ(request->timeout, std::chrono::seconds(55));

  SourcesQuery s{.base_url = "http://127.0.0.1:9", .bearer = "tok", .tenant_id = "t", .query = "q", .max_citations = 3,
                 .personal_credential = "cred", .first_proof_probe = std::nullopt};
  auto plain = sources_request(s);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain->body, R"({"tenant_id":"t","query":"q","max_citations":3})");
  EXPECT_EQ(plain->header("X-Personal-Credential"), "cred");
  EXPECT_EQ(plain->timeout, std::chrono::seconds(30));
  // Zero is a real probe number and differs from none: the unset optional left the key out above,
  // while a set 0 must be written.
  s.first_proof_probe = 0;
  EXPECT_EQ(*sources_request(s)->body, R"({"tenant_id":"t","query":"q","max_citations":3,"first_proof_probe":0})");

  // Plain http was accepted above for 127.0.0.1. For another host it is refused while the request
  // is being built, so the bearer never leaves the machine unencrypted.
  q.base_url = "http://example.com";
  auto refused = retrieval_request(q);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().display().starts_with("runtime error: insecure runtime transport")) << refused.error().display();

  // The status is 200 and the body is a complete, valid reply, so nothing but the body_cut flag
  // can cause the refusal. A cut body must not be read even when what arrived happens to parse.
  runtime::HttpResponse cut;
  cut.status = 200;
  cut.body = minimal().dump();
  cut.body_cut = true;
  auto read = read_retrieval_reply(cut);
  ASSERT_FALSE(read.has_value());
  // 67108864 bytes is 64 × 1024 × 1024, or 64 MiB.
  EXPECT_EQ(read.error().display(), "runtime error: runtime response read failed: the reply is longer than 67108864 bytes");
}

// An error body is shown to the user only if "detail" is text, or an object whose "message" is
// text. Anything else, including a body that is not JSON or is empty, gives the caller's fallback.
TEST(EntityReplies, ErrorBodiesAndPlainDecimals) {
  const std::vector<std::tuple<std::string, std::string>> details = {
      {R"({"detail":"already merged elsewhere"})", "already merged elsewhere"},
      {R"({"detail":{"message":"no such entity","code":7}})", "no such entity"},
      {R"({"detail":42})", "fallback"},
      {R"({"detail":{"message":3}})", "fallback"},
      {"not json", "fallback"},
      {R"(["detail"])", "fallback"},
      {"", "fallback"},
  };
  for (const auto& [body, shown] : details) EXPECT_EQ(error_message(body, "fallback"), shown) << body;

  // Decimals are written without an exponent and without a trailing ".0", at both ends of the
  // scale: 1e-7 becomes 0.0000001 and 1e21 a one with twenty-one zeros.
  const std::vector<std::pair<double, std::string>> decimals = {
      {1.0, "1"}, {0.75, "0.75"}, {0.5, "0.5"}, {0.1, "0.1"}, {1e-7, "0.0000001"}, {0.0, "0"}, {1e21, "1000000000000000000000"}};
  for (const auto& [value, text] : decimals) EXPECT_EQ(plain_decimal(value), text);

  // Failure statuses map to fixed texts for the operation at hand: 422 reads differently for a
  // split and for suggestions, and a 404 body such as "nope" is not shown. A status without its
  // own text falls back to its number.
  EXPECT_EQ(merge_reply({403, "{}"}).error().display(), "runtime error: admin access required for entity curation");
  EXPECT_EQ(merge_reply({500, "{}"}).error().display(), "runtime error: runtime returned status 500");
  EXPECT_EQ(split_reply({404, "nope"}).error().display(), "runtime error: entity not found");
  EXPECT_EQ(split_reply({422, "{}"}).error().display(), "runtime error: invalid split request");
  EXPECT_EQ(suggestions_reply({422, "{}"}).error().display(), "runtime error: invalid entity type");
  // A negative count is malformed even under status 200. rfind with position 0 is a prefix test,
  // which leaves the parser's detail after the colon open.
  EXPECT_EQ(merge_reply({200, R"({"mentions_moved":-1})"}).error().display().rfind("runtime error: malformed merge response: ", 0), 0u);
  // The count comes from the reply, not from the length of the list: 57 is reported although one
  // suggestion is present.
  auto counted = suggestions_reply({200, R"({"tenant_id":"t","count":57,"suggestions":[{"survivor_id":"a","merged_id":"b"}]})"});
  ASSERT_TRUE(counted.has_value());
  EXPECT_EQ(counted->count, 57u);
  // A null count reads as 0 and missing suggestions as an empty list, so neither makes the reply
  // malformed.
  auto none = suggestions_reply({200, R"({"tenant_id":"t","count":null})"});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->count, 0u);
  EXPECT_TRUE(none->suggestions.empty());
}

// The graph is carried as raw JSON: nodes of mixed types come out unchanged, with no check of
// their shape. The reader is strict about the envelope only, where a missing or repeated tenant_id
// is refused and an unknown key is skipped.
TEST(GraphReaders, PassTheGraphThroughAndNeedTheirIds) {
  auto graph = read_whole_brain_graph(R"({"tenant_id":"t","entity_graph":{"nodes":[1,{"a":null}]},"other":1})");
  ASSERT_TRUE(graph.has_value());
  EXPECT_EQ(graph->entity_graph->dump(), R"({"nodes":[1,{"a":null}]})");
  EXPECT_FALSE(graph->ingest_coverage.has_value());
  EXPECT_FALSE(read_whole_brain_graph(R"({"entity_graph":null})").has_value());
  EXPECT_FALSE(read_whole_brain_graph(R"({"tenant_id":"t","tenant_id":"u"})").has_value());
  // The search reply needs its query as well as the tenant_id. A null graph is allowed and reads
  // as none.
  EXPECT_FALSE(read_entity_search(R"({"tenant_id":"t"})").has_value());
  auto search = read_entity_search(R"({"tenant_id":"t","query":"ada","entity_graph":null})");
  ASSERT_TRUE(search.has_value());
  EXPECT_FALSE(search->entity_graph.has_value());
}

}  // namespace
}  // namespace velmoria::retrieval
