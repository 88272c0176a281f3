// Keeping the scratchpad inside the model's context window: per-entry cost estimates (bytes / 4,
// so no tokenizer is needed) and compaction that leaves at most one marker, never dropping the
// member's interjections or the newest entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agent/loop/fencing.h"
#include "core/json.h"

namespace velmoria::agent {

namespace context {

inline constexpr std::string_view kMarkerText =
    "Earlier steps were removed to stay inside the model's context window. Their observations are no longer "
    "available to you. If you need something from that earlier work, re-read the file or re-run the tool rather "
    "than relying on memory of it.";

bool is_marker(const ScratchpadEntry& entry);
ScratchpadEntry marker_entry();

// Estimated tokens of one entry as rendered in the user prompt.
std::uint64_t entry_cost(const ScratchpadEntry& entry);

// The fixed cost of a turn: the task and the system prompt, plus overhead.
std::uint64_t fixed_cost(std::string_view task, std::string_view system_prompt);

struct CompactionReport {
  std::size_t dropped = 0;
  bool still_over_budget = false;
  // Whether the loop reports a `compacted` step for this turn.
  bool report() const { return dropped > 0 || still_over_budget; }
};

// Fits the scratchpad into budget tokens (minus the fixed cost and one marker): old entries go
// first, one fresh marker stands where the first of them was.
CompactionReport compact(Scratchpad& pad, std::uint64_t budget, std::uint64_t fixed);

}  // namespace context

namespace run {

// Compact JSON with object keys in byte order, so equal inputs render equal text; "{}" when the
// value cannot be written (invalid UTF-8).
std::string compact(const Json& value);

// The stop sentence for a run stuck on `recall` because its answers could not be composed.
std::string recall_stuck_sentence(std::string_view tool);

}  // namespace run

// What the failed `recall` calls of a run had in common.
class RecallReasonStreak {
 public:
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  struct Same {
    std::string reason;
    bool operator==(const Same&) const = default;
  };
  struct Mixed {
    bool operator==(const Mixed&) const = default;
  };
  using State = std::variant<Empty, Same, Mixed>;

  void fold(std::optional<std::string_view> reason);
  void reset() { state_ = Empty{}; }
  const State& state() const { return state_; }
  // The shared reason, when every outcome so far carried it.
  std::optional<std::string_view> same_reason() const;

 private:
  State state_ = Empty{};
};

}  // namespace velmoria::agent
