// The workspace walk the search tools, the bash tool's snapshot and the workspace file listing
// share, and the search limits the grep reader needs: kept apart from the tools so that the reader
// and the tools that call it both include this and never each other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "agent/tools/tool.h"

namespace velmoria::agent {

inline constexpr std::size_t kGrepMaxMatches = 300;
inline constexpr std::uint64_t kGrepReadBudget = 67108864;

// ".git", "dist", ".next", "target", "node_modules": never entered (exact, case-sensitive).
bool should_skip_dir(std::string_view name);
// The same plus "venv", "vendor", ".cache", ".venv" and "build", for the composer's mention menu.
bool should_skip_menu_dir(std::string_view name);
// The same less ".git", for the run's review of what a command changed: a change in a git folder,
// at any depth (a hook, a setting, a new repository), is listed like any other.
bool should_skip_review_dir(std::string_view name);

// One regular file found by the walk. `dir_fd` is the open folder holding it, valid during the call.
struct WalkEntry {
  int dir_fd;
  const char* name;           // the entry's own name in dir_fd
  std::string_view relative;  // relative to the workspace root, invalid UTF-8 replaced, "\" as "/"
  std::string_view folder;    // the raw path of dir_fd beneath the root ("" for the root)
};

enum class WalkErrors { Fail, Skip };
// Whether the starting folder's own name is held against the skip list (a tool's `path` naming
// "node_modules" finds nothing) or not (a folder the member chose is listed whatever its name).
enum class WalkStart { Tested, Entered };

// Walks `start_below_root` (a folder relative to the root, "" for the root) beneath the root
// handle: no link followed, every folder (the start included) tested by its own name against
// `skip`, regular files only. `visit` answers false to stop. A folder that cannot be read ends the
// walk with "walk: {}" (Fail) or is passed over (Skip). `enter`, when given, is asked before each
// folder is read and answers false to stop, so that a walk through folders without files can be
// bounded and stopped too.
Expected<void, ToolError> walk_files_skipping(int root_fd, const std::filesystem::path& root,
                                              const std::filesystem::path& start_below_root, WalkErrors errors,
                                              const std::function<bool(const WalkEntry&)>& visit,
                                              bool (*skip)(std::string_view) = should_skip_dir,
                                              WalkStart start = WalkStart::Tested,
                                              const std::function<bool()>& enter = {});

}  // namespace velmoria::agent
