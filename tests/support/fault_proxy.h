// A loopback TCP proxy in front of one service (a stand-in) that plays that service failing: it
// passes bytes through, refuses connections, answers 500, holds each request before passing it on,
// or cuts each answer off mid-body. The fault changes at once for new connections, and every
// connection already open is closed when it changes, so a client's kept connection never carries
// an answer across a fault. Everything it started ends with the object.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace velmoria::testing {

enum class ProxyFault {
  Pass,      // bytes go through unchanged
  Refuse,    // nothing listens: a connection is refused
  Status500, // every request is answered 500 with a body no client should show (set_failure_reply)
  Stall,     // every request is held for the stall time, then passed on
  Cut,       // every request is answered with a head promising more body than is sent, then closed
};

class FaultProxy {
 public:
  // Proxies 127.0.0.1:<upstream_port>; listens on a free loopback port of its own.
  explicit FaultProxy(int upstream_port, std::chrono::milliseconds stall = std::chrono::milliseconds(2000))
      : upstream_port_(upstream_port), stall_(stall) {
    listen_on(0);
    thread_ = std::thread([this] { accept_loop(); });
  }
  ~FaultProxy() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      close_all_locked();
    }
    changed_.notify_all();
    wake();
    thread_.join();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return live_ == 0; });
    for (auto& t : workers_) t.join();
    if (listener_ >= 0) ::close(listener_);
    if (holder_ >= 0) ::close(holder_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Connections the proxy accepted since it started.
  int connections() const { return accepted_.load(); }

  // What a Status500 answer carries from now on (by default a server's bare HTML page).
  void set_failure_reply(std::string content_type, std::string body) {
    std::lock_guard lock(mutex_);
    failure_type_ = std::move(content_type);
    failure_body_ = std::move(body);
  }

  // Answers once the fault holds: a refusing port no longer listens, a healed one listens again.
  void set(ProxyFault fault) {
    std::unique_lock lock(mutex_);
    fault_ = fault;
    const auto wanted = ++generation_;
    close_all_locked();
    changed_.notify_all();
    wake();
    changed_.wait(lock, [&] { return applied_ >= wanted || stopping_; });
  }

 private:
  // A socket bound to the loopback port (0: a free one), or -1. The proxy's sockets share their
  // port (SO_REUSEPORT), so the port can be held while the listener is swapped; the holder alone
  // lacks SO_REUSEADDR, so that no other server's socket may be bound beside it, nor may the
  // kernel hand its port to one asking for a free port.
  static int bound_socket(int port, bool listener) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    if (listener) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void listen_on(int port) {
    if (wake_[0] < 0 && ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    listener_ = bound_socket(port, true);
    if (listener_ >= 0 && ::listen(listener_, 128) != 0) {
      ::close(listener_);
      listener_ = -1;
    }
    if (listener_ < 0) return;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }

  void wake() {
    char byte = 1;
    [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
  }

  void close_all_locked() {
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }

  void accept_loop() {
    for (;;) {
      ProxyFault fault;
      std::uint64_t generation;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        fault = fault_;
        generation = generation_;
      }
      // Refusing: nothing listens on the port until the fault changes; then the same port again.
      // Meanwhile the port is held by a socket bound to it but not listening (a connection is
      // refused all the same), so that another program's server started meanwhile cannot take it.
      if (fault == ProxyFault::Refuse && listener_ >= 0) {
        holder_ = bound_socket(port_, false);
        ::close(listener_);
        listener_ = -1;
      } else if (fault != ProxyFault::Refuse && listener_ < 0) {
        for (int tries = 0; tries < 100 && listener_ < 0; ++tries) {
          listen_on(port_);
          if (listener_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (holder_ >= 0) ::close(holder_);
        holder_ = -1;
      }
      {
        std::lock_guard lock(mutex_);
        applied_ = std::max(applied_, generation);
      }
      changed_.notify_all();
      pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      int ready = ::poll(fds, listener_ >= 0 ? 2 : 1, 1000);
      if (ready < 0 && errno == EINTR) continue;
      if (fds[0].revents) {
        char drain[64];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
      }
      if (listener_ < 0 || !(fds[1].revents & POLLIN)) continue;
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++accepted_;
      std::lock_guard lock(mutex_);
      if (stopping_) {
        ::close(client);
        return;
      }
      open_.insert(client);
      ++live_;
      workers_.emplace_back([this, client, fault = fault_] { serve(client, fault); });
    }
  }

  // Reads one request's head and the body its Content-Length promises (bounded); false when the
  // client went first.
  static bool read_request(int fd, std::string& bytes) {
    std::size_t head_end = std::string::npos;
    std::size_t want = 0;
    char chunk[16 * 1024];
    for (;;) {
      if (head_end == std::string::npos) {
        head_end = bytes.find("\r\n\r\n");
        if (head_end != std::string::npos) {
          std::string head = bytes.substr(0, head_end);
          for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
            want = std::strtoull(head.c_str() + at + 17, nullptr, 10);
          want = std::min<std::size_t>(want, 8u << 20);
        }
      }
      if (head_end != std::string::npos && bytes.size() >= head_end + 4 + want) return true;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return false;
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
  }

  static void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Both directions until either side closes.
  static void relay(int a, int b, std::string_view first) {
    send_all(b, first);
    char chunk[64 * 1024];
    for (;;) {
      pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        send_all(fds[1 - i].fd, std::string_view(chunk, static_cast<std::size_t>(n)));
      }
    }
  }

  int connect_upstream() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(upstream_port_));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void serve(int client, ProxyFault fault) {
    std::string request;
    switch (fault) {
      case ProxyFault::Pass:
      case ProxyFault::Refuse: {
        if (int up = connect_upstream(); up >= 0) {
          track(up, true);
          relay(client, up, {});
          track(up, false);
          ::close(up);
        }
        break;
      }
      case ProxyFault::Stall: {
        if (!read_request(client, request)) break;
        {
          std::unique_lock lock(mutex_);
          // Held until the stall is over; a change of fault or the end closes it instead.
          if (changed_.wait_for(lock, stall_, [&] { return stopping_ || fault_ != fault; })) break;
        }
        if (int up = connect_upstream(); up >= 0) {
          track(up, true);
          relay(client, up, request);
          track(up, false);
          ::close(up);
        }
        break;
      }
      case ProxyFault::Status500:
        while (read_request(client, request)) {
          request.clear();
          std::string type, body;
          {
            std::lock_guard lock(mutex_);
            type = failure_type_;
            body = failure_body_;
          }
          send_all(client, "HTTP/1.1 500 Internal Server Error\r\nContent-Type: " + type + "\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
        }
        break;
      case ProxyFault::Cut:
        if (read_request(client, request))
          send_all(client, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4096\r\n\r\n{\"ok\":tr");
        break;
    }
    ::shutdown(client, SHUT_RDWR);
    track(client, false);
    ::close(client);
    std::lock_guard lock(mutex_);
    if (--live_ == 0) done_.notify_all();
  }

  void track(int fd, bool open) {
    std::lock_guard lock(mutex_);
    if (open) {
      if (stopping_) ::shutdown(fd, SHUT_RDWR);
      open_.insert(fd);
    } else {
      open_.erase(fd);
    }
  }

  const int upstream_port_;
  const std::chrono::milliseconds stall_;
  int listener_ = -1;
  int holder_ = -1;  // holds the port while refusing
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable done_;
  ProxyFault fault_ = ProxyFault::Pass;
  std::string failure_type_ = "text/html";
  std::string failure_body_ = "<html><body><h1>500 Internal Server Error</h1></body></html>";
  std::uint64_t generation_ = 0;  // changes of fault asked for
  std::uint64_t applied_ = 0;     // changes the listener has taken
  bool stopping_ = false;
  int live_ = 0;
  std::set<int> open_;
  std::list<std::thread> workers_;
  std::thread thread_;
};

}  // namespace velmoria::testing
