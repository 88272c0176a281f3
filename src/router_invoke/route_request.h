// One routed text call and its answer, and the small rules every router step applies to a request:
// which providers run on the member's own machine subscriptions, which provider a run is pinned
// to, whether the request chooses a linked Claude account, and whether a workspace may use machine
// subscriptions at all.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/tenants_index.h"
#include "core/record.h"
#include "router/presets.h"
#include "runtime/wire_json.h"

namespace velmoria::router_invoke {

struct RouterInvokeRequest {
  std::optional<std::string> tenant_id;
  router::PresetCategory category = router::PresetCategory::CheapAndFast;
  std::string system;
  std::string user;
  // Keys for this call only: held in memory, never written anywhere.
  std::map<std::string, std::string> api_keys;
  std::optional<std::uint32_t> max_tokens;
  std::optional<std::string> model_override;
  router::ReasoningEffort effort = router::ReasoningEffort::Auto;
  std::optional<std::string> account_id;
  std::optional<std::string> provider_override;

  VELMORIA_RECORD(RouterInvokeRequest, " One routed text call as the interface asks for it.")
  static constexpr auto fields() {
    using R = RouterInvokeRequest;
    return std::tuple{
        optional_field("tenant_id", &R::tenant_id, " The runtime tenant whose bring-your-own-key account pool may serve this call; absent or null\n"
          " when the call has no tenant-backed pool."),
        field("category", &R::category, " The routing category whose preset chooses the provider and its cascade."), field("system", &R::system, " The system prompt."), field("user", &R::user, " The user prompt."),
        FieldSpec<R, std::map<std::string, std::string>>{
            "api_keys", &R::api_keys, true, " Provider keys for this call only, by key name; never stored."},
        optional_field("max_tokens", &R::max_tokens, " The output budget; absent takes the effort's."),
        optional_field("model_override", &R::model_override, " Per-session model pin."),
        FieldSpec<R, router::ReasoningEffort>{"effort", &R::effort, true, " Absent is \"auto\"."},
        optional_field("account_id", &R::account_id, " A linked Claude account to run on."),
        optional_field("provider_override", &R::provider_override, " Pins the call to one provider.")};
  }
};

// Reads the request from its JSON text: unknown keys skipped; a repeated key, a missing `category`,
// `system` or `user`, or a value of the wrong type refused with the reader's message.
runtime::WireResult<RouterInvokeRequest> read_router_invoke_request(std::string_view text);
runtime::WireResult<RouterInvokeRequest> read_router_invoke_request(const runtime::WireValue& value);

struct RouterInvokeResponse {
  std::string text;
  std::string provider;
  std::string model_used;
  std::uint64_t latency_ms = 0;
  bool used_fallback = false;
  // The provider's finish reason ("max_tokens": cut at the output limit). Not on the wire: it is
  // for the callers in this process that must tell a cut answer from a whole one.
  std::optional<std::string> finish_reason;
  bool operator==(const RouterInvokeResponse&) const = default;
  VELMORIA_RECORD(RouterInvokeResponse, " The answer of one routed text call.")
  static constexpr auto fields() {
    return std::tuple{field("text", &RouterInvokeResponse::text, " The model's answer."), field("provider", &RouterInvokeResponse::provider, " The provider id that answered."),
                      field("model_used", &RouterInvokeResponse::model_used, " The model that answered."),
                      field("latency_ms", &RouterInvokeResponse::latency_ms, " Time of the call in milliseconds."),
                      field("used_fallback", &RouterInvokeResponse::used_fallback, " True when a backup served this answer: the cross-provider fallback route, or a linked backup\n"
                        " Claude Max account after the preferred one reached its limit or its session died.")};
  }
};

// "claude-max", "openai-codex" and "google-gemini-cli", byte-exact.
bool is_machine_subscription_provider(std::string_view provider);
// `provider_override` trimmed; none when absent or blank.
std::optional<std::string> pinned_provider(const RouterInvokeRequest& request);
// The request's account id names a linked Claude account (no pin, or a "claude-max" pin).
bool account_id_is_machine_selection(const RouterInvokeRequest& request);
// The text trimmed of white space; none when absent or blank (tenant ids, pins).
std::optional<std::string> trimmed_nonblank(const std::optional<std::string>& text);

// The only row of the (trimmed) tenant; none when there is no such row or more than one.
std::optional<auth::TenantRow> unique_tenant_row(const std::optional<std::string>& tenant_id,
                                                 const std::vector<auth::TenantRow>& rows);
// True when machine-subscription accounts are DENIED for the tenant: no tenant, no unique row in
// the index, or an index that cannot be read (logged once). Reads the index on every call.
bool machine_subscription_access(const std::optional<std::string>& tenant_id, const auth::TenantsIndex& index);
bool machine_subscription_access(const std::optional<std::string>& tenant_id);

}  // namespace velmoria::router_invoke

namespace velmoria {

// The command surface reads the request with the router's own reader, so a command argument and
// any other caller get the same rules and messages. There is no writer: the request carries keys.
template <>
struct JsonCodec<router_invoke::RouterInvokeRequest> {
  static JsonResult<router_invoke::RouterInvokeRequest> read(const Json& j);
};

}  // namespace velmoria
