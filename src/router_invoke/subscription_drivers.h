// What the drivers of the member's own programs (`codex`, `gemini`) share: how long a program may
// run, finding it, the prompt, turning a classified program failure into a provider failure, the
// safe excerpt of program output and the health observation of one outcome.
//
// Program output never reaches an error text, an audit row or a log raw: every fragment of it goes
// through sanitize_cli_text and then clamp_to_bytes (white space collapsed, home folders, e-mail
// addresses and tokens masked, at most 200 bytes of valid UTF-8).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli_output/cli_output.h"
#include "core/context.h"
#include "router/detect.h"
#include "router_invoke/health_store.h"
#include "router_invoke/provider.h"
#include "shell/sandbox/sandbox.h"

namespace velmoria::router_invoke {

// How long each program run may take, in whole seconds; tests shorten them.
struct CliTimeouts {
  std::uint32_t login_check_seconds = 30;
  std::uint32_t run_seconds = 300;
};

// Where the program of `kind` is on the effective PATH (the login shell's, read once); nothing is started.
std::optional<std::string> detected_program(const Context& context, router::CliKind kind);

// The request's user text alone, or "{system}\n\n{user}" when the system text is not empty.
std::string cli_prompt(const ProviderRequest& request);

// The provider failure of a classified program failure.
ProviderError provider_error_of(const cli_output::CliFailure& failure);

// A fragment of program output as it may be kept: sanitised, then cut to 200 bytes.
std::string program_excerpt(std::string_view text);

// A runner failure as a Transport failure; its text may name paths, so it is masked as well.
ProviderError runner_failure(const shell::ShellError& error);

// The observation an outcome gives for `id`: a success clears it, a usage limit caps it, an ended
// sign-in marks it for re-authentication; other failures give none.
std::optional<accounts::HealthObservation> health_observation(std::string id, const ProviderResult& result);

// Records the outcome's observation under the store's lock; a store that cannot be found, locked
// or saved is left as it is (health is a routing cache, never the outcome of the call).
void record_cli_health(const Context& context, const accounts::AccountResult<std::filesystem::path>& store,
                       std::string id, const ProviderResult& result);

}  // namespace velmoria::router_invoke
