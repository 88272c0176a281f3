// Brings a remote store up to date with a set of local items, incrementally and resumably: it
// remembers the mark of each key's last delivered version, sends only what changed and the keys
// that vanished, in bounded batches, and rewrites its state file after every acknowledged send so
// that an interrupted sync resumes where it stopped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"

namespace velmoria::personal_brain {

struct NoteMark {
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;  // milliseconds since the epoch, 0 when unknown
  std::string sha256;       // lower-case hex
  bool operator==(const NoteMark&) const = default;
};

// One item of a run: its key, its mark and its payload (key bytes plus body bytes when it has one).
struct SyncItem {
  std::string key;
  NoteMark mark;
  std::optional<std::string> body;
  std::string format;  // what the sender needs to describe the item; the driver ignores it
  std::uint64_t payload_size() const { return key.size() + (body ? body->size() : 0); }
};

using SyncState = std::unordered_map<std::string, NoteMark>;

struct SyncLimits {
  std::size_t batch_size = 1;
  std::size_t delete_batch = 0;      // 0: deletions are never sent
  std::uint64_t max_batch_bytes = 0;  // 0: no byte bound
};

struct SyncSummary {
  std::uint64_t scanned = 0;
  std::uint64_t changed = 0;
  std::uint64_t deleted = 0;
  std::uint64_t pushed = 0;
  std::uint64_t batches = 0;
  std::uint64_t tracked = 0;  // notes the state holds after the run, as its file counts them
  bool operator==(const SyncSummary&) const = default;
};

struct SyncError {
  enum class Kind { Push, StateWrite, BatchSize };
  Kind kind = Kind::Push;
  std::string text;  // the send's error, or the I/O error's text
  std::uint64_t send = 0, sends = 0, delivered = 0, changed = 0, batch_size = 0;
  std::string display() const;
};

// The send operation: items to create or replace, keys to delete (never both empty); nothing on
// success, else the error text.
using SendBatch = std::function<std::optional<std::string>(const std::vector<SyncItem>&, const std::vector<std::string>&)>;

// "<file name>.tmp.<pid>.ThreadId(<n>)": writers that overlap never share a temporary.
std::string state_tmp_name(const std::filesystem::path& path);

// The state file's marks; a file that is missing, unreadable or malformed reads as empty.
SyncState load_state(const std::filesystem::path& path);
// The same from the file's text (what load_state parses).
SyncState parse_state(std::string_view text);
std::string serialize_state(const SyncState& state);

// Writes `bytes` beside `path` under state_tmp_name, flushed, then renamed over it (parents made).
Expected<void, IoError> write_state_bytes(const std::filesystem::path& path, std::string_view bytes);

// Keys of the state that no item has, in ascending byte order.
std::vector<std::string> vanished(const std::vector<SyncItem>& items, const SyncState& state);

Expected<SyncSummary, SyncError> run_sync(std::vector<SyncItem> items, std::vector<std::string> deletions,
                                          SyncState state, const std::filesystem::path& state_path,
                                          const SyncLimits& limits, const SendBatch& send);

}  // namespace velmoria::personal_brain
