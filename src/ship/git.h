// Running git for the ship flow and the thread checkouts: never through a shell, in the given
// folder, with hooks pointed at an empty folder of ours, no pager, literal path arguments, the
// login shell's PATH, no terminal to ask on and a time limit a command, after which git and
// everything it started are killed. Before git works in a repository its own configuration is
// checked for keys that would make git run a program (an agent working in the folder can write
// that configuration, and what it names would run outside the agent's jail).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::ship {

inline constexpr std::chrono::seconds kGitDeadline{120};
// Each output stream is kept whole up to this; a longer one is cut and the run says so.
inline constexpr std::size_t kGitOutputCap = 64u << 20;

// kGitDeadline, or VELMORIA_GIT_LIMIT_MS when set to a positive number (tests shorten it).
std::chrono::milliseconds git_limit();

// Where git's empty hooks folder lives, the PATH it runs with and what else an agent can write.
struct GitSetting {
  GitSetting(std::filesystem::path app_data_folder = {}, std::string search_path = {},
             std::optional<std::filesystem::path> cache_base = std::nullopt,
             std::chrono::milliseconds run_limit = kGitDeadline)
      : app_data(std::move(app_data_folder)), path(std::move(search_path)), agent_cache_base(std::move(cache_base)),
        limit(run_limit) {}

  std::filesystem::path app_data;  // the application data folder; empty: none could be named
  std::string path;                // the effective PATH; empty: the system folders
  // The base folder of the agent build caches (an agent writes there); none when unknown.
  std::optional<std::filesystem::path> agent_cache_base;
  std::chrono::milliseconds limit = kGitDeadline;
};

// A git process that ran to its end (an error status included).
struct GitRun {
  int exit_code = -1;  // -1: ended by a signal
  std::string stdout_text;
  std::string stderr_text;
  bool cut = false;  // a stream ran past kGitOutputCap and only its head is here
};

// The run label of an argument list: its first argument after any leading "-c <setting>" pairs,
// or "git" when there is none.
std::string run_label(const std::vector<std::string>& args);

// git -C <folder> --no-pager --literal-pathspecs -c core.hooksPath=<empty folder> <args...>.
// Errors (shell kind): "git {} did not finish within {}s and was abandoned", "git {}: {}" (it could
// not start), "no application data directory"; an I/O error when the hooks folder cannot be made.
Expected<GitRun, IpcError> git_output(const GitSetting& setting, const std::filesystem::path& folder,
                                      const std::vector<std::string>& args);
// As git_output, answering the standard output, lossily decoded and trimmed; an error status is
// git_failure.
Expected<std::string, IpcError> git(const GitSetting& setting, const std::filesystem::path& folder,
                                    const std::vector<std::string>& args);
// "git {} failed: {}" with the run label and the trimmed error output (else standard output).
IpcError git_failure(const std::vector<std::string>& args, const GitRun& run);

// One "origin NUL entry NUL" pair of `git config --list --show-origin -z`.
struct ConfigPair {
  std::string_view origin;
  std::string_view entry;
};
// The pairs of a listing; none when the items do not pair up.
std::optional<std::vector<ConfigPair>> config_pairs(std::string_view listing);

// Refuses a repository whose own configuration files (those inside its git folders or work tree,
// and what they include) set a key that makes git run a program to a value an agent could have
// put there or that a shell would read as more than one program path.
Expected<void, IpcError> assert_safe_repo_config(const GitSetting& setting, const std::filesystem::path& folder);

// Whether a configuration key (as git lists it, any case) names a program or a file git reads.
bool is_executing_config_key(std::string_view key);

// The folders an agent can write for this repository, in the order they are tried (the
// repository folder itself is tried after them).
std::vector<std::filesystem::path> agent_reachable_roots(const GitSetting& setting, const std::filesystem::path& repo,
                                                         const std::vector<std::filesystem::path>& worktrees);
// Whether `value`, read as a path, lies in one of `roots` or in `repo`.
bool value_is_agent_reachable(std::string_view value, const std::filesystem::path& repo,
                              const std::vector<std::filesystem::path>& roots);

}  // namespace velmoria::ship
