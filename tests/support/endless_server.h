// A hostile loopback server whose every GET answers 200 with a body that does not end: chunks of
// filler until the client stops reading or `give_up_after` bytes of it have gone out (so a client
// without a cap fails its test instead of eating the machine). It counts what it managed to send,
// over all requests.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include <httplib.h>

namespace velmoria::testing {

class EndlessServer {
 public:
  explicit EndlessServer(std::size_t give_up_after = 64u << 20) : give_up_after_(give_up_after) {
    server_.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/json", [this](std::size_t offset, httplib::DataSink& sink) {
        static const std::string chunk = "{\"min_client_version\":\"" + std::string(64 * 1024, '9');
        if (offset >= give_up_after_) {
          sink.done();
          return true;
        }
        if (!sink.write(chunk.data(), chunk.size())) return false;
        sent_ += chunk.size();
        return true;
      });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~EndlessServer() {
    server_.stop();
    thread_.join();
  }
  EndlessServer(const EndlessServer&) = delete;
  EndlessServer& operator=(const EndlessServer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::size_t bytes_sent() const { return sent_.load(); }
  std::size_t give_up_after() const { return give_up_after_; }

 private:
  std::size_t give_up_after_;
  std::atomic<std::size_t> sent_{0};
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace velmoria::testing
