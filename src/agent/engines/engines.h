// The two member-program engines as the run command calls them: admission (a refusal ends the
// command), then one run that finds the program, picks the login, makes the checks the engine
// needs, and carries out one session, or two when a continued session fails at once and is
// silently started afresh.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/engines/native_command.h"
#include "agent/engines/native_session.h"
#include "ipc/ipc_error.h"
#include "router_invoke/account_descriptors.h"

namespace velmoria::agent::engines {

// What the run command hands an engine.
struct EngineRun {
  std::filesystem::path folder;                   // the run folder, absolute
  AgentPolicy policy;
  std::optional<std::string> provider_override;
  std::optional<std::string> account_id;
  std::optional<std::string> recall_tenant_id;
  std::optional<NativeResume> resume;
  std::string task;                               // the full task for a fresh session
  std::string continuation;                       // the text for a continued session
  std::string path_text;                          // the effective login-shell PATH
  std::vector<std::string> app_env;               // the application's environment
};

// Loads an account registry; tests give their own.
using RegistryLoader = std::function<accounts::AccountResult<accounts::ReconciledRegistry>(
    const accounts::ProviderDescriptor& provider)>;
RegistryLoader default_registry_loader(const Context& context);

struct EngineSettings {
  NativeWaits waits;
  std::string chatgpt_base_url = "https://chatgpt.com/backend-api/";
};

bool read_only(const AgentPolicy& policy);

// The run result an engine answers: the session's part, no grounded tenant, no fallback, no file
// changes; the run command puts in the steers it never read.
AgentRunResult as_run_result(SessionResult session);

// The login for a picked account id (none picked: ambient), or the sentence that refuses it.
Expected<Login, std::string> pick_login(const accounts::ProviderDescriptor& provider,
                                        const std::optional<std::string>& picked,
                                        const std::optional<std::string>& recall_tenant_id,
                                        const RegistryLoader& load);

namespace claude {
inline constexpr std::string_view kWrongPin =
    "Your own Claude Code runs on your Claude login or a linked Claude Max account, so this session did not start.";
inline constexpr std::string_view kReadOnly =
    "This session can only read in this folder, and your own Claude Code follows its own permissions, so it did not "
    "start.";
inline constexpr std::string_view kNotInstalled =
    "Claude Code is not installed on this computer, so this session could not start. Install it, then send again.";

// `enabled` is the member engine setting's check (ensure_enabled).
Expected<void, IpcError> admit(Expected<void, IpcError> enabled, const std::optional<std::string>& pinned,
                               bool read_only);
AgentRunResult run(const EngineRun& request, RunHooks& hooks, const RegistryLoader& load,
                   const EngineSettings& settings = {});
}  // namespace claude

namespace codex {
inline constexpr std::string_view kWrongPin =
    "Your own Codex runs on your Codex login or a linked Codex account, so this session did not start.";
inline constexpr std::string_view kReadOnly =
    "This session can only read in this folder, and your own Codex follows its own settings, so it did not start.";
inline constexpr std::string_view kNotInstalled =
    "Codex is not installed on this computer, so this session could not start. Install it, then send again.";

Expected<void, IpcError> admit(Expected<void, IpcError> enabled, const std::optional<std::string>& pinned,
                               bool read_only);
// The checks before the session (program, login, version, sign-in) then the session. A refusal of
// the probes reads as cancelled, with no step, when the run was cancelled meanwhile.
AgentRunResult run(const EngineRun& request, RunHooks& hooks, const RegistryLoader& load,
                   const EngineSettings& settings = {});
}  // namespace codex

}  // namespace velmoria::agent::engines
