// The boot record journal: one durable, content-free record of how each launch's first paint went
// (boot/records.jsonl in the application data folder), drained by the interface at a later launch.
// The current launch's own records stay for a later drain.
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

inline constexpr std::string_view kOutcomeArmed = "armed";
inline constexpr std::string_view kOutcomePreCleared = "pre_cleared";
inline constexpr std::string_view kOutcomePainted = "painted";
inline constexpr std::string_view kOutcomeGaveUp = "gave_up";
inline constexpr std::string_view kOutcomeExitedUnresolved = "exited_unresolved";

// The rung of the recovery ladder a launch reached, in ladder order.
enum class Recovery {
  StoodDownBeforeClear, NoWindow, ClearFailed, StoodDownDuringSettle, ReloadFailed, Recovered, PreCleared,
};
std::string_view recovery_wire_name(Recovery r);     // "stood_down_before_clear", ...
std::string_view recovery_variant_name(Recovery r);  // "StoodDownBeforeClear", ... (log lines)
bool cleared_state(Recovery r);

struct BootRecord {
  std::string outcome;
  std::optional<std::string> recovery;
  bool state_cleared = false;
  std::string launch_id;
  std::string app_version;
  std::string occurred_at;
  std::uint64_t watched_ms = 0;
  VELMORIA_RECORD(BootRecord,
                  " One durable, content-free record of a launch's first-paint outcome: \"armed\" when watching began,\n"
                  " then one of \"painted\", \"gave_up\" or \"exited_unresolved\"; \"pre_cleared\" when stored state\n"
                  " was cleared before watching.")
  static constexpr auto fields() {
    return std::tuple{
        field("outcome", &BootRecord::outcome, " \"armed\", \"painted\", \"gave_up\", \"pre_cleared\" or \"exited_unresolved\"."),
        field("recovery", &BootRecord::recovery, " The recovery step that ran before this outcome; null when none ran."),
        field("state_cleared", &BootRecord::state_cleared,
              " Whether the recovery cleared the web view's stored state (the launch cost the member a reset)."),
        field("launch_id", &BootRecord::launch_id, " Process id and start time in nanoseconds: unique per launch."),
        field("app_version", &BootRecord::app_version, " The application version at arm time."),
        field("occurred_at", &BootRecord::occurred_at, " An ISO-8601 UTC timestamp."),
        field("watched_ms", &BootRecord::watched_ms,
              " Credited milliseconds watched; wall-clock milliseconds since arming on \"exited_unresolved\".")};
  }
};

std::optional<BootRecord> parse_boot_record(std::string_view line);
bool is_unterminated(std::string_view outcome);

// This process's launch id, minted on first use: "<pid>-<nanoseconds since the epoch>".
std::string launch_id();
// The launch id if it was minted, else the empty text.
std::string launch_id_if_minted();

BootRecord make_record(std::string_view version, std::string_view launch, std::string_view outcome,
                       std::optional<Recovery> recovery, std::uint64_t watched_ms, const Context& context);

// The boot folder, created with owner-only access; nothing (after a log line) when it cannot be.
std::optional<std::filesystem::path> resolve_boot_dir(const Context& context);
// Appends one record; with `prune`, keeps the last 500 lines once the journal passes 128 KiB.
void append_record(const std::filesystem::path& boot_dir, const BootRecord& record, bool prune);
// Drains the journal: answers other launches' records and puts `own_launch`'s back.
std::vector<BootRecord> take_records(const std::filesystem::path& boot_dir, std::string_view own_launch);

}  // namespace velmoria::reliability
