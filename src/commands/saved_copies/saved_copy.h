// A copy the interface hands over (an export, a report) saved as a file in the member's Downloads
// folder, never over a file that is already there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "ipc/command_table.h"

namespace velmoria::commands {

enum class SavedCopyFailure { BadName, FolderMissing, NotWritable, DiskFull, Other };

struct SavedCopyError {
  SavedCopyFailure failure = SavedCopyFailure::Other;
  std::string detail;  // what failed and the operating system's words: for the log line only
  // The text the interface reads (and matches by its start); never the system's own words.
  std::string display() const;
  // The line the application log keeps: the display text and the detail.
  std::string log_text() const;
};

// The name when a folder can hold it as one file: not empty, not "." or "..", no "/", no control
// character, valid UTF-8, at most the file system's NAME_MAX bytes.
Expected<std::string, SavedCopyError> checked_copy_name(std::string_view name);

// Writes `bytes` into `folder` (made when it is missing and its parent is there) under the first
// of the numbered names (take_numbered_name) that nothing has yet, and answers that name. The bytes
// are written whole to a temporary of the folder and flushed before the name is given to them, so
// the name never shows a part of the copy, and the naming itself refuses to replace anything, also
// a file a racing writer made in between. Blocks on the disk.
Expected<std::string, SavedCopyError> save_copy_in(const std::filesystem::path& folder, std::string_view name,
                                                   std::string_view bytes);

Async<Expected<std::string, std::string>> save_copy_to_downloads(AppHandle& app, std::string name,
                                                                 std::string bytes_b64);

void declare_saved_copy_commands(CommandTable& table);

}  // namespace velmoria::commands
