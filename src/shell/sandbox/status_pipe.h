// The caller's side of the record a jail's launcher writes when its command has ended (see
// jail_status.h): a pipe whose write end the jail inherits, read once the jail has ended.
#pragma once

#include <optional>

#include "core/error.h"
#include "core/unique_fd.h"
#include "shell/sandbox/jail_status.h"

namespace velmoria::shell {

// The launcher finds its end as descriptor 3: the jail's launcher is told "--status-fd 3".
inline constexpr int kStatusFd = 3;

struct StatusPipe {
  UniqueFd read;
  UniqueFd write;  // handed to the jail; closed with this once the jail has started
  static Expected<StatusPipe, IoError> open();
};

// What the launcher reported on `fd` (a pipe or a socket), read without waiting: call it once the
// jail has been waited for. No end when no single whole record is there (the launcher never
// started the command, or was killed before it could tell); the notices before it are read too.
jail_status::Report read_report(int fd);
// Its end alone.
std::optional<jail_status::CommandEnd> reported_end(int fd);

}  // namespace velmoria::shell
