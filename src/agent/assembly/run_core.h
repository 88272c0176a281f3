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
#include "agent/tools_ext/mcp_tool.h"
#include "agent/tools_ext/spawn_agents.h"
#include "mcp_host/host.h"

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

inline constexpr std::string_view kToolNameCollisionLine =
    "[mcp] tool namespace collision (VMA-2397): `{}` from server `{}` (id {}) was already taken; the tool is "
    "reachable as `{}`";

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
  // `company` is the run's company sources as recall reads them, when the run has them.
  std::function<std::shared_ptr<const RecallBackend>(const std::string& tenant, std::uint32_t sources,
                                                     std::shared_ptr<const CompanySourcesReader> company)>
      recall;
  std::function<std::shared_ptr<const DocumentBackend>(const std::string& tenant)> documents;
  std::function<std::shared_ptr<const SkillBackend>(const std::string& tenant)> skills;
  // The skills index block for (tenant, persona, character); none when nothing is selected.
  std::function<std::optional<std::string>(const std::string& tenant, const std::string& persona,
                                           const std::optional<std::string>& character)>
      skills_block;
  std::shared_ptr<const SalesTools> sales;
  // The tool servers this run may see, in order, and the one backend their calls go through.
  std::vector<mcp_host::RegisteredServerTools> tool_servers;
  std::shared_ptr<const McpCallBackend> tool_backend;
  // The run's model, sink and logger again, shared, for sub-agents; without them no `spawn_agents`.
  std::optional<SubagentHandles> subagents;
  // Standard error and the application log unless set.
  std::function<void(std::string_view)> log = nullptr;
  // What the grounding deadlines are read on; the process's clock unless set.
  const Clock* clock = nullptr;
};

// The registry a run gets, before grounding (exposed for its own checks).
struct AssembledTools {
  ToolRegistry registry;
  std::shared_ptr<const DocumentBackend> documents;  // when document tools were added
  ToolsetFactory subagent_toolset;                    // what each sub-agent gets
};
AssembledTools assemble_tools(const RunCoreInput& input, std::uint32_t step_limit);

// The run's company sources as the recall tool reads them: one read under the run's authorizer,
// scanned and attested as the sources' own fetch does.
std::shared_ptr<const CompanySourcesReader> company_sources_reader(CompanySources sources);

AgentRunResult agent_run_core(RunCoreInput input);

}  // namespace velmoria::agent
