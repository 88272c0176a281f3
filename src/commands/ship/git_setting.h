// How the application runs git: its application data folder (for the empty hooks folder and the
// thread checkouts), the effective PATH, the agent build caches an agent can write and the limit.
#pragma once

#include <filesystem>

#include "core/context.h"
#include "ship/git.h"

namespace velmoria::commands::ship_desk {

// Call it on a worker: the effective PATH may wait on the member's login shell the first time.
ship::GitSetting app_git_setting(const Context& context, std::filesystem::path app_data);

}  // namespace velmoria::commands::ship_desk
