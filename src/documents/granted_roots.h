// What other parts of the application use of the granted folders: the active roots of a workspace,
// and reading, writing and listing inside a root, always on open handles and never through a link.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/unique_fd.h"
#include "documents/catalog.h"
#include "documents/granted_folder.h"

namespace velmoria::documents {

// A granted folder found active, by its canonical path, with the pin of the handle its grant was
// checked on: every later open of the path must find that same folder (open_active_root).
struct ActiveRoot {
  std::string id;
  std::string name;
  std::filesystem::path root;
  FolderPin pin;  // empty: no open succeeds
  bool operator==(const ActiveRoot&) const = default;
};

// The root opened again without following a link, refused unless it is the folder pinned.
// Invalid on failure.
UniqueFd open_active_root(const ActiveRoot& root);
// The root's error when open_active_root fails.
IpcError active_root_unavailable();

struct OwnerRoots {
  std::string principal;
  std::vector<ActiveRoot> roots;
};

inline constexpr std::size_t kMaxGrantedWriteBytes = 262'144;
inline constexpr std::size_t kMaxListedChildren = 512;

// Loads the store without the home-access lock, taking it only when older grants need rebinding.
Expected<DocumentGrantRegistry, IpcError> registry_for_owners_unlocked(
    const DocumentsEnv& env, const std::vector<std::pair<std::string, std::string>>& owners);
Expected<OwnerRoots, IpcError> active_folder_roots_with_principal(const DocumentsEnv& env, std::string_view scope_id);
Expected<std::vector<ActiveRoot>, IpcError> active_folder_roots(const DocumentsEnv& env, std::string_view scope_id);

Expected<std::string, IpcError> read_text_in_granted_root(const std::filesystem::path& canonical_root,
                                                          std::string_view relative, std::size_t limit);

// The check a checked write runs on the synced temporary file before the rename: the folder, the
// file name and the temporary file's descriptor. Answers true to go on, false to stop.
using WriteCheck = std::function<Expected<bool, IpcError>(int folder_fd, const std::string& name, int temp_fd)>;
Expected<bool, IpcError> write_text_in_granted_root_with(const std::filesystem::path& canonical_root,
                                                         std::string_view relative, std::string_view text,
                                                         const WriteCheck& check);
Expected<void, IpcError> write_text_in_granted_root(const std::filesystem::path& canonical_root, std::string_view relative,
                                                    std::string_view text);

Expected<std::vector<std::string>, IpcError> list_direct_children_nofollow(const std::filesystem::path& canonical_root,
                                                                           std::string_view relative_folder);

// The reading, writing and listing above inside an active root, opened with its pin checked.
Expected<std::string, IpcError> read_text_in_granted_root(const ActiveRoot& root, std::string_view relative,
                                                          std::size_t limit);
Expected<bool, IpcError> write_text_in_granted_root_with(const ActiveRoot& root, std::string_view relative,
                                                         std::string_view text, const WriteCheck& check);
Expected<void, IpcError> write_text_in_granted_root(const ActiveRoot& root, std::string_view relative,
                                                    std::string_view text);
Expected<std::vector<std::string>, IpcError> list_direct_children_nofollow(const ActiveRoot& root,
                                                                           std::string_view relative_folder);
Expected<UniqueFd, IpcError> open_folder_in_granted_root(const ActiveRoot& root, std::string_view relative_folder);

// A folder inside the root held open for many reads beneath it: each read walks from the handle,
// not from the root, and a folder moved or swapped for a link meanwhile is not followed. A missing
// folder fails as the listing does (of the I/O kind).
Expected<UniqueFd, IpcError> open_folder_in_granted_root(const std::filesystem::path& canonical_root,
                                                         std::string_view relative_folder);
// Reading and listing as above, beneath a folder already open (it stays open).
Expected<std::string, IpcError> read_text_beneath(int folder_fd, std::string_view relative, std::size_t limit);
Expected<std::vector<std::string>, IpcError> list_direct_children_beneath(int folder_fd,
                                                                          std::string_view relative_folder);
// The same for a folder beneath one already open, held open in turn; and the listing of an open
// folder itself.
Expected<UniqueFd, IpcError> open_folder_beneath(int folder_fd, std::string_view relative_folder);
Expected<std::vector<std::string>, IpcError> list_open_folder(int folder_fd);

// One file of an open folder's listing, by its name: opened without following a link or blocking,
// checked on the handle and read whole in one pass; refused as read_text_beneath refuses.
Expected<std::string, IpcError> read_listed_text(int folder_fd, const std::string& name, std::size_t limit);

}  // namespace velmoria::documents
