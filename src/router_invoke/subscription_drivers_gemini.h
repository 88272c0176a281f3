// The "google-gemini-cli" route: one non-interactive run of the member's own `gemini` program on
// its own login (there are no linked Gemini accounts), its answer read from the JSON object it
// prints. Health is kept under "cli:google-gemini-cli" in the Claude account health store.
#pragma once

#include <string>
#include <vector>

#include "core/context.h"
#include "router_invoke/attempt.h"
#include "router_invoke/provider.h"
#include "router_invoke/subscription_drivers.h"
#include "shell/sandbox/sandbox.h"

namespace velmoria::router_invoke {

inline constexpr std::string_view kGeminiHealthId = "cli:google-gemini-cli";
inline constexpr std::string_view kGeminiUnspecifiedError = "Gemini CLI returned an unspecified error";

// The arguments of the run, in order, after the program.
std::vector<std::string> gemini_args(const ProviderRequest& request);

// The outcome of a finished run.
ProviderResult read_gemini_output(const shell::ShellOutput& output, const ProviderRequest& request);

// Detects the program, runs it once (never retried) and records the outcome's health.
ProviderResult invoke_via_gemini_cli(const Context& context, const ProviderRequest& request,
                                     CliTimeouts timeouts = {});

// Registers "google-gemini-cli". The context must outlive the table.
void add_gemini_cli_driver(DriverTable& table, const Context& context, CliTimeouts timeouts = {});

}  // namespace velmoria::router_invoke
