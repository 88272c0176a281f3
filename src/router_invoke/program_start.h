// A member's program (`claude`, `codex`, `gemini`) that never started, told as that: what failed and
// the way forward, never as a refusal of the account or an answer that could not be read.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "router_invoke/provider.h"
#include "shell/sandbox/sandbox.h"

namespace velmoria::router_invoke {

// Where the jail's launcher is, or why not; tests replace the installed lookup.
using LauncherLookup = std::function<Expected<std::filesystem::path, shell::ShellError>()>;
LauncherLookup installed_launcher();

// The finished sentence for a run of `program` (named `name` for the member) that failed to start:
// the jail's launcher or profile missing from the installation (reinstall), the program gone from
// its place, or the launcher's own reason. None for a run that started (a timeout, a stop).
std::optional<ProviderError> program_start_refusal(std::string_view name, const std::filesystem::path& program,
                                                   const shell::ShellError& error,
                                                   const LauncherLookup& launcher = installed_launcher());

// That refusal, else the run's failure as a Transport failure (runner_failure).
ProviderError run_failure(std::string_view name, const std::filesystem::path& program, const shell::ShellError& error);

// Whether `text` is one of those sentences, whatever program, path or reason it names.
bool is_program_start_sentence(std::string_view text);

}  // namespace velmoria::router_invoke
