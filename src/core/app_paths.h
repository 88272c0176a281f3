// The per-user folders of the application, on Linux's XDG base directories. Each path is composed
// only: nothing here checks or creates a folder; each user creates the sub-folder it needs.
#pragma once

#include <filesystem>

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

// The application identifier this build runs under (a build setting).
std::string_view configured_bundle_identifier();

}  // namespace velmoria
