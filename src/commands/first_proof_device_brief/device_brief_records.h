// The wire records of the on-device brief: the observations posted and the runtime's answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"

namespace velmoria::commands::first_proof_device_brief {

struct DeviceBriefObservation {
  std::uint32_t probe_index = 0;
  // Filled by run_probe with at most 20 ids, in retrieval order.
  std::vector<std::string> chunk_ids;
  // Trimmed, not empty and at most 2000 characters when run_probe fills it.
  std::string text;
  std::string verdict;
  // The classifier's reply as given apart from trimming, at most 256 characters; it is not
  // interpreted on this device.
  std::string sensitivity_output;

  VELMORIA_RECORD(DeviceBriefObservation, " One observation of the device brief as posted.")
  static constexpr auto fields() {
    using O = DeviceBriefObservation;
    return std::tuple{field("probe_index", &O::probe_index), field("chunk_ids", &O::chunk_ids), field("text", &O::text),
                      field("verdict", &O::verdict), field("sensitivity_output", &O::sensitivity_output)};
  }
  bool operator==(const DeviceBriefObservation&) const = default;
};

// Answers both the submission and the settle: the first uses state and the accepted count, the
// second only attempt_recorded.
struct DeviceBriefResponse {
  std::string tenant_id;
  std::string state;
  std::uint32_t accepted_count = 0;
  std::optional<bool> partial;
  // Absent is distinct from false here, though device_brief_core treats the two alike.
  std::optional<bool> attempt_recorded;

  VELMORIA_RECORD(DeviceBriefResponse, "")
  static constexpr auto fields() {
    using R = DeviceBriefResponse;
    return std::tuple{field("tenant_id", &R::tenant_id), field("state", &R::state),
                      field("accepted_count", &R::accepted_count), field("partial", &R::partial),
                      field("attempt_recorded", &R::attempt_recorded)};
  }
  bool operator==(const DeviceBriefResponse&) const = default;
};

}  // namespace velmoria::commands::first_proof_device_brief
