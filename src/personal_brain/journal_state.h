// The member's switch for background journal sync and the last recorded run, kept in
// "journal-sync-state.json" beside the audit database, and the one lock that lets a single journal
// run work at a time (runs over the same folders would otherwise send entries twice).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/record.h"
#include "personal_brain/journal_sync.h"

namespace velmoria::personal_brain {

struct JournalSyncStatus {
  bool enabled = false;
  std::optional<std::string> last_synced_at;
  std::uint32_t last_pushed = 0, last_too_long = 0, last_not_downloaded = 0, last_cut_off = 0;
  std::vector<std::string> roots;

  VELMORIA_RECORD(JournalSyncStatus, " The settings-facing snapshot: counts, a boolean and folder names only, never a\n"
                                     " filesystem path and never entry content.")
  static constexpr auto fields() {
    using S = JournalSyncStatus;
    return std::tuple{field("enabled", &S::enabled, " The switch."),
                      field("last_synced_at", &S::last_synced_at, " Time of the last recorded run; null before the first."),
                      field("last_pushed", &S::last_pushed, " Entries the last recorded run pushed."),
                      field("last_too_long", &S::last_too_long, " Entries the last run left out for being longer than the runtime takes."),
                      field("last_not_downloaded", &S::last_not_downloaded, " Markdown files the last run left in the cloud; always 0 on this system."),
                      field("last_cut_off", &S::last_cut_off, " Folders the last run could not check completely, for holding too many files."),
                      field("roots", &S::roots, " The names of the folders the journal sync would read now: sorted, each name once.")};
  }
  bool operator==(const JournalSyncStatus&) const = default;
};

// The settings file's reading; none when it breaks the rules (then the defaults stand).
std::optional<JournalSyncStatus> parse_journal_settings(std::string_view text);
std::string serialize_journal_settings(const JournalSyncStatus& s);

class JournalSyncState {
 public:
  // Where the file is: asked once, when the file is read (by load, or else on first use). A
  // malformed file is then set aside and the defaults stand; without a place the state lives in
  // memory only. What read_state_bytes refuses at the place (or fails to read) is logged and kept
  // as refused(): the switch reads off, since the member's choice is unknown, until set_enabled,
  // which sets the refused thing aside before writing.
  using Locate = std::function<std::optional<std::filesystem::path>()>;
  explicit JournalSyncState(Locate locate);

  // Reads the file now, unless it was read already.
  void load();

  bool is_enabled();
  std::optional<IoError> refused();
  JournalSyncStatus set_enabled(bool enabled);
  void record_run(const JournalSyncSummary& summary, std::string time);
  JournalSyncStatus snapshot();  // without roots

  std::mutex& run_lock() { return run_lock_; }

 private:
  void persist();  // with mutex_ held; a failed write leaves the in-memory state standing
  void load_once();  // with mutex_ held

  std::mutex mutex_;
  Locate locate_;
  bool loaded_ = false;
  JournalSyncStatus record_;
  std::optional<std::filesystem::path> file_;
  std::optional<IoError> refused_;
  std::mutex run_lock_;
};

}  // namespace velmoria::personal_brain
