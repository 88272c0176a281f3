// A granted folder held open for the work done in it: its canonical path walked once without
// following a link, and the identity the grant pinned checked on the handle that walk gave. All
// work beneath it starts from the handle, so a folder swapped for a link after the check is
// never followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/unique_fd.h"
#include "documents/grant_store.h"

namespace velmoria::documents {

// The device and inode of a folder's handle when its grant was checked. A handle opened again
// later by the path must show the same: a real folder moved into its place is another folder.
struct FolderPin {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;  // 0: nothing pinned, matches no folder
  bool operator==(const FolderPin&) const = default;
};

// The pin of an open folder; an empty pin when it cannot be read.
FolderPin pin_of(int fd);

struct GrantedFolder {
  std::filesystem::path canonical;  // for the policy, the source kind and hand-offs by path
  UniqueFd fd;                      // the folder itself, open for reading
};

// An absolute path opened as a folder one component at a time, no link followed anywhere on the
// way: a link (a folder swapped for one since the path was resolved) fails the open. Invalid on
// any failure.
UniqueFd open_folder_nofollow(const std::filesystem::path& absolute);

// The same, and the folder opened must be the one pinned. Invalid otherwise.
UniqueFd open_pinned_folder(const std::filesystem::path& absolute, const FolderPin& pin);

// The grant's stored folder resolved to its canonical path, opened as above, and its identity
// (owner and inode under that path) read from the handle. Refusals: "document folder is
// unavailable", "document folder identity changed; remove it and choose it again".
Expected<GrantedFolder, IpcError> open_granted_folder(std::string_view principal, std::string_view scope_id,
                                                      const StoredDocumentGrant& grant);

}  // namespace velmoria::documents
