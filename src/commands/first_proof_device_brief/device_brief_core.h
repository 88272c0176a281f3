// The probe run of the on-device brief, against the calls it is given: the sources fetch of one
// probe (bearer lookup included), the scan of one unit, the attestation, one model call, the
// submission and the log. The real calls are bound by the command; tests pass doubles.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "commands/first_proof_device_brief/device_brief_records.h"
#include "commands/retrieval/retrieval_edge_scan.h"
#include "core/record.h"
#include "ipc/ipc_error.h"
#include "retrieval/records.h"

namespace velmoria::commands::first_proof_device_brief {

inline constexpr std::uint32_t kProbeCount = 8;
inline constexpr std::size_t kMaxObservations = 3;
inline constexpr std::size_t kChunkIdsPerObservation = 20;
inline constexpr std::size_t kMaxObservationChars = 2000;
inline constexpr std::size_t kMaxClassifierChars = 256;
inline constexpr std::string_view kProbeQuery = "unused placeholder";
inline constexpr std::string_view kClassifierModel = "haiku";

struct DeviceBriefOutcome {
  std::uint32_t submitted_count = 0;
  std::uint32_t accepted_count = 0;
  std::optional<std::string> state;
  std::optional<bool> partial;
  std::optional<std::string> blocked;

  VELMORIA_RECORD(DeviceBriefOutcome,
                  " What the onboarding surface reads back from the on-device brief. Every honest \"nothing was"
                  " produced\" ending is an outcome with a `blocked` code, not an error.")
  static constexpr auto fields() {
    using O = DeviceBriefOutcome;
    return std::tuple{
        field("submitted_count", &O::submitted_count, " Observations that reached the runtime (0 whenever `blocked` is set)."),
        field("accepted_count", &O::accepted_count, " The runtime's own count of what it kept."),
        field("state", &O::state, " The runtime's resulting brief state; null when nothing was submitted."),
        field("partial", &O::partial),
        field("blocked", &O::blocked,
              " Why nothing was posted: \"sensitivity_prompt_unavailable\", \"no_probe_completed\", \"no_observations\","
              " \"no_observations_recorded\", \"not_ready\", \"ineligible\" or \"channel_refused\".")};
  }
  bool operator==(const DeviceBriefOutcome&) const = default;
};

enum class ProbeSkip { NoSources, SynthesisNotDeferred, GroundingFailed, MaxCallFailed, Unfaithful, OutOfBounds };
std::string_view probe_skip_name(ProbeSkip skip);

struct DeviceBriefCalls {
  // One probe's sources request; a failed bearer lookup already through bearer_resolution_error.
  std::function<Expected<retrieval::RetrievalResponse, IpcError>(std::uint32_t probe)> fetch;
  edge_scan::ScanCall scan_unit;
  std::function<Expected<std::uint32_t, IpcError>(const std::vector<edge_scan::ContentVerdict>&)> attest;
  // One call on the member's own subscriptions (max_call): the completion text.
  std::function<Expected<std::string, IpcError>(std::string_view system, std::string_view user,
                                                std::optional<std::string_view> model)>
      model;
  // The submission with its bearer lookup; the observations, and whether this is the settle.
  std::function<Expected<DeviceBriefResponse, IpcError>(const std::vector<DeviceBriefObservation>&, bool)> submit;
  std::function<void(std::string_view line)> log;
};

// Probes 0 to 7 in order until three observations, then the submission or the settle.
Expected<DeviceBriefOutcome, IpcError> device_brief_core(const DeviceBriefCalls& calls);

}  // namespace velmoria::commands::first_proof_device_brief
