// The identity of a run's folder, and the handle the run keeps of it. A folder is pinned through
// an open handle of the folder itself (its device and inode), so comparing a stored pin with a
// fresh one tells whether the path still leads to the same folder or to one put in its place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "agent/tools/workspace.h"
#include "core/error.h"
#include "core/unique_fd.h"

namespace velmoria::agent {

struct PinnedRoot {
  std::filesystem::path path;  // as the caller passed it
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  // Opens `path` read-only as a directory, reads the numbers from that handle and closes it.
  static Expected<PinnedRoot, IoError> pin(const std::filesystem::path& path);
  // Two pins name the same folder when device and inode agree.
  bool same_folder(const PinnedRoot& other) const { return device == other.device && inode == other.inode; }
  bool operator==(const PinnedRoot&) const = default;
};

// The run's own handle of its folder (O_PATH, a directory), opened once and checked against the
// pin. Everything the run opens inside its folder resolves beneath this handle, so a folder
// swapped in at the same path later is never followed.
class RunRoot {
 public:
  // Opens `pin.path` and refuses with ESTALE when it is no longer the pinned folder.
  static Expected<RunRoot, IoError> open(const PinnedRoot& pin);

  const PinnedRoot& pin() const { return pin_; }
  int fd() const { return fd_.get(); }
  // The handle still names the pinned folder (it always does unless the pin was wrong); and the
  // path still leads to it.
  Expected<bool, IoError> path_still_leads_here() const;
  // A second handle of the same folder, for a holder that outlives this one.
  Expected<UniqueFd, IoError> duplicate() const;
  // The run's workspace over a second handle of this folder (the pin's path is its root, so pin
  // a canonical path): the file tools resolve beneath the pinned folder, never the path again.
  Expected<Workspace, IoError> workspace() const;

 private:
  RunRoot(PinnedRoot pin, UniqueFd fd) : pin_(std::move(pin)), fd_(std::move(fd)) {}
  PinnedRoot pin_;
  UniqueFd fd_;
};

}  // namespace velmoria::agent
