// The operations desk's bundle: proposed operating rules with their confidence and grounding, as
// the runtime's pass answers them.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"

namespace velmoria::commands::operations {

// Holds the result of one operations pass as plain values: a bundle owning a list of candidate
// rules and a list of citations. The fields() tuples carry the wire names, and the defaulted
// equality operators let whole bundles be compared, the outer one relying on those of the inner
// records.
struct OperatingRuleCandidate {
  std::string id;
  std::string title;
  std::string rule;
  std::string rationale;
  std::string source_quote;
  double confidence = 0;

  VELMORIA_RECORD(OperatingRuleCandidate, " One proposed operating rule; a proposal only, written nowhere.")
  static constexpr auto fields() {
    using C = OperatingRuleCandidate;
    return std::tuple{field("id", &C::id, " A stable hash of the normalised rule text."), field("title", &C::title, " Short title of the rule."),
                      field("rule", &C::rule, " The one-sentence convention."), field("rationale", &C::rationale, " The runtime's rationale for the candidate; may be empty."),
                      field("source_quote", &C::source_quote, " Its verbatim grounding; may be empty."),
                      field("confidence", &C::confidence, " The runtime's confidence, on its own scale.")};
  }
  // Compares every member, with confidence compared exactly, so two candidates differing only by
  // rounding are unequal.
  bool operator==(const OperatingRuleCandidate&) const = default;
};

// Refers to its rule by text and carries no candidate id, so matching a citation to a candidate
// means comparing strings.
struct OpsCitation {
  std::string source_quote;
  std::string rule;

  VELMORIA_RECORD(OpsCitation, " A quote from the tenant's corpus and the rule it grounds.")
  static constexpr auto fields() {
    return std::tuple{field("source_quote", &OpsCitation::source_quote, " The verbatim quote from the tenant's corpus."), field("rule", &OpsCitation::rule, " The rule text the quote grounds.")};
  }
  bool operator==(const OpsCitation&) const = default;
};

struct OperationsBundle {
  std::string tenant_id;
  // The window's bounds stay as the text that was received; nothing here parses them or checks
  // that the start comes before the end.
  std::string window_start;
  std::string window_end;
  // Unsigned, so guard any subtraction: 0 minus 1 wraps to a huge count.
  std::uint64_t capture_count = 0;
  std::string summary;
  std::vector<OperatingRuleCandidate> rules;
  std::vector<OpsCitation> citations;
  bool degraded = false;

  VELMORIA_RECORD(OperationsBundle, " One operations pass over the captured corpus: candidates only.")
  static constexpr auto fields() {
    using B = OperationsBundle;
    // Only citations is a defaulted field, in line with the reader, where it is the one bundle
    // member that may be missing.
    return std::tuple{field("tenant_id", &B::tenant_id), field("window_start", &B::window_start),
                      field("window_end", &B::window_end),
                      field("capture_count", &B::capture_count),
                      field("summary", &B::summary), field("rules", &B::rules), defaulted_field("citations", &B::citations),
                      field("degraded", &B::degraded)};
  }
  // List order counts: the same rules in another sequence make two bundles unequal.
  bool operator==(const OperationsBundle&) const = default;
};

}  // namespace velmoria::commands::operations
