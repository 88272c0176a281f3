// The walk of a notes folder: every text and Markdown file below a granted root, found on open
// handles only (each folder opened relative to its parent, never through a link), with the places
// that could not be examined kept so that a sync deletes nothing it could not see.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"

namespace velmoria::personal_brain {

inline constexpr std::size_t kNotesMaxFiles = 50'000;
inline constexpr int kNotesMaxDepth = 32;
inline constexpr std::size_t kNotesMaxPathChars = 1024;

struct WalkEntry {
  std::string relative_path;  // NFC, "/" between components: the file's identity
  std::string path;           // as found on disk, to open it
  std::string format;         // "markdown" or "text"
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;    // ms since the epoch; 0 when unknown or before 1970
};

struct Walk {
  std::vector<WalkEntry> entries;
  std::vector<std::string> unreadable;  // "" (the root) or prefixes ending in "/"
  std::uint32_t skipped = 0;
  bool truncated = false;
};

// How the walk opens a folder beneath an open one (a seam for tests: a folder that cannot be
// opened is what a permission refusal looks like, which a test running as root cannot make).
// Answers a descriptor or -1 with errno set.
using OpenChildDir = std::function<int(int parent_fd, const char* name)>;
int open_child_dir_nofollow(int parent_fd, const char* name);

// The root opened as a folder; "folder could not be opened safely" (runtime kind) when it is not.
struct WalkOptions {
  OpenChildDir open_dir = &open_child_dir_nofollow;
  std::size_t max_files = kNotesMaxFiles;
};
Expected<Walk, std::string> walk_notes(const std::filesystem::path& root, const WalkOptions& options = {});
// The same from a folder already open (it stays open), walked from its first entry.
Walk walk_notes_at(int folder_fd, const WalkOptions& options = {});

// The format of a relative path's extension ("md"/"markdown", "txt"/"text", any case), or empty.
std::string note_format(std::string_view relative_path);

}  // namespace velmoria::personal_brain
