// Opening files named by someone else (a manifest, a request) inside a folder we chose, so that the
// name can neither climb out of the folder nor be redirected by a symlink planted inside it.
// The kernel does the checking during lookup (openat2), so there is no check-then-open race.
// Kernels without openat2 get ENOSYS: there is deliberately no weaker fallback.
#pragma once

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

}  // namespace velmoria
