// The system's own agent engine: turns in which the model calls one tool or answers, until the
// task is done or a stop condition holds. Every call passes the gate, may wait for the member's
// consent, is audited, runs, and comes back to the model as fenced, untrusted data.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/loop/fencing.h"
#include "agent/loop/gates.h"
#include "agent/runs/run_records.h"
#include "agent/runs/step.h"
#include "agent/tools/tool.h"
#include "agent/tools/workspace.h"

namespace velmoria::agent {

struct ModelReply {
  std::string text;
  std::optional<std::string> model;
  std::optional<std::string> provider;
  bool used_fallback = false;
  // The provider's stop or finish reason, when it gave one ("end_turn", "max_tokens", "length").
  std::optional<std::string> finish_reason;
};

class ModelDriver {
 public:
  virtual ~ModelDriver() = default;
  // The reply, or the error text the run stops with.
  virtual Expected<ModelReply, std::string> complete(std::string_view system, std::string_view user) = 0;
  virtual std::optional<std::uint64_t> context_budget_tokens() const = 0;
};

// One audit row of a tool call.
struct ActionRecord {
  std::optional<std::string> reason;
  std::optional<HardBlockClass> trust_class;
  std::string tool;
  std::string input;
  GateDecision decision = GateDecision::allow;
  std::optional<bool> ok;  // absent until the call has run
  // The member allowed this very call on its card, or approved its key for the run on a card.
  bool user_confirmed = false;
  // A read-only call's row after it ran: the loop goes on without waiting for it (a failure is
  // only logged), so a logger may write it in the background, in order with the others.
  bool deferrable = false;
};

// "[agent] read-only audit write failed for {tool} (fail-open): {error}" to standard error and the
// application log.
void log_read_only_failure(std::string_view tool, std::string_view error);

class ActionLogger {
 public:
  virtual ~ActionLogger() = default;
  virtual Expected<void, std::string> log(const ActionRecord& record) = 0;
  virtual void set_run_policy(const AgentPolicy& policy) = 0;
};

inline constexpr std::string_view kSourceErrorSentence =
    "I could not safely read your workspace memory. Restore access or try again when memory is available.";

struct LoopRun {
  std::string task;
  const ToolRegistry& registry;
  const Workspace& workspace;
  const ToolGate& gate;
  ModelDriver& model;
  StepSink& sink;
  ActionLogger& logger;
  std::function<bool()> is_cancelled;
  std::function<std::vector<std::string>()> drain_steers;
  ConsentChannel consent;
  std::uint32_t max_steps = 24;
  Scratchpad prior;
  // How long the memory check before a question may take.
  std::chrono::milliseconds recall_deadline{12000};
  // Names each consent request; unset: "consent-1", "consent-2", ... (a live run passes its control's
  // ids, unique across runs under one run id).
  std::function<std::string()> consent_request_id = nullptr;
};

// Fills final_answer, steps_taken, stop_reason, stop_detail and used_fallback; the caller adds the
// file changes, steers and the rest.
AgentRunResult run_loop_grounded(LoopRun run);

namespace run {

// A run stopped because workspace memory could not be read safely.
AgentRunResult source_error(std::uint32_t steps_taken, bool used_fallback);

}  // namespace run

}  // namespace velmoria::agent
