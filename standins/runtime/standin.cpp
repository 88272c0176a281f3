/*
 * Matches requests to route handlers, answers control requests and feeds live event streams.
 * start() opens the records and fills the route table before serving; handle_route then finds a
 * handler and passes it the store, the hub and the path parameters. EventHub writes no sockets
 * here: publish() appends to each subscriber's pending bytes and end() sets its end mark, both
 * waking whoever waits on that subscriber. Control requests reach the same hub and store through
 * handle_own_control. Where the hub's mutex and a subscriber's are both held, the hub's is taken
 * first.
 */
#include "standin.h"

#include "routes_team.h"

#include <algorithm>

#include <httplib.h>

#include "core/text/base64.h"
#include "routes_ai_keys.h"
#include "routes_agents.h"
#include "routes_connectors.h"
#include "routes_engineering.h"
#include "routes_passes.h"
#include "routes_home.h"
#include "routes_briefs.h"
#include "routes_personal_brain.h"
#include "routes_health.h"
#include "routes_personal_sync.h"
#include "routes_publish.h"
#include "routes_room.h"
#include "routes_finance.h"
#include "routes_calls.h"
#include "routes_linear_source.h"
#include "routes_retrieval.h"

namespace velmoria::standin {

namespace {

// Empty segments are kept, so "/a/b" gives "", "a", "b" and "/a/" gives "", "a", "". A trailing
// slash therefore changes the segment count, and with it which pattern can match.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto slash = path.find('/', start);
    out.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// A missing name, a null, a number and a body that is no object all come back as none, so callers
// handle just one kind of absence.
std::optional<std::string> optional_member(const Json& j, const char* name) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(name);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// ---- events ------------------------------------------------------------------------------------

std::string sse_event(std::string_view name, std::string_view data) {
  // The blank line at the end is what completes an event for the client. The data is copied as it
  // stands, so it has to be a single line: a line break inside it would start a new field.
  std::string out = "event: ";
  out += name;
  out += "\ndata: ";
  out += data;
  out += "\n\n";
  return out;
}

// The shut_ check and the insertion share one lock, so a stream either enters the list before
// shut() sets the flag, and is then ended by it, or gets null. Callers must handle the null.
std::shared_ptr<EventHub::Subscriber> EventHub::subscribe(const std::string& tenant_id, std::string opening) {
  std::lock_guard lock(mutex_);
  if (shut_) return nullptr;
  auto subscriber = std::make_shared<Subscriber>();
  subscriber->tenant_id = tenant_id;
  // Set before the stream is visible, so nothing published can be overwritten.
  subscriber->pending = std::move(opening);
  subscribers_.push_back(subscriber);
  changed_.notify_all();
  return subscriber;
}

// Removes by pointer identity, and a subscriber that is not listed is no error. The object itself
// lives on while the caller holds its pointer. The notification lets wait_for_live() count again.
void EventHub::unsubscribe(const std::shared_ptr<Subscriber>& subscriber) {
  std::lock_guard lock(mutex_);
  std::erase(subscribers_, subscriber);
  changed_.notify_all();
}

// Bytes are appended, not sent, so several calls may pile up before the stream's writer wakes. The
// hub's lock is held across the loop, which gives concurrent publishers the same order on every
// stream. Code that holds a subscriber's mutex must not call into the hub, or the two locks could
// deadlock.
void EventHub::publish(const std::optional<std::string>& tenant_id, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  for (auto& s : subscribers_) {
    if (tenant_id && s->tenant_id != *tenant_id) continue;
    std::lock_guard inner(s->mutex);
    s->pending += bytes;
    s->wake.notify_all();
  }
}

// Sets the mark without touching pending or removing the subscriber; that is left to
// unsubscribe(). A later call overwrites an earlier mark, so Cut followed by Drop ends as Drop.
void EventHub::end(const std::optional<std::string>& tenant_id, Subscriber::End how) {
  std::lock_guard lock(mutex_);
  for (auto& s : subscribers_) {
    if (tenant_id && s->tenant_id != *tenant_id) continue;
    std::lock_guard inner(s->mutex);
    s->end = how;
    s->wake.notify_all();
  }
}

// Listed is not the same as live: a subscriber that was ended but not yet unsubscribed is left
// out. Its own mutex is needed because that is what guards the end mark.
std::size_t EventHub::live(const std::optional<std::string>& tenant_id) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(subscribers_.begin(), subscribers_.end(), [&](const auto& s) {
    std::lock_guard inner(s->mutex);
    return (!tenant_id || s->tenant_id == *tenant_id) && s->end == Subscriber::End::Open;
  }));
}

bool EventHub::wait_for_live(const std::optional<std::string>& tenant_id, std::size_t count,
                             std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The comparison is for equality, so waiting for 1 while 2 streams are open does not succeed.
  // The wait releases the hub's lock, which lets subscribe() and unsubscribe() get in and change
  // the list.
  return changed_.wait_for(lock, timeout, [&] {
    std::size_t n = 0;
    for (const auto& s : subscribers_) {
      std::lock_guard inner(s->mutex);
      if ((!tenant_id || s->tenant_id == *tenant_id) && s->end == Subscriber::End::Open) ++n;
    }
    return n == count;
  });
}

// The inner scope releases the mutex before end() locks it again; std::mutex is not recursive, so
// holding it across the call would hang. Setting the flag first means no stream can slip in
// between the two steps.
void EventHub::shut() {
  {
    std::lock_guard lock(mutex_);
    shut_ = true;
  }
  end(std::nullopt, Subscriber::End::Drop);
}

bool EventHub::shut_down() const {
  std::lock_guard lock(mutex_);
  return shut_;
}

// ---- routes --------------------------------------------------------------------------------------

void Routes::add(std::string method, std::string pattern, RouteHandler handler) {
  routes_.push_back(Route{std::move(method), split_path(pattern), std::move(handler)});
}

// The first route added that fits wins, so a literal pattern must be added before a {name} pattern
// of the same length that would also take its path. The returned pointer points into routes_ and
// is valid only until the next add().
const RouteHandler* Routes::match(std::string_view method, std::string_view path,
                                  std::map<std::string, std::string>& params) const {
  const auto segments = split_path(path);
  for (const auto& route : routes_) {
    if (route.method != method || route.segments.size() != segments.size()) continue;
    // Collected apart from params, so a route that fails halfway leaves nothing behind and params
    // changes only on a match.
    std::map<std::string, std::string> found;
    bool ok = true;
    for (std::size_t i = 0; i < segments.size() && ok; ++i) {
      const std::string& want = route.segments[i];
      // "{id}" is stored under "id". A bare "{}" has no name and is compared as literal text.
      if (want.size() > 2 && want.front() == '{' && want.back() == '}') {
        if (segments[i].empty()) ok = false;
        else found[want.substr(1, want.size() - 2)] = segments[i];
      } else {
        ok = want == segments[i];
      }
    }
    if (ok) {
      params = std::move(found);
      return &route.handler;
    }
  }
  return nullptr;
}

void refuse(httplib::Response& res, int status, std::string_view detail) {
  Json body = Json::object();
  body["detail"] = std::string(detail);
  reply_json(res, status, body);
}

// Valid JSON of another kind, such as [1], is refused like text that does not parse. On none the
// response is already written, so the caller just returns.
std::optional<Json> object_body_or_refuse(const httplib::Request& req, httplib::Response& res, int status,
                                          std::string_view detail) {
  auto body = parse_json(req.body);
  if (!body || !body->is_object()) {
    refuse(res, status, detail);
    return std::nullopt;
  }
  return std::move(*body);
}

std::optional<Principal> authenticate(const httplib::Request& req, httplib::Response& res, Store& store) {
  const std::string authorization = req.get_header_value("Authorization");
  // "Bearer " is 7 characters, so a header of exactly that size carries no token, and substr(7)
  // below yields the token alone. The scheme is matched with its exact case.
  if (!authorization.starts_with("Bearer ") || authorization.size() == 7) {
    refuse(res, 401, "Authorization bearer token required");
    return std::nullopt;
  }
  auto principal = store.principal(authorization.substr(7));
  if (!principal) {
    refuse(res, 401, "invalid token: Signature verification failed");
    return std::nullopt;
  }
  // Revoked bearers are still found in the store, which is why they get their own detail instead
  // of the one for unknown tokens.
  if (principal->revoked) {
    refuse(res, 401, "token revoked");
    return std::nullopt;
  }
  return principal;
}

// ---- the server ----------------------------------------------------------------------------------

RuntimeStandin::RuntimeStandin(StandinOptions options) : options_(std::move(options)) {}

Expected<std::unique_ptr<RuntimeStandin>, std::string> RuntimeStandin::start(StandinOptions options) {
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<RuntimeStandin> s(new RuntimeStandin(std::move(options)));
  try {
    // A folder that cannot be created or a database that does not open throws; the catch turns
    // that into the error result callers of start() expect.
    s->store_ = std::make_unique<Store>(s->options_.data_dir);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("cannot open the records: ") + e.what());
  }
  // Routes are added before serving begins because match() reads the table without a lock.
  add_all_routes(s->routes_);
  // The floor of 4 is applied before the cast, so a zero or negative worker_threads gives 4 rather
  // than a huge unsigned count.
  const ServeOptions serving{.port = s->options_.port,
                             .worker_threads = static_cast<std::size_t>(std::max(4, s->options_.worker_threads)),
                             // A 100 MiB video and its multipart framing.
                             .max_body_bytes = 101u << 20,
                             .methods = {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}};
  TRY_VOID(s->serve(serving));
  return s;
}

// Stopping here, while the store, hub and routes still exist, keeps requests in progress from
// using destroyed members. In the base destructor this class's overrides would no longer be
// reached.
RuntimeStandin::~RuntimeStandin() { stop(); }

void RuntimeStandin::before_stop() { events_.shut(); }

void RuntimeStandin::refuse_control(httplib::Response& res, std::string_view why) { refuse(res, 400, why); }

void RuntimeStandin::answer_failure(httplib::Response& res, std::string_view what) {
  refuse(res, 500, "stand-in failure: " + std::string(what));
}

void RuntimeStandin::push_event(const std::optional<std::string>& tenant_id, std::string_view name,
                                std::string_view data) {
  events_.publish(tenant_id, sse_event(name, data));
}

void RuntimeStandin::push_raw(const std::optional<std::string>& tenant_id, std::string_view bytes) {
  events_.publish(tenant_id, bytes);
}

void RuntimeStandin::cut_streams(const std::optional<std::string>& tenant_id) {
  events_.end(tenant_id, EventHub::Subscriber::End::Cut);
}

void RuntimeStandin::drop_streams(const std::optional<std::string>& tenant_id) {
  events_.end(tenant_id, EventHub::Subscriber::End::Drop);
}

void RuntimeStandin::set_tenant_status(const std::string& tenant_id, const std::string& status) {
  store_->set_tenant_status(tenant_id, status);
  if (status != "active") {
    // The frame is queued before the end mark is set, so a stream that sees Cut already has it in
    // pending.
    events_.publish(tenant_id, sse_event("stream.closed", R"({"payload":{"reason":"tenant_unavailable"}})"));
    events_.end(tenant_id, EventHub::Subscriber::End::Cut);
  }
}

void RuntimeStandin::handle_route(const httplib::Request& req, httplib::Response& res) {
  std::map<std::string, std::string> params;
  const RouteHandler* handler = routes_.match(req.method, req.path, params);
  if (!handler) {
    refuse(res, 404, "Not Found");
    return;
  }
  RouteContext context{*this, *store_, events_, std::move(params)};
  (*handler)(req, res, context);
}

// Checks run top to bottom and the first taker answers. A known name with the wrong method is not
// refused on the spot: it falls through to the desk handlers and then to the final 404. Without a
// tenant_id, the stream commands act on the streams of all tenants.
void RuntimeStandin::handle_own_control(std::string_view what, const Json& body, const httplib::Request& req,
                                        httplib::Response& res) {
  std::optional<std::string> tenant = optional_member(body, "tenant_id");
  if (req.method == "POST" && handle_team_control(what, body, res, *store_)) return;

  if (what == "publish/tick" && req.method == "POST") return reply_json(res, 200, publish_tick(*store_));
  if (what == "streams" && req.method == "GET") {
    std::optional<std::string> of;
    if (req.has_param("tenant_id")) of = req.get_param_value("tenant_id");
    return reply_json(res, 200, Json{{"live", events_.live(of)}});
  }
  if (what == "streams/events" && req.method == "POST") {
    // raw_base64 wins when event is given too. It carries bytes that need not form a whole event,
    // so a test can send broken or partial frames.
    if (auto raw = optional_member(body, "raw_base64")) {
      auto bytes = text::base64_decode(*raw);
      if (!bytes) return refuse(res, 400, "raw_base64 is not Base64");
      push_raw(tenant, *bytes);
      return reply_ok(res);
    }
    auto name = optional_member(body, "event");
    if (!name) return refuse(res, 400, "event or raw_base64 required");
    push_event(tenant, *name, optional_member(body, "data").value_or(""));
    return reply_ok(res);
  }
  if (what == "streams/cut" && req.method == "POST") {
    cut_streams(tenant);
    return reply_ok(res);
  }
  if (what == "streams/drop" && req.method == "POST") {
    drop_streams(tenant);
    return reply_ok(res);
  }
  if (what == "tenants/status" && req.method == "POST") {
    auto status = optional_member(body, "status");
    if (!tenant || !status) return refuse(res, 400, "tenant_id and status required");
    set_tenant_status(*tenant, *status);
    return reply_ok(res);
  }
  if (what == "bearers" && req.method == "POST") {
    if (!tenant) return refuse(res, 400, "tenant_id required");
    // Without a user_id the bearer belongs to the tenant alone, with no member behind it.
    return reply_json(res, 200, Json{{"token", store_->mint_bearer(*tenant, optional_member(body, "user_id"))}});
  }
  if (what == "byok/principal/accounts" && req.method == "POST") {
    MemberKeySeed seed;
    // The user and the origin workspace default to the seeded ones. The other fields default to
    // empty text, which the check below turns into a 400, except label, which may stay empty.
    seed.user_id = optional_member(body, "user_id").value_or(store_->seed().user_id);
    seed.provider = optional_member(body, "provider").value_or("");
    seed.id = optional_member(body, "id").value_or("");
    seed.label = optional_member(body, "label").value_or("");
    seed.api_key = optional_member(body, "api_key").value_or("");
    seed.origin_workspace_id = optional_member(body, "origin_workspace_id").value_or(store_->seed().tenant_id);
    if (body.contains("granted_workspaces") && body["granted_workspaces"].is_array())
      for (const auto& w : body["granted_workspaces"])
        if (w.is_string()) seed.granted_workspaces.push_back(w.get<std::string>());
    if (seed.provider.empty() || seed.id.empty() || seed.api_key.empty())
      return refuse(res, 400, "provider, id and api_key required");
    seed_member_key_account(*store_, seed);
    return reply_ok(res);
  }
  if (what == "seed" && req.method == "GET") {
    const Seed& s = seed();
    Json out = Json::object();
    out["org_id"] = s.org_id;
    out["org_name"] = s.org_name;
    out["user_id"] = s.user_id;
    out["email"] = s.email;
    out["member_name"] = s.member_name;
    out["tenant_id"] = s.tenant_id;
    out["tenant_label"] = s.tenant_label;
    out["bearer"] = s.bearer;
    return reply_json(res, 200, out);
  }
  // Each desk handler returns true once it has answered, which ends the chain; going on after that
  // would overwrite the response.
  if (handle_retrieval_control(*store_, what, body, req, res)) return;
  if (handle_agents_control(*store_, what, body, req, res)) return;
  if (handle_connector_control(*store_, what, req, res)) return;
  if (handle_linear_source_control(*store_, what, body, req, res)) return;
  if (handle_home_control(*store_, what, body, req, res)) return;
  if (handle_room_control(*store_, what, body, req, res)) return;
  if (handle_finance_control(*store_, what, body, req, res)) return;
  if (handle_calls_control(*store_, what, body, req, res)) return;
  if (handle_briefs_control(*store_, what, body, req, res)) return;
  if (handle_engineering_control(*store_, what, body, req, res)) return;
  if (handle_chief_of_staff_control(*store_, what, body, req, res)) return;
  if (handle_operations_control(*store_, what, body, req, res)) return;
  if (handle_personal_brain_control(*store_, what, body, req, res)) return;
  if (handle_health_control(*store_, what, body, req, res)) return;
  if (handle_personal_sync_control(*store_, what, body, req, res)) return;
  refuse(res, 404, "unknown control route");
}

}  // namespace velmoria::standin
