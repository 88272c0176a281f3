#include "router_invoke/attempt.h"

#include <fmt/format.h>

#include <chrono>

#include "core/text/unicode_text.h"
#include "router_invoke/audit_row.h"

namespace velmoria::router_invoke {

namespace {

using Kind = ProviderError::Kind;

std::uint64_t elapsed_ms(const Context& context, std::chrono::steady_clock::time_point start) {
  auto elapsed = context.clock().steady_now() - start;
  if (elapsed.count() < 0) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return static_cast<std::uint64_t>(ms);
}

// Records an attempt refused before any driver ran, and answers `answer`.
IpcError refuse_early(const AttemptServices& services, const router::PresetRoute& route,
                      const RouterInvokeRequest& request, const ProviderRequest& provider_request,
                      std::chrono::steady_clock::time_point start, bool is_fallback, std::string outcome, IpcError answer) {
  AuditRowInput row = AuditRowInput::of(route, request, provider_request.model);
  row.latency_ms = elapsed_ms(services.context, start);
  row.is_fallback = is_fallback;
  row.outcome = AttemptOutcome::failure(std::move(outcome));
  (void)write_audit_row(services.context, row);
  return answer;
}

}  // namespace

StopProbe never_stopped() {
  return [] { return false; };
}

DriverTable& DriverTable::add(std::string provider, Driver driver) {
  for (auto& [name, existing] : drivers_)
    if (name == provider) {
      existing = std::move(driver);
      return *this;
    }
  drivers_.emplace_back(std::move(provider), std::move(driver));
  return *this;
}

const Driver* DriverTable::find(std::string_view provider) const {
  for (const auto& [name, driver] : drivers_)
    if (name == provider) return &driver;
  return nullptr;
}

std::string pool_sentence(const ProviderError& error) {
  std::string lead = error.account() ? fmt::format("The last was \"{}\", which returned", *error.account())
                                     : std::string("One of them returned");
  std::string_view said_text = text::trim_unicode_whitespace(error.text());
  if (said_text.ends_with('.')) said_text.remove_suffix(1);
  std::string said = said_text.empty() ? std::string() : fmt::format(" It said: \"{}\".", said_text);
  return fmt::format(
      "Every linked Claude Max account was tried and each one refused. {} an error Velmoria could not classify.{} Open "
      "Connect to check each account, or try again.",
      lead, said);
}

IpcError attempt_failure_error(std::string_view provider, const ProviderError& error) {
  switch (error.kind()) {
    case Kind::OutOfQuota:
      if (provider == "openai-codex") return IpcError::shell(std::string(kCodexAtLimit));
      if (provider == "claude-max")
        return IpcError::quota_exhausted(
            "All linked Claude Max accounts are at their usage limit. Link another account in Connect, switch to a "
            "lighter model, or wait for the limit to reset.");
      break;
    case Kind::CredentialInvalid:
      if (provider == "anthropic-api")
        return IpcError::shell(std::string(kClaudeKeyRefused));
      if (provider == "google-gemini-api")
        return IpcError::shell(std::string(kGeminiKeyRefused));
      if (provider == "openai-api")
        return IpcError::shell(std::string(kOpenAiKeyRefused));
      if (provider == "openai-codex") return IpcError::shell(std::string(kCodexSignInEnded));
      if (provider == "claude-max")
        return IpcError::needs_reauth(
            "All linked Claude Max accounts need re-authentication (their sign-in sessions have expired). Open Connect "
            "and re-authenticate the account, or switch to a lighter model.");
      break;
    case Kind::MachineProviderDenied: return IpcError::shell(error.text());
    case Kind::CliNotDetected:
      if (provider == "openai-codex") return IpcError::shell(std::string(kCodexNotInstalled));
      if (provider == "google-gemini-cli") return IpcError::shell(std::string(kGeminiCliNotInstalled));
      if (provider == "claude-max") return IpcError::shell(std::string(kClaudeNotInstalled));
      break;
    case Kind::ApiKeyMissing:
      // The two pool markers are not key names the member could supply.
      if (error.text() != "BYOK_KEY_MISSING" && error.text() != "BYOK_TENANT_MISSING")
        return IpcError::api_key_missing(error.text());
      break;
    case Kind::UnclassifiedRefusal:
      if (provider == "claude-max") return IpcError::max_pool_exhausted(pool_sentence(error));
      break;
    default: break;
  }
  return IpcError::shell(error.display());
}

Expected<RouterInvokeResponse, IpcError> attempt_route_with_unit(
    const AttemptServices& services, const std::optional<std::string>& tenant, const router::PresetRoute& route,
    const RouterInvokeRequest& request, std::uint32_t max_tokens, bool is_fallback, const RunAuthorizer& authorizer,
    CallUnitAttempt* unit, bool skip_unhealthy_accounts, const StopProbe& stop_probe) {
  const auto start = services.context.clock().steady_now();
  const ProviderRequest provider_request = provider_request_for_route(route, request, max_tokens);

  if (route.provider == "nvidia-build")
    return std::unexpected(refuse_early(services, route, request, provider_request, start, is_fallback,
                                        std::string(kNvidiaSentence), IpcError::shell(std::string(kNvidiaSentence))));
  const Driver* driver = services.drivers.find(route.provider);
  if (!driver) {
    std::string sentence = fmt::format("unknown provider: {}", route.provider);
    return std::unexpected(
        refuse_early(services, route, request, provider_request, start, is_fallback, sentence, IpcError::shell(sentence)));
  }

  const AttemptCall call{tenant, route, request, provider_request, authorizer, unit, skip_unhealthy_accounts, stop_probe};
  auto outcome = (*driver)(call);
  if (!outcome) {
    IpcError refusal = std::move(outcome).error();
    std::string text = refusal.without_kind_prefix();
    return std::unexpected(
        refuse_early(services, route, request, provider_request, start, is_fallback, std::move(text), std::move(refusal)));
  }

  AuditRowInput row = AuditRowInput::of(route, request, provider_request.model);
  row.latency_ms = elapsed_ms(services.context, start);
  row.is_fallback = is_fallback;
  row.claude_account_id = outcome->claude_account_id;
  row.byok_account_id = outcome->byok_account_id;
  row.cli_excerpt = outcome->cli_excerpt;
  if (outcome->result) {
    const ProviderResponse& response = *outcome->result;
    row.outcome = AttemptOutcome::success(response.model);
    row.tokens = TokenCounts{response.input_tokens, response.output_tokens, response.cache_read_input_tokens,
                             response.cache_creation_input_tokens};
  } else {
    row.outcome = AttemptOutcome::failure(outcome->result.error().display());
  }
  (void)write_audit_row(services.context, row);

  if (!outcome->result) return std::unexpected(attempt_failure_error(route.provider, outcome->result.error()));
  ProviderResponse& response = *outcome->result;
  return RouterInvokeResponse{std::move(response.text), route.provider, std::move(response.model), row.latency_ms,
                              is_fallback || outcome->extra_fallback};
}

}  // namespace velmoria::router_invoke
