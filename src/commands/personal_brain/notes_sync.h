// One granted folder of notes kept in the member's personal brain: the checks every notes command
// and the refresh loop share, one sync of a folder, the removal of what was sent, and the status.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audit/action_type.h"
#include "core/error.h"
#include "core/record.h"
#include "documents/granted_roots.h"
#include "ipc/app_handle.h"
#include "ipc/ipc_error.h"
#include "personal_brain/notes_consent.h"
#include "personal_brain/notes_walk.h"
#include "personal_brain/sync_driver.h"

namespace velmoria::commands::notes_folder {

struct NotesFolderStatus {
  bool enabled = false;
  bool locked = false;
  std::optional<std::string> folder;
  std::optional<std::string> last_synced_at;
  std::uint32_t notes_sent = 0;
  bool removable = false;

  VELMORIA_RECORD(NotesFolderStatus, " The notes folder of a personal brain as the settings show it: no path, only the folder's name.")
  static constexpr auto fields() {
    return std::tuple{
        field("enabled", &NotesFolderStatus::enabled, " The brain has an active notes folder."),
        field("locked", &NotesFolderStatus::locked, " The personal credential cannot be read on this device."),
        field("folder", &NotesFolderStatus::folder, " The chosen folder's name; null without one or when its grant no longer resolves."),
        field("last_synced_at", &NotesFolderStatus::last_synced_at, " When the last sync of the folder completed."),
        field("notes_sent", &NotesFolderStatus::notes_sent, " Notes of the folder currently in the brain."),
        field("removable", &NotesFolderStatus::removable, " A stopped folder whose notes may still be in the brain: Stop-and-remove retries.")};
  }
  bool operator==(const NotesFolderStatus&) const = default;
};

struct NotesFolderPreview {
  std::uint32_t notes = 0;
  std::uint32_t skipped = 0;

  VELMORIA_RECORD(NotesFolderPreview, " What a sync of the folder would take in; nothing is read or sent.")
  static constexpr auto fields() {
    return std::tuple{field("notes", &NotesFolderPreview::notes, " Text and Markdown files a sync would consider (at most 50,000)."),
                      field("skipped", &NotesFolderPreview::skipped, " Files the walk leaves out: other extensions, unusable names, duplicates.")};
  }
  bool operator==(const NotesFolderPreview&) const = default;
};

struct NotesSyncReport {
  std::uint64_t scanned = 0, changed = 0, deleted = 0, pushed = 0, batches = 0;
  std::uint32_t skipped = 0, notes_sent = 0;
};

// One sync, enable or disable at a time in the process; STOP lets a disable overtake a sync.
std::mutex& sync_lock();
std::atomic<bool>& stop_flag();
std::optional<std::unique_lock<std::mutex>> try_lock();

Expected<void, IpcError> personal_tenant(std::string_view tenant_id);
Expected<void, IpcError> admitted(std::string_view tenant_id, const personal_brain::Consents& consents);
std::optional<std::string> credential(std::string_view tenant_id);
IpcError locked();
struct GrantedRoot {
  std::string name;
  documents::ActiveRoot root;  // opened with documents::open_active_root, its pin checked
};
Expected<GrantedRoot, IpcError> granted_root(AppHandle& app, std::string_view tenant_id, std::string_view grant_id);
Expected<std::filesystem::path, IpcError> state_dir(const Context& context);
Expected<void, IpcError> audit(const Context& context, audit::ActionType action, const Json& payload, bool confirmed);

// One request to the tenant's vault items (the route and bearer resolved first): nothing on
// success, else the request's failure text.
Expected<std::optional<std::string>, IpcError> send_notes_batch(std::string_view tenant_id, std::string_view credential,
                                                               const std::vector<personal_brain::SyncItem>& items,
                                                               const std::vector<std::string>& deleted);
// Steps of one sync below the checks: walk, read what changed, send through `send` (which sees the
// STOP check first) and count the cursor's paths afterwards.
// `folder_fd`: the granted folder, open; every walk and read starts from it.
Expected<NotesSyncReport, IpcError> sync_folder(int folder_fd, const std::filesystem::path& cursor,
                                                const personal_brain::SendBatch& send,
                                                const personal_brain::WalkOptions& walk_options = {});
Expected<NotesSyncReport, IpcError> sync_tenant(AppHandle& app, std::string_view tenant_id, std::string_view grant_id);
Expected<std::uint64_t, IpcError> remove_sent(const std::filesystem::path& dir, std::string_view tenant_id,
                                              std::string_view credential, std::string_view grant_id);
NotesFolderStatus status_for(AppHandle& app, std::string_view tenant_id, const std::filesystem::path& dir);

// The request of one batch and the judgement of its reply (nothing on success, else the text).
Expected<Json, std::string> batch_body(const std::vector<personal_brain::SyncItem>& items,
                                       const std::vector<std::string>& deleted);
std::optional<std::string> judge_reply(std::uint16_t status, std::string_view body);
// ": code" for a text of 1-80 of a-z, 0-9, "_"; empty for anything else.
std::string runtime_code(const Json* value);
// RFC 3339 UTC of a millisecond time; the epoch for one past the year 9999.
std::string modified_at(std::uint64_t mtime_ms);

}  // namespace velmoria::commands::notes_folder
