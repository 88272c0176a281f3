// Opening files named by someone else (a manifest, a request) inside a folder we chose, so that the
// name can neither climb out of the folder nor be redirected by a symlink planted inside it.
// The kernel does the checking during lookup (openat2), so there is no check-then-open race.
// Kernels without openat2 get ENOSYS: there is deliberately no weaker fallback.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/error.h"
#include "core/unique_fd.h"

namespace velmoria {

// Opens `relative` for reading beneath the folder `base_dir`. Refused with EXDEV: an absolute
// path, or ".." leaving the folder. Refused with ELOOP: a symlink anywhere along `relative`,
// the last component included. Symlinks in `base_dir` itself are followed (it is ours).
Expected<UniqueFd, IoError> open_beneath(const std::filesystem::path& base_dir, const std::filesystem::path& relative);

// Same, relative to an already open folder.
Expected<UniqueFd, IoError> open_beneath(int base_dir_fd, const std::filesystem::path& relative);

// The whole content of the regular file `relative` beneath `base_dir`, refused with EFBIG when it
// is larger than `max_bytes` and with EINVAL when it is not a regular file (a FIFO, a device).
Expected<std::string, IoError> read_file_beneath(const std::filesystem::path& base_dir,
                                                 const std::filesystem::path& relative, std::size_t max_bytes);

// Opens the file at `path` with `flags` (and `mode` with O_CREAT) only when it is a regular file:
// never blocks on a FIFO (opened O_NONBLOCK, cleared again after), never follows a link as the last
// component (ELOOP), and answers EINVAL for a FIFO, a folder or a device, ENXIO for a socket. For
// files we keep beside our own (a database's companions), whose folder is ours.
Expected<UniqueFd, IoError> open_regular_file(const std::filesystem::path& path, int flags, mode_t mode = 0);

// The longest a read of a whole file here may take (ETIMEDOUT past it).
inline constexpr int kStateReadMostSeconds = 10;

// The whole content of the regular file at `path`, opened as open_regular_file opens it; EFBIG
// when it is larger than `max_bytes`, EMEDIUMTYPE on the kernel's own file systems (/proc, /sys,
// debugfs, cgroup, … by their statfs type; refused before anything is read), ETIMEDOUT when not
// done within kStateReadMostSeconds (the descriptor is read without blocking).
Expected<std::string, IoError> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// read_regular_file, refused with EMLINK when the file has another name too (a hard link): its
// bytes are then whatever it was linked to, which the name read says nothing of.
Expected<std::string, IoError> read_sole_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// Where a link at `path` leads, when the member made it to a file of their own: every link of the
// chain (at most 8) and the regular file at its end belong to this process's user (a dotfiles
// folder linked back), and so does every folder above each of them, or root, none writable by
// another user unless sticky (/tmp). The path of that file as the kernel resolves it, with no link
// along it. ELOOP: not a link, or one to something else (another user's file, link or folder, a
// device, a FIFO, a folder, nothing); EMEDIUMTYPE: one to the kernel's own files (/proc/kmsg,
// /proc/self/environ); the system's code when it cannot be looked at.
Expected<std::filesystem::path, IoError> own_link_target(const std::filesystem::path& path);

// read_regular_file, and through a link at `path` that own_link_target follows; a link it does
// not follow is ELOOP, as before. The file read is the one the link led to when it was resolved,
// opened without following any link again.
Expected<std::string, IoError> read_own_file(const std::filesystem::path& path, std::size_t max_bytes);

// ---- general forms (every open resolved by the kernel beneath an open folder) --------------------

// How symlinks met during the lookup are treated. Both refuse "..", absolute paths and magic links
// (/proc/self/root and the like) that would leave the folder.
enum class BeneathLinks {
  None,    // any symlink along the path, the last component included, fails with ELOOP
  Inside,  // symlinks are followed while they stay beneath the folder; one that leaves it: EXDEV
};

struct BeneathOpen {
  int flags = O_RDONLY;  // open(2) flags; O_CLOEXEC is always added
  mode_t mode = 0;       // with O_CREAT or O_TMPFILE
  BeneathLinks links = BeneathLinks::None;
  // Opened O_NONBLOCK (a FIFO under the name cannot stall the open); cleared again after the open
  // unless this is set.
  bool keep_nonblock = false;
};

// openat2 beneath `base_dir_fd` (an O_PATH or directory descriptor). `relative` "" means the
// folder itself. The error's context reads "open <relative> beneath its folder".
Expected<UniqueFd, IoError> open_beneath(int base_dir_fd, const std::filesystem::path& relative, const BeneathOpen& how);

// Read-only, no symlink anywhere along the path (the undo of a recorded file needs exactly this).
Expected<UniqueFd, IoError> open_beneath_no_links(int base_dir_fd, const std::filesystem::path& relative,
                                                  int flags = O_RDONLY);

// A folder beneath `base_dir_fd`, opened O_DIRECTORY (for getdents, fstatat, mkdirat, renameat).
Expected<UniqueFd, IoError> open_dir_beneath(int base_dir_fd, const std::filesystem::path& relative,
                                             BeneathLinks links);

// A file for writing beneath `base_dir_fd`: `flags` adds O_CREAT/O_EXCL/O_TRUNC as wanted. The last
// component is never followed when it is a link (O_NOFOLLOW); the folders above follow `links`.
Expected<UniqueFd, IoError> open_write_beneath(int base_dir_fd, const std::filesystem::path& relative, int flags,
                                               mode_t mode, BeneathLinks links);

// Creates the one folder `name` inside the open folder `dir_fd` (no parents, no link followed).
// EEXIST when something already has the name.
Expected<void, IoError> make_dir_in(int dir_fd, const std::string& name, mode_t mode);

}  // namespace velmoria
