// The file-system primitives of the agent's file tools. A model's path is first confined lexically
// (`Workspace::resolve`), then every open, create and folder walk is done by the kernel beneath the
// run's root handle (openat2 RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS), so a link swapped in between
// two steps can never carry a read or a write outside the workspace. Links inside the tree that
// stay inside are followed; links out, absolute links and magic links are refused.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/tools/tool.h"
#include "core/unique_fd.h"

namespace velmoria::agent {

inline constexpr std::size_t kFileToolCap = 262144;  // read_file, edit_file, prior text

// Where a tool's path landed after resolution.
struct ResolvedTarget {
  std::filesystem::path candidate;   // root joined with the lexical path, for messages
  std::filesystem::path canonical;   // absolute, links resolved
  std::filesystem::path below_root;  // `canonical` relative to the root ("" for the root itself)
  bool exists = false;
};

// NUL bytes, other control characters (U+0001..U+001F, U+007F..U+009F) and over-long paths are
// refused as BadInput before anything is looked at.
Expected<void, ToolError> check_path_text(std::string_view relative);

// The target of a file tool: an existing regular file, or (allow_missing) a place whose nearest
// existing ancestor is a folder inside the workspace.
Expected<ResolvedTarget, ToolError> resolve_regular_target(const ToolContext& context, std::string_view relative,
                                                           bool allow_missing);
// The folder argument of list_dir, glob and grep.
Expected<ResolvedTarget, ToolError> resolve_dir_target(const ToolContext& context, std::string_view relative);
// Creates the folders of `relative` one at a time, never through a link; the canonical folder.
Expected<std::filesystem::path, ToolError> create_dir_confined(const ToolContext& context, std::string_view relative);

struct CappedText {
  std::string text;        // at most the cap, UTF-8
  std::uint64_t size = 0;  // the file's size from its metadata
};

// Reads an open file as text, at most `cap` bytes. An incomplete character at the very end of a
// read that stopped at exactly `cap` bytes is dropped; any other invalid byte fails. `shown` names
// the file in messages.
Expected<CappedText, ToolError> read_capped_fd(int fd, const std::string& shown, std::size_t cap);
// The same into a buffer the caller reuses; answers the file's size, which `size_seen` also gets as
// soon as it is known (before a read or decoding failure).
Expected<std::uint64_t, ToolError> read_capped_into(int fd, const std::string& shown, std::size_t cap,
                                                    std::string& out, std::uint64_t* size_seen = nullptr);
// The read and decoding of read_capped_into once the file is known to be regular with `size`
// bytes by its metadata; the cap and the decoding rules are the same.
Expected<void, ToolError> read_capped_sized(int fd, std::uint64_t size, const std::string& shown, std::size_t cap,
                                            std::string& out);
// Opens `below_root` beneath the root (non-blocking, so a FIFO cannot stall) and reads it capped.
Expected<CappedText, ToolError> read_capped(const ToolContext& context, const std::filesystem::path& below_root,
                                            std::size_t cap);

struct PriorText {
  enum class Kind { Absent, Known, Unknown };
  Kind kind = Kind::Absent;
  std::string text;  // Known only
};
// What a file held before a write, without following a final link.
PriorText prior_text(const ToolContext& context, const std::filesystem::path& below_root);

// Creates the missing folders above `target` (an allow_missing resolution), none through a link.
// Failure: "mkdir {folder}: {error}".
Expected<void, ToolError> create_parent_dirs(const ToolContext& context, const ResolvedTarget& target);

// Replaces the file atomically: a temporary file beside it, fsync, the old file's mode kept,
// renameat over the name. A failure leaves the old file as it was ("write {path}: {error}").
Expected<void, ToolError> replace_file(const ToolContext& context, const ResolvedTarget& target,
                                       std::string_view content);

// One file-tool span ("tool.fs.read", "tool.fs.list", "tool.fs.write", "tool.fs.edit").
void fs_span(std::string_view span_name, std::string_view tool_name, std::optional<std::uint64_t> bytes,
             std::optional<std::uint64_t> items, bool mutating, const ToolError* error,
             std::chrono::steady_clock::time_point start);

// The canonical path of an open descriptor (through /proc/self/fd).
std::optional<std::filesystem::path> fd_path(int fd);

}  // namespace velmoria::agent
