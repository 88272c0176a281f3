// Resolving a grant id to its live folder with every check that must hold before a document is
// read or written.
#pragma once

#include <string_view>

#include "documents/catalog.h"
#include "documents/granted_folder.h"

namespace velmoria::documents {

// The folder held open: documents beneath it are opened from its handle. The caller holds the
// home-access lock.
Expected<GrantedFolder, IpcError> require_folder_access(const DocumentsEnv& env, std::string_view scope_id,
                                                        std::string_view grant_id);

}  // namespace velmoria::documents
