// The proxy the sweep plays failing services with: a refusing port refuses connections and stays
// the proxy's, so no server started meanwhile on this machine answers in the service's place.
#include "support/fault_proxy.h"

#include <gtest/gtest.h>

namespace velmoria::testing {
namespace {

// The errno of a connection to the loopback port (0 when it was taken).
int connect_error(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const int error = rc == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// The errno of binding another program's kind of server socket to the port (0 when it could).
int bind_error(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  const int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const int error = rc == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

TEST(FaultProxy, ARefusingPortRefusesAndStaysTheProxysUntilItListensAgain) {
  FaultProxy proxy(9);  // nothing upstream is needed to be connected to
  const int port = proxy.port();
  EXPECT_EQ(connect_error(port), 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    proxy.set(ProxyFault::Refuse);
    EXPECT_EQ(connect_error(port), ECONNREFUSED);
    EXPECT_EQ(bind_error(port), EADDRINUSE) << "another server could take the refusing port";
    proxy.set(ProxyFault::Pass);
    EXPECT_EQ(proxy.port(), port);
    EXPECT_EQ(connect_error(port), 0);
  }
}

}  // namespace
}  // namespace velmoria::testing
