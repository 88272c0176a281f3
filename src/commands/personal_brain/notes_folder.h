// The five notes-folder commands: choose a granted folder for the personal brain, see its state,
// preview it, sync it now, and stop it with or without removing what was sent.
#pragma once

#include "commands/personal_brain/notes_sync.h"
#include "ipc/async.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

using notes_folder::NotesFolderPreview;
using notes_folder::NotesFolderStatus;

Async<Expected<NotesFolderStatus, IpcError>> notes_folder_enable(std::string scope_id, std::string grant_id, AppHandle& app);
Async<Expected<NotesFolderStatus, IpcError>> notes_folder_disable(std::string scope_id, bool remove_sent, AppHandle& app);
Async<Expected<NotesFolderStatus, IpcError>> notes_folder_status(std::string scope_id, AppHandle& app);
Async<Expected<NotesFolderPreview, IpcError>> notes_folder_preview(std::string scope_id, std::string grant_id, AppHandle& app);
Async<Expected<NotesFolderStatus, IpcError>> notes_folder_sync_now(std::string scope_id, AppHandle& app);

void declare_notes_folder_commands(CommandTable& table);

}  // namespace velmoria::commands
