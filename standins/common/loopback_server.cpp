#include "loopback_server.h"

#include <chrono>

#include <httplib.h>

namespace velmoria::standin {

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {
  // An idle kept connection holds one of the server's threads until its keep-alive limit, and a
  // stop waits for every thread: with no limit to speak of, a client's kept connection is let go
  // within a few milliseconds of its last request, so a stop never waits seconds for it. Requests
  // that follow one another closely still share a connection.
  server_->set_keep_alive_timeout(0);
  // A reply's head and body go out as two writes; with Nagle's rule the body of a reply on a kept
  // connection waits for the client's delayed acknowledgement of the head, up to 40 ms a reply.
  // Accepted sockets take the listener's setting.
  server_->set_tcp_nodelay(true);
}

LoopbackServer::~LoopbackServer() { stop(); }

Expected<void, std::string> LoopbackServer::listen(int port) {
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return std::unexpected("cannot bind 127.0.0.1");
  } else {
    if (!server_->bind_to_port("127.0.0.1", port)) return std::unexpected(fmt::format("cannot bind 127.0.0.1:{}", port));
    port_ = port;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only takes effect on a running loop; wait for it so an early stop cannot be missed.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return {};
}

void LoopbackServer::stop() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

}  // namespace velmoria::standin
