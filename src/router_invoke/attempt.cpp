/*
 * Runs one attempt at a route from the first clock reading to the member's answer, leaving an
 * audit row on each way out. Refusals that come before a provider result share one helper that
 * writes a failure row and no span. A provider result, good or bad, gets a row and a span that
 * share one latency, and a good one also adds its tokens to the run's roll-up. Failures then pass
 * through two layers of wording: sentences specific to a provider first, general ones by failure
 * class after that. The response is moved out last, because the row, the span and the roll-up all
 * read it before.
 */
#include "router_invoke/attempt.h"

#include <fmt/format.h>

#include <chrono>
#include <limits>

#include "cli_output/model_failure.h"
#include "core/text/unicode_text.h"
#include "shell/sandbox/sandbox.h"
#include "router_invoke/audit_row.h"
#include "telemetry/otel.h"
#include "telemetry/run_rollup.h"

namespace velmoria::router_invoke {

namespace {

using Kind = ProviderError::Kind;

std::uint64_t elapsed_ms(const Context& context, std::chrono::steady_clock::time_point start) {
  auto elapsed = context.clock().steady_now() - start;
  // A negative difference would become a huge number in the cast to unsigned, so it counts as 0.
  // Fractions are dropped: 1,999 microseconds give 1.
  if (elapsed.count() < 0) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return static_cast<std::uint64_t>(ms);
}

// Records an attempt refused before any driver ran, and answers `answer`.
IpcError refuse_early(const AttemptServices& services, const router::PresetRoute& route,
                      const RouterInvokeRequest& request, const ProviderRequest& provider_request,
                      std::chrono::steady_clock::time_point start, bool is_fallback, std::string outcome, IpcError answer) {
  // The row takes the model from the built provider request and carries no token counts. The
  // result of writing it is discarded, so a failed audit write does not change the answer.
  AuditRowInput row = AuditRowInput::of(route, request, provider_request.model);
  row.latency_ms = elapsed_ms(services.context, start);
  row.is_fallback = is_fallback;
  row.outcome = AttemptOutcome::failure(std::move(outcome));
  (void)write_audit_row(services.context, row);
  return answer;
}

// Several routes can share one system name; a provider not listed passes through unchanged. The
// result may be a view of the argument, so it must not outlive it; the span code copies it into a
// string at once.
std::string_view gen_ai_system(std::string_view provider) {
  if (provider == "claude-max" || provider == "anthropic-api") return "anthropic";
  if (provider == "openai-api") return "openai";
  if (provider == "google-gemini-api" || provider == "google-gemini-cli") return "gemini";
  return provider;
}

// Span attributes are signed, so a count above the signed 64-bit maximum is held at that maximum
// instead of turning negative.
std::int64_t as_attribute(std::uint64_t count) {
  return count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(count);
}

// One span per completed attempt, back-dated by its latency; it carries counts, never content.
void record_span(const Context& context, std::string_view provider, const ProviderRequest& request,
                 std::uint64_t latency_ms, const ProviderResult& result) {
  namespace otel = telemetry::otel;
  // The span needs calendar time, while the latency was measured on the steady clock, so the start
  // is worked out backwards from now.
  const auto end = context.now();
  const auto latency = std::chrono::milliseconds(as_attribute(latency_ms));
  // Guards against a start before the epoch: with the clock at 1,000 ms and a latency of 1,500 ms,
  // the span starts and ends at the same moment.
  const auto start = end.time_since_epoch() < latency ? end : end - latency;
  otel::Attributes attributes{{"gen_ai.system", std::string(gen_ai_system(provider))},
                              {"gen_ai.request.model", request.model},
                              {"gen_ai.request.max_tokens", static_cast<std::int64_t>(request.max_tokens)}};
  if (result) {
    // A count the provider did not report is left out, so it can be told apart from a reported 0.
    auto add_count = [&](const char* key, const std::optional<std::uint64_t>& count) {
      if (count) attributes.push_back({key, as_attribute(*count)});
    };
    add_count("gen_ai.usage.input_tokens", result->input_tokens);
    add_count("gen_ai.usage.output_tokens", result->output_tokens);
    add_count("gen_ai.usage.cache_read_input_tokens", result->cache_read_input_tokens);
    add_count("gen_ai.usage.cache_creation_input_tokens", result->cache_creation_input_tokens);
    if (result->finish_reason)
      attributes.push_back({"gen_ai.response.finish_reasons", std::vector<std::string>{*result->finish_reason}});
  }
  otel::Span span = otel::tracer().start_span("chat " + request.model, otel::redact_banned(std::move(attributes)), start);
  if (result) {
    span.set_status(otel::StatusCode::Ok);
  } else {
    // Only the error's code goes on the span, not its display text, which may repeat what the
    // provider said.
    const std::string code(result.error().code());
    span.set_attribute("error.type", code);
    span.set_status(otel::StatusCode::Error, code);
  }
  span.end(end);
}

}  // namespace

namespace {

using cli_output::ModelFailureClass;

// The Claude account slot of the program's own sign-in (its "~/.claude" login).
constexpr std::string_view kAmbientAccountSlot = "default";

IpcError sentence(ModelFailureClass failure, std::string_view provider, std::string_view reason = {}) {
  return IpcError::shell(cli_output::model_failure_sentence(failure, provider, reason));
}

// The routes whose driver talks HTTP: a transport failure there means nobody answered.
bool speaks_http(std::string_view provider) {
  return provider == "anthropic-api" || provider == "openai-api" || provider == "google-gemini-api" ||
         cli_output::is_local_provider(provider);
}

// A provider's error text read into its class: the classes the failure table words already keep
// its sentences; the others get the model failure sentence.
IpcError read_failure_error(std::string_view provider, ModelFailureClass failure, std::string_view text) {
  // These two classes go back through the failure table as fresh errors, so an "openai-api" text
  // read as an ended sign-in gives the same refused-key sentence as a direct credential failure.
  // The recursion stops there, because neither of those kinds leads back to this function.
  if (failure == ModelFailureClass::SignInEnded) return attempt_failure_error(provider, ProviderError::credential_invalid());
  if (failure == ModelFailureClass::RateLimited) return attempt_failure_error(provider, ProviderError::out_of_quota());
  // The reason is passed as a view into `reading`, which therefore has to live until the sentence
  // is built.
  const auto reading = cli_output::read_api_error(text);
  return sentence(failure, provider, reading ? std::string_view(reading->reason) : std::string_view());
}

// The classes the failure table leaves to the display text: none reaches the member as it is.
IpcError other_failure_error(std::string_view provider, const ProviderError& error) {
  switch (error.kind()) {
    case Kind::OutOfQuota: return sentence(ModelFailureClass::RateLimited, provider);
    case Kind::CredentialInvalid: return sentence(ModelFailureClass::SignInEnded, provider);
    case Kind::RefusalBanner: return sentence(ModelFailureClass::Unreachable, provider);
    // A stop is recognised by comparing the whole text, so a driver must pass on the stopped
    // error's display text unaltered; any added word makes it read as a provider failure.
    case Kind::Transport:
      // A stopped call is the run's own stop, which the run reports.
      if (error.text() == shell::ShellError::stopped().display()) break;
      // The same transport failure reads differently by route: "anthropic-api" gets the
      // unreachable sentence, "claude-max" the trouble one.
      return sentence(speaks_http(provider) ? ModelFailureClass::Unreachable : ModelFailureClass::Trouble, provider);
    case Kind::HttpStatus:
      if (auto read = cli_output::classify_api_error(error.text())) return read_failure_error(provider, *read, error.text());
      return sentence(ModelFailureClass::Trouble, provider);
    case Kind::ShapeUnexpected: return sentence(ModelFailureClass::Unreadable, provider);
    default: break;
  }
  // Reached by a stopped call and by kinds without a case above, such as a missing CLI on a
  // provider that the failure table has no sentence for.
  return IpcError::shell(error.display());
}

}  // namespace

StopProbe never_stopped() {
  return [] { return false; };
}

// Keeps at most one entry per provider: a repeated name replaces the driver in place, a new one is
// appended. Returning the table lets calls be chained.
DriverTable& DriverTable::add(std::string provider, Driver driver) {
  for (auto& [name, existing] : drivers_)
    if (name == provider) {
      existing = std::move(driver);
      return *this;
    }
  drivers_.emplace_back(std::move(provider), std::move(driver));
  return *this;
}

// The pointer refers into the table's vector, so a later `add` may leave it dangling. Null means
// no driver is registered, which the attempt answers as an unknown provider.
const Driver* DriverTable::find(std::string_view provider) const {
  for (const auto& [name, driver] : drivers_)
    if (name == provider) return &driver;
  return nullptr;
}

std::string pool_sentence(const ProviderError& error) {
  // "default" is the slot of the program's own sign-in, a name the member never gave it.
  const bool named = error.account() && *error.account() != kAmbientAccountSlot;
  std::string lead = named ? fmt::format("The last was \"{}\", which returned", *error.account())
                           : std::string("One of them returned");
  std::string_view said_text = text::trim_unicode_whitespace(error.text());
  // The template puts its own full stop after the closing quote, so one trailing stop is dropped:
  // "Try later." is quoted as "Try later". Text that is blank, or only a single stop, leaves out
  // the whole "It said" part.
  if (said_text.ends_with('.')) said_text.remove_suffix(1);
  std::string said = said_text.empty() ? std::string() : fmt::format(" It said: \"{}\".", said_text);
  return fmt::format(
      "Every linked Claude Max account was tried and each one refused. {} an error Velmoria could not classify.{} Open "
      "Connect to check each account, or try again.",
      lead, said);
}

// Each case returns a sentence written for that provider or breaks out to the general wording
// below. For example, a spent quota on "google-gemini-api" matches neither test and ends as the
// general rate-limit sentence.
IpcError attempt_failure_error(std::string_view provider, const ProviderError& error) {
  switch (error.kind()) {
    case Kind::OutOfQuota:
      if (provider == "openai-codex") return IpcError::sentence(IpcError::Kind::Shell, std::string(kCodexAtLimit));
      if (provider == "claude-max")
        return IpcError::sentence(IpcError::Kind::QuotaExhausted,
            "All linked Claude Max accounts are at their usage limit. Link another account in Connect, switch to a "
            "lighter model, or wait for the limit to reset.");
      break;
    case Kind::CredentialInvalid:
      if (provider == "anthropic-api")
        return IpcError::sentence(IpcError::Kind::Shell, std::string(kClaudeKeyRefused));
      if (provider == "google-gemini-api")
        return IpcError::sentence(IpcError::Kind::Shell, std::string(kGeminiKeyRefused));
      if (provider == "openai-api")
        return IpcError::sentence(IpcError::Kind::Shell, std::string(kOpenAiKeyRefused));
      if (provider == "openai-codex") return IpcError::sentence(IpcError::Kind::Shell, std::string(kCodexSignInEnded));
      if (provider == "claude-max")
        return IpcError::sentence(IpcError::Kind::NeedsReauth,
            "All linked Claude Max accounts need re-authentication (their sign-in sessions have expired). Open Connect "
            "and re-authenticate the account, or switch to a lighter model.");
      break;
    case Kind::MachineProviderDenied: return IpcError::sentence(IpcError::Kind::Shell, error.text());
    case Kind::CliNotDetected:
      if (provider == "openai-codex") return IpcError::sentence(IpcError::Kind::Shell, std::string(kCodexNotInstalled));
      if (provider == "google-gemini-cli") return IpcError::sentence(IpcError::Kind::Shell, std::string(kGeminiCliNotInstalled));
      if (provider == "claude-max") return IpcError::sentence(IpcError::Kind::Shell, std::string(kClaudeNotInstalled));
      break;
    case Kind::ApiKeyMissing:
      // The two pool markers are not key names the member could supply.
      if (error.text() != "BYOK_KEY_MISSING" && error.text() != "BYOK_TENANT_MISSING")
        return IpcError::api_key_missing(error.text());
      break;
    case Kind::UnclassifiedRefusal:
      // Classification comes before the provider test, so a "claude-max" refusal whose text can be
      // read gets the sentence of its class; the pool sentence is kept for text that cannot.
      if (auto read = cli_output::classify_api_error(error.text())) return read_failure_error(provider, *read, error.text());
      if (provider == "claude-max") return IpcError::max_pool_exhausted(pool_sentence(error));
      return sentence(ModelFailureClass::Trouble, provider);
    default: break;
  }
  return other_failure_error(provider, error);
}

Expected<RouterInvokeResponse, IpcError> attempt_route_with_unit(
    const AttemptServices& services, const std::optional<std::string>& tenant, const router::PresetRoute& route,
    const RouterInvokeRequest& request, std::uint32_t max_tokens, bool is_fallback, const RunAuthorizer& authorizer,
    CallUnitAttempt* unit, bool skip_unhealthy_accounts, const StopProbe& stop_probe) {
  // Read before the request is built, so the latency covers that work as well as the driver's.
  const auto start = services.context.clock().steady_now();
  const ProviderRequest provider_request = provider_request_for_route(route, request, max_tokens);

  // Tested before the table lookup, so this provider is refused even if a driver was registered
  // for it.
  if (route.provider == "nvidia-build")
    return std::unexpected(refuse_early(services, route, request, provider_request, start, is_fallback,
                                        std::string(kNvidiaSentence), IpcError::sentence(IpcError::Kind::Shell, std::string(kNvidiaSentence))));
  const Driver* driver = services.drivers.find(route.provider);
  if (!driver) {
    std::string sentence = fmt::format("unknown provider: {}", route.provider);
    // The audit row keeps the route's own words; the member reads what to do instead.
    IpcError answer = route.provider == "lmstudio" ? IpcError::sentence(IpcError::Kind::Shell, std::string(kLmStudioUnsupported)) : IpcError::shell(sentence);
    return std::unexpected(
        refuse_early(services, route, request, provider_request, start, is_fallback, sentence, std::move(answer)));
  }

  // The call holds references to this function's arguments and locals, so a driver must not keep
  // it after returning.
  const AttemptCall call{tenant, route, request, provider_request, authorizer, unit, skip_unhealthy_accounts, stop_probe};
  auto outcome = (*driver)(call);
  if (!outcome) {
    IpcError refusal = std::move(outcome).error();
    // Taken in its own statement because the next call moves `refusal` away, and the order in
    // which arguments are evaluated is not fixed.
    std::string text = refusal.without_kind_prefix();
    return std::unexpected(
        refuse_early(services, route, request, provider_request, start, is_fallback, std::move(text), std::move(refusal)));
  }

  AuditRowInput row = AuditRowInput::of(route, request, provider_request.model);
  // Measured before the audit write, so the time spent writing is not counted.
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
    // The row keeps the driver's own error text, while the member gets the mapped sentence further
    // down.
    row.outcome = AttemptOutcome::failure(outcome->result.error().display());
  }
  (void)write_audit_row(services.context, row);
  record_span(services.context, route.provider, provider_request, row.latency_ms, outcome->result);
  if (outcome->result) {
    // Cache counts are not added to the run's total, and a missing count adds 0: input 1,200 with
    // no output count adds 1,200.
    telemetry::add_run_tokens(outcome->result->input_tokens.value_or(0));
    telemetry::add_run_tokens(outcome->result->output_tokens.value_or(0));
  }

  if (!outcome->result) return std::unexpected(attempt_failure_error(route.provider, outcome->result.error()));
  ProviderResponse& response = *outcome->result;
  // The answer counts as a fallback if the caller said so or a backup account served; the audit
  // row records only the caller's flag.
  return RouterInvokeResponse{std::move(response.text), route.provider, std::move(response.model), row.latency_ms,
                              is_fallback || outcome->extra_fallback, std::move(response.finish_reason)};
}

}  // namespace velmoria::router_invoke
