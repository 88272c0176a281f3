// Where the travel desk reads and writes: a brain's granted folders, the folder a write goes to,
// and one file's guarded replacement.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/unique_fd.h"
#include "documents/granted_roots.h"
#include "ipc/ipc_error.h"

namespace velmoria::trips {

struct ScopeFolderRoots {
  std::string scope_id;
  std::string name;
  std::vector<documents::ActiveRoot> roots;
};

// The brain's label and its active granted folders; the command layer wires the real stores.
using ScopeRootsSource = std::function<Expected<ScopeFolderRoots, IpcError>(std::string_view scope_id)>;

struct WriteTarget {
  documents::ActiveRoot root;
  std::string scope_name;
};

Expected<WriteTarget, IpcError> resolve_write_target(const ScopeRootsSource& source, std::string_view scope_id);

// The listing of a folder: its names, or none when it does not exist; any other failure is an error.
// The root is opened again with its pin checked: a folder put in its place since is refused.
Expected<std::optional<std::vector<std::string>>, IpcError> list_optional_dir(const documents::ActiveRoot& root,
                                                                             std::string_view folder);

// The same beneath a folder already open.
Expected<std::optional<std::vector<std::string>>, IpcError> list_optional_dir(int folder_fd, std::string_view folder);

// A folder of the root held open for a whole read, or none when it does not exist; any other
// failure is an error.
Expected<std::optional<UniqueFd>, IpcError> open_optional_dir(const documents::ActiveRoot& root, std::string_view folder);

// The same beneath a folder already open.
Expected<std::optional<UniqueFd>, IpcError> open_optional_dir(int folder_fd, std::string_view folder);

// What a file held when it was read for a rewrite: its text, or nothing when it did not exist.
using ReadState = std::optional<std::string>;

// Reads `folder`/`name` for a rewrite (absent when the folder or the file is not there).
Expected<ReadState, IpcError> read_for_rewrite(const documents::ActiveRoot& root, std::string_view folder,
                                               std::string_view name);

// Writes the text only while the file still holds what was read (or is still absent), so a
// concurrent change is never overwritten.
Expected<void, IpcError> replace_if_unchanged(const documents::ActiveRoot& root, std::string_view relative,
                                              std::string_view text, const ReadState& read);

// Serialises read, compose and write of one file within this process.
class PathLock {
 public:
  PathLock(const std::filesystem::path& root, std::string_view relative);
  ~PathLock();
  PathLock(const PathLock&) = delete;
  PathLock& operator=(const PathLock&) = delete;

 private:
  std::string key_;
};

inline constexpr std::string_view kChangedWhileSaving =
    "That file changed while Wayfen was saving it, so nothing was saved. Try again.";

}  // namespace velmoria::trips
