// The text of the member's request as an engine receives it, and the entries a run starts with.
// Seed entries hold data, never instructions: they reach the model fenced as observations.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "agent/loop/fencing.h"
#include "agent/runs/run_records.h"

namespace velmoria::agent {

inline constexpr std::size_t kBriefChars = 12000;
inline constexpr std::size_t kContextChars = 12000;
inline constexpr std::size_t kSeedHistoryLimit = 512;
inline constexpr std::size_t kSeedToolNameBytes = 256;
inline constexpr std::size_t kSeedInputLimit = 65536;
inline constexpr std::size_t kSeedInputCut = 65472;
inline constexpr std::size_t kGroundingQueryChars = 2000;

extern const std::string_view kNativePreamble;
extern const std::string_view kNativeReminder;
extern const std::string_view kEarlierTurnsNote;

// The brief (trimmed, its first 12,000 characters) ahead of the task, when it is not blank.
std::string task_with_brief(std::string_view task, const std::optional<std::string>& brief);

// One prompt text for engines that take no separate context: the entries fenced behind the
// untrusted-data preamble, then the task, the brief in front of it all.
std::string native_task(std::string_view task, const std::optional<std::string>& brief, const Scratchpad& seed);

// The surface's context (trimmed, its first 12,000 characters) as the first entry, when not blank.
Scratchpad with_context_seed(Scratchpad seed, const std::optional<std::string>& context);

namespace seed {

// A usable tool name: 1..256 bytes of ASCII letters, digits, "-", ".", ":" and "_".
bool usable_tool_name(std::string_view tool);

// The input on one line, cut with a notice when over 65,536 bytes.
std::string flatten_input(std::string_view input);

// An earlier action as a tool-step entry; nothing when its tool name is unusable.
std::optional<ScratchpadEntry> from_action(std::string_view tool, std::string_view input, std::string_view observation);
ScratchpadEntry from_answer(std::string_view text);

// Appends the "earlier-turns" note when anything was seeded.
void close_history(Scratchpad& entries);

}  // namespace seed

// Earlier turns as seed entries: the newest 512 only, unusable tool names dropped, inputs on one
// line and cut, then the "earlier-turns" note when anything was kept.
Scratchpad run_seed(const std::vector<PriorHistoryEntry>& history);

// The text the pre-turn lookup searches with: the task's last 2,000 characters.
std::string grounding_query(std::string_view task);

}  // namespace velmoria::agent
