// One run of the system's own step loop, assembled from what the run command prepared: the run's
// tool registry in its fixed order, the skills and operating-rules blocks, the gate of the run's
// effective policy, the seed, the "agent.run" span. Never fails: a tool that cannot be offered is
// left out, and the only early end is a grounding stop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/loop/gates.h"
#include "agent/loop/grounding.h"
#include "agent/loop/pre_turn.h"
#include "agent/loop/step_loop.h"
#include "agent/runs/run_records.h"
#include "agent/tools/bash_tool.h"
#include "agent/tools/document_tools.h"
#include "agent/tools/recall.h"
#include "agent/tools/skills.h"

namespace velmoria::agent {

inline constexpr std::string_view kNoBashLine =
    "[VMA-3189] this registry has no `bash` tool to attach the run's cancel flag to; Stop cannot interrupt a "
    "running command";

// `recall_tenant_id` trimmed; blank is none.
std::optional<std::string> resolve_recall_tenant(const AgentRunRequest& request);
// Trimmed, 1..64 bytes of a-z, 0-9 and "-".
std::optional<std::string> valid_persona(const std::optional<std::string>& slug);

// The sales desk's tools: a seam until that desk's backends exist.
class SalesTools {
 public:
  virtual ~SalesTools() = default;
  virtual std::string tenant_id() const = 0;
  // crm_read, then (with an e-mail backend) client_email and crm_coaching_note_save, then crm_deal_update.
  virtual std::vector<ToolHandle> tools() const = 0;
};

// How many sub-agent steps a run tree may still spend; shared by the tree.
struct SpawnBudget {
  std::uint32_t remaining = 0;
};
// Makes the run's `spawn_agents` tool (absent until sub-agents exist: the run then gets none).
using SpawnToolFactory =
    std::function<ToolHandle(std::shared_ptr<SpawnBudget> budget, std::function<std::vector<ToolHandle>()> toolset)>;

struct RunCoreInput {
  const AgentRunRequest& request;
  const Workspace& workspace;
  ModelDriver& model;
  StepSink& sink;
  ActionLogger& logger;
  std::function<bool()> is_cancelled;
  std::function<std::vector<std::string>()> drain_steers;
  ConsentChannel consent;
  std::function<std::string()> consent_request_id = nullptr;
  // Whether shell commands on this computer run inside the kernel jail.
  bool kernel_jail = false;
  std::optional<CompanySources> company;
  MemoryGrounding memory;
  BashRunner bash_runner;

  // Per-tenant backends; an unset factory offers no such tools.
  std::function<std::shared_ptr<const RecallBackend>(const std::string& tenant, std::uint32_t sources)> recall;
  std::function<std::shared_ptr<const DocumentBackend>(const std::string& tenant)> documents;
  std::function<std::shared_ptr<const SkillBackend>(const std::string& tenant)> skills;
  // The skills index block for (tenant, persona, character); none when nothing is selected.
  std::function<std::optional<std::string>(const std::string& tenant, const std::string& persona,
                                           const std::optional<std::string>& character)>
      skills_block;
  std::shared_ptr<const SalesTools> sales;
  SpawnToolFactory spawn;
  // Standard error and the application log unless set.
  std::function<void(std::string_view)> log = nullptr;
};

// The registry a run gets, before grounding (exposed for its own checks).
struct AssembledTools {
  ToolRegistry registry;
  std::shared_ptr<const DocumentBackend> documents;  // when document tools were added
};
AssembledTools assemble_tools(const RunCoreInput& input, std::uint32_t step_limit);

AgentRunResult agent_run_core(RunCoreInput input);

}  // namespace velmoria::agent
