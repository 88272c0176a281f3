// The records of the brain's retrieval replies, as the runtime sends them and as the interface
// receives them (the same keys both ways), and their strict reader: one JSON object, unknown keys
// skipped, a repeated key or a missing required one refused, nothing partly filled in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/record.h"
#include "runtime/wire_json.h"

namespace velmoria::retrieval {

// The reader fills a member through its entry in the table in records.cpp, while fields()
// describes the record under the same keys. A new member needs both: without a table entry its key
// is skipped as unknown and the member keeps its default.
struct EdgeScanUnit {
  std::string unit_id;
  // Taken as the runtime sent it; reading the record does not recompute the hash from the text.
  std::string content_hash;
  std::string text;

  VELMORIA_RECORD(EdgeScanUnit, " One untrusted text the device must scan before the runtime composes a prompt over it.")
  static constexpr auto fields() {
    return std::tuple{field("unit_id", &EdgeScanUnit::unit_id, " A stable forensic label; never sent back."),
                      field("content_hash", &EdgeScanUnit::content_hash,
                            " Lower-case hexadecimal SHA-256 of `text`, under which the verdict is attested."),
                      field("text", &EdgeScanUnit::text, " The exact text to scan.")};
  }
  bool operator==(const EdgeScanUnit&) const = default;
};

struct RetrievalCitation {
  std::string chunk_id;
  std::string source_type;
  std::string source_uri;
  // Kept as text and not parsed into a date; indexed_label deals with the undated forms. The key
  // is required, so a source without a date has to arrive with an empty or "unknown" text, not
  // with the key left out.
  std::string timestamp;
  std::string snippet;
  // 0 is just the starting value: the key is required, so a record from the reader holds the
  // runtime's number. The table sets no range for it.
  double confidence = 0;

  // The citation's date label: "undated" for an empty or "unknown" timestamp, else "indexed <date>".
  static std::string indexed_label(std::string_view timestamp);

  VELMORIA_RECORD(RetrievalCitation, " A source the answer cites.")
  static constexpr auto fields() {
    return std::tuple{field("chunk_id", &RetrievalCitation::chunk_id, " Identifier of the cited chunk."),
                      field("source_type", &RetrievalCitation::source_type, " Kind of source the chunk came from."),
                      field("source_uri", &RetrievalCitation::source_uri, " Where the source lives."),
                      field("timestamp", &RetrievalCitation::timestamp,
                            " When the source was indexed, as the runtime wrote it; may be \"unknown\"."),
                      field("snippet", &RetrievalCitation::snippet, " A short excerpt of the chunk."),
                      field("confidence", &RetrievalCitation::confidence, " The runtime's score.")};
  }
  // Compares confidence exactly, with no tolerance: scores of 0.1 + 0.2 and 0.3 differ, and a
  // citation holding a not-a-number score does not equal itself.
  bool operator==(const RetrievalCitation&) const = default;
};

struct RetrievalContextChunk {
  std::string chunk_id;
  std::string source_uri;
  std::string snippet;
  double confidence = 0;
  // None and a present but empty text are different states and compare unequal.
  std::optional<std::string> heading;
  // Signed and without a range in the table, so code that cuts a source by these numbers has to
  // allow for zero, a negative value or an end before the start.
  std::int32_t start_line = 0;
  std::int32_t end_line = 0;
  std::optional<std::string> body;

  VELMORIA_RECORD(RetrievalContextChunk, " A chunk retrieval found for the question.")
  static constexpr auto fields() {
    return std::tuple{field("chunk_id", &RetrievalContextChunk::chunk_id, " Identifier of the chunk."),
                      field("source_uri", &RetrievalContextChunk::source_uri, " Where the source lives."),
                      field("snippet", &RetrievalContextChunk::snippet, " The chunk cut to a short excerpt."),
                      field("confidence", &RetrievalContextChunk::confidence, " The runtime's score; read, not part of the interface form."),
                      field("heading", &RetrievalContextChunk::heading, " The heading the chunk sits under."),
                      field("start_line", &RetrievalContextChunk::start_line, " First line of the chunk in its source."),
                      field("end_line", &RetrievalContextChunk::end_line, " Last line of the chunk in its source."),
                      optional_field("body", &RetrievalContextChunk::body,
                                     " The full text this chunk gave the synthesis prompt; untrusted data.")};
  }
  bool operator==(const RetrievalContextChunk&) const = default;
};

// Both turns are required inside the object, so a synthesis_prompt that was read has both members
// from the runtime, though either may be an empty text.
struct SynthesisPrompt {
  std::string system;
  std::string user;

  VELMORIA_RECORD(SynthesisPrompt, " The exact turns the runtime composed for a deferred synthesis.")
  static constexpr auto fields() {
    return std::tuple{field("system", &SynthesisPrompt::system), field("user", &SynthesisPrompt::user)};
  }
  bool operator==(const SynthesisPrompt&) const = default;
};

struct SensitivityPrompt {
  std::string system;
  // Unsigned, so compare before subtracting: a limit of 10 less a 32-bit length of 12 wraps to
  // 4294967294 instead of going below zero.
  std::uint32_t max_input_chars = 0;

  VELMORIA_RECORD(SensitivityPrompt, " The runtime's sensitivity-classifier prompt of a probe round.")
  static constexpr auto fields() {
    return std::tuple{field("system", &SensitivityPrompt::system),
                      field("max_input_chars", &SensitivityPrompt::max_input_chars)};
  }
  bool operator==(const SensitivityPrompt&) const = default;
};

struct FaithfulnessClaim {
  std::string claim;
  // Starts as false, so a claim built in code counts as unsupported until it is marked otherwise.
  bool supported = false;
  std::optional<std::string> source_uri;
  // The reader does not tie this to source_uri: a quote may arrive without a source or a source
  // without a quote, so test each before use.
  std::optional<std::string> quote;

  VELMORIA_RECORD(FaithfulnessClaim, " One claim of an answer and whether the sources bear it out.")
  static constexpr auto fields() {
    return std::tuple{field("claim", &FaithfulnessClaim::claim, " Short restatement of the claim (at most 500 characters when produced here)."), field("supported", &FaithfulnessClaim::supported, " Whether the judge found it entailed by a chunk."),
                      field("source_uri", &FaithfulnessClaim::source_uri, " The `source_uri` of the chunk the judge named, when the named chunk exists."), field("quote", &FaithfulnessClaim::quote, " The judge's verbatim span from that chunk (at most 200 characters), only when it is really found\n"
                                                                                                                                                             " there.")};
  }
  bool operator==(const FaithfulnessClaim&) const = default;
};

struct Faithfulness {
  std::string verdict;
  // Read as a separate number and not counted from claims, so code that builds or edits this
  // record must keep the two in step.
  std::uint32_t unsupported_count = 0;
  // An empty list is not a sign of support, since "unverified" comes with one too; go by the
  // verdict.
  std::vector<FaithfulnessClaim> claims;

  VELMORIA_RECORD(Faithfulness, " How well an answer is grounded in its sources.")
  static constexpr auto fields() {
    return std::tuple{field("verdict", &Faithfulness::verdict,
                            " \"supported\", \"unsupported_claims\" or \"unverified\"."),
                      field("unsupported_count", &Faithfulness::unsupported_count, " Number of claims judged unsupported."),
                      field("claims", &Faithfulness::claims, " The judged claims in answer order (empty for \"unverified\").")};
  }
  bool operator==(const Faithfulness&) const = default;
};

// A successful read can still carry no answer: null in answer, empty lists and a reason make a
// valid record. Callers must therefore look at answer and reason, not just at whether the read
// succeeded. Keys that the table in records.cpp marks Optional may be absent, and the member then
// keeps its default, so degraded is false and needs_edge_scan is empty.
struct RetrievalResponse {
  std::optional<std::string> answer;
  std::vector<RetrievalCitation> citations;
  // Milliseconds, with no range set in the table; recall_span_start is where a negative or
  // not-a-number value is turned into no latency. A value of 1500 puts the span's start 1.5
  // seconds before its end.
  double latency_ms = 0;
  std::string model_used;
  std::string prompt_used;
  std::vector<RetrievalContextChunk> retrieved_context;
  std::optional<std::string> reason;
  std::string tenant_id;
  std::string query;
  bool degraded = false;
  // Empty for an absent key, for null and for an empty list, so a caller cannot tell these three
  // replies apart.
  std::vector<EdgeScanUnit> needs_edge_scan;
  std::optional<Faithfulness> faithfulness;
  std::optional<SynthesisPrompt> synthesis_prompt;
  // Stays none when the runtime sends null; the reader does not fill in "flag", so code that uses
  // the mode has to apply that default.
  std::optional<std::string> faithfulness_mode;
  std::optional<SensitivityPrompt> sensitivity_prompt;

  VELMORIA_RECORD(RetrievalResponse, " A grounded answer of the brain with its citations and retrieved context.")
  static constexpr auto fields() {
    return std::tuple{
        field("answer", &RetrievalResponse::answer, " The grounded answer; null when there is none."),
        field("citations", &RetrievalResponse::citations, " The sources the answer cites."),
        field("latency_ms", &RetrievalResponse::latency_ms, " The runtime's own time for the answer."),
        field("model_used", &RetrievalResponse::model_used,
              " The model that answered; a fallback's own id when `degraded`."),
        field("prompt_used", &RetrievalResponse::prompt_used, " The prompt the runtime used; empty in the edge-deferral reply, as `model_used`."),
        field("retrieved_context", &RetrievalResponse::retrieved_context, " The chunks retrieval found for the query."),
        field("reason", &RetrievalResponse::reason,
              " Why there is no (full) answer: \"no_good_match\", \"no_sources\", \"inference_key_required\",\n"
              " \"needs_edge_scan\", \"personal_layer_locked\", \"injection_detected\", \"unfaithful_synthesis\"."),
        field("tenant_id", &RetrievalResponse::tenant_id, " The scope (tenant id) the runtime answered for."),
        field("query", &RetrievalResponse::query, " The query as the runtime received it."),
        // Always written; optional to a reader, as a runtime that predates them leaves them out.
        defaulted_field("degraded", &RetrievalResponse::degraded, " Served by a fallback provider."),
        defaulted_field("needs_edge_scan", &RetrievalResponse::needs_edge_scan,
              " Units to scan on the device before the runtime composes over them."),
        defaulted_field("faithfulness", &RetrievalResponse::faithfulness, " The groundedness signal for an answer."),
        defaulted_field("synthesis_prompt", &RetrievalResponse::synthesis_prompt, " Present only in the sources route's edge-deferral success reply: the exact system and user turns\n"
          " the runtime composed for this answer."),
        defaulted_field("faithfulness_mode", &RetrievalResponse::faithfulness_mode, " \"flag\" or \"enforce\"; null reads as \"flag\"."),
        defaulted_field("sensitivity_prompt", &RetrievalResponse::sensitivity_prompt, " Present only in a successful reply to a Zovud Uriri probe call of the sources route; absent from\n"
          " every other reply and from a probe reply that carries a `reason`.")};
  }
  // Takes in latency_ms and the order of the lists, so two replies with the same answer to the
  // same query can still be unequal. Compare chosen members to ask whether two answers agree.
  bool operator==(const RetrievalResponse&) const = default;
};

struct FeedbackResponse {
  std::string tenant_id;
  std::string feedback_id;
  std::string verdict;
  // False still comes back as a successful read, because the table asks for a boolean and not for
  // a value. A caller that must tell a first capture from a repeat has to look here.
  bool accepted = false;
  std::string stored_at;

  VELMORIA_RECORD(FeedbackResponse, "")
  static constexpr auto fields() {
    return std::tuple{field("tenant_id", &FeedbackResponse::tenant_id),
                      field("feedback_id", &FeedbackResponse::feedback_id,
                            " The id under which the feedback was captured."),
                      field("verdict", &FeedbackResponse::verdict, " The verdict as recorded."),
                      field("accepted", &FeedbackResponse::accepted,
                            " False when this `feedback_id` had already been captured: the call was an idempotent\n"
                            " retry."),
                      field("stored_at", &FeedbackResponse::stored_at, " When it was stored.")};
  }
  bool operator==(const FeedbackResponse&) const = default;
};

// A field reader for a list or text whose null reads as its empty value.
template <class Reader>
auto null_or_missing_as_empty(Reader reader) {
  using T = typename std::invoke_result_t<Reader, const runtime::WireValue&>::value_type;
  // The reader is held by value, so a temporary such as the result of object_list may be passed
  // in, but the table it refers to must still outlive this lambda. T comes from that reader's
  // result type, so T{} is an empty vector for a list reader.
  return [reader](const runtime::WireValue& v) -> runtime::WireResult<T> {
    // Tested before the wrapped reader runs, as a reader from object_list would refuse null with
    // "expected a sequence". An absent key has no value to test, so the table entry must also be
    // Optional.
    if (v.kind == runtime::WireValue::Kind::Null) return T{};
    return reader(v);
  };
}

// Number readers of the retrieval records.
using runtime::read_wire_f64;
using runtime::read_wire_i32;
// A record that must be a JSON object (never the array form).
template <class T>
runtime::WireResult<T> read_object(const runtime::WireValue& v, std::string_view type_name,
                                   const std::vector<runtime::WireField<T>>& fields) {
  // Stops an array or a plain value before the record reader sees it: [] read as a
  // RetrievalResponse gives "invalid type: expected struct RetrievalResponse".
  if (!v.is_object())
    return std::unexpected(runtime::WireReadError{"invalid type: expected struct " + std::string(type_name)});
  return runtime::read_wire_record<T>(v, type_name, fields);
}

// A whole reply text as one object record; the reader's message on failure.
template <class T>
Expected<T, std::string> read_object_body(std::string_view text, std::string_view type_name,
                                          const std::vector<runtime::WireField<T>>& fields) {
  // There are two points of failure: text that is not JSON stops here, and JSON of the wrong shape
  // stops at read_object. Both messages go up bare, so callers such as graph_call can add their
  // own prefix.
  auto value = runtime::parse_wire_json(text);
  if (!value) return std::unexpected(std::move(value).error().message);
  auto record = read_object<T>(*value, type_name, fields);
  if (!record) return std::unexpected(std::move(record).error().message);
  // Moved out of the local result to spare a copy of the texts and lists, which can be large.
  return std::move(*record);
}

// Refers to a static table, so the reference stays good after the call and object_list may keep
// it.
const std::vector<runtime::WireField<EdgeScanUnit>>& edge_scan_unit_fields();

// The reader's message on failure, without any prefix.
Expected<RetrievalResponse, std::string> read_retrieval_response(std::string_view text);
// An error means the text did not fit the record; a repeated capture is no error and shows in
// accepted.
Expected<FeedbackResponse, std::string> read_feedback_response(std::string_view text);

}  // namespace velmoria::retrieval
