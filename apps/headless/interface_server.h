// The embedded interface and its bridge on a loopback port, for a browser driven by tests: the
// same files and policy headers as the window's scheme, and the same window.__VELMORIA_BRIDGE__
// object, here carried by HTTP instead of script messages. Only the headless driver has this; the
// application itself never listens on a port.
//
// Every request must name 127.0.0.1:<port> as its host and carry the per-run secret: the URL
// printed at start (/__velmoria/enter/<secret>) sets it as an HttpOnly, SameSite=Strict cookie and
// sends the browser on to "/". The bridge's routes are POSTs from pages of this origin only:
//   POST /__velmoria/invoke  {"cmd","args"?} -> {"ok":…} or {"err":…}, as the window's handler
//   POST /__velmoria/events  a stream of {"event","payload"} lines (a blank line keeps it alive)
//
// Before any of that, one thread reads every request whole without blocking on any client: a
// request line or head over its limit is answered 414 or 431 at once, a request not complete in
// time 408, and past the connection cap the oldest unfinished request makes room. Only complete,
// admitted requests reach a worker; event streams have workers of their own, so a page's
// invocations always find one free. Every answer closes its connection.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "core/error.h"
#include "core/unique_fd.h"
#include "ipc/app_handle.h"
#include "ipc/dispatcher.h"
#include "request_head.h"

namespace velmoria::headless {

// The back end's events for every open page stream. Events sent while no page listens are lost,
// as they are for a window that is loading.
class PageEvents final : public EventSink {
 public:
  struct Stream {
    std::mutex mutex;
    std::condition_variable wake;
    std::string pending;  // whole lines not yet written to the page
    bool ended = false;
  };

  void emit(std::string_view event, const Json& payload) override;
  // A new stream, or null once closed.
  std::shared_ptr<Stream> open();
  void forget(const std::shared_ptr<Stream>& stream);
  // Ends every stream; later opens answer null.
  void close();
  std::size_t open_streams() const;

  // A page that reads nothing for this long a backlog is cut off; it reconnects and carries on.
  static constexpr std::size_t kBacklogLimit = 16u << 20;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Stream>> streams_;
  bool closed_ = false;
};

// Several sinks as one (the driver's standard output and the pages).
class EventFanOut final : public EventSink {
 public:
  explicit EventFanOut(std::vector<std::shared_ptr<EventSink>> sinks) : sinks_(std::move(sinks)) {}
  void emit(std::string_view event, const Json& payload) override {
    for (const auto& sink : sinks_) sink->emit(event, payload);
  }

 private:
  std::vector<std::shared_ptr<EventSink>> sinks_;
};

struct InterfaceServerOptions {
  std::shared_ptr<const ApplicationContext> context;  // the embedded files and their policy
  // What the window runs at the start of every page, in order, after the bridge.
  std::vector<std::string> page_start_scripts;
  std::shared_ptr<PageEvents> events;
  std::string window_label = "main";
  int threads = 8;         // for files and invocations; never held by a client that is still sending
  int event_streams = 16;  // open page streams at once, each on a thread of its own; one more gets 503
  int max_connections = 256;  // requests being read at once; beyond, the oldest unfinished one is dropped
  RequestHeadLimits head_limits;
  std::size_t max_body = 64u << 20;  // 413 beyond
  std::chrono::milliseconds request_timeout{5000};  // from the connection to the request's last byte
  std::chrono::milliseconds write_timeout{10000};   // for one answer, or one piece of a stream
};

class InterfaceServer {
 public:
  // Binds a free port on 127.0.0.1 and draws the secret; nothing is answered before start().
  static Expected<std::unique_ptr<InterfaceServer>, std::string> bind(InterfaceServerOptions options);
  ~InterfaceServer();

  // Answers requests, handing invocations to the dispatcher, until stop().
  void start(const Dispatcher& dispatcher);
  // Ends the page streams and pending invocations, then the server. Idempotent.
  void stop();

  int port() const { return port_; }
  std::string origin() const;     // "http://127.0.0.1:<port>"
  std::string entry_url() const;  // the address to open, secret included
  std::string cookie_name() const;

  // The bridge object the pages get, on fetch instead of script messages.
  static std::string_view bridge_script();

 private:
  explicit InterfaceServer(InterfaceServerOptions options);

  struct State;
  class Reader;
  InterfaceServerOptions options_;
  std::shared_ptr<State> state_;
  UniqueFd listener_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  int port_ = 0;
  std::string secret_;
  std::thread thread_;
};

// Puts `scripts` (each with its nonce, without quotes) at the start of the page's head, before any
// script of the page's own.
std::string inject_scripts(std::string_view html, const std::vector<std::pair<std::string, std::string>>& scripts);

}  // namespace velmoria::headless
