// The health coach's exchanges with the runtime and its answer. The runtime holds the sealed
// readings and composes the prompts; the device only runs the model and hands the text back for
// the runtime's safety gate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"
#include "retrieval/records.h"

namespace velmoria::commands::health {

// One grounding reply. A set reason ends the run before the model is called, though the
// disclaimer, metrics and count still reach the answer.
struct CoachGroundingResponse {
  std::string coach_system;
  std::string coach_user;
  std::string disclaimer;
  std::uint32_t total_readings = 0;
  std::vector<std::string> metrics_covered;
  std::optional<std::string> reason;
  // While this holds units the prompts are not used: the units are scanned and attested, and the
  // grounding is fetched again.
  std::vector<retrieval::EdgeScanUnit> needs_edge_scan;
  bool operator==(const CoachGroundingResponse&) const = default;
};

struct ValidateResponse {
  // Starts false, so a verdict that was not filled in counts as flagged.
  bool clean = false;
  std::vector<std::string> flags;
  bool operator==(const ValidateResponse&) const = default;
};

// Comes in two shapes: provider "none" with a reason and empty suggestions, or provider
// "claude-max" with the text.
struct HealthMaxCoaching {
  std::string suggestions;
  std::string disclaimer;
  std::vector<std::string> metrics_covered;
  std::uint32_t total_readings = 0;
  std::string provider;
  // The inverse of the gate's clean. The suggestions stay filled when it is true, and reason is
  // then "safety_flag".
  bool degraded = false;
  std::vector<std::string> safety_flags;
  std::optional<std::string> reason;

  VELMORIA_RECORD(HealthMaxCoaching,
                  " Coaching over the member's sealed health readings, written on their own subscription and checked"
                  " by the runtime's safety gate before it is shown.")
  static constexpr auto fields() {
    using H = HealthMaxCoaching;
    // The members are listed by hand, so a new one must be added here too to be seen through
    // fields().
    return std::tuple{
        field("suggestions", &H::suggestions,
              " The coaching, a blank line and the disclaimer; empty when the runtime declined to coach."),
        field("disclaimer", &H::disclaimer, " The wellness disclaimer, also on its own."),
        field("metrics_covered", &H::metrics_covered),
        field("total_readings", &H::total_readings),
        field("provider", &H::provider, " \"claude-max\" for coaching on the member's own subscriptions, whichever served it;\n"
              " \"none\" when no model ran."),
        field("degraded", &H::degraded),
        field("safety_flags", &H::safety_flags, " The safety markers that fired; empty when clean."),
        field("reason", &H::reason,
              " The runtime's reason for declining (\"no_readings\"), \"safety_flag\" for flagged coaching, else null.")};
  }
  bool operator==(const HealthMaxCoaching&) const = default;
};

}  // namespace velmoria::commands::health
