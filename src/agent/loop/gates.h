// The gates every tool call passes before it runs. The policy gate applies the run's write and
// exec postures and the consent keys approved before the run; the trust-boundary gate wraps it and
// refuses, whatever the policy, calls aimed at instance metadata or money movement.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "agent/loop/gate_words.h"
#include "agent/runs/live_runs.h"
#include "agent/runs/step.h"
#include "agent/tools/tool.h"
#include "agent_grants/grant_store.h"
#include "core/json.h"

namespace velmoria::agent {

using grants::AgentPolicy;
using grants::CapabilityMode;

struct GateRuling {
  GateDecision decision = GateDecision::allow;
  std::optional<std::string> reason;
  std::optional<HardBlockClass> trust_class;

  static GateRuling allow() { return {}; }
  static GateRuling deny(std::string reason) { return {GateDecision::deny, std::move(reason), std::nullopt}; }
  static GateRuling needs_consent(std::string reason) {
    return {GateDecision::needs_consent, std::move(reason), std::nullopt};
  }
  bool operator==(const GateRuling&) const = default;
};

// Immutable once built; decide never fails and may run on any thread.
class ToolGate {
 public:
  virtual ~ToolGate() = default;
  virtual GateRuling decide(std::string_view tool, ToolRisk risk, const Json& input) const = 0;
};

class PolicyGate final : public ToolGate {
 public:
  PolicyGate(AgentPolicy policy, std::set<std::string, std::less<>> approved_keys = {})
      : policy_(policy), approved_keys_(std::move(approved_keys)) {}
  GateRuling decide(std::string_view tool, ToolRisk risk, const Json& input) const override;
  const AgentPolicy& policy() const { return policy_; }

 private:
  AgentPolicy policy_;
  std::set<std::string, std::less<>> approved_keys_;
};

class TrustBoundaryGate final : public ToolGate {
 public:
  explicit TrustBoundaryGate(PolicyGate policy) : policy_(std::move(policy)) {}
  GateRuling decide(std::string_view tool, ToolRisk risk, const Json& input) const override;

 private:
  PolicyGate policy_;
};

// The unit an "allow for this run" covers: one file, one command line, one tool-server tool (or
// one GitHub write's content).
std::string consent_key(std::string_view tool, const Json& input, ToolRisk risk);

inline constexpr std::string_view kNoJailLine =
    "[VMA-3189] blanket command authority was requested on a platform with no kernel jail; running with "
    "per-command consent instead (VMA-1450 tracks the missing primitive)";

// A blanket exec allow becomes ask where commands cannot run in a kernel jail; `write` is never
// changed. The line goes to `log` (standard error and the application log by default).
AgentPolicy policy_for_platform(CapabilityMode write, CapabilityMode exec, bool kernel_jail,
                                const std::function<void(std::string_view)>& log = grants::log_to_stderr_and_app_log);

// What the loop hands to the consent channel; also the payload of its consent_requested step.
using ConsentRequest = steps::ConsentRequested;

// Asks the member. `announce` sends the request's step; a channel marks the request as the one it
// waits on before announcing it, so no answer can land for a request not yet open. No answer
// refuses the call.
using ConsentChannel =
    std::function<std::optional<ConsentAnswer>(const ConsentRequest& request, const std::function<void()>& announce)>;

// A live run's channel: the request is opened on the run's control before its step goes out, then
// the member's answer is awaited (cancel and the consent timeout end the wait with no answer).
ConsentChannel consent_channel_for(RunControl& control);

// For runs with nobody to ask: announces, then answers nothing.
std::optional<ConsentAnswer> no_consent_channel(const ConsentRequest& request, const std::function<void()>& announce);

}  // namespace velmoria::agent
