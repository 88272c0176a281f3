// Usage telemetry's data side: the shared state (switch, cursor into the audit log, last cycle's
// time and error, retry counter), its file telemetry-state.json beside audit.db, and the
// translation of one model-call audit row into one usage entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "audit/audit_store.h"
#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "core/record.h"

namespace velmoria::telemetry {

// The file's four values.
struct TelemetryStateFile {
  bool enabled = false;
  std::int64_t last_synced_rowid = 0;
  std::optional<std::string> last_synced_at;
  std::optional<std::string> last_error;
  bool operator==(const TelemetryStateFile&) const = default;
};

// Strict: a JSON object (or array of the fields in order) with `enabled` and `last_synced_rowid`
// required, the two texts optional, other members ignored, any member given twice refused.
Expected<TelemetryStateFile, std::string> parse_state_file(std::string_view text);
// Two-blank indentation, members in order, nulls written, no line feed after the closing brace.
std::string state_file_text(const TelemetryStateFile& file);

// telemetry-state.json beside the audit database; none without a product folder.
std::optional<std::filesystem::path> telemetry_state_path(const Context& context);

// The telemetry clock: RFC 3339 in UTC, a fraction only when the nanoseconds are not zero.
std::string now_iso(const Context& context);

// What one upload cycle came to (see upload.h); applied to the state by apply_outcome.
struct SyncOutcome {
  std::optional<std::string> error;
  std::optional<std::uint64_t> retry_after_seconds;
  std::uint64_t rows_scanned = 0;
  std::uint64_t sent = 0;
  std::uint64_t dropped = 0;
  std::int64_t new_cursor = 0;
  std::optional<std::uint16_t> dropped_status;
  std::uint32_t accepted = 0;
  std::uint32_t deduped = 0;
  bool advanced = false;

  static SyncOutcome idle() { return {}; }
  bool operator==(const SyncOutcome&) const = default;
};

class TelemetryState {
 public:
  static constexpr std::string_view state_name = "TelemetryState";

  struct Snapshot {
    bool enabled = false;
    std::optional<std::string> last_synced_at;
    std::optional<std::string> last_error;
    std::int64_t cursor = 0;
  };

  // Loads the file at start-up. A missing file keeps the defaults; a file that cannot be parsed as
  // the state keeps them too and the next write replaces it. What read_state_bytes refuses at the
  // path (or fails to read) is logged and kept as refused(): telemetry stays off, nothing is synced
  // from an unknown cursor, and the next write sets it aside first.
  void load(std::optional<std::filesystem::path> state_path, const Context& context);

  // Why the state file could not be read at start-up, until the member sets the switch again.
  std::optional<IoError> refused() const;

  std::int64_t cursor() const;
  std::uint32_t backoff_attempt() const;
  bool enabled() const;
  Snapshot snapshot() const;
  std::optional<std::filesystem::path> state_path() const;

  // Sets the switch and writes the file (also when nothing changed), which ends a refusal; nothing
  // else moves.
  void set_enabled(bool enabled);

  // The end of one cycle: moves the cursor on advancing cycles, counts failures, writes the file.
  void apply_outcome(const SyncOutcome& outcome, const std::string& now);

  // Held across a whole upload cycle, so that the worker's cycles and the commands' never overlap
  // and never send the same rows twice.
  std::mutex& cycle_mutex() { return cycle_mutex_; }

 private:
  void persist_locked();

  mutable std::mutex mutex_;
  bool enabled_ = false;
  std::int64_t last_synced_rowid_ = 0;
  std::optional<std::string> last_synced_at_;
  std::optional<std::string> last_error_;
  std::optional<std::filesystem::path> state_path_;
  std::optional<IoError> refused_;
  std::uint32_t backoff_attempt_ = 0;
  std::mutex cycle_mutex_;
};

// One usage entry: a model call as the runtime is told about it, never its content.
struct TelemetryEntry {
  std::string occurred_at;
  std::string provider;
  std::string model;
  std::string route_resolution;
  std::optional<std::uint64_t> tokens_in;
  std::optional<std::uint64_t> tokens_out;
  std::optional<std::uint64_t> cache_read_tokens;
  std::optional<std::uint64_t> cache_create_tokens;
  std::uint64_t latency_ms = 0;
  std::int64_t exit_code = 1;
  bool refusal_marker_hit = false;
  std::string category;
  bool operator==(const TelemetryEntry&) const = default;
};

// The entry's twelve members; keys in byte order, absent counts as null.
Json entry_json(const TelemetryEntry& entry);

// The usage entry of a `router_invoke` row whose payload names a known provider; none otherwise.
std::optional<TelemetryEntry> map_audit_row(const audit::AuditEntry& row);

// What the settings page shows; the answer of every telemetry command.
struct TelemetryStatus {
  bool enabled = false;
  std::optional<std::string> last_synced_at;
  std::uint32_t pending = 0;  // model-call rows after the cursor, not yet handled
  std::optional<std::string> last_error;

  VELMORIA_RECORD(TelemetryStatus, " Whether usage telemetry uploads, when it last synced, how many model-call rows wait,\n"
                                   " and the last failure.")
  static constexpr auto fields() {
    return std::tuple{field("enabled", &TelemetryStatus::enabled, " The state's `enabled`."),
                      field("last_synced_at", &TelemetryStatus::last_synced_at, " The state's `last_synced_at`."),
                      field("pending", &TelemetryStatus::pending, " Model-call audit rows after the cursor (see `status_snapshot`)."),
                      field("last_error", &TelemetryStatus::last_error, " The state's `last_error`.")};
  }
  bool operator==(const TelemetryStatus&) const = default;
};

// The state's values and the count of model-call rows after the cursor (0 when the audit log
// cannot be read; saturated at the largest u32).
TelemetryStatus status_snapshot(const TelemetryState& state, const Context& context);

}  // namespace velmoria::telemetry
