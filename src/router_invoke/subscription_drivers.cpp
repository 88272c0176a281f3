/*
 * Holds the steps the Codex and Gemini drivers need around a program run: locating the executable,
 * joining the prompt, and mapping what came back onto provider errors and account health. A
 * classified failure goes through provider_error_of, while an error of the runner itself goes
 * through runner_failure, which masks its text first. The finished result then reaches
 * record_cli_health, which touches the store only when health_observation yields something.
 */
#include "router_invoke/subscription_drivers.h"

#include <utility>

namespace velmoria::router_invoke {

std::optional<std::string> detected_program(const Context& context, router::CliKind kind) {
  // Only where the program is: the full detection would start every program's --version and
  // probe the local servers on each routed call.
  const router::DefaultProbeEnv env(context);
  return env.which(router::program_name(kind));
}

std::string cli_prompt(const ProviderRequest& request) {
  if (request.system.empty()) return request.user;
  return request.system + "\n\n" + request.user;
}

ProviderError provider_error_of(const cli_output::CliFailure& failure) {
  using cli_output::CliFailureKind;
  // CliOutdated and UnclassifiedRefusal carry the failure's text along; the other three become
  // errors without detail.
  switch (failure.kind) {
    case CliFailureKind::CliOutdated: return ProviderError::cli_outdated(failure.text);
    case CliFailureKind::OutOfQuota: return ProviderError::out_of_quota();
    case CliFailureKind::CredentialInvalid: return ProviderError::credential_invalid();
    case CliFailureKind::RefusalBanner: return ProviderError::refusal_banner();
    case CliFailureKind::UnclassifiedRefusal: return ProviderError::unclassified_refusal(failure.text);
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a kind is added.
  return ProviderError::unclassified_refusal(failure.text);
}

std::string program_excerpt(std::string_view text) {
  return cli_output::clamp_to_bytes(cli_output::sanitize_cli_text(text));
}

ProviderError runner_failure(const shell::ShellError& error) {
  return ProviderError::transport(program_excerpt(error.display()));
}

std::optional<accounts::HealthObservation> health_observation(std::string id, const ProviderResult& result) {
  // The inner nullopt is itself an observation, one that clears the health of the id; the outer
  // nullopt below means nothing is recorded.
  if (result) return accounts::HealthObservation{std::move(id), std::nullopt};
  switch (result.error().kind()) {
    case ProviderError::Kind::OutOfQuota:
      return accounts::HealthObservation{std::move(id), accounts::AccountHealth::capped};
    case ProviderError::Kind::CredentialInvalid:
      return accounts::HealthObservation{std::move(id), accounts::AccountHealth::needs_reauth};
    default: return std::nullopt;
  }
}

void record_cli_health(const Context& context, const accounts::AccountResult<std::filesystem::path>& store,
                       std::string id, const ProviderResult& result) {
  auto observation = health_observation(std::move(id), result);
  if (!observation || !store) return;
  (void)accounts::change_health(
      *store, [&](accounts::HealthStore& health) { return health.apply_observations({*observation}); },
      accounts::HealthLock::kDefaultWait, context);
}

}  // namespace velmoria::router_invoke
