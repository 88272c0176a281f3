// A granted folder held open for the work done in it: its canonical path walked once without
// following a link, and the identity the grant pinned checked on the handle that walk gave. All
// work beneath it starts from the handle, so a folder swapped for a link after the check is
// never followed.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/unique_fd.h"
#include "documents/grant_store.h"

namespace velmoria::documents {

struct GrantedFolder {
  std::filesystem::path canonical;  // for the policy, the source kind and hand-offs by path
  UniqueFd fd;                      // the folder itself, open for reading
};

// An absolute path opened as a folder one component at a time, no link followed anywhere on the
// way: a link (a folder swapped for one since the path was resolved) fails the open. Invalid on
// any failure.
UniqueFd open_folder_nofollow(const std::filesystem::path& absolute);

// The grant's stored folder resolved to its canonical path, opened as above, and its identity
// (owner and inode under that path) read from the handle. Refusals: "document folder is
// unavailable", "document folder identity changed; remove it and choose it again".
Expected<GrantedFolder, IpcError> open_granted_folder(std::string_view principal, std::string_view scope_id,
                                                      const StoredDocumentGrant& grant);

}  // namespace velmoria::documents
