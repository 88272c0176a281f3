/*
 * Lets a member choose, preview, sync, inspect and stop one notes folder for a personal brain. The
 * saved consents, keyed by tenant, are what the commands share: enable writes an active one and
 * runs the first sync, disable marks it inactive or erases it, and status and sync-now read it.
 * Enable and disable wait for the sync lock, sync-now gives up if it is taken, and status and
 * preview do without it.
 */
#include "commands/personal_brain/notes_folder.h"

#include "auth/scope_ids.h"
#include "core/unique_fd.h"
#include "documents/granted_roots.h"
#include "personal_brain/notes_walk.h"

namespace velmoria::commands {
namespace nf = notes_folder;
namespace pb = velmoria::personal_brain;

namespace {

using StatusAnswer = Expected<NotesFolderStatus, IpcError>;

}  // namespace

// The tenant, the credential and the grant are checked before the lock is waited for. The consent
// is saved ahead of the first sync, so if that sync fails the command answers an error while the
// folder stays chosen and sync-now can try again.
Async<StatusAnswer> notes_folder_enable(std::string scope_id, std::string grant_id, AppHandle& app) {
  return run_blocking("notes folder enable", [&app, t = std::move(scope_id), g = std::move(grant_id)]() -> StatusAnswer {
    TRY(nf::personal_tenant(t));
    auto cred = nf::credential(t);
    if (!cred) return std::unexpected(nf::locked());
    TRY(nf::granted_root(app, t, g));
    const auto dir = TRY(nf::state_dir(app.context()));
    std::unique_lock guard(nf::sync_lock());
    // Every attempt that got the lock is recorded, the refused one included, before the consent
    // is looked at.
    TRY(nf::audit(app.context(), audit::ActionType::NotesFolderEnabled, Json{{"operation", "enable"}, {"grant_id", g}}, true));
    pb::Consents all = pb::load_consents(dir);
    auto it = all.find(t);
    // Choosing the same folder again passes and simply syncs it; only a different folder is
    // refused, and only while the present one is active.
    if (it != all.end() && it->second.grant_id != g && it->second.active)
      return std::unexpected(IpcError::runtime("stop the current notes folder before choosing another"));
    // A consent holds a single grant id, so overwriting a stopped one would lose track of what
    // that folder had sent. With A stopped and B chosen, A's notes are removed first, and if that
    // fails B is not saved.
    if (it != all.end() && it->second.grant_id != g) TRY(nf::remove_sent(dir, t, *cred, it->second.grant_id));
    all = pb::load_consents(dir);
    // Has to be saved as active before the sync, because sync_tenant refuses a grant without an
    // active consent. The empty time and the zero are filled in once the sync succeeds.
    all[t] = pb::Consent{g, true, std::nullopt, 0};
    if (!pb::save_consents(dir, all)) return std::unexpected(IpcError::runtime("notes folder state could not be saved"));
    TRY(nf::sync_tenant(app, t, g));
    return nf::status_for(app, t, dir);
  });
}

Async<StatusAnswer> notes_folder_disable(std::string scope_id, bool remove_sent, AppHandle& app) {
  return run_blocking("notes folder disable", [&app, t = std::move(scope_id), remove_sent]() -> StatusAnswer {
    const auto dir = TRY(nf::state_dir(app.context()));
    TRY(nf::admitted(t, pb::load_consents(dir)));
    // Raised before waiting for the lock: a running sync sees it at its next note or batch, ends
    // as stopped and lets the lock go. It is lowered once the lock is held, or later syncs would
    // stop too.
    nf::stop_flag().store(true);
    std::unique_lock guard(nf::sync_lock());
    nf::stop_flag().store(false);
    std::optional<std::string> cred;
    // Only removal needs the credential, so a folder can be stopped while the brain is locked.
    if (remove_sent) {
      cred = nf::credential(t);
      if (!cred) return std::unexpected(nf::locked());
    }
    pb::Consents all = pb::load_consents(dir);
    auto it = all.find(t);
    if (it == all.end()) return nf::status_for(app, t, dir);
    const bool was_active = it->second.active;
    const std::string grant = it->second.grant_id;
    it->second.active = false;
    // Saved before anything is deleted. If the removal then fails, the entry stays, inactive and
    // with its grant id, so the removal can be asked for again.
    if (was_active && !pb::save_consents(dir, all))
      return std::unexpected(IpcError::runtime("notes folder state could not be saved"));
    std::uint64_t removed = 0;
    if (remove_sent) {
      removed = TRY(nf::remove_sent(dir, t, *cred, grant));
      // Erased only after the removal succeeded, since the entry holds the grant id needed to find
      // the sent notes.
      all.erase(t);
      if (!pb::save_consents(dir, all)) return std::unexpected(IpcError::runtime("notes folder state could not be saved"));
    }
    if (was_active || remove_sent)
      TRY(nf::audit(app.context(), audit::ActionType::NotesFolderDisabled,
                    Json{{"operation", "disable"}, {"grant_id", grant}, {"remove_sent", remove_sent}, {"removed", removed}},
                    true));
    return nf::status_for(app, t, dir);
  });
}

Async<StatusAnswer> notes_folder_status(std::string scope_id, AppHandle& app) {
  return run_blocking("notes folder status", [&app, t = std::move(scope_id)]() -> StatusAnswer {
    const auto dir = TRY(nf::state_dir(app.context()));
    // A tenant with a consent on file passes without the tenants index, so its state can be shown
    // even when that index cannot be read.
    TRY(nf::admitted(t, pb::load_consents(dir)));
    return nf::status_for(app, t, dir);
  });
}

Async<Expected<NotesFolderPreview, IpcError>> notes_folder_preview(std::string scope_id, std::string grant_id,
                                                                   AppHandle& app) {
  using R = Expected<NotesFolderPreview, IpcError>;
  return run_blocking("notes folder preview", [&app, t = std::move(scope_id), g = std::move(grant_id)]() -> R {
    TRY(nf::personal_tenant(t));
    if (!nf::credential(t)) return std::unexpected(nf::locked());
    const auto root = TRY(nf::granted_root(app, t, g));
    UniqueFd opened = documents::open_active_root(root.root);
    if (!opened) return std::unexpected(documents::active_root_unavailable());
    // Works before any folder is chosen, as no consent is asked for: the folder is listed for its
    // two counts, and nothing is sent or saved.
    auto walk = pb::walk_notes_at(opened.get());
    return NotesFolderPreview{static_cast<std::uint32_t>(walk.entries.size()), walk.skipped};
  });
}

Async<StatusAnswer> notes_folder_sync_now(std::string scope_id, AppHandle& app) {
  return run_blocking("notes folder sync now", [&app, t = std::move(scope_id)]() -> StatusAnswer {
    TRY(nf::personal_tenant(t));
    const auto dir = TRY(nf::state_dir(app.context()));
    auto consent = pb::active_consent(dir, t);
    if (!consent) return std::unexpected(IpcError::runtime("choose a notes folder first"));
    // The consent was read before this lock was taken, so a stop may have come in between;
    // sync_tenant reads it again under the lock.
    auto guard = nf::try_lock();
    if (!guard) return std::unexpected(IpcError::runtime("notes are already syncing"));
    TRY(nf::sync_tenant(app, t, consent->grant_id));
    guard.reset();
    return nf::status_for(app, t, dir);
  });
}

void declare_notes_folder_commands(CommandTable& table) {
  table.add("notes_folder_enable", &notes_folder_enable, {"scope_id", "grant_id"})
      .owner(19);
  table.add("notes_folder_disable", &notes_folder_disable, {"scope_id", "remove_sent"})
      .owner(19)
      .doc(" Stops the notes folder, overtaking a running sync; with removeSent every note it sent is deleted.");
  table.add("notes_folder_status", &notes_folder_status, {"scope_id"})
      .owner(19);
  table.add("notes_folder_preview", &notes_folder_preview, {"scope_id", "grant_id"})
      .owner(19);
  table.add("notes_folder_sync_now", &notes_folder_sync_now, {"scope_id"})
      .owner(19);
}

}  // namespace velmoria::commands
