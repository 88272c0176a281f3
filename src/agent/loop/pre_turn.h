// Choosing a run's grounding source before its first turn: the company's sources (required, fail
// closed), the member's memory (best effort), or none.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "agent/loop/grounding.h"
#include "agent/loop/memory_provider.h"
#include "agent/runs/run_records.h"

namespace velmoria::agent {

inline constexpr std::string_view kRuntimeOutdatedSentence =
    "This workspace's Velmoria server needs an update before this app can read your brain here.";

// What the member's memory needs for one tenant, supplied by the run command.
struct MemoryGrounding {
  enum class Credential { held, required_missing, not_required, unknown };
  // The cached personal credential and whether the tenant's index requires one.
  std::function<Credential(const std::string& tenant)> credential;
  // Whether the member's own subscription may not be used for the tenant.
  std::function<bool(const std::string& tenant)> subscription_unavailable;
  // The runtime and scanner calls of one read for the tenant, asking for `max_citations` sources.
  std::function<std::shared_ptr<MemoryReads>(const std::string& tenant, const std::string& query,
                                             std::uint32_t max_citations)>
      reads;
};

PersonalLayer personal_layer_for(MemoryGrounding::Credential credential);

// Stop carries the finished result the run ends with before its first turn; otherwise the
// grounding entry, when there is one.
using PreTurnOutcome = std::variant<AgentRunResult, std::optional<ScratchpadEntry>>;

PreTurnOutcome pre_turn_grounding(const AgentRunRequest& request, const std::optional<std::string>& recall_tenant,
                                  std::optional<CompanySources> company, StepSink& sink, const MemoryGrounding& memory,
                                  const GroundingLog& log = nullptr,
                                  const Clock& clock = Context::process().clock());

}  // namespace velmoria::agent
