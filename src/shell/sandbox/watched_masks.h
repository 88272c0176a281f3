// The root-only masks of one tree (see root_only_masks), looked at again only when something
// could have changed them. Every folder the look reads is watched with inotify before it is read
// (a change after the watch is queued, one before it is seen by the read): an entry made, removed,
// moved or given other permissions or owner, a watched folder itself moved or removed, or a lost
// event all make the next call look again. A file with other names (hard links) is watched itself,
// since a change through another name is not reported to this folder. A mount or unmount anywhere also does (inotify does
// not see a file mounted over another). Without inotify every call looks.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/unique_fd.h"

namespace velmoria::shell {

class WatchedMasks {
 public:
  // The masks for a jail whose identity outside is `reader` (see private_masks).
  explicit WatchedMasks(std::filesystem::path tree, std::size_t limit = 100000, uid_t reader = 0);

  // `left_out`, when given, tells whether the tree had too many entries to look through (see
  // private_masks).
  std::vector<std::string> masks(bool* left_out = nullptr);
  // How often the tree was looked at (tests see a look saved or made with it).
  std::size_t looks() const;

 private:
  bool unchanged();

  std::filesystem::path tree_;
  std::size_t limit_;
  uid_t reader_;
  mutable std::mutex mutex_;
  UniqueFd watch_;   // inotify; a new one for every look
  UniqueFd mounts_;  // /proc/self/mounts, which polls as changed after a mount or unmount
  std::optional<std::vector<std::string>> kept_;
  bool left_out_ = false;  // of kept_
  std::size_t looks_ = 0;
};

}  // namespace velmoria::shell
