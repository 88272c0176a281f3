// The skeleton every scriptable stand-in shares: a loopback server that records each request,
// answers it from the test's script when a rule matches, and otherwise hands it to the stand-in's
// own routes. The control routes under /__standin/ (never recorded) script answers and read the
// log back over HTTP (docs/standins.md); a stand-in adds control routes of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "loopback_server.h"
#include "received_request.h"
#include "script_rule.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin {

// Every path under this prefix is the control surface; those requests are not recorded.
inline constexpr std::string_view kControlPrefix = "/__standin/";

void reply_json(httplib::Response& res, int status, const Json& body);

class StandinServer {
 public:
  virtual ~StandinServer();
  StandinServer(const StandinServer&) = delete;
  StandinServer& operator=(const StandinServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_url() const { return server_.base_url(); }
  int port() const { return server_.port(); }

  void script(ScriptRule rule);
  void clear_scripts();

  std::vector<ReceivedRequest> requests() const;
  // The requests to one path, in arrival order.
  std::vector<ReceivedRequest> requests_to(std::string_view path) const;
  void clear_requests();
  // Waits until at least `count` requests to `path` have arrived.
  bool wait_for_requests(std::string_view path, std::size_t count, std::chrono::milliseconds timeout) const;

  // Every request outside the control surface waits this long before it is answered (0: none),
  // so a test can play a service that is slow but alive.
  void set_delay(std::chrono::milliseconds delay);

  void stop();

 protected:
  struct ServeOptions {
    int port = 0;  // 0 picks a free port
    std::size_t worker_threads = 16;
    std::size_t max_body_bytes = 1u << 20;
    std::vector<std::string> methods = {"GET", "POST", "PUT", "DELETE"};  // the others are not routed
  };

  StandinServer() = default;
  // Binds 127.0.0.1 and starts serving on a thread of its own. Call it last in the stand-in's
  // start(): from then on requests reach the hooks below. The stand-in's destructor calls stop()
  // first, so no request reaches a half-destroyed stand-in.
  Expected<void, std::string> serve(const ServeOptions& options);

  // A request outside the control surface that no script answered.
  virtual void handle_route(const httplib::Request& req, httplib::Response& res) = 0;
  // A control route other than scripts and requests (`what`: the path after the prefix, `body`: the
  // JSON body, an empty object when none was sent, null when it does not parse); answers unknown
  // ones itself.
  virtual void handle_own_control(std::string_view what, const Json& body, const httplib::Request& req,
                                  httplib::Response& res) = 0;
  // The stand-in's refusal of a control request with bad input (a malformed script rule).
  virtual void refuse_control(httplib::Response& res, std::string_view why) = 0;
  // A handler threw: the 500 the stand-in answers.
  virtual void answer_failure(httplib::Response& res, std::string_view what) = 0;
  // Runs once when stopping, before the server waits for its workers: ends what holds one.
  virtual void before_stop() {}
  // Waits `delay`; false when the stand-in stops first.
  bool pause(std::chrono::milliseconds delay);

  static void reply_ok(httplib::Response& res);

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  void handle_control(const httplib::Request& req, httplib::Response& res);
  void record(const httplib::Request& req);
  bool apply_script(const httplib::Request& req, httplib::Response& res);

  LoopbackServer server_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<ReceivedRequest> requests_;
  std::vector<ScriptRule> scripts_;
  std::chrono::milliseconds delay_{0};
  bool stopping_ = false;
};

}  // namespace velmoria::standin
