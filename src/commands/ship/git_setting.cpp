/*
 * Gathers what a git run needs into one GitSetting: the given data folder, the effective PATH, the
 * agent cache base and the limit from ship::git_limit.
 */
#include "commands/ship/git_setting.h"

#include "router/path_resolver.h"
#include "shell/sandbox/agent_cache.h"

namespace velmoria::commands::ship_desk {

ship::GitSetting app_git_setting(const Context& context, std::filesystem::path app_data) {
  ship::GitSetting setting;
  setting.app_data = std::move(app_data);
  setting.path = router::effective_path(context);
  setting.agent_cache_base = shell::agent_cache_base(context);
  setting.limit = ship::git_limit();
  return setting;
}

}  // namespace velmoria::commands::ship_desk
