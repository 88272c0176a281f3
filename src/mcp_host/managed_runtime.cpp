/*
 * Finds the bundled uv programs and works out the environment that a child process is started
 * with. spawn_env_plan turns the configured variables and the RuntimeInputs into names to set and
 * names to remove, and child_environment applies that plan to the inherited variables.
 * prepare_python runs the whole path: it resolves uv, makes a managed plan with nothing
 * configured, and runs uv to install Python. Resolving and planning can fail with an IpcError, and
 * then no child is started.
 */
#include "mcp_host/managed_runtime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/app_paths.h"
#include "core/child_process.h"
#include "core/own_program.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

extern char** environ;

namespace velmoria::mcp_host {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMissingUv =
    "the bundled Python runtime (uv/uvx) is missing from this install; reinstall Velmoria Studio";
constexpr std::string_view kNoFolder = "Velmoria could not find this computer's app-data folder for the Python runtime";
constexpr std::string_view kNotUtf8 = "the Python runtime's folder path is not valid UTF-8";
constexpr std::string_view kDownloadFailed = "Could not download the Python runtime Velmoria needs to run this connector: ";

bool regular_file_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string exit_text(const ChildResult& result) {
  if (result.exit_code) return fmt::format("exit status: {}", *result.exit_code);
  if (result.signal) return fmt::format("signal: {}", *result.signal);
  return "an unknown status";
}

}  // namespace

RuntimeInputs process_runtime_inputs(const Context& context) {
  RuntimeInputs inputs;
  if (auto app_data = resolve_app_data(context)) inputs.app_data = *app_data;
  if (auto home = context.home(); !home.empty()) inputs.home = home;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view pair(*entry);
    // Splits at the first `=`, so `A=b=c` gives A and `b=c`; entries without a name are skipped.
    auto eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    inputs.inherited.emplace_back(std::string(pair.substr(0, eq)), std::string(pair.substr(eq + 1)));
  }
  return inputs;
}

bool is_on(std::string_view value) {
  static constexpr std::array<std::string_view, 6> on{"1", "t", "y", "on", "yes", "true"};
  // Letter case does not matter but spaces do: `TRUE` is on, while `1` with a space before it is
  // not.
  auto lowered = text::ascii_lower(text::repair_utf8(value));
  return std::find(on.begin(), on.end(), lowered) != on.end();
}

bool is_trust_store_switch(std::string_view name) { return name == "UV_SYSTEM_CERTS" || name == "UV_NATIVE_TLS"; }

bool is_managed_spawn_env_removal(std::string_view name) {
  // Case is folded, so `uv_python` and `PythonPath` count as well.
  auto upper = text::ascii_upper(text::repair_utf8(name));
  return upper.starts_with("UV_") || upper.starts_with("PYTHON");
}

std::optional<fs::path> executable_dir() {
  auto self = own_program();
  if (!self || !self->has_parent_path()) return std::nullopt;
  return self->parent_path();
}

std::optional<fs::path> managed_uv_folder() {
  auto dir = executable_dir();
  if (!dir) return std::nullopt;
  if (regular_file_at(*dir / "uv")) return dir;
  auto installed = dir->parent_path() / "libexec" / "velmoria-studio";
  if (regular_file_at(installed / "uv")) return installed;
  // Neither place has uv; the executable's folder is still answered, and resolve_managed_uv_in
  // then reports the missing runtime.
  return dir;
}

Expected<ManagedUv, IpcError> resolve_managed_uv_in(const std::optional<fs::path>& folder) {
  if (!folder) return std::unexpected(IpcError::mcp(std::string(kMissingUv)));
  ManagedUv uv{*folder / "uv", *folder / "uvx"};
  if (!regular_file_at(uv.uv) || !regular_file_at(uv.uvx)) return std::unexpected(IpcError::mcp(std::string(kMissingUv)));
  return uv;
}

Expected<SpawnEnvPlan, IpcError> spawn_env_plan(const std::map<std::string, std::string>& configured, bool managed,
                                                const RuntimeInputs& inputs) {
  SpawnEnvPlan plan;
  // An unmanaged server gets its configured variables as they are, and no inherited name is
  // removed.
  if (!managed) {
    plan.set = configured;
    return plan;
  }
  if (!inputs.app_data || !inputs.home) return std::unexpected(IpcError::sentence(IpcError::Kind::Mcp, std::string(kNoFolder)));
  const fs::path root = *inputs.app_data / "managed-runtime";
  const std::array<fs::path, 4> folders{root / "python", root / "tools", root / "credentials",
                                        *inputs.home / ".cache" / "uv"};
  for (const auto& folder : folders)
    if (!text::is_valid_utf8(folder.native())) return std::unexpected(IpcError::mcp(std::string(kNotUtf8)));

  // Configured UV_ and PYTHON variables are left out, so a server's settings cannot undo the pins
  // below.
  for (const auto& [name, value] : configured)
    if (!is_managed_spawn_env_removal(name)) plan.set[name] = value;
  // Keeps uv from picking up configuration files that it would otherwise discover.
  plan.set["UV_NO_CONFIG"] = "1";
  plan.set["UV_PYTHON"] = "3.13";
  plan.set["UV_MANAGED_PYTHON"] = "1";
  plan.set["UV_EXCLUDE_NEWER"] = "2026-10-01T00:00:00Z";
  // Keeps uv from putting a Python executable into the user's bin folder; the registry setting
  // after it matters on Windows.
  plan.set["UV_PYTHON_INSTALL_BIN"] = "0";
  plan.set["UV_PYTHON_INSTALL_REGISTRY"] = "0";
  plan.set["UV_PYTHON_INSTALL_DIR"] = folders[0].string();
  plan.set["UV_TOOL_DIR"] = folders[1].string();
  plan.set["UV_CREDENTIALS_DIR"] = folders[2].string();
  plan.set["UV_CACHE_DIR"] = folders[3].string();

  // A configured switch decides alone: with UV_NATIVE_TLS=0 configured, an inherited
  // UV_SYSTEM_CERTS=1 is not looked at. Among several switches from one source, one that is on is
  // enough. The answer goes out as UV_SYSTEM_CERTS, whichever name was used.
  bool configured_switch = false, on = false;
  for (const auto& [name, value] : configured)
    if (is_trust_store_switch(name)) {
      configured_switch = true;
      on = on || is_on(value);
    }
  if (!configured_switch)
    for (const auto& [name, value] : inputs.inherited)
      if (is_trust_store_switch(text::repair_utf8(name)) && is_on(value)) on = true;
  if (on) plan.set["UV_SYSTEM_CERTS"] = "1";

  // Names that the plan sets are not listed, as child_environment replaces them anyway. That
  // lookup is case-sensitive, so an inherited `uv_python` is still removed although UV_PYTHON is
  // set.
  for (const auto& [name, value] : inputs.inherited)
    if (is_managed_spawn_env_removal(name) && !plan.set.contains(text::repair_utf8(name))) plan.remove.push_back(name);
  plan.managed = true;
  return plan;
}

std::vector<std::string> child_environment(const SpawnEnvPlan& plan,
                                           const std::vector<std::pair<std::string, std::string>>& inherited) {
  std::vector<std::string> out;
  for (const auto& [name, value] : inherited) {
    // The plan's own value is appended after the loop; keeping both would put the name into the
    // child's environment twice.
    if (plan.set.contains(name)) continue;
    if (std::find(plan.remove.begin(), plan.remove.end(), name) != plan.remove.end()) continue;
    out.push_back(name + "=" + value);
  }
  for (const auto& [name, value] : plan.set) out.push_back(name + "=" + value);
  return out;
}

Expected<ManagedRuntimeStatus, IpcError> prepare_python(const std::optional<fs::path>& uv_folder,
                                                        const RuntimeInputs& inputs, std::chrono::milliseconds limit) {
  auto uv = TRY(resolve_managed_uv_in(uv_folder));
  auto plan = TRY(spawn_env_plan({}, true, inputs));
  ChildOptions options;
  options.env = child_environment(plan, inputs.inherited);
  options.timeout = limit;
  auto result = run_child({uv.uv.string(), "python", "install", "3.13"}, options);
  if (!result) return std::unexpected(IpcError::mcp(std::string(kDownloadFailed) + result.error().os_text()));
  // Asked before succeeded, so that a run that was stopped reports the limit (600 seconds for ten
  // minutes) and not its exit.
  if (result->timed_out)
    return std::unexpected(IpcError::mcp(fmt::format("{}uv did not finish within {} seconds and was stopped", kDownloadFailed,
                                                     std::chrono::duration_cast<std::chrono::seconds>(limit).count())));
  if (!result->succeeded()) {
    std::string detail(text::trim_unicode_whitespace(text::repair_utf8(result->stderr_text)));
    // What uv wrote to stderr is the reason given; if only whitespace was there, the exit code or
    // signal stands in, such as `exit status: 2`.
    if (detail.empty()) detail = "uv exited with " + exit_text(*result);
    return std::unexpected(IpcError::mcp(std::string(kDownloadFailed) + detail));
  }
  return ManagedRuntimeStatus{true};
}

}  // namespace velmoria::mcp_host
