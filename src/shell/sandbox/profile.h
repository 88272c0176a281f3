// The sandbox profiles and the jail's own launcher, found among the application's installed files,
// and whether bubblewrap can build a jail on this machine at all.
//
// A profile is a text file of bubblewrap arguments, one a line; lines starting with "#" and blank
// lines are skipped. A placeholder (@HOME@, @WORKSPACE@, @AGENT_CACHE@, @REPO_GIT_DIR@) is either
// a whole line or the leading folder of one ("@HOME@/.ssh"); its value replaces it as one argument
// and is never split, joined or read by a shell.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "shell/sandbox/sandbox.h"

namespace velmoria::shell {

inline constexpr std::string_view kHelperProfile = "sandbox/sandbox-helper.sb";
inline constexpr std::string_view kAgentProfile = "sandbox/agent-bash.sb";
inline constexpr std::string_view kJailExecName = "velmoria-jail-exec";

// "<folder above the executable's folder>/share/velmoria-studio/<relative>"; none when the
// executable path has fewer than two parent folders.
std::optional<std::filesystem::path> bundled_resource_path(const std::filesystem::path& executable,
                                                           const std::filesystem::path& relative);
// "<folder above the executable's folder>/libexec/velmoria-studio/<name>".
std::optional<std::filesystem::path> bundled_helper_path(const std::filesystem::path& executable, std::string_view name);

// The installed resource; an executable running from the build tree also finds the build tree's
// copy. Missing: ProfileNotFound with the path where it was looked for.
Expected<std::filesystem::path, ShellError> resolve_bundled_profile(const std::filesystem::path& relative);
// The jail's launcher, found the same way; missing: SpawnFailed naming where it was looked for.
Expected<std::filesystem::path, ShellError> resolve_jail_exec();

using ProfileValues = std::map<std::string, std::string, std::less<>>;

// The profile's arguments with the placeholders replaced. An unknown placeholder, one without a
// value, an "@" anywhere else or an unreadable file: SpawnFailed naming the line.
Expected<std::vector<std::string>, ShellError> load_profile(const std::filesystem::path& profile,
                                                            const ProfileValues& values);

struct JailProbe {
  bool available = false;
  std::string reason;  // why not, when not
};
// Starts `true` in the smallest jail the profiles need (every namespace private, the member an
// unprivileged id without capabilities, the system read-only). Asked once per launcher path for
// the life of the process, but for a probe the system refused a process: asked again next time.
JailProbe probe_jail(const std::filesystem::path& launcher = "/usr/bin/bwrap");
bool jail_available(const std::filesystem::path& launcher = "/usr/bin/bwrap");

// Whether a failure's text ends as the system's refusal of one more process does (fork, clone:
// "Resource temporarily unavailable"), as bubblewrap, our launcher and our own start say it.
bool process_refused(std::string_view said);

// The refusal when no jail can be built: SpawnFailed naming bubblewrap and why; where the system
// refused it a process, saying that rather than blaming the namespaces.
ShellError no_jail(const std::filesystem::path& launcher, const std::string& reason);

}  // namespace velmoria::shell
