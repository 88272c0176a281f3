// A loopback port that takes connections (into its backlog) and never answers: a server that has
// stopped, for cases where a call must wait until something else ends it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

namespace velmoria::testing {

// The listening descriptor, its port in `port`; -1 on failure. `backlog`: the connections it takes.
inline int silent_listener(int& port, int backlog = 16) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return -1;
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace velmoria::testing
