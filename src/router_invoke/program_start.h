// A member's program (`claude`, `codex`, `gemini`) that never started, told as that: what failed and
// the way forward, never as a refusal of the account or an answer that could not be read.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "ipc/ipc_error.h"
#include "router/detect.h"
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

// The interpreter named by `program`'s "#!" line (or the program `#!/usr/bin/env` runs, looked for
// in the folders of `path_list`) when it is not there to run it; none for a program without one or
// whose interpreter is there.
std::optional<std::string> missing_interpreter(const std::filesystem::path& program, std::string_view path_list);

// The finished sentence for a member's program (`program_name`, as typed in a terminal) that no folder
// of `path_list` holds runnable: gone, there but not runnable, or its interpreter missing, each with
// the way forward. `name` is the program as the member knows it ("Claude Code").
ProviderError program_not_found(std::string_view name, std::string_view program_name, std::string_view path_list);
// The same on the effective PATH (the login shell's) of `context`.
ProviderError program_not_found(const Context& context, std::string_view name, router::CliKind kind);

// The program as the member knows it ("Claude Code" for claude).
std::string_view program_known_as(router::CliKind kind);

// Whether the member relies on programs of a kind: found on this computer earlier in this process, or
// with a linked account of its kind.
using ProgramUse = std::function<bool(router::CliKind)>;
ProgramUse member_program_use(const Context& context);

// When a run found no route at all: the finished sentence for the first program the member relies
// on that is no longer runnable (program_not_found), instead of "no AI account"; none otherwise.
std::optional<IpcError> gone_program_refusal(const Context& context, const ProgramUse& used);

// Whether `text` is one of those sentences, whatever program, path or reason it names.
bool is_program_start_sentence(std::string_view text);

}  // namespace velmoria::router_invoke
