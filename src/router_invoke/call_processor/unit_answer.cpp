/*
 * Checks the model's answer to a unit and builds a new Json record from the parts that pass.
 * Unit::parse limits and parses the text, then picks parse_scan, parse_extract or parse_verify by
 * the unit's kind; these take records apart with exact_record and hold spans against the unit's
 * own scalar range. One failed check rejects the whole answer: no item is repaired or skipped.
 * Only extraction reads the template, for its list of field names, yet the overload without a
 * template needs the built-in one to parse for all kinds.
 */
#include <cmath>
#include <set>

#include "router_invoke/call_processor/canonical.h"
#include "router_invoke/call_processor/exact_record.h"
#include "router_invoke/call_processor/prompt_template.h"
#include "router_invoke/call_processor/scalars.h"
#include "router_invoke/call_processor/unit.h"

namespace velmoria::calls {
namespace {

using runtime::WireValue;

constexpr std::size_t kMaxClauses = 8;
constexpr std::size_t kMaxAssertions = 50;
constexpr std::size_t kMaxClauseScalars = 1000;
constexpr std::size_t kMaxValueScalars = 500;
constexpr std::size_t kMaxValueStrings = 25;
// Compared with end minus start, so a span of exactly 240 scalars passes.
constexpr std::uint64_t kMaxSpanScalars = 240;

// Checks the form only. Order, range and length of the span are left to span_allowed, which the
// callers have to apply themselves.
std::optional<Span> read_span(const WireValue& value) {
  // exact_record returns the values in the order of the keys listed here, whatever their order in
  // the answer, so the indices used afterwards must follow this list.
  const auto fields = exact_record<2>(value, {"start_scalar", "end_scalar"});
  if (!fields) return std::nullopt;
  auto start = read_unsigned(*(*fields)[0]);
  auto end = read_unsigned(*(*fields)[1]);
  if (!start || !end) return std::nullopt;
  return Span{*start, *end};
}

Json span_json(Span span) { return Json{{"start_scalar", span.start}, {"end_scalar", span.end}}; }

// A clause read and checked; none when it fails to read or fails the rule.
std::optional<Json> checked_clause(const WireValue& value, std::uint64_t start, std::uint64_t end) {
  const auto fields = exact_record<2>(value, {"text", "span"});
  if (!fields) return std::nullopt;
  auto text = read_text(*(*fields)[0]);
  auto span = read_span(*(*fields)[1]);
  if (!text || !span) return std::nullopt;
  const auto n = scalar_count(*text);
  // The length is in scalars, not bytes: 1000 three-byte characters pass, an empty text does not.
  if (n < 1 || n > kMaxClauseScalars || !span_allowed(*span, start, end)) return std::nullopt;
  return Json{{"text", std::move(*text)}, {"span", span_json(*span)}};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool due_date(std::string_view text) {
  // The size is tested first, because text[4] and text[7] may only be read once ten bytes are
  // known to be there.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // With digits alone, std::stoi below can neither throw nor overflow. It would otherwise take
  // forms such as "+1" or " 1" as numbers.
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!is_digit(text[i])) return false;
  const int year = std::stoi(std::string(text.substr(0, 4)));
  const int month = std::stoi(std::string(text.substr(5, 2)));
  const int day = std::stoi(std::string(text.substr(8, 2)));
  // The shape does not make a date: "2023-02-29" gets this far and is refused here.
  return calendar_date(year, month, day);
}

// The match is exact, byte for byte. Items that are not strings are passed over, and an empty list
// allows nothing.
bool one_of_strings(const WireValue& candidates, const std::string& text) {
  for (const auto& item : candidates.items)
    if (item.is_string() && item.text == text) return true;
  return false;
}

// Reads the types of all seven fields first, then applies the rules on values, and converts the
// accepted value last. The field path has to be one the template lists.
std::optional<Json> checked_assertion(const WireValue& value, const Unit& unit, const WireValue& allowed_fields) {
  const auto fields = exact_record<7>(
      value, {"field_path", "value", "span", "confidence", "conflict_or_unknown", "temporal", "due"});
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  auto path = read_text(*f[0]);
  auto span = read_span(*f[2]);
  auto confidence = read_number(*f[3]);
  auto temporal = read_text(*f[5]);
  // The kind of f[4] is tested here so that its boolean member can be read directly when the
  // record is built.
  if (!path || !span || !confidence || f[4]->kind != WireValue::Kind::Bool || !temporal) return std::nullopt;
  if (*temporal != "current_plan" && *temporal != "historical" && *temporal != "commitment") return std::nullopt;
  Json due = nullptr;
  // A null due date goes with any of the three temporal words, so a commitment may lack one. A
  // date given with "historical" or "current_plan" rejects the assertion.
  if (f[6]->kind != WireValue::Kind::Null) {
    if (!f[6]->is_string() || *temporal != "commitment" || !due_date(f[6]->text)) return std::nullopt;
    due = f[6]->text;
  }
  if (!span_allowed(*span, unit.start_scalar, unit.end_scalar)) return std::nullopt;
  if (!one_of_strings(allowed_fields, *path)) return std::nullopt;
  if (!scalar(*f[1])) return std::nullopt;
  // NaN is neither below 0 nor above 1, so the two comparisons alone would let it through. Both
  // ends count as valid, and integers 0 and 1 are accepted too.
  if (!std::isfinite(*confidence) || *confidence < 0 || *confidence > 1) return std::nullopt;
  auto written_value = runtime::read_wire_any(*f[1]);
  // The record's confidence is converted from the answer's own value; the double above serves only
  // for the range test.
  auto written_confidence = runtime::read_wire_any(*f[3]);
  if (!written_value || !written_confidence) return std::nullopt;
  return Json{{"field_path", std::move(*path)},
              {"value", std::move(*written_value)},
              {"span", span_json(*span)},
              {"confidence", std::move(*written_confidence)},
              {"conflict_or_unknown", f[4]->boolean},
              {"temporal", std::move(*temporal)},
              {"due", std::move(due)}};
}

std::optional<Json> parse_scan(const WireValue& answer) {
  const auto fields = exact_record<1>(answer, {"verdict"});
  if (!fields) return std::nullopt;
  auto verdict = read_text(*(*fields)[0]);
  // The words are matched exactly, so "yes" or "YES " is no verdict.
  if (!verdict || (*verdict != "YES" && *verdict != "NO")) return std::nullopt;
  return Json{{"verdict", std::move(*verdict)}};
}

std::optional<Json> parse_extract(const Unit& unit, const WireValue& answer, const WireValue& templ) {
  const auto fields = exact_record<4>(answer, {"clauses", "next_step", "assertions", "context"});
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  const auto& clauses = *f[0];
  const auto& assertions = *f[2];
  if (!clauses.is_array() || !assertions.is_array()) return std::nullopt;
  // The context reads as its record before anything else is judged.
  const auto context = exact_record<2>(*f[3], {"client", "event"});
  if (!context) return std::nullopt;
  auto client = read_text(*(*context)[0]);
  auto event = read_text(*(*context)[1]);
  if (!client || (*client != "matched" && *client != "ambiguous")) return std::nullopt;
  if (!event || (*event != "absent" && *event != "single" && *event != "ambiguous")) return std::nullopt;

  // The counts are tested before any item is read, so an overlong list is refused without going
  // through it. Empty lists are allowed.
  if (clauses.items.size() > kMaxClauses || assertions.items.size() > kMaxAssertions) return std::nullopt;
  Json clause_list = Json::array();
  for (const auto& item : clauses.items) {
    auto checked = checked_clause(item, unit.start_scalar, unit.end_scalar);
    if (!checked) return std::nullopt;
    clause_list.push_back(std::move(*checked));
  }
  Json next_step = nullptr;
  // The next step follows the same rule as a clause but does not count towards kMaxClauses; null
  // means there is none and is kept as null.
  if (f[1]->kind != WireValue::Kind::Null) {
    auto checked = checked_clause(*f[1], unit.start_scalar, unit.end_scalar);
    if (!checked) return std::nullopt;
    next_step = std::move(*checked);
  }
  // The list is required even when the answer makes no assertions: under a template without this
  // array no extraction answer is accepted.
  const auto* allowed = template_member(templ, "allowed_event_fields");
  if (allowed == nullptr || !allowed->is_array()) return std::nullopt;
  Json assertion_list = Json::array();
  for (const auto& item : assertions.items) {
    auto checked = checked_assertion(item, unit, *allowed);
    if (!checked) return std::nullopt;
    assertion_list.push_back(std::move(*checked));
  }
  return Json{{"clauses", std::move(clause_list)},
              {"next_step", std::move(next_step)},
              {"assertions", std::move(assertion_list)},
              {"context", Json{{"client", std::move(*client)}, {"event", std::move(*event)}}}};
}

// Works in two passes: the first reads the shape of the answer and of its claims, the second
// compares them with what the unit asked. The output keeps the claims in the answer's order, not
// the proposal's.
std::optional<Json> parse_verify(const Unit& unit, std::string_view manifest_hash, const WireValue& answer) {
  const auto fields = exact_record<4>(answer, {"manifest_hash", "proposal_hash", "part_index", "claims"});
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  auto manifest = read_text(*f[0]);
  auto proposal_hash = read_text(*f[1]);
  auto part_index = read_unsigned(*f[2]);
  const auto& claims = *f[3];
  if (!manifest || !proposal_hash || !part_index || !claims.is_array()) return std::nullopt;
  // Every verified claim reads as its record.
  struct Verified {
    std::string claim_id;
    std::string verdict;
    std::optional<Span> span;
  };
  std::vector<Verified> verified;
  for (const auto& item : claims.items) {
    const auto claim = exact_record<3>(item, {"claim_id", "verdict", "span"});
    if (!claim) return std::nullopt;
    auto id = read_text(*(*claim)[0]);
    auto verdict = read_text(*(*claim)[1]);
    if (!id || !verdict) return std::nullopt;
    if (*verdict != "supported" && *verdict != "not_present" && *verdict != "contradicted" &&
        *verdict != "private_or_unrelated")
      return std::nullopt;
    std::optional<Span> span;
    // A null span means that none was given, while a span that does not read rejects the answer,
    // so the two are kept apart.
    if ((*claim)[2]->kind != WireValue::Kind::Null) {
      span = read_span(*(*claim)[2]);
      if (!span) return std::nullopt;
    }
    verified.push_back({std::move(*id), std::move(*verdict), span});
  }

  if (!unit.proposal) return std::nullopt;
  const auto& proposal = *unit.proposal;
  // The answer has to repeat the manifest hash, the proposal hash and the unit's index, so an
  // answer written for another part or proposal does not pass.
  if (*manifest != manifest_hash || *proposal_hash != proposal.proposal_hash || *part_index != unit.index)
    return std::nullopt;
  // Equal counts, together with the test for repeated and unknown ids below, mean that each claim
  // asked about is answered exactly once. If a and b were asked, the answer a, a fails on the
  // repeat, a, c on the unknown id, and a alone on the count.
  if (verified.size() != proposal.claims.size()) return std::nullopt;
  // Both sets hold views into the claim_id strings of the proposal and of verified, so neither
  // list may change while the sets are in use.
  std::set<std::string_view> asked;
  for (const auto& claim : proposal.claims) asked.insert(claim.claim_id);
  std::set<std::string_view> answered;
  Json claim_list = Json::array();
  for (const auto& claim : verified) {
    if (!answered.insert(claim.claim_id).second || !asked.contains(claim.claim_id)) return std::nullopt;
    // "supported" needs a span and "not_present" must have none; the other two verdicts may come
    // with or without one.
    if (claim.verdict == "supported" && !claim.span) return std::nullopt;
    if (claim.verdict == "not_present" && claim.span) return std::nullopt;
    if (claim.span && !span_allowed(*claim.span, unit.start_scalar, unit.end_scalar)) return std::nullopt;
    // The id is copied rather than moved, because answered still refers to the string in verified.
    claim_list.push_back(Json{{"claim_id", claim.claim_id},
                              {"verdict", claim.verdict},
                              {"span", claim.span ? span_json(*claim.span) : Json(nullptr)}});
  }
  return Json{{"manifest_hash", std::move(*manifest)},
              {"proposal_hash", std::move(*proposal_hash)},
              {"part_index", *part_index},
              {"claims", std::move(claim_list)}};
}

}  // namespace

// Spans are half-open and use the same scalar positions as the unit's start and end, not offsets
// into its text. In a unit from 100 to 400, the span 150 to 390 is 240 long and passes, 150 to 391
// is too long and 150 to 150 is empty. Testing start < end first keeps the unsigned subtraction
// from wrapping.
bool span_allowed(Span span, std::uint64_t unit_start, std::uint64_t unit_end) {
  return unit_start <= span.start && span.start < span.end && span.end <= unit_end &&
         span.end - span.start <= kMaxSpanScalars;
}

bool clause(const WireValue& value, std::uint64_t unit_start, std::uint64_t unit_end) {
  // Also true for a value that is not a clause record at all, such as one with an extra key.
  return !checked_clause(value, unit_start, unit_end).has_value();
}

bool scalar(const WireValue& value) {
  switch (value.kind) {
    case WireValue::Kind::Bool: return true;
    case WireValue::Kind::Integer:
    case WireValue::Kind::Unsigned:
    // The canonical text serves only as a test here and is thrown away; what matters is that the
    // number is finite and within range.
    case WireValue::Kind::Float: return canonical(value).has_value();
    case WireValue::Kind::String: return scalar_count(value.text) <= kMaxValueScalars;
    case WireValue::Kind::Array:
      // An empty array passes. Arrays within arrays do not, since the items have to be strings.
      if (value.items.size() > kMaxValueStrings) return false;
      for (const auto& item : value.items)
        if (!item.is_string() || scalar_count(item.text) > kMaxValueScalars) return false;
      return true;
    default: return false;
  }
}

bool calendar_date(int year, int month, int day) {
  // The month must be known to be 1 to 12 before it indexes kDays. Year 0, which four digits can
  // spell, is refused.
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // So 2000 and 2024 are leap years and 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = month == 2 && leap ? 29 : kDays[month - 1];
  return day <= days;
}

std::optional<Json> Unit::parse(std::string_view manifest_hash, std::string_view answer) const {
  auto templ = prompt_template();
  if (!templ) return std::nullopt;
  return parse(manifest_hash, answer, *templ);
}

std::optional<Json> Unit::parse(std::string_view manifest_hash, std::string_view answer, const WireValue& templ) const {
  // Measured in bytes and before parsing, so an oversized answer is never parsed.
  if (answer.size() > kMaxAnswerBytes) return std::nullopt;
  auto read = runtime::parse_wire_json(answer);
  if (!read) return std::nullopt;
  switch (kind) {
    case Kind::Scan: return parse_scan(*read);
    case Kind::Extract: return parse_extract(*this, *read, templ);
    case Kind::Verify: return parse_verify(*this, manifest_hash, *read);
  }
  return std::nullopt;
}

}  // namespace velmoria::calls
