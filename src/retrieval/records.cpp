/*
 * Turns retrieval and feedback reply texts into typed records and refuses a reply that does not
 * fit. A record's table pairs each JSON key with its presence and a reader for the member; nested
 * records are read by wrapping the inner table in object_list or optional_object. The tables are
 * function-local statics, built on first use and kept until the program ends, which matters
 * because the wrappers hold references to them. The public readers pass the text and the outer
 * table to read_object_body, and an error in an inner record fails the whole reply.
 */
#include "retrieval/records.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "core/text/unicode_text.h"

namespace velmoria::retrieval {

using runtime::WireField;
using runtime::WireReadError;
using runtime::WireResult;
using runtime::WireValue;
using runtime::wire_member;

namespace {

template <class T>
using Fields = std::vector<WireField<T>>;
template <class T>
constexpr auto Required = WireField<T>::Presence::Required;
template <class T>
constexpr auto Optional = WireField<T>::Presence::Optional;

// A list of object records, each read strictly.
template <class T>
auto object_list(const Fields<T>& fields, std::string_view type_name) {
  // The lambda keeps a reference to the table and a view of the name, so pass a table with static
  // storage and a string literal, as the callers here do. A temporary would dangle by the time a
  // reply is read.
  return [&fields, type_name](const WireValue& v) -> WireResult<std::vector<T>> {
    if (!v.is_array()) return std::unexpected(WireReadError{"invalid type: expected a sequence"});
    std::vector<T> out;
    out.reserve(v.items.size());
    // TRY leaves the lambda at the first bad item: with three citations and a fault in the second,
    // the result is an error, not a list of one.
    for (const auto& item : v.items) out.push_back(TRY(read_object<T>(item, type_name, fields)));
    return out;
  };
}

// An inner record whose null reads as none.
template <class T>
auto optional_object(const Fields<T>& fields, std::string_view type_name) {
  return [&fields, type_name](const WireValue& v) -> WireResult<std::optional<T>> {
    // Tested first because read_object refuses null as not being an object. A present object is
    // still read strictly, so an incomplete one is an error and not none.
    if (v.kind == WireValue::Kind::Null) return std::optional<T>{};
    return std::optional<T>(TRY(read_object<T>(v, type_name, fields)));
  };
}

// Adds no null case of its own, unlike optional_object. Whether the key may be left out is decided
// by the table entry, as with degraded.
WireResult<bool> strict_bool(const WireValue& v) { return runtime::read_wire_bool(v); }

// The key texts must match what the runtime sends. A mistyped Required key makes replies fail,
// while a mistyped Optional one goes unnoticed: the real key is skipped as unknown and the member
// keeps its default.
const Fields<RetrievalCitation>& citation_fields() {
  static const Fields<RetrievalCitation> f{
      {"chunk_id", Required<RetrievalCitation>, wire_member(&RetrievalCitation::chunk_id, runtime::read_wire_string)},
      {"source_type", Required<RetrievalCitation>, wire_member(&RetrievalCitation::source_type, runtime::read_wire_string)},
      {"source_uri", Required<RetrievalCitation>, wire_member(&RetrievalCitation::source_uri, runtime::read_wire_string)},
      {"timestamp", Required<RetrievalCitation>, wire_member(&RetrievalCitation::timestamp, runtime::read_wire_string)},
      {"snippet", Required<RetrievalCitation>, wire_member(&RetrievalCitation::snippet, runtime::read_wire_string)},
      {"confidence", Required<RetrievalCitation>, wire_member(&RetrievalCitation::confidence, read_wire_f64)},
  };
  return f;
}

const Fields<RetrievalContextChunk>& chunk_fields() {
  using C = RetrievalContextChunk;
  // The two line numbers are signed and their order is not checked, so users of the record cannot
  // assume that end_line is at least start_line.
  static const Fields<C> f{
      {"chunk_id", Required<C>, wire_member(&C::chunk_id, runtime::read_wire_string)},
      {"source_uri", Required<C>, wire_member(&C::source_uri, runtime::read_wire_string)},
      {"snippet", Required<C>, wire_member(&C::snippet, runtime::read_wire_string)},
      {"confidence", Required<C>, wire_member(&C::confidence, read_wire_f64)},
      {"heading", Optional<C>, wire_member(&C::heading, runtime::read_wire_optional_string)},
      {"start_line", Required<C>, wire_member(&C::start_line, read_wire_i32)},
      {"end_line", Required<C>, wire_member(&C::end_line, read_wire_i32)},
      {"body", Optional<C>, wire_member(&C::body, runtime::read_wire_optional_string)},
  };
  return f;
}

const Fields<SynthesisPrompt>& synthesis_fields() {
  static const Fields<SynthesisPrompt> f{
      {"system", Required<SynthesisPrompt>, wire_member(&SynthesisPrompt::system, runtime::read_wire_string)},
      {"user", Required<SynthesisPrompt>, wire_member(&SynthesisPrompt::user, runtime::read_wire_string)},
  };
  return f;
}

const Fields<SensitivityPrompt>& sensitivity_fields() {
  static const Fields<SensitivityPrompt> f{
      {"system", Required<SensitivityPrompt>, wire_member(&SensitivityPrompt::system, runtime::read_wire_string)},
      {"max_input_chars", Required<SensitivityPrompt>,
       wire_member(&SensitivityPrompt::max_input_chars, runtime::read_wire_u32)},
  };
  return f;
}

const Fields<FaithfulnessClaim>& claim_fields() {
  using C = FaithfulnessClaim;
  static const Fields<C> f{
      {"claim", Required<C>, wire_member(&C::claim, runtime::read_wire_string)},
      {"supported", Required<C>, wire_member(&C::supported, strict_bool)},
      {"source_uri", Optional<C>, wire_member(&C::source_uri, runtime::read_wire_optional_string)},
      {"quote", Optional<C>, wire_member(&C::quote, runtime::read_wire_optional_string)},
  };
  return f;
}

const Fields<Faithfulness>& faithfulness_fields() {
  // Neither the verdict's text nor the count is checked against the claims: a reply with
  // unsupported_count 2 and an empty claims list fits this table.
  static const Fields<Faithfulness> f{
      {"verdict", Required<Faithfulness>, wire_member(&Faithfulness::verdict, runtime::read_wire_string)},
      {"unsupported_count", Required<Faithfulness>, wire_member(&Faithfulness::unsupported_count, runtime::read_wire_u32)},
      {"claims", Required<Faithfulness>, wire_member(&Faithfulness::claims, object_list(claim_fields(), "FaithfulnessClaim"))},
  };
  return f;
}

const Fields<RetrievalResponse>& response_fields() {
  using R = RetrievalResponse;
  // Calling the inner table functions here builds those tables before this one is finished, so the
  // references kept by the wrappers are valid. An inner table must not call back into this
  // function, as re-entering a static's initialisation is undefined. citations and
  // retrieved_context accept an empty list but not null, whereas null in needs_edge_scan becomes
  // an empty list.
  static const Fields<R> f{
      {"answer", Optional<R>, wire_member(&R::answer, runtime::read_wire_optional_string)},
      {"citations", Required<R>, wire_member(&R::citations, object_list(citation_fields(), "RetrievalCitation"))},
      {"latency_ms", Required<R>, wire_member(&R::latency_ms, read_wire_f64)},
      {"model_used", Required<R>, wire_member(&R::model_used, runtime::read_wire_string)},
      {"prompt_used", Required<R>, wire_member(&R::prompt_used, runtime::read_wire_string)},
      {"retrieved_context", Required<R>,
       wire_member(&R::retrieved_context, object_list(chunk_fields(), "RetrievalContextChunk"))},
      {"reason", Optional<R>, wire_member(&R::reason, runtime::read_wire_optional_string)},
      {"tenant_id", Required<R>, wire_member(&R::tenant_id, runtime::read_wire_string)},
      {"query", Required<R>, wire_member(&R::query, runtime::read_wire_string)},
      {"degraded", Optional<R>, wire_member(&R::degraded, strict_bool)},
      {"needs_edge_scan", Optional<R>,
       wire_member(&R::needs_edge_scan, null_or_missing_as_empty(object_list(edge_scan_unit_fields(), "EdgeScanUnit")))},
      {"faithfulness", Optional<R>, wire_member(&R::faithfulness, optional_object(faithfulness_fields(), "Faithfulness"))},
      {"synthesis_prompt", Optional<R>,
       wire_member(&R::synthesis_prompt, optional_object(synthesis_fields(), "SynthesisPrompt"))},
      {"faithfulness_mode", Optional<R>, wire_member(&R::faithfulness_mode, runtime::read_wire_optional_string)},
      {"sensitivity_prompt", Optional<R>,
       wire_member(&R::sensitivity_prompt, optional_object(sensitivity_fields(), "SensitivityPrompt"))},
  };
  return f;
}

const Fields<FeedbackResponse>& feedback_fields() {
  using F = FeedbackResponse;
  // No entry is optional, so a reply lacking one of these keys is refused, even when it reports
  // accepted as false.
  static const Fields<F> f{
      {"tenant_id", Required<F>, wire_member(&F::tenant_id, runtime::read_wire_string)},
      {"feedback_id", Required<F>, wire_member(&F::feedback_id, runtime::read_wire_string)},
      {"verdict", Required<F>, wire_member(&F::verdict, runtime::read_wire_string)},
      {"accepted", Required<F>, wire_member(&F::accepted, strict_bool)},
      {"stored_at", Required<F>, wire_member(&F::stored_at, runtime::read_wire_string)},
  };
  return f;
}

}  // namespace

// Defined outside the unnamed namespace because records.h declares it for other code to use.
const std::vector<WireField<EdgeScanUnit>>& edge_scan_unit_fields() {
  static const Fields<EdgeScanUnit> f{
      {"unit_id", Required<EdgeScanUnit>, wire_member(&EdgeScanUnit::unit_id, runtime::read_wire_string)},
      {"content_hash", Required<EdgeScanUnit>, wire_member(&EdgeScanUnit::content_hash, runtime::read_wire_string)},
      {"text", Required<EdgeScanUnit>, wire_member(&EdgeScanUnit::text, runtime::read_wire_string)},
  };
  return f;
}

std::string RetrievalCitation::indexed_label(std::string_view timestamp) {
  std::string_view trimmed = text::trim_unicode_whitespace(timestamp);
  // Compared after trimming and with case: " unknown " gives "undated", "Unknown" gives "indexed
  // Unknown", and " 2024-05-01 " gives "indexed 2024-05-01".
  if (trimmed.empty() || trimmed == "unknown") return "undated";
  return "indexed " + std::string(trimmed);
}

Expected<RetrievalResponse, std::string> read_retrieval_response(std::string_view text) {
  return read_object_body<RetrievalResponse>(text, "RetrievalResponse", response_fields());
}

Expected<FeedbackResponse, std::string> read_feedback_response(std::string_view text) {
  return read_object_body<FeedbackResponse>(text, "FeedbackResponse", feedback_fields());
}

}  // namespace velmoria::retrieval
