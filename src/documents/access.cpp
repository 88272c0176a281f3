#include "documents/access.h"

namespace velmoria::documents {

Expected<std::filesystem::path, IpcError> require_folder_access(const DocumentsEnv& env, std::string_view scope_id,
                                                                std::string_view grant_id) {
  if (!is_hex64(grant_id)) return std::unexpected(IpcError::runtime("invalid document folder grant"));
  auto owner = TRY(current_document_owner(env.owner_sources, scope_id));
  auto registry = TRY(load_document_grants_for_owners(env.app_data, {{owner.principal, std::string(scope_id)}},
                                                      std::string(grant_id), env.audit));
  const StoredDocumentGrant* grant = nullptr;
  for (const auto& g : registry.grants)
    if (g.id == grant_id && g.scope_id == scope_id && g.owner_id == owner.owner_id) grant = &g;
  if (!grant) return std::unexpected(IpcError::runtime("document access has not been granted for this Workspace"));
  if (grant->paused) return std::unexpected(IpcError::runtime("this document folder is paused"));
  std::error_code ec;
  auto canonical = std::filesystem::canonical(grant->root, ec);
  if (ec) return std::unexpected(IpcError::runtime("document folder is unavailable"));
  if (!TRY(grant_resolves_at(owner.principal, scope_id, *grant, canonical)))
    return std::unexpected(IpcError::runtime("document folder identity changed; remove it and choose it again"));
  auto policy = TRY(managed_policy_for_scope(*env.context, scope_id));
  auto kind = source_kind_with_mounts(canonical, env.mount_table());
  if (!TRY(policy_allows_root(*env.context, policy, canonical, kind)))
    return std::unexpected(IpcError::runtime("your organization's document policy no longer allows this folder"));
  return canonical;
}

}  // namespace velmoria::documents
