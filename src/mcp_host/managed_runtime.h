// Python tool servers run through the application's own `uv` and `uvx` (beside its executable),
// never the member's. This holds finding them, the environment plan every tool-server child gets
// (pinned and isolated for servers started through uvx, plain for the rest) and the one-time
// preparation of the managed interpreter.
//
// On Linux the "installed" interpreter is a virtual environment over the system's python3 (Debian
// 12: 3.11) rather than a downloaded 3.13: nothing may be downloaded, and our uv only makes or
// confirms that environment.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/record.h"
#include "ipc/ipc_error.h"

namespace velmoria::mcp_host {

struct SpawnEnvPlan {
  std::map<std::string, std::string> set;
  std::vector<std::string> remove;  // inherited names, raw, in the environment's order
  bool managed = false;
};

// What a managed plan is derived from; `process_runtime_inputs` reads the real ones.
struct RuntimeInputs {
  std::optional<std::filesystem::path> app_data;
  std::optional<std::filesystem::path> home;
  std::vector<std::pair<std::string, std::string>> inherited;  // this process's environment, raw
};
RuntimeInputs process_runtime_inputs(const Context& context);

bool is_on(std::string_view value);
bool is_trust_store_switch(std::string_view name);
bool is_managed_spawn_env_removal(std::string_view name);

// The folder of the running executable.
std::optional<std::filesystem::path> executable_dir();
// Where our own uv and uvx are: beside the executable (the build tree), else in the installed
// layout's libexec/velmoria-studio, so that an installed copy never shadows the member's own `uv`
// on PATH.
std::optional<std::filesystem::path> managed_uv_folder();
struct ManagedUv {
  std::filesystem::path uv;
  std::filesystem::path uvx;
};
// Both programs must be regular files in `folder` (none: the executable's folder is unknown).
Expected<ManagedUv, IpcError> resolve_managed_uv_in(const std::optional<std::filesystem::path>& folder);

Expected<SpawnEnvPlan, IpcError> spawn_env_plan(const std::map<std::string, std::string>& configured, bool managed,
                                                const RuntimeInputs& inputs);

// The child's whole environment: the inherited one with the plan applied, as "NAME=value".
std::vector<std::string> child_environment(const SpawnEnvPlan& plan,
                                           const std::vector<std::pair<std::string, std::string>>& inherited);

struct ManagedRuntimeStatus {
  bool ready = false;
  VELMORIA_RECORD(ManagedRuntimeStatus, " Whether the managed Python for tool servers is present.")
  static constexpr auto fields() { return std::tuple{field("ready", &ManagedRuntimeStatus::ready, " True once the pinned managed Python is present, already cached or installed by this call.")}; }
};

// Runs `uv python install 3.13` with the managed plan. The run is bounded: after `limit` its whole
// process group is killed and the preparation fails.
Expected<ManagedRuntimeStatus, IpcError> prepare_python(const std::optional<std::filesystem::path>& uv_folder,
                                                        const RuntimeInputs& inputs,
                                                        std::chrono::milliseconds limit = std::chrono::minutes{10});

}  // namespace velmoria::mcp_host
