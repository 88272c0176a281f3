// The working folder of one agent desk in one workspace: "teammate-workspaces/<slug>-<16 hex>"
// under the application data folder. The name is derived from the pair alone, so asking again
// always finds the same folder and nothing else has to remember it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::ship {

inline constexpr std::string_view kTeammateWorkspacesFolder = "teammate-workspaces";

// `legible_slug(desk)`, "-", and the first 8 bytes of SHA-256(scope, NUL, desk) in lower-case hex.
// Never holds a separator or a dot-dot, whatever the two texts hold.
std::string teammate_folder_name(std::string_view scope_id, std::string_view desk);

// Creates the root and the pair's folder when missing (an existing folder is reused untouched) and
// answers the folder's canonical path. I/O failures carry the system's error; a folder that
// resolves outside the canonical root (a link put in its place) is refused with a shell error and
// left where it is.
Expected<std::filesystem::path, IpcError> ensure_workspace_dir(const std::filesystem::path& app_data,
                                                               std::string_view scope_id, std::string_view desk);

}  // namespace velmoria::ship
