// The document library's commands: folder grants (pick, pause, resume, remove), the catalog and
// its search, over the granted-folder store of src/documents.
#pragma once

#include <optional>
#include <string>

#include "documents/catalog.h"
#include "documents/cloud_sync.h"
#include "documents/grant_changes.h"
#include "documents/note_write.h"
#include "documents/vault_machinery.h"
#include "documents/preview.h"
#include "documents/search.h"
#include "ipc/app_handle.h"
#include "ipc/async.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

// The documents environment of the running application: its keyring, tenants index and sign-in
// sessions as owner evidence, the audit log, the mount table.
documents::DocumentsEnv documents_env(AppHandle& app);

// The scope id is taken by value, so the call owns its own copy for as long as the asynchronous
// work runs. Success and failure share one return value: a DocumentCatalog or an IpcError.
Async<Expected<documents::DocumentCatalog, IpcError>> documents_list(std::string scope_id, AppHandle& app);
Async<Expected<documents::DocumentSearchPage, IpcError>> documents_search(std::string scope_id, std::string query,
                                                                          std::uint32_t limit, AppHandle& app);
// There are three outcomes to tell apart: a grant, a success with an empty optional, and an
// IpcError. A caller must test the optional before reading the grant.
Async<Expected<std::optional<documents::DocumentFolderGrant>, IpcError>> documents_pick_folder(std::string scope_id,
                                                                                              AppHandle& app);
// The action argument selects the change, and scope id plus root id name the folder. Success
// carries no data, so a caller that needs the resulting grant has to fetch it separately.
Async<Expected<std::monostate, IpcError>> documents_change_folder_grant(std::string scope_id, std::string root_id,
                                                                        documents::DocumentGrantAction action,
                                                                        AppHandle& app);

Async<Expected<documents::DocumentPreview, IpcError>> documents_preview(std::string scope_id, std::string root_id,
                                                                       std::string relative_path, AppHandle& app);

// contents and opened_contents are neighbouring parameters of the same type, so swapping them
// still compiles. A success carries an outcome record that the caller has to inspect as well.
Async<Expected<documents::DocumentWriteOutcome, IpcError>> documents_write(std::string scope_id, std::string root_id,
                                                                           std::string relative_path, std::string contents,
                                                                           std::string opened_contents, AppHandle& app);

// The vault commands take a path instead of scope and root ids, and no AppHandle, so their
// arguments give them no way to documents_env.
Async<Expected<documents::VaultCloudStatus, IpcError>> vault_cloud_status(std::string vault_path);

// dry_run has no default, so each caller must choose; both modes answer with the same report type.
Async<Expected<documents::RelocationReport, IpcError>> vault_relocate_machinery(std::string vault_path, bool dry_run);
Async<Expected<documents::RelocationReport, IpcError>> vault_rollback_machinery(std::string vault_path);

Async<Expected<std::monostate, IpcError>> documents_open(std::string scope_id, std::string root_id,
                                                         std::string relative_path, AppHandle& app);
Async<Expected<std::monostate, IpcError>> documents_reveal(std::string scope_id, std::string root_id,
                                                           std::string relative_path, AppHandle& app);

void declare_documents_commands(CommandTable& table);

}  // namespace velmoria::commands
