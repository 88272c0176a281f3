// The router's audit row: one per routed attempt and one per machine-subscription refusal, action
// `router_invoke`. The telemetry upload reads these rows back, so the keys and value forms are a
// contract with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/json.h"
#include "ipc/ipc_error.h"
#include "router/presets.h"
#include "router_invoke/route_request.h"

namespace velmoria::router_invoke {

struct AttemptOutcome {
  bool ok = false;
  std::string detail;  // the answering model, or the failure's text or refusal code
  static AttemptOutcome success(std::string model) { return {true, std::move(model)}; }
  static AttemptOutcome failure(std::string text) { return {false, std::move(text)}; }
};

struct TokenCounts {
  std::optional<std::uint64_t> input;
  std::optional<std::uint64_t> output;
  std::optional<std::uint64_t> cache_read;
  std::optional<std::uint64_t> cache_create;
};

struct AuditRowInput {
  router::PresetRoute route;
  std::optional<std::string> tenant_id;  // the request's, as given
  router::PresetCategory category = router::PresetCategory::CheapAndFast;
  router::ReasoningEffort effort = router::ReasoningEffort::Auto;
  std::string model;
  std::uint64_t latency_ms = 0;
  bool is_fallback = false;
  AttemptOutcome outcome;
  std::optional<std::string> claude_account_id;
  std::optional<std::string> byok_account_id;
  TokenCounts tokens;
  std::optional<std::string> cli_excerpt;

  // The row's route and request parts; the rest is the caller's to fill.
  static AuditRowInput of(const router::PresetRoute& route, const RouterInvokeRequest& request, std::string model);
};

// The sixteen keys, every one present (absent values are null).
Json audit_payload(const AuditRowInput& row);
// Appends the row; answers the audit error's text when it could not be written (callers ignore it).
std::optional<std::string> write_audit_row(const Context& context, const AuditRowInput& row);

// Records a refused machine-subscription route (latency 0, no usage, outcome "err:{code}") and
// answers the shell refusal carrying `sentence`. A row that cannot be written changes nothing.
IpcError audit_machine_subscription_denied(const Context& context, const router::PresetRoute& route,
                                           const RouterInvokeRequest& request, std::uint32_t max_tokens,
                                           bool is_fallback, std::string_view code, std::string_view sentence);

}  // namespace velmoria::router_invoke
