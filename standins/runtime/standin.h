// The hosted runtime's stand-in: an HTTP server of our own on 127.0.0.1 that answers the runtime
// routes the client calls, keeps its records in SQLite, and serves the activity stream as
// server-sent events. Tests drive it either in process (this class) or over HTTP through the
// control routes under /__standin/ (docs/standins.md): script a route's answer (status, body,
// delay, a cut body, a dropped connection), push stream events, end streams, and read back every
// request it received.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "standins/common/standin_server.h"
#include "store.h"

namespace httplib {
struct Request;
struct Response;
class Server;
}  // namespace httplib

namespace velmoria::standin {

// Live event-stream connections, by tenant.
class EventHub {
 public:
  struct Subscriber {
    std::string tenant_id;
    std::mutex mutex;
    std::condition_variable wake;
    std::string pending;  // bytes waiting to be written
    enum class End { Open, Cut, Drop } end = End::Open;
  };

  // A new live stream whose body starts with `opening`; none once the hub is shut.
  std::shared_ptr<Subscriber> subscribe(const std::string& tenant_id, std::string opening = {});
  void unsubscribe(const std::shared_ptr<Subscriber>& subscriber);
  // Writes raw bytes to the live streams of `tenant_id` (all streams when none).
  void publish(const std::optional<std::string>& tenant_id, std::string_view bytes);
  // Ends the live streams: Cut ends the body normally, Drop closes the connection.
  void end(const std::optional<std::string>& tenant_id, Subscriber::End how);
  std::size_t live(const std::optional<std::string>& tenant_id) const;
  // Waits until exactly `count` streams of the tenant (of all tenants when none) are live.
  bool wait_for_live(const std::optional<std::string>& tenant_id, std::size_t count, std::chrono::milliseconds timeout);
  // Ends every stream and refuses new ones; used when the server stops.
  void shut();
  bool shut_down() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Subscriber>> subscribers_;
  bool shut_ = false;
};

// "event: <name>\ndata: <data>\n\n".
std::string sse_event(std::string_view name, std::string_view data);

class RuntimeStandin;

// What a route handler gets besides the request.
struct RouteContext {
  RuntimeStandin& standin;
  Store& store;
  EventHub& events;
  std::map<std::string, std::string> params;  // the {name} segments of the route pattern
};

using RouteHandler = std::function<void(const httplib::Request&, httplib::Response&, RouteContext&)>;

// The runtime routes, added by each desk's routes_<desk>.cpp. Patterns are paths whose {name}
// segments match one non-empty segment each.
class Routes {
 public:
  void add(std::string method, std::string pattern, RouteHandler handler);
  // The handler for a request, with the pattern's parameters filled.
  const RouteHandler* match(std::string_view method, std::string_view path,
                            std::map<std::string, std::string>& params) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    RouteHandler handler;
  };
  std::vector<Route> routes_;
};

// Route handlers answer with reply_json (standin_server.h) and these.
// {"detail": "<detail>"} with the status: the runtime's refusal shape.
void refuse(httplib::Response& res, int status, std::string_view detail);
// The request's body when it is a JSON object; otherwise refused with `status` and `detail`.
std::optional<Json> object_body_or_refuse(const httplib::Request& req, httplib::Response& res, int status,
                                          std::string_view detail);
// The request's bearer, when it names a known, unrevoked bearer of an active tenant; otherwise the
// refusal is written to `res` and nothing is answered.
std::optional<Principal> authenticate(const httplib::Request& req, httplib::Response& res, Store& store);
// Whether the bearer is a member's who administers its workspace (an active admin membership).
bool is_admin(Store& store, const Principal& principal);

struct StandinOptions {
  int port = 0;  // 0 picks a free port
  std::optional<std::filesystem::path> data_dir = {};  // none: records live in memory
  std::chrono::milliseconds heartbeat{std::chrono::seconds(15)};
  int worker_threads = 64;  // each live stream holds one
};

// Scripts, the request log and stop() come from StandinServer.
class RuntimeStandin : public StandinServer {
 public:
  // Binds 127.0.0.1 and starts serving on a thread of its own.
  static Expected<std::unique_ptr<RuntimeStandin>, std::string> start(StandinOptions options = {});
  ~RuntimeStandin() override;

  const Seed& seed() const { return store_->seed(); }
  Store& store() { return *store_; }
  EventHub& events() { return events_; }
  const StandinOptions& options() const { return options_; }

  // Stream helpers: an event to the tenant's live streams (all when none), raw bytes, ends.
  void push_event(const std::optional<std::string>& tenant_id, std::string_view name, std::string_view data);
  void push_raw(const std::optional<std::string>& tenant_id, std::string_view bytes);
  void cut_streams(const std::optional<std::string>& tenant_id);
  void drop_streams(const std::optional<std::string>& tenant_id);
  // Changes a tenant's status; a tenant that is no longer active has its live streams closed with
  // the "stream.closed" frame.
  void set_tenant_status(const std::string& tenant_id, const std::string& status);

 private:
  explicit RuntimeStandin(StandinOptions options);
  void handle_route(const httplib::Request& req, httplib::Response& res) override;
  void handle_own_control(std::string_view what, const Json& body, const httplib::Request& req,
                          httplib::Response& res) override;
  void refuse_control(httplib::Response& res, std::string_view why) override;
  void answer_failure(httplib::Response& res, std::string_view what) override;
  // Live streams each hold a worker until they end.
  void before_stop() override;

  StandinOptions options_;
  std::unique_ptr<Store> store_;
  EventHub events_;
  Routes routes_;
};

// Every desk's routes; routes.cpp lists them.
void add_all_routes(Routes& routes);

}  // namespace velmoria::standin
