/*
 * Narrows a grant id to an open folder in steps: the id's shape, the scope's owner, the stored
 * grant, the folder itself, then the managed policy. A failing step returns its error at once, so
 * later steps work only on what earlier ones accepted, and the caller gets the same handle that
 * was checked.
 */
#include "documents/access.h"

namespace velmoria::documents {

Expected<GrantedFolder, IpcError> require_folder_access(const DocumentsEnv& env, std::string_view scope_id,
                                                        std::string_view grant_id) {
  if (!is_hex64(grant_id)) return std::unexpected(IpcError::runtime("invalid document folder grant"));
  auto owner = TRY(current_document_owner(env.owner_sources, scope_id));
  auto registry = TRY(load_document_grants_for_owners(env.app_data, {{owner.principal, std::string(scope_id)}},
                                                      std::string(grant_id), env.audit));
  const StoredDocumentGrant* grant = nullptr;
  // Scope and owner must match as well as the id, so a grant stored under another owner id does
  // not count.
  for (const auto& g : registry.grants)
    if (g.id == grant_id && g.scope_id == scope_id && g.owner_id == owner.owner_id) grant = &g;
  if (!grant) return std::unexpected(IpcError::runtime("document access has not been granted for this Workspace"));
  if (grant->paused) return std::unexpected(IpcError::runtime("this document folder is paused"));
  // Opened once, checked on the handle; the checks below read only the path it was opened at.
  auto folder = TRY(open_granted_folder(owner.principal, scope_id, *grant));
  auto policy = TRY(managed_policy_for_scope(*env.context, scope_id));
  // Worked out from the opened path and the present mount table, not taken from the stored grant.
  auto kind = source_kind_with_mounts(folder.canonical, env.mount_table());
  if (!TRY(policy_allows_root(*env.context, policy, folder.canonical, kind)))
    return std::unexpected(IpcError::runtime("your organization's document policy no longer allows this folder"));
  return folder;
}

}  // namespace velmoria::documents
