#include "agent/loop/adapters.h"

#include <fmt/format.h>

#include "audit/audit_store.h"
#include "core/text/redact.h"
#include "core/text/sha256.h"
#include "core/text/utf8.h"

namespace velmoria::agent {

namespace {

constexpr std::size_t kInputStringLimit = 1024;

std::string_view decision_name(GateDecision decision) {
  switch (decision) {
    case GateDecision::allow: return "Allow";
    case GateDecision::deny: return "Deny";
    case GateDecision::needs_consent: return "NeedsConsent";
  }
  return "Deny";
}

// Nothing when the redaction rules are unavailable: then no text is kept at all.
std::optional<std::string> safe_string(std::string_view value) {
  if (value.size() > kInputStringLimit)
    return fmt::format("[{} bytes, sha256 {}]", value.size(), text::sha256_hex(value));
  const text::Redactor* redactor = text::Redactor::shared();
  if (!redactor) return std::nullopt;
  return redactor->redact(value);
}

Json safe_value(const Json& value) {
  if (value.is_string()) {
    auto safe = safe_string(value.get_ref<const std::string&>());
    return safe ? Json(*safe) : Json("[redacted]");
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(safe_value(item));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) out[key] = safe_value(item);
    return out;
  }
  return value;
}

}  // namespace

RouterModelDriver::Route RouterModelDriver::routed(const router_invoke::RouteServices& services,
                                                   router_invoke::RunAuthorizer authorizer) {
  return [&services, authorizer = std::move(authorizer)](const router_invoke::RouterInvokeRequest& request) {
    return router_invoke::route_text_authorized(services, request, authorizer);
  };
}

Expected<ModelReply, std::string> RouterModelDriver::complete(std::string_view system, std::string_view user) {
  router_invoke::RouterInvokeRequest request = settings_;
  request.system = std::string(system);
  request.user = std::string(user);
  auto response = route_(request);
  if (!response) return std::unexpected(response.error().without_kind_prefix());
  return ModelReply{std::move(response->text), std::move(response->model_used), std::move(response->provider),
                    response->used_fallback};
}

std::optional<std::uint64_t> RouterModelDriver::context_budget_tokens() const {
  const auto& model = settings_.model_override;
  if (model && (*model == "opus" || *model == "haiku" || *model == "sonnet")) return kLargeContextBudget;
  return kContextBudget;
}

std::string audit_safe_input(std::string_view input_text) {
  const std::string repaired = text::repair_utf8(input_text);
  auto parsed = parse_json(repaired);
  if (!parsed) return safe_value(Json(repaired)).get<std::string>();
  return dump_json(safe_value(*parsed)).value_or("{}");
}

AuditLogger::AuditLogger(Context context)
    : write_([context = std::move(context)](audit::ActionType action, std::string source, const Json& payload,
                                            bool user_confirmed) -> Expected<void, std::string> {
        auto row = audit::log_action(context, action, std::move(source), payload, user_confirmed);
        if (!row) return std::unexpected(row.error().display());
        return {};
      }) {}

void AuditLogger::set_run_policy(const AgentPolicy& policy) {
  std::lock_guard lock(mutex_);
  policy_ = policy;
}

Json AuditLogger::payload(const ActionRecord& record) const {
  std::optional<AgentPolicy> policy;
  {
    std::lock_guard lock(mutex_);
    policy = policy_;
  }
  Json out = Json::object();
  out["decision"] = decision_name(record.decision);
  out["input"] = audit_safe_input(record.input);
  out["ok"] = record.ok ? Json(*record.ok) : Json(nullptr);
  out["policy"] = policy ? write_json(*policy) : Json(nullptr);
  out["reason"] = record.reason ? Json(*record.reason) : Json(nullptr);
  out["tool"] = record.tool;
  out["trust_class"] = record.trust_class ? Json(std::string(hard_block_name(*record.trust_class))) : Json(nullptr);
  return out;
}

Expected<void, std::string> AuditLogger::log(const ActionRecord& record) {
  // Confirmed only when the member allowed this very call (or its key for the run) on a card.
  const bool confirmed = record.decision == GateDecision::allow && record.user_confirmed;
  auto written = write_(audit::ActionType::AgentToolCall, fmt::format("agent_run:{}", record.tool), payload(record),
                        confirmed);
  if (!written) return std::unexpected(fmt::format("audit log_action failed for {}: {}", record.tool, written.error()));
  return {};
}

}  // namespace velmoria::agent
