// An HTTP server on 127.0.0.1 serving on a thread of its own: the part every stand-in starts and
// stops the same way. Routes, worker pool and limits are set on http() before listen().
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "core/error.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace velmoria::standin {

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& http() { return *server_; }
  // Binds 127.0.0.1:`port` (0 picks a free port) and serves until stop().
  Expected<void, std::string> listen(int port);
  void stop();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base_url() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace velmoria::standin
