// The marks of a sync state file, looked up where they stand in its text: a sync of an unchanged
// folder reads every mark on each run and compares only sizes and times, so the common form is
// indexed in place, without a string or a map node per note. Any other text is read as
// parse_state reads it, into the map.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "personal_brain/sync_driver.h"

namespace velmoria::personal_brain {

class StateIndex {
 public:
  struct SizeAndTime {
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
  };

  // The marks of a state file's text, as parse_state answers them.
  static StateIndex read(std::string text);

  std::size_t size() const;
  // The size and time of the mark of `path`, if the state holds one.
  std::optional<SizeAndTime> find(std::string_view path) const;
  // Starts loading the slot `path` hashes to, for a find of it a little later: a sync looks up
  // every note of a large folder, each in a part of the table the cache no longer holds.
  void prefetch(std::string_view path) const;
  // Every path the state holds, in no order.
  std::vector<std::string_view> paths() const;
  // The marks as the sync driver takes them.
  SyncState take_marks() &&;

  // Whether the text was indexed in place (rather than read into the map).
  bool in_place() const { return !map_; }

 private:
  struct Entry {
    std::size_t path_at, path_size;
    std::size_t sha_at, sha_size;
    std::uint64_t size, mtime;
  };
  std::string_view path_of(const Entry& e) const { return std::string_view(text_).substr(e.path_at, e.path_size); }
  bool index_in_place();

  std::string text_;
  std::vector<Entry> entries_;
  // Open addressing: a path's hash in the upper half and its entry's index + 1 in the lower, 0 for
  // a free slot, so a probe that meets another path's slot rarely reads that entry.
  std::vector<std::uint64_t> slots_;
  std::optional<SyncState> map_;
};

// The state file's text; empty when the file is missing, not a regular file or unreadable (which
// every reader takes as an empty state).
std::string read_state_text(const std::filesystem::path& path);

}  // namespace velmoria::personal_brain
