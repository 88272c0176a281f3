// Every shell command an agent runs: `/bin/sh -c` in the agent jail (resources/sandbox/agent-bash.sb)
// confined to the run's workspace. The system is read-only, /tmp a private scratch folder of a
// bounded size, the workspace, its build cache and, for a linked worktree or a submodule checkout,
// its verified git folder (git_dir.h) writable, but what git reads as settings or runs in every git
// folder shown (git_dir_guard.h), two of HOME's entries
// readable (~/.rustup, ~/.cargo/bin; one that links elsewhere only where a PATH entry could be
// shown) and copies of the member's git settings without their secrets in place of ~/.gitconfig
// and ~/.config/git (git_settings.h), nothing else of the machine visible but the PATH's tool
// folders (read-only, checked where their links lead), and no network unless
// VELMORIA_AGENT_JAIL_NETWORK=1. The command runs as an unprivileged id without capabilities, with
// a bound on its processes and threads and, where a memory cgroup can be made, on its memory
// (jail_limits.h); its answer says when it reached either or filled its /tmp.
// Inside, our own launcher adds Landlock where the kernel has it (writes only where the mounts
// allow) before it starts the shell, waits for it and tells the caller how it ended. The environment holds only HOME, PATH and the build tools'
// cache variables. Each stream keeps its first 4096 and last 12288 bytes with an elision line
// between them.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "shell/sandbox/git_dir.h"
#include "shell/sandbox/jail_limits.h"
#include "shell/sandbox/sandbox.h"

namespace velmoria::shell {

inline constexpr std::size_t kJailHeadBytes = 4096;
inline constexpr std::size_t kJailTailBytes = 12288;

struct AgentJail {
  std::filesystem::path launcher = "/usr/bin/bwrap";
  std::string home;        // HOME when set, valid UTF-8 and absolute; else "/tmp"
  std::string login_path;  // the login shell's PATH; the default search path follows it
  bool network = false;    // VELMORIA_AGENT_JAIL_NETWORK=1
  // Whether the workspace lies in a cloud-synced folder (cargo's target folder then goes to the
  // cache); none: never.
  std::function<bool(const std::filesystem::path& workspace, const std::filesystem::path& home)> cloud_synced;
  // Overrides of the installed profile and launcher.
  std::optional<std::filesystem::path> profile;
  std::optional<std::filesystem::path> jail_exec;
  // Where a command finds a jail made ready for it, and leaves the next one to be made; none:
  // every command starts its own.
  std::shared_ptr<class JailSpares> spares;
  // The git folders this run's commands may write, decided before its first command (copies of
  // these settings share them).
  std::shared_ptr<GitDirPins> git_dirs = std::make_shared<GitDirPins>();
  // The folders the member allowed agents to change (fully resolved): a git folder inside one
  // opens without a record (git_dir.h).
  std::vector<std::filesystem::path> write_grants;
  std::size_t processes = jail_process_limit();  // processes and threads at once
  std::uint64_t tmp_bytes = default_jail_tmp_bytes();
  std::uint64_t memory_bytes = default_jail_memory_bytes();  // where a memory cgroup can be made
  static AgentJail from(const Context& context, std::string login_path);
};

// The login shell's PATH then the default search path, split at colons: empty entries, HOME's
// entries other than the four allowed ones (and folders below them) and repeats dropped.
std::string jail_search_path(std::string_view login_path, const std::string& home);

// HOME, PATH and the cache variables, in that order.
std::vector<std::string> jail_environment(const AgentJail& jail, const std::filesystem::path& workspace_root,
                                          const std::filesystem::path& cache);

// Runs `command` with /bin/sh -c in the workspace. Blocks the calling thread for at most the
// timeout (cut to 600 s) plus one probe slice. A shell a signal ended reports -1, as told by our
// launcher inside the jail, which waits for it; a shell that exits 137 reports 137. With
// `jail.spares`, a spare whose start is exactly this one's takes the command, and spares for the
// next ones are asked for while it runs (by a command that found none, once its own jail is made).
Expected<ShellOutput, ShellError> exec_in_workspace_jail(const std::string& command,
                                                         const std::filesystem::path& workspace_root,
                                                         std::chrono::seconds timeout, const StopProbe& stopped,
                                                         const AgentJail& jail, const Context& context);

// Asks `jail.spares` for the workspace's spares (see JailSpares::prepare_ahead) before its next
// command is known (its first, when a run in it has just started), each made exactly as that
// command's start would make it; never waits, and does nothing without spares, for a relative
// folder, or where no jail can be made (the command then tells why).
void prepare_workspace_jail(const std::filesystem::path& workspace_root, const AgentJail& jail,
                            const Context& context);

}  // namespace velmoria::shell
