// A loopback HTTP/1.1 server that counts the connections it accepts and can misbehave the ways a
// peer may with a kept connection: close after every reply without saying so, or read the next
// request on a connection and hang up without answering it (its idle limit firing as the request
// went out). Every request is answered 200 with the next of `bodies` (the last one once they run
// out). The destructor stops it, whatever the test did.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/text/unicode_text.h"

namespace velmoria::testing {

class CountingHttpServer {
 public:
  enum class AfterReply {
    Keep,         // serve the next request on the same connection
    Close,        // close the connection without a "Connection: close"
    DropNextOne,  // read the next request on the connection, then close it unanswered
  };

  explicit CountingHttpServer(AfterReply after = AfterReply::Keep, std::vector<std::string> bodies = {"ok"})
      : after_(after), bodies_(std::move(bodies)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      std::abort();
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~CountingHttpServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      ::shutdown(listener_, SHUT_RDWR);  // wakes accept()
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    acceptor_.join();
    for (auto& t : connections_) t.join();
    ::close(listener_);
  }
  CountingHttpServer(const CountingHttpServer&) = delete;
  CountingHttpServer& operator=(const CountingHttpServer&) = delete;

  std::string url(std::string_view target = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
  }
  int port() const { return port_; }
  int accepted() const { return accepted_.load(); }
  int answered() const { return answered_.load(); }
  // The bodies of the requests answered, in the order answered.
  std::vector<std::string> bodies_received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void accept_loop() {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      std::lock_guard lock(mutex_);
      if (fd < 0 || stopping_) {
        if (fd >= 0) ::close(fd);
        return;
      }
      ++accepted_;
      open_.insert(fd);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Reads one request (head and a Content-Length body); false when the peer went away first.
  static bool read_request(int fd, std::string& pending, std::string& body) {
    std::size_t head_end;
    while ((head_end = pending.find("\r\n\r\n")) == std::string::npos)
      if (!read_more(fd, pending)) return false;
    std::size_t length = 0;
    std::string_view head(pending.data(), head_end);
    for (std::size_t at = 0; at < head.size();) {
      std::size_t end = head.find("\r\n", at);
      if (end == std::string_view::npos) end = head.size();
      std::string_view line = head.substr(at, end - at);
      constexpr std::string_view kLength = "content-length:";
      if (line.size() > kLength.size() && text::ascii_iequals(line.substr(0, kLength.size()), kLength))
        length = std::strtoul(std::string(line.substr(kLength.size())).c_str(), nullptr, 10);
      at = end + 2;
    }
    const std::size_t body_start = head_end + 4;
    while (pending.size() < body_start + length)
      if (!read_more(fd, pending)) return false;
    body = pending.substr(body_start, length);
    pending.erase(0, body_start + length);
    return true;
  }

  static bool read_more(int fd, std::string& pending) {
    char buffer[4096];
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  void serve(int fd) {
    std::string pending, body;
    int on_this_connection = 0;
    while (read_request(fd, pending, body)) {
      if (after_ == AfterReply::DropNextOne && on_this_connection == 1) break;
      std::string reply_body;
      {
        std::lock_guard lock(mutex_);
        reply_body = bodies_[std::min(received_.size(), bodies_.size() - 1)];
        received_.push_back(body);
      }
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                          std::to_string(reply_body.size()) + "\r\n\r\n" + reply_body;
      if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) break;
      ++answered_;
      ++on_this_connection;
      if (after_ == AfterReply::Close) break;
    }
    std::lock_guard lock(mutex_);
    open_.erase(fd);
    ::close(fd);
  }

  const AfterReply after_;
  const std::vector<std::string> bodies_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<int> answered_{0};
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::set<int> open_;
  std::vector<std::string> received_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace velmoria::testing
