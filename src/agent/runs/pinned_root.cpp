/*
 * Ties a run to one directory by device and inode rather than by the text of its path. Pinning
 * reads the two numbers from an open handle; opening a run root takes a handle of its own and
 * keeps it only when its numbers equal the pin's. From then on that handle names the folder,
 * whatever happens to the path, and the path is looked up again just to ask whether it still leads
 * there.
 */
#include "agent/runs/pinned_root.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace velmoria::agent {

namespace {
Expected<struct stat, IoError> stat_of(int fd, const std::filesystem::path& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno("fstat " + path.string()));
  return st;
}
}  // namespace

Expected<PinnedRoot, IoError> PinnedRoot::pin(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(IoError::from_errno("open " + path.string()));
  const auto st = TRY(stat_of(fd.get(), path));
  return PinnedRoot{path, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Expected<RunRoot, IoError> RunRoot::open(const PinnedRoot& pin) {
  UniqueFd fd(::open(pin.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(IoError::from_errno("open " + pin.path.string()));
  const auto st = TRY(stat_of(fd.get(), pin.path));
  // Compared on the handle just opened, not by a second look at the path, so the folder checked is
  // the folder kept.
  if (static_cast<std::uint64_t>(st.st_dev) != pin.device || static_cast<std::uint64_t>(st.st_ino) != pin.inode)
    return std::unexpected(IoError::from_errno(pin.path.string() + " is no longer the folder the run was given", ESTALE));
  return RunRoot(pin, std::move(fd));
}

Expected<bool, IoError> RunRoot::path_still_leads_here() const {
  struct stat st {};
  if (::stat(pin_.path.c_str(), &st) != 0) {
    // A vanished path, or a part of it that is no longer a directory, answers the question with
    // false; other errors, such as EACCES, leave it open and are returned.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return std::unexpected(IoError::from_errno("stat " + pin_.path.string()));
  }
  return S_ISDIR(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == pin_.device &&
         static_cast<std::uint64_t>(st.st_ino) == pin_.inode;
}

Expected<UniqueFd, IoError> RunRoot::duplicate() const {
  UniqueFd copy(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy) return std::unexpected(IoError::from_errno("dup " + pin_.path.string()));
  return copy;
}

Expected<Workspace, IoError> RunRoot::workspace() const {
  return Workspace::adopt(pin_.path, TRY(duplicate()));
}

}  // namespace velmoria::agent
