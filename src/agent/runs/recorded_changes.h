// What recent runs changed, kept in memory so the member can undo a change file by file. Undo acts
// only on a file that still holds exactly what the run left (its fingerprint), only inside the very
// folder the run worked in (device and inode), never through a link, and only after its audit row
// is written. Nothing here is stored on disk: a restart forgets every record.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/runs/pinned_root.h"
#include "agent/tools/workspace.h"
#include "core/error.h"
#include "core/json.h"
#include "core/text/sha256.h"
#include "core/unique_fd.h"
#include "ipc/ipc_error.h"

namespace velmoria::agent {

struct Fingerprint {
  text::Sha256Digest sha256{};
  std::uint64_t len = 0;
  static Fingerprint of(std::string_view bytes);
  bool operator==(const Fingerprint&) const = default;
};

struct RecordedChange {
  std::string path;
  Fingerprint fingerprint;  // of the content the run left
  std::optional<std::string> before;
  bool before_unknown = false;
  bool deleted = false;
};

struct RecordedRun {
  std::string run_id;
  PinnedRoot root;  // the folder the run worked in, as pinned at its start
  std::vector<RecordedChange> changes;
};

inline constexpr std::size_t kRecordedRunsKept = 32;

class RecordedRunChanges {
 public:
  static constexpr std::string_view state_name = "RecordedRunChanges";

  // Records a finished run's changes, replacing any record under the same run id; a run without
  // changes only removes the older record. Keeps the newest 32 runs. Reads files (a change whose
  // `after` is empty is fingerprinted from disk): call it from a worker.
  void record(const std::string& run_id, const PinnedRoot& root, const std::vector<FileChange>& changes);

  // The first record under `run_id` and its first change of exactly `path`.
  struct Found {
    PinnedRoot root;
    RecordedChange change;
  };
  std::optional<Found> find(std::string_view run_id, std::string_view path) const;

  std::vector<std::string> run_ids() const;  // oldest first

 private:
  mutable std::mutex mutex_;
  std::deque<RecordedRun> runs_;
};

// ---- confined opening -----------------------------------------------------------------------------

struct OpenedLeaf {
  UniqueFd fd;
  Fingerprint fingerprint;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  unsigned mode = 0;  // permission bits
};

// The entry `name` of the open folder, read-only, non-blocking, never through a link: none when
// there is no such entry; "it is not a regular file" for a folder, FIFO, device or socket.
Expected<std::optional<OpenedLeaf>, std::string> open_leaf(int dir_fd, const std::string& name);

struct OpenedRecorded {
  std::optional<UniqueFd> folder;  // none when a folder on the way is missing
  std::string leaf;                // the entry name inside `folder`
  std::optional<OpenedLeaf> file;  // none when the file does not exist
};

// Opens the recorded run's folder afresh (refused when it is no longer the pinned folder), then
// each folder of `path` beneath it and the file, one component at a time and never through a link.
Expected<OpenedRecorded, std::string> open_recorded(const PinnedRoot& root, std::string_view path);

// ---- acting ---------------------------------------------------------------------------------------

// Puts `bytes` in place of the entry `name` (which must still be the file `current`, unchanged):
// a temporary file in the same folder gets the bytes and `current`'s mode, is flushed, and is
// renamed over the entry. A failure leaves the old file whole.
Expected<void, std::string> rewrite(int dir_fd, const std::string& name, const OpenedLeaf& current,
                                    std::string_view bytes);
// Creates `name` in the open folder with `bytes` (mode 0666 before the umask), never replacing an
// existing entry and never following a link.
Expected<void, std::string> recreate(int dir_fd, const std::string& name, std::string_view bytes);

// Writes the revert's audit row; an error text when it could not be written.
using RevertAudit = std::function<Expected<void, std::string>(const Json& payload)>;

// The undo of one recorded file: nothing on success, else the refusal or failure.
Expected<void, IpcError> revert_recorded_file(const RecordedRunChanges& records, const RevertAudit& audit,
                                              std::string_view run_id, std::string_view path);

}  // namespace velmoria::agent
