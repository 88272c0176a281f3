#include "shell/sandbox/status_pipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace velmoria::shell {

Expected<StatusPipe, IoError> StatusPipe::open() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno("pipe for a jail's status"));
  StatusPipe pipe;
  pipe.read.reset(ends[0]);
  pipe.write.reset(ends[1]);
  // Read once the jail has ended, never waited on: whatever could still hold the other end.
  if (::fcntl(pipe.read.get(), F_SETFL, O_NONBLOCK) != 0) return std::unexpected(IoError::from_errno("pipe for a jail's status"));
  return pipe;
}

jail_status::Report read_report(int fd) {
  // The notices, a record and one byte more: anything beyond one record is not the launcher's.
  char bytes[jail_status::kLongestReport + 1];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::recv(fd, bytes + got, sizeof bytes - got, MSG_DONTWAIT);
    const ssize_t m = n < 0 && errno == ENOTSOCK ? ::read(fd, bytes + got, sizeof bytes - got) : n;
    if (m < 0 && errno == EINTR) continue;
    if (m <= 0) break;
    got += static_cast<std::size_t>(m);
  }
  return jail_status::decode_report(std::string_view(bytes, got));
}

std::optional<jail_status::CommandEnd> reported_end(int fd) { return read_report(fd).end; }

}  // namespace velmoria::shell
