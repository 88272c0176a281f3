/*
 * Cuts a scratchpad down to a token budget and tracks whether failed calls share one reason.
 * Compaction lifts out an earlier marker, sums entry_cost, drops from the front until the sum
 * fits, then puts one marker back. The reason tracking shares no state with it.
 */
#include "agent/loop/context.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace velmoria::agent {

namespace {

// Rounds up: 4 bytes cost 1, 5 cost 2.
std::uint64_t quarter(std::size_t bytes) { return (bytes + 3) / 4; }

}  // namespace

namespace context {

bool is_marker(const ScratchpadEntry& entry) {
  return entry.source == ObservationSource::Loop && entry.tool == "compaction";
}

ScratchpadEntry marker_entry() { return ScratchpadEntry::automatic("compaction", kMarkerText); }

std::uint64_t entry_cost(const ScratchpadEntry& entry) {
  if (entry.source == ObservationSource::User) return 40 + quarter(entry.observation.size());
  return 40 + 2 * quarter(entry.tool.size()) + quarter(entry.input.size()) + quarter(entry.observation.size());
}

std::uint64_t fixed_cost(std::string_view task, std::string_view system_prompt) {
  return quarter(task.size()) + quarter(system_prompt.size()) + 256;
}

CompactionReport compact(Scratchpad& pad, std::uint64_t budget, std::uint64_t fixed) {
  const std::size_t before = pad.size();
  std::erase_if(pad, is_marker);
  const bool had_marker = pad.size() != before;

  // Room for the marker is reserved even if none goes in, so inserting it later cannot break the
  // budget; an overhead above the budget leaves 0 instead of wrapping.
  const std::uint64_t overhead = fixed + entry_cost(marker_entry());
  const std::uint64_t available = budget > overhead ? budget - overhead : 0;
  std::uint64_t total = 0;
  for (const auto& entry : pad) total += entry_cost(entry);

  CompactionReport report;
  std::optional<std::size_t> first_drop;
  std::size_t cursor = 0;
  while (total > available) {
    // Entries before cursor are interjections already passed over; after an erase the next entry
    // sits at the same index, so the scan resumes there.
    std::size_t at = cursor;
    while (at + 1 < pad.size() && pad[at].source == ObservationSource::User) ++at;
    if (at + 1 >= pad.size()) {  // only the newest entry and interjections are left
      report.still_over_budget = true;
      break;
    }
    total -= entry_cost(pad[at]);
    pad.erase(pad.begin() + static_cast<std::ptrdiff_t>(at));
    // Later drops land at or after this index, so it stays valid for the marker.
    if (!first_drop) first_drop = at;
    cursor = at;
    ++report.dropped;
  }
  if (had_marker || report.dropped > 0)
    pad.insert(pad.begin() + static_cast<std::ptrdiff_t>(first_drop.value_or(0)), marker_entry());
  return report;
}

}  // namespace context

namespace run {

std::string compact(const Json& value) {
  try {
    // nlohmann's plain json keeps objects in a std::map: keys in byte order.
    const nlohmann::json sorted = nlohmann::json::parse(value.dump());
    return sorted.dump();
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

std::string recall_stuck_sentence(std::string_view tool) {
  return fmt::format(
      "The agent got stuck: it kept calling `{}`. {} It was stopped there instead of spending the rest of the run "
      "repeating itself.",
      tool, "Your sources are there, but the answer could not be composed just now.");
}

}  // namespace run

void RecallReasonStreak::fold(std::optional<std::string_view> reason) {
  // Mixed lasts until reset: a, a gives Same, then b gives Mixed and another a changes nothing.
  if (std::holds_alternative<Mixed>(state_)) return;
  if (std::holds_alternative<Empty>(state_)) {
    if (reason) state_ = Same{std::string(*reason)};
    else state_ = Mixed{};
    return;
  }
  if (!reason || std::get<Same>(state_).reason != *reason) state_ = Mixed{};
}

std::optional<std::string_view> RecallReasonStreak::same_reason() const {
  // The view points into state_, so a later fold or reset can leave it dangling.
  if (const auto* same = std::get_if<Same>(&state_)) return same->reason;
  return std::nullopt;
}

}  // namespace velmoria::agent
