// What the personal-source refresh loop decides from the runtime's answers: which sources to
// refresh, how a failed request counts, and the wait before the next cycle.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::personal_brain::refresh_rules {

using Seconds = std::chrono::seconds;
inline constexpr Seconds kFirstWait{60};
inline constexpr Seconds kNormalWait{900};

struct SourceFreshness {
  std::string source;
  std::string freshness;
  std::optional<std::int64_t> lag_seconds;
  std::int64_t cadence_seconds = 0;
  std::optional<std::string> failure_reason;
};

// The answer's sources; none when it breaks the record (missing key, wrong type, trailing data).
std::optional<std::vector<SourceFreshness>> read_freshness(std::string_view body);
bool needs_refresh(const SourceFreshness& s);
// The wait after a cycle that waited `served` and ended with `verdict`.
Seconds next_wait(Seconds served, bool verdict);

// What failed of one request: a status, or no usable answer.
struct Failure {
  std::optional<std::uint16_t> status;  // none: transport or unreadable
};
// Writes the line and answers whether the failure is the runtime's refusal (true) or a failure.
using LineSink = std::function<void(const std::string&)>;
bool refused(const LineSink& sink, std::string_view tenant_id, std::string_view what, const Failure& failure);

// Sync statuses that end a sync quietly.
bool quiet_status(std::string_view status);

}  // namespace velmoria::personal_brain::refresh_rules
