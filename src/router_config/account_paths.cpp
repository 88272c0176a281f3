/*
 * Composes the registry path; a non-empty override returns before the member configuration folder
 * is resolved, so only the default can fail.
 */
#include "router_config/account_paths.h"

#include "core/app_paths.h"

namespace velmoria::router_config {

Expected<std::filesystem::path, IoError> claude_registry_path(const Context& context) {
  if (auto named = context.var("VELMORIA_CLAUDE_ACCOUNTS_PATH"); named && !named->empty())
    return std::filesystem::path(*named);
  return TRY(resolve_member_config_folder(context)) / kClaudeRegistryFileName;
}

}  // namespace velmoria::router_config
