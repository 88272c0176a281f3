// The journal sync of one granted folder: floor-tagged Markdown entries found below the root, sent
// in batches to the personal brain's journal ingest, with a record beside them (in the folder's own
// ".velmoria" folder) of what the runtime acknowledged, so only new or edited entries go again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"

namespace velmoria::personal_brain {

struct JournalSyncSummary {
  std::uint32_t scanned = 0, changed = 0, pushed = 0, batches = 0, too_long = 0, not_downloaded = 0, cut_off = 0;
  bool dry_run = false;

  VELMORIA_RECORD(JournalSyncSummary, " The counts of a journal run; nothing but counts and a flag crosses back.")
  static constexpr auto fields() {
    using S = JournalSyncSummary;
    return std::tuple{field("scanned", &S::scanned),
                      field("changed", &S::changed),
                      field("pushed", &S::pushed),
                      field("batches", &S::batches),
                      field("too_long", &S::too_long, " Entries past the runtime's body cap, left out of this run."),
                      field("not_downloaded", &S::not_downloaded, " Markdown files still in the cloud, left unread; always 0 on this system."),
                      field("cut_off", &S::cut_off, " Folders where the walk stopped early for holding too many files."),
                      field("dry_run", &S::dry_run, " Whether this was a dry run.")};
  }
  bool operator==(const JournalSyncSummary&) const = default;
  JournalSyncSummary& operator+=(const JournalSyncSummary& o);
};

inline constexpr std::uint32_t kJournalDefaultBatch = 500;
inline constexpr const char* kJournalRecordDir = ".velmoria";
inline constexpr const char* kJournalRecordName = "journal_sync_state.json";

// Sends one ingest body; nothing on success, else the failure reason.
using JournalSend = std::function<std::optional<std::string>(const Json& body)>;

struct JournalRun {
  std::filesystem::path root;
  std::uint32_t batch_size = kJournalDefaultBatch;
  bool dry_run = false;
  // Present for a real run that has a credential; absent runs fail only when something is pending.
  std::optional<JournalSend> send;
  // The root already opened by the caller, once its grant was checked on that handle: the run then
  // reads beneath it and `root` only names it. Without one the run opens `root` itself.
  int root_fd = -1;
};

// One folder's run, or the failure's display text.
Expected<JournalSyncSummary, std::string> run_journal_folder(const JournalRun& run);

// The record: entry id -> content hash. A record that is not an object of texts reads as empty.
std::map<std::string, std::string> parse_journal_record(std::string_view text);

}  // namespace velmoria::personal_brain
