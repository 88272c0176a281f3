// The onboarding brief as the runtime stores it: allow-lists of its reply (anything else it sends,
// an HTML body included, is dropped on reading), handed to the interface unchanged with every key
// written and an absent optional value as null.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"

namespace velmoria::commands::first_proof {

// fields() ties each JSON key to its member, so a new member needs an entry there as well as its
// declaration.
struct FirstProofCitation {
  std::string source_path;
  std::string excerpt;
  // The initialiser matters because a double has no value of its own when default-constructed.
  double score = 0;
  std::optional<std::string> title;
  std::optional<std::string> created_at;

  VELMORIA_RECORD(FirstProofCitation, " One grounding citation of an observation.")
  static constexpr auto fields() {
    using C = FirstProofCitation;
    return std::tuple{
        field("source_path", &C::source_path, " Relative corpus path of the cited source; never shown or fetched."),
        field("excerpt", &C::excerpt, " The cited passage."),
        field("score", &C::score, " The citation's score as the runtime gives it."),
        field("title", &C::title, " Subject of the cited source, or null."),
        field("created_at", &C::created_at, " Date of the cited source, or null.")};
  }
  // Compares every member, score exactly and without tolerance; a citation whose score is NaN is
  // therefore unequal even to itself.
  bool operator==(const FirstProofCitation&) const = default;
};

// Equality takes the order of sources into account: the same citations in another order make a
// different observation.
struct FirstProofObservation {
  std::string text;
  std::vector<FirstProofCitation> sources;

  VELMORIA_RECORD(FirstProofObservation, " One cited observation of the brief.")
  static constexpr auto fields() {
    return std::tuple{field("text", &FirstProofObservation::text, " The observation as shown."),
                      field("sources", &FirstProofObservation::sources, " The citations that ground it.")};
  }
  bool operator==(const FirstProofObservation&) const = default;
};

// Nothing in the type ties state to the other members, so code that builds a brief by hand must
// keep them consistent itself.
struct FirstProofBrief {
  std::string tenant_id;
  // Plain text rather than a closed enum, so a word other than the two documented ones is not
  // refused by the type.
  std::string state;
  bool produced = false;
  bool opened = false;
  // Has three values: none, false and true. Testing the optional itself only tells whether a value
  // is present, so a partial of false still passes such a test; compare the contained value
  // instead.
  std::optional<bool> partial;
  std::optional<std::string> plain_body;
  // Not optional, so a brief without observations holds an empty list and not null.
  std::vector<FirstProofObservation> observations;
  std::optional<std::string> reason;
  // None means the runtime gave no answer and must not be read as false, which is documented as
  // final.
  std::optional<bool> device_brief_eligible;

  VELMORIA_RECORD(FirstProofBrief,
                  " The onboarding brief: a typed allow-list of the runtime's reply, structured data only. A"
                  " \"still_filling\" state carries no observations; a \"ready\" state carries the cited brief.")
  static constexpr auto fields() {
    using B = FirstProofBrief;
    return std::tuple{
        field("tenant_id", &B::tenant_id),
        field("state", &B::state, " \"ready\": a real cited brief; \"still_filling\": the honest empty state."),
        field("produced", &B::produced),
        field("opened", &B::opened),
        field("partial", &B::partial),
        field("plain_body", &B::plain_body),
        field("observations", &B::observations),
        field("reason", &B::reason,
              " Why a \"still_filling\" brief is still filling: \"no_briefable_source\", \"inference_key_required\","
              " or null for the ordinary wait."),
        field("device_brief_eligible", &B::device_brief_eligible,
              " On \"still_filling\": whether the on-device brief can ever take this brain; false never turns true.")};
  }
  bool operator==(const FirstProofBrief&) const = default;
};

// The runtime decides both flags and the record only carries them. By its documented meaning,
// marking the same workspace twice gives newly_marked true and then false, so a false value is an
// ordinary outcome and not a failure.
struct FirstProofOpened {
  std::string tenant_id;
  bool opened = false;
  bool newly_marked = false;

  VELMORIA_RECORD(FirstProofOpened, " The outcome of marking the brief seen; `newly_marked` only on the first mark.")
  static constexpr auto fields() {
    using O = FirstProofOpened;
    return std::tuple{field("tenant_id", &O::tenant_id), field("opened", &O::opened),
                      field("newly_marked", &O::newly_marked)};
  }
  bool operator==(const FirstProofOpened&) const = default;
};

}  // namespace velmoria::commands::first_proof
