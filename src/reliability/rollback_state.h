// Update rollback's storage beside the install folder: the folder ".velmoria-rollback" next to it,
// the records kept there, the identity of the installed executable and the path rules that the
// running application and the detached sentinel process share.
//
// On Linux the installed "bundle" is the install folder that `cmake --install` produces: the
// executable lives in its "bin" folder and the folder carries its signed manifest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/record.h"

namespace velmoria::reliability {

inline constexpr std::string_view kStateFolderName = ".velmoria-rollback";
inline constexpr std::string_view kRetainedName = "previous.app";
inline constexpr std::string_view kFailedName = "failed.app";
inline constexpr std::string_view kOutcomeRolledBack = "rolled_back";
inline constexpr std::string_view kOutcomeRollbackFailed = "rollback_failed";

struct Layout {
  std::filesystem::path bundle;
  std::filesystem::path state_dir;
  std::string exe_name;

  // Nothing when the bundle path has no parent.
  static std::optional<Layout> make(const std::filesystem::path& bundle, std::string exe_name);
  std::filesystem::path exe() const { return bundle / "bin" / exe_name; }
};

// The install folder of an executable: its folder must be named exactly "bin", and that folder's
// parent is the install folder. Pure path work.
std::optional<std::filesystem::path> bundle_root_of(const std::filesystem::path& executable);
// The running executable's install folder, when it is one (it must carry its manifest).
std::optional<Layout> installed_bundle();
// Same, for a given executable path.
std::optional<Layout> installed_bundle_of(const std::filesystem::path& executable);
// The running executable's path as the kernel reports it.
std::optional<std::filesystem::path> running_executable();

struct ExecIdentity {
  std::uint64_t dev = 0, ino = 0, size = 0, mtime = 0;
  bool operator==(const ExecIdentity&) const = default;
  static std::optional<ExecIdentity> read(const std::filesystem::path& path);
};

// The identity of the installed executable when this process started; set once by the start-up
// backstop, read by arming.
void set_running_exec(std::optional<ExecIdentity> identity);
std::optional<ExecIdentity> running_exec();

struct PendingVerify {
  std::string arm_id;
  std::string from_version;
  std::string to_version;
  std::string app_path;
  std::optional<ExecIdentity> exec_before;
  std::uint32_t boot_attempts = 0;
  std::string armed_at;
  std::optional<std::string> relaunch_requested_at;
};

std::string marker_json(const PendingVerify& marker);
std::optional<PendingVerify> parse_marker(std::string_view text);

std::optional<PendingVerify> read_marker(const std::filesystem::path& state_dir);
// Writes "pending.json.tmp" and renames it over "pending.json"; the error is the platform's text.
Expected<void, std::string> write_marker(const std::filesystem::path& state_dir, const PendingVerify& marker);
void clear_marker(const std::filesystem::path& state_dir);
// The marker only when it names this layout's install folder.
std::optional<PendingVerify> own_marker(const Layout& layout);
void cleanup_state(const std::filesystem::path& state_dir);

std::vector<std::string> read_blocked(const std::filesystem::path& state_dir);
// Adds a version to "blocked.json" once (written whole to a temporary name and renamed).
void block_version(const std::filesystem::path& state_dir, const std::string& version);

struct RollbackEvent {
  std::string outcome;
  std::string trigger;
  std::string failed_version;
  std::string restored_version;
  std::optional<std::string> error;
  std::string occurred_at;
  VELMORIA_RECORD(RollbackEvent,
                  " One durable, content-free record that a rollback happened, drained by the restored application:\n"
                  " an outcome, the versions and a time, no paths and no user data.")
  static constexpr auto fields() {
    return std::tuple{field("outcome", &RollbackEvent::outcome, " \"rolled_back\" or \"rollback_failed\"."),
                      field("trigger", &RollbackEvent::trigger, " Which layer acted: \"sentinel\" or \"boot_backstop\"."),
                      field("failed_version", &RollbackEvent::failed_version,
                            " The version that failed to start, which is now blocked."),
                      field("restored_version", &RollbackEvent::restored_version, " The version restored."),
                      field("error", &RollbackEvent::error, " Set only when the outcome is \"rollback_failed\"."),
                      field("occurred_at", &RollbackEvent::occurred_at)};
  }
};

std::optional<RollbackEvent> parse_event(std::string_view line);
void append_event(const std::filesystem::path& state_dir, const RollbackEvent& event);
// Reads "events.jsonl" and deletes it before parsing: each event is delivered at most once.
std::vector<RollbackEvent> take_events(const std::filesystem::path& state_dir);

std::string mint_arm_id(const Context& context);

}  // namespace velmoria::reliability
