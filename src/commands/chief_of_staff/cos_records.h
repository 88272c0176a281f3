// The chief-of-staff desk's records: the weekly draft bundle and the decision-write result, with
// the same snake_case keys on the runtime wire and towards the interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"

namespace velmoria::commands::chief_of_staff {

// The two texts are the ones cos_confirm_decision takes as arguments. The reader requires title
// and gives rationale a default, so a proposal without grounding still loads.
struct ProposedDecision {
  std::string title;
  std::string rationale;

  VELMORIA_RECORD(ProposedDecision, " A decision the pass proposes; the member may confirm it.")
  static constexpr auto fields() {
    return std::tuple{field("title", &ProposedDecision::title, " The decision, one line."),
                      field("rationale", &ProposedDecision::rationale, " The item's source quote, its grounding; may be empty.")};
  }
  bool operator==(const ProposedDecision&) const = default;
};

struct CosCitation {
  std::string source_quote;
  std::string text;

  VELMORIA_RECORD(CosCitation, " A quote from the tenant's memory and the proposed line it grounds.")
  static constexpr auto fields() {
    return std::tuple{field("source_quote", &CosCitation::source_quote, " The quote from the tenant's memory."), field("text", &CosCitation::text, " The proposed item text that the quote grounds.")};
  }
  bool operator==(const CosCitation&) const = default;
};

// What parse_run_bundle returns for a 200. Adding a member means adding it to fields() here and to
// the field table in cos_reader.cpp as well.
struct ChiefOfStaffBundle {
  std::string tenant_id;
  // Both window ends are kept as the text the runtime sent. The reader takes them as plain strings
  // and does not check that they are dates or in order.
  std::string window_start;
  std::string window_end;
  std::uint64_t meeting_count = 0;
  std::string week_summary;
  std::vector<std::string> todos;
  std::vector<ProposedDecision> decisions;
  std::string broadcast_draft;
  std::vector<std::string> broadcast_channels;
  // The reader lists this key as required, so the initial false serves bundles built in code, not
  // replies that left the key out.
  bool degraded = false;
  std::vector<CosCitation> citations;

  VELMORIA_RECORD(ChiefOfStaffBundle, " One weekly pass: a draft that sends and writes nothing.")
  static constexpr auto fields() {
    using B = ChiefOfStaffBundle;
    return std::tuple{field("tenant_id", &B::tenant_id), field("window_start", &B::window_start),
                      field("window_end", &B::window_end),
                      field("meeting_count", &B::meeting_count),
                      field("week_summary", &B::week_summary), field("todos", &B::todos),
                      field("decisions", &B::decisions),
                      field("broadcast_draft", &B::broadcast_draft),
                      field("broadcast_channels", &B::broadcast_channels),
                      field("degraded", &B::degraded),
                      defaulted_field("citations", &B::citations)};
  }
  bool operator==(const ChiefOfStaffBundle&) const = default;
};

// Both members are declared with defaults here and may be absent in the reader, so an empty JSON
// object is still a readable result.
struct ConfirmDecisionResult {
  std::optional<std::string> sha8;
  // Starting at false means that a reply without this key reads as a decision that was already
  // saved.
  bool created = false;

  VELMORIA_RECORD(ConfirmDecisionResult, " A confirmed decision's write; `created` false when it replayed an earlier one.")
  static constexpr auto fields() {
    return std::tuple{defaulted_field("sha8", &ConfirmDecisionResult::sha8, " Content address of the written entry."),
                      defaulted_field("created", &ConfirmDecisionResult::created, " False: already saved.")};
  }
  bool operator==(const ConfirmDecisionResult&) const = default;
};

}  // namespace velmoria::commands::chief_of_staff
