// The per-user folders of the application, on Linux's XDG base directories. Each path is composed
// only; each user creates the sub-folder it needs. The application's own folders are made private
// once at launch (ensure_private_folder).
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

#include "core/context.h"
#include "core/error.h"

namespace velmoria {

// $XDG_DATA_HOME/<application identifier>: tenants index, tool-server registry, logs, crashes,
// hangs, boot records, cache, tmp. The development build's identifier carries its own ".dev".
// Fails when neither $XDG_DATA_HOME nor $HOME names an absolute folder.
Expected<std::filesystem::path, IoError> resolve_app_data(const Context& context);

// $XDG_DATA_HOME/"Velmoria Studio"[.dev]: audit database, telemetry state, router configuration.
Expected<std::filesystem::path, IoError> resolve_product_folder(const Context& context);

// $XDG_CONFIG_HOME/velmoria[.dev]: the linked-account registries.
Expected<std::filesystem::path, IoError> resolve_member_config_folder(const Context& context);

// $HOME when set and not empty, else the home folder the user database records for this user.
std::optional<std::filesystem::path> member_home_folder(const Context& context);

// Makes `folder` and each of its missing parents, every one the call creates 0700 whatever the
// umask: a folder the application makes is the member's alone. Folders already there are left as
// they are. Used as std::filesystem::create_directories is: `ec` is cleared, or set when a part of
// the path cannot be made or is not a folder.
void create_private_folders(const std::filesystem::path& folder, std::error_code& ec);

// Makes the application's own `folder` private to the member: created 0700 when missing (its
// missing parents too), narrowed to 0700 when it exists wider and belongs to this
// process's user. A link in its place is left as the member made it.
Expected<void, IoError> ensure_private_folder(const std::filesystem::path& folder);

// The application identifier this build runs under (a build setting).
std::string_view configured_bundle_identifier();

}  // namespace velmoria
