/*
 * Calls write(2) again on whatever a short write left over, so a false can come after part of the
 * bytes went out.
 */
#include "core/fd_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace velmoria {

bool write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write of nothing sets no errno and would loop forever, so EIO stands in.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace velmoria
