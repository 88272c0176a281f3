// The check every path a caller names goes through before anything is opened. The system reads a
// name only up to its first NUL, so a name checked whole would be opened cut short: a NUL, like
// every other control character, never reaches a path walk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::documents {

// U+0000..U+001F and U+007F..U+009F, as UTF-8 bytes.
bool holds_control_character(std::string_view text);

// "document path must not contain control characters" (`what` names the path: "document path",
// "vault path").
Expected<void, IpcError> refuse_control_characters(std::string_view path, std::string_view what = "document path");

inline constexpr std::size_t kFolderPathMaxBytes = 4096;

// The refusal of a folder's text before anything is looked at, if any: longer than 4,096 bytes,
// not absolute, holding a ".." component or a NUL byte (which the file system would read otherwise
// than the text says), or another control character. A relative path would be resolved against
// whatever folder the process happens to be in.
std::optional<IoError> folder_path_refusal(std::string_view folder);

// The vault commands' check: control characters first, refused as a "vault path", then the folder
// rule above. A relative vault, or one with "..", would move the machinery of a folder other than
// the one the member named (the working folder's parent, for "..").
Expected<void, IpcError> refuse_vault_path(const std::filesystem::path& vault);

}  // namespace velmoria::documents
