// A shell command's changes to the workspace: a cheap snapshot (path -> modification time, size)
// of every regular file before and after, compared by path, each change recorded with the file's
// text read back. Bounded in files and bytes and ended by the run's Stop and the command's
// deadline, so that a command writing a whole tree of files neither holds the run nor swells the
// back end: past a bound nothing of the command is recorded and its answer says why.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/tools/tool.h"

namespace velmoria::agent {

// Each created or changed file is read as text for the review, at most this much of one file and
// of all files of one command together; a larger, non-text or over-budget file gets an empty text.
inline constexpr std::size_t kBashAfterFileCap = 262144;
inline constexpr std::size_t kBashAfterTotalCap = 8 * 1024 * 1024;
// One snapshot holds at most this many files and folders, and this many bytes of their names:
// about 20 MiB of the back end's memory at the bound.
inline constexpr std::size_t kSnapshotEntries = 100000;
inline constexpr std::size_t kSnapshotNameBytes = 16 * 1024 * 1024;
// One command records at most this many changes, and this many bytes of their paths.
inline constexpr std::size_t kRecordedChanges = 10000;
inline constexpr std::size_t kRecordedPathBytes = 4 * 1024 * 1024;
// One run's review holds at most this many files, and this much of their text, whatever its
// commands: past the first, a command's changes are not recorded; past the second, its files are
// listed without their text.
inline constexpr std::size_t kRunRecordedChanges = 50000;
inline constexpr std::size_t kRunRecordedTextBytes = 64 * 1024 * 1024;

struct RecordBounds {
  std::size_t snapshot_entries = kSnapshotEntries;
  std::size_t snapshot_name_bytes = kSnapshotNameBytes;
  std::size_t changes = kRecordedChanges;
  std::size_t path_bytes = kRecordedPathBytes;
  std::size_t run_changes = kRunRecordedChanges;
  std::size_t run_text_bytes = kRunRecordedTextBytes;
};

// Why a command's changes were not recorded.
enum class RecordCut { WorkspaceTooLarge, TooManyChanges, RunFull, Stopped, TimedOut };

// What ends the record early: its bounds, the run's Stop and the command's deadline, looked at
// every few hundred entries.
struct RecordWatch {
  std::function<bool()> stopped = {};
  std::optional<std::chrono::steady_clock::time_point> deadline = {};
  RecordBounds bounds = {};
  // Stopped or TimedOut once either holds.
  std::optional<RecordCut> ended() const;
};

// The sentence a command's answer carries when its changes were not recorded.
std::string record_cut_sentence(RecordCut cut, const RecordBounds& bounds);
// The one it carries when its files were recorded without their text (the run's text bound).
std::string record_text_left_out_sentence(const RecordBounds& bounds);

struct SnapshotEntry {
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  std::uint64_t size = 0;
  std::string shown;  // the relative name as shown (invalid UTF-8 replaced, "\" as "/"); "" when it is the key
  bool operator==(const SnapshotEntry& other) const {
    return mtime_sec == other.mtime_sec && mtime_nsec == other.mtime_nsec && size == other.size;
  }
};
// Keyed by the raw bytes of the relative name, so two names that show alike are two entries.
using WorkspaceSnapshot = std::map<std::string, SnapshotEntry>;

struct TreeChange {
  enum class Kind { Created, Modified, Deleted };
  std::string path;
  Kind kind;
  std::string below_root;  // "" when it is `path`
  std::uint64_t size = 0;  // from the snapshot that has the file
  // The raw path beneath the root, for reopening.
  const std::string& raw() const { return below_root.empty() ? path : below_root; }
};

// Every regular file of the workspace, links never followed, skipped folders never entered,
// unreadable entries passed over; WorkspaceTooLarge past the snapshot's bounds.
Expected<WorkspaceSnapshot, RecordCut> snapshot_tree(int root_fd, const std::filesystem::path& root,
                                                     const RecordWatch& watch = {});
// Created and modified (in the after snapshot's order), then deleted (in the before snapshot's);
// TooManyChanges past the record's bounds.
Expected<std::vector<TreeChange>, RecordCut> diff_tree(const WorkspaceSnapshot& before, const WorkspaceSnapshot& after,
                                                       const RecordWatch& watch = {});
// Reads each created or modified file within the caps (the command's and what is left of the
// run's), then records every change at once, or none when the watch ends first or the run's review
// would hold too many files (RunFull).
struct RecordedChanges {
  std::size_t files = 0;
  bool text_left_out = false;  // some file's text was past what the run keeps
};
Expected<RecordedChanges, RecordCut> record_tree_changes(const ToolContext& context,
                                                         const std::vector<TreeChange>& changes,
                                                         const RecordWatch& watch = {});

}  // namespace velmoria::agent
