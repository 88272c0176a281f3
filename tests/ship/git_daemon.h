// A bare repository served by `git daemon --enable=receive-pack` on a free loopback port, for the
// duration of a test: ended with its whole process group when the object goes, also on failure.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/child_process.h"
#include "core/spawn.h"

namespace velmoria::testing {

// Starts the daemon in the constructor and kills it in the destructor, with port_ and pid_ as the
// only state. The constructor picks a port, spawns git in a process group of its own and polls
// until a connection succeeds. It reports no failure, so a test has to ask running() before it
// uses url(). When git is missing or cannot be spawned, pid_ stays -1 and the destructor has
// nothing to end.
class GitDaemon {
 public:
  // Serves every repository below `base`.
  explicit GitDaemon(const std::filesystem::path& base) {
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    port_ = free_port();
    auto git = find_program("git");
    if (!git || port_ == 0) return;
    auto spawned = spawn_program(*git,
                                 {"git", "daemon", "--reuseaddr", "--listen=127.0.0.1", "--port=" + std::to_string(port_),
                                  "--base-path=" + base.string(), "--export-all", "--enable=receive-pack"},
                                 std::nullopt, base, SpawnStreams{}, SpawnGroup::Own);
    if (!spawned) return;
    pid_ = *spawned;
    // Waits up to 250 times 20 ms, about five seconds, and stops at the first connection that
    // succeeds.
    for (int i = 0; i < 250 && !accepting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~GitDaemon() {
    // Needed because the kill below negates pid_: -1 would become process 1, and 0 would mean the
    // test's own group.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // A copy would kill and wait for the same process group a second time.
  GitDaemon(const GitDaemon&) = delete;
  GitDaemon& operator=(const GitDaemon&) = delete;

  bool running() const { return pid_ > 0 && accepting(); }
  std::string url(std::string_view repository) const {
    return "git://127.0.0.1:" + std::to_string(port_) + "/" + std::string(repository);
  }

 private:
  static int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    // Binding to port 0 lets the kernel choose; if either call fails, the result stays 0, which
    // the constructor takes as no port.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port = ntohs(address.sin_port);
    ::close(fd);
    return port;
  }
  bool accepting() const {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace velmoria::testing
