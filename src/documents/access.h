// Resolving a grant id to its live folder with every check that must hold before a document is
// read or written.
#pragma once

#include <filesystem>
#include <string_view>

#include "documents/catalog.h"

namespace velmoria::documents {

// The caller holds the home-access lock.
Expected<std::filesystem::path, IpcError> require_folder_access(const DocumentsEnv& env, std::string_view scope_id,
                                                                std::string_view grant_id);

}  // namespace velmoria::documents
