#include "router_invoke/audit_row.h"

#include "audit/audit_store.h"
#include "audit/canonical_json.h"
#include "cli_output/cli_text.h"
#include "cli_output/model_failure.h"
#include "core/text/text_cut.h"
#include "router_invoke/provider.h"

namespace velmoria::router_invoke {

namespace {

Json nullable(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }
Json nullable(const std::optional<std::uint64_t>& value) { return value ? Json(*value) : Json(nullptr); }

// A failure's words as its row keeps them: a provider's body gives its error word and message
// rather than itself, everything is masked as what was sent back, and the whole is cut to fit
// what the log stores as text (a longer one becomes a digest nobody can read a refusal in).
std::string failure_outcome(const std::string& detail) {
  constexpr std::string_view kLead = "err:";
  constexpr std::string_view kEllipsis = "\u2026";
  std::string said = detail;
  if (const std::size_t brace = detail.find('{'); brace != std::string::npos) {
    const auto reading = cli_output::read_api_error(std::string_view(detail).substr(brace));
    if (reading && (!reading->type.empty() || !reading->reason.empty()))
      said = detail.substr(0, brace) + reading->type + (reading->type.empty() || reading->reason.empty() ? "" : ": ") +
             reading->reason;
  }
  const std::string masked = cli_output::sanitize_cli_text(said);
  return std::string(kLead) +
         text::cut_bytes_marked(masked, audit::kLongStringBytes - kLead.size(), kEllipsis, {.backslash = true});
}

}  // namespace

AuditRowInput AuditRowInput::of(const router::PresetRoute& route, const RouterInvokeRequest& request, std::string model) {
  AuditRowInput row;
  row.route = route;
  row.tenant_id = request.tenant_id;
  row.category = request.category;
  row.effort = request.effort;
  row.model = std::move(model);
  return row;
}

Json audit_payload(const AuditRowInput& row) {
  Json payload = Json::object();
  payload["tenant_id"] = nullable(trimmed_nonblank(row.tenant_id));
  payload["category"] = std::string(router::display_name(row.category));
  payload["provider"] = row.route.provider;
  payload["model"] = row.model;
  payload["effort"] = std::string(router::display_name(row.effort));
  payload["cli"] = row.route.cli ? Json(std::string(router::program_name(*row.route.cli))) : Json(nullptr);
  payload["is_fallback"] = row.is_fallback;
  payload["latency_ms"] = row.latency_ms;
  payload["claude_account_id"] = nullable(row.claude_account_id);
  payload["byok_account_id"] = nullable(row.byok_account_id);
  payload["tokens_in"] = nullable(row.tokens.input);
  payload["tokens_out"] = nullable(row.tokens.output);
  payload["cache_read_tokens"] = nullable(row.tokens.cache_read);
  payload["cache_create_tokens"] = nullable(row.tokens.cache_create);
  // A failure's words may quote a provider's body: read, masked and cut before the row is handed
  // to the store (which runs the shared table over it once more).
  payload["outcome"] = row.outcome.ok ? "ok:" + row.outcome.detail : failure_outcome(row.outcome.detail);
  payload["cli_excerpt"] = nullable(row.cli_excerpt);
  return payload;
}

std::optional<std::string> write_audit_row(const Context& context, const AuditRowInput& row) {
  auto written = audit::queue_action(context, audit::ActionType::RouterInvoke,
                                     "router_invoke:" + std::string(router::display_name(row.category)),
                                     audit_payload(row), false);
  if (!written) return written.error().display();
  return std::nullopt;
}

IpcError audit_machine_subscription_denied(const Context& context, const router::PresetRoute& route,
                                           const RouterInvokeRequest& request, std::uint32_t max_tokens,
                                           bool is_fallback, std::string_view code, std::string_view sentence) {
  AuditRowInput row = AuditRowInput::of(route, request, provider_request_for_route(route, request, max_tokens).model);
  row.is_fallback = is_fallback;
  row.outcome = AttemptOutcome::failure(std::string(code));
  (void)write_audit_row(context, row);
  return IpcError::shell(std::string(sentence));
}

}  // namespace velmoria::router_invoke
