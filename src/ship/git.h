// Running git for the ship flow and the thread checkouts: never through a shell, in the given
// folder, with hooks pointed at an empty folder of ours, no pager, literal path arguments, the
// login shell's PATH and at most 120 seconds a command. Before git works in a repository its own
// configuration is checked for keys that would make git run a command (an agent working in the
// folder can write that configuration, and what it names would run outside the agent's jail).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::ship {

inline constexpr std::chrono::seconds kGitDeadline{120};

// Where git's empty hooks folder lives and the PATH it runs with.
struct GitSetting {
  std::filesystem::path app_data;  // the application data folder; empty: none could be named
  std::string path;                // the login shell's PATH; empty: the system folders
};

// A git process that ran to its end (an error status included).
struct GitRun {
  int exit_code = -1;  // -1: ended by a signal
  std::string stdout_text;
  std::string stderr_text;
};

// git -C <folder> --no-pager --literal-pathspecs -c core.hooksPath=<empty folder> <args...>.
// Errors (shell kind): "git {} did not finish within 120s and was abandoned", "git {}: {}" (it could
// not start), "no application data directory"; an I/O error when the hooks folder cannot be made.
Expected<GitRun, IpcError> git_output(const GitSetting& setting, const std::filesystem::path& folder,
                                      const std::vector<std::string>& args);
// As git_output, answering the trimmed standard output; an error status is git_failure.
Expected<std::string, IpcError> git(const GitSetting& setting, const std::filesystem::path& folder,
                                    const std::vector<std::string>& args);
// "git {} failed: {}" with the first argument and the trimmed error output (else standard output).
IpcError git_failure(const std::vector<std::string>& args, const GitRun& run);

// Refuses a repository whose own configuration (its local and worktree files and what they
// include) sets a key that makes git run a command: core.fsmonitor, core.sshCommand, core.editor,
// core.pager, diff.external, filter.*, credential helpers, gpg programs, "!" aliases and the like.
Expected<void, IpcError> assert_safe_repo_config(const GitSetting& setting, const std::filesystem::path& repo);

// Whether a configuration key (as git lists it) makes git run a command.
bool runs_a_command(std::string_view key, std::string_view value);

}  // namespace velmoria::ship
