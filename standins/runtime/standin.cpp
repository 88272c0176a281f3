#include "standin.h"

#include <algorithm>
#include <charconv>

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "core/text/base64.h"
#include "core/text/unicode_text.h"

namespace velmoria::standin {

namespace {

// Headers the HTTP library adds to a request itself; they were never sent.
bool added_by_server(std::string_view name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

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

int port_of(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// Closes the server side of the connection a request arrived on, without answering it. The
// library does not hand out the socket, so it is found by its two ports.
void drop_connection(const httplib::Request& req) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    const std::string name = entry.path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
    if (port_of(local) == req.local_port && port_of(peer) == req.remote_port) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

std::optional<std::string> optional_member(const Json& j, const char* name) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(name);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Json body_json(const httplib::Request& req) {
  if (req.body.empty()) return Json::object();
  auto parsed = parse_json(req.body);
  return parsed ? *parsed : Json();
}

}  // namespace

// ---- requests, scripts, events -------------------------------------------------------------------

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (text::ascii_iequals(n, name)) return v;
  return std::nullopt;
}

std::size_t ReceivedRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return text::ascii_iequals(h.first, name); }));
}

Json ReceivedRequest::to_json() const {
  Json h = Json::array();
  for (const auto& [n, v] : headers) h.push_back(Json::array({n, v}));
  Json out = Json::object();
  out["method"] = method;
  out["path"] = path;
  out["target"] = target;
  out["headers"] = std::move(h);
  out["body"] = text::base64_encode(body);
  return out;
}

Expected<ScriptRule, std::string> ScriptRule::from_json(const Json& j) {
  if (!j.is_object()) return std::unexpected("a script rule is a JSON object");
  ScriptRule rule;
  try {
    rule.method = j.value("method", "");
    rule.path = j.value("path", "");
    if (rule.path.empty()) return std::unexpected("a script rule needs a path");
    std::string action = j.value("action", "respond");
    if (action == "respond") rule.action = Action::Respond;
    else if (action == "cut") rule.action = Action::Cut;
    else if (action == "drop") rule.action = Action::Drop;
    else return std::unexpected("unknown action " + action);
    rule.status = j.value("status", 200);
    if (auto it = j.find("body"); it != j.end()) rule.body = it->is_string() ? it->get<std::string>() : it->dump();
    rule.content_type = j.value("content_type", "application/json");
    if (auto it = j.find("headers"); it != j.end() && it->is_object())
      for (const auto& [name, value] : it->items()) rule.headers.emplace_back(name, value.get<std::string>());
    rule.delay = std::chrono::milliseconds(j.value("delay_ms", 0));
    rule.times = j.value("times", 0);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("malformed script rule: ") + e.what());
  }
  return rule;
}

std::string sse_event(std::string_view name, std::string_view data) {
  std::string out = "event: ";
  out += name;
  out += "\ndata: ";
  out += data;
  out += "\n\n";
  return out;
}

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

void EventHub::unsubscribe(const std::shared_ptr<Subscriber>& subscriber) {
  std::lock_guard lock(mutex_);
  std::erase(subscribers_, subscriber);
  changed_.notify_all();
}

void EventHub::publish(const std::optional<std::string>& tenant_id, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  for (auto& s : subscribers_) {
    if (tenant_id && s->tenant_id != *tenant_id) continue;
    std::lock_guard inner(s->mutex);
    s->pending += bytes;
    s->wake.notify_all();
  }
}

void EventHub::end(const std::optional<std::string>& tenant_id, Subscriber::End how) {
  std::lock_guard lock(mutex_);
  for (auto& s : subscribers_) {
    if (tenant_id && s->tenant_id != *tenant_id) continue;
    std::lock_guard inner(s->mutex);
    s->end = how;
    s->wake.notify_all();
  }
}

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
  return changed_.wait_for(lock, timeout, [&] {
    std::size_t n = 0;
    for (const auto& s : subscribers_) {
      std::lock_guard inner(s->mutex);
      if ((!tenant_id || s->tenant_id == *tenant_id) && s->end == Subscriber::End::Open) ++n;
    }
    return n == count;
  });
}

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

const RouteHandler* Routes::match(std::string_view method, std::string_view path,
                                  std::map<std::string, std::string>& params) const {
  const auto segments = split_path(path);
  for (const auto& route : routes_) {
    if (route.method != method || route.segments.size() != segments.size()) continue;
    std::map<std::string, std::string> found;
    bool ok = true;
    for (std::size_t i = 0; i < segments.size() && ok; ++i) {
      const std::string& want = route.segments[i];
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

void reply_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response& res, int status, std::string_view detail) {
  Json body = Json::object();
  body["detail"] = std::string(detail);
  reply_json(res, status, body);
}

std::optional<Principal> authenticate(const httplib::Request& req, httplib::Response& res, Store& store) {
  const std::string authorization = req.get_header_value("Authorization");
  if (!authorization.starts_with("Bearer ") || authorization.size() == 7) {
    refuse(res, 401, "Authorization bearer token required");
    return std::nullopt;
  }
  auto principal = store.principal(authorization.substr(7));
  if (!principal) {
    refuse(res, 401, "invalid token: Signature verification failed");
    return std::nullopt;
  }
  if (principal->revoked) {
    refuse(res, 401, "token revoked");
    return std::nullopt;
  }
  return principal;
}

// ---- the server ----------------------------------------------------------------------------------

RuntimeStandin::RuntimeStandin(StandinOptions options) : options_(std::move(options)) {}

Expected<std::unique_ptr<RuntimeStandin>, std::string> RuntimeStandin::start(StandinOptions options) {
  std::unique_ptr<RuntimeStandin> s(new RuntimeStandin(std::move(options)));
  try {
    s->store_ = std::make_unique<Store>(s->options_.data_dir);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("cannot open the records: ") + e.what());
  }
  add_all_routes(s->routes_);

  s->server_ = std::make_unique<httplib::Server>();
  httplib::Server& server = *s->server_;
  const int threads = std::max(4, s->options_.worker_threads);
  server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  server.set_payload_max_length(64u << 20);
  RuntimeStandin* self = s.get();
  auto handler = [self](const httplib::Request& req, httplib::Response& res) { self->handle(req, res); };
  server.Get(".*", handler).Post(".*", handler).Put(".*", handler).Patch(".*", handler).Delete(".*", handler);
  server.Options(".*", handler);
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown failure";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    refuse(res, 500, "stand-in failure: " + what);
  });

  if (s->options_.port == 0) {
    s->port_ = server.bind_to_any_port("127.0.0.1");
    if (s->port_ <= 0) return std::unexpected("cannot bind 127.0.0.1");
  } else {
    if (!server.bind_to_port("127.0.0.1", s->options_.port))
      return std::unexpected(fmt::format("cannot bind 127.0.0.1:{}", s->options_.port));
    s->port_ = s->options_.port;
  }
  s->thread_ = std::thread([self] { self->server_->listen_after_bind(); });
  // stop() only takes effect on a running loop; wait for it so an early stop cannot be missed.
  for (int i = 0; i < 5000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return s;
}

RuntimeStandin::~RuntimeStandin() { stop(); }

void RuntimeStandin::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    arrived_.notify_all();
  }
  events_.shut();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string RuntimeStandin::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

void RuntimeStandin::script(ScriptRule rule) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(rule));
}

void RuntimeStandin::clear_scripts() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

std::vector<ReceivedRequest> RuntimeStandin::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<ReceivedRequest> RuntimeStandin::requests_to(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<ReceivedRequest> out;
  for (const auto& r : requests_)
    if (r.path == path) out.push_back(r);
  return out;
}

void RuntimeStandin::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool RuntimeStandin::wait_for_requests(std::string_view path, std::size_t count,
                                       std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                  [&](const auto& r) { return r.path == path; })) >= count;
  });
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
    events_.publish(tenant_id, sse_event("stream.closed", R"({"payload":{"reason":"tenant_unavailable"}})"));
    events_.end(tenant_id, EventHub::Subscriber::End::Cut);
  }
}

bool RuntimeStandin::pause(std::chrono::milliseconds delay) {
  if (delay.count() <= 0) return true;
  std::unique_lock lock(mutex_);
  return !arrived_.wait_for(lock, delay, [&] { return stopping_; });
}

void RuntimeStandin::record(const httplib::Request& req) {
  ReceivedRequest r;
  r.method = req.method;
  r.path = req.path;
  r.target = req.target;
  for (const auto& [name, value] : req.headers)
    if (!added_by_server(name)) r.headers.emplace_back(name, value);
  r.body = req.body;
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(r));
  arrived_.notify_all();
}

bool RuntimeStandin::apply_script(const httplib::Request& req, httplib::Response& res) {
  std::optional<ScriptRule> rule;
  {
    std::lock_guard lock(mutex_);
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
      if ((!it->method.empty() && it->method != req.method) || it->path != req.path) continue;
      rule = *it;
      if (it->times > 0 && --it->times == 0) scripts_.erase(it);
      break;
    }
  }
  if (!rule) return false;
  if (!pause(rule->delay)) {
    drop_connection(req);
    return true;
  }
  switch (rule->action) {
    case ScriptRule::Action::Drop:
      drop_connection(req);
      res.status = 500;
      return true;
    case ScriptRule::Action::Respond:
      res.status = rule->status;
      for (const auto& [name, value] : rule->headers) res.headers.emplace(name, value);
      res.set_content(rule->body, rule->content_type);
      return true;
    case ScriptRule::Action::Cut: {
      res.status = rule->status;
      for (const auto& [name, value] : rule->headers) res.headers.emplace(name, value);
      // Promise more than is sent, so the client sees the body end early.
      auto body = std::make_shared<std::string>(rule->body);
      res.set_content_provider(body->size() + 1024, rule->content_type,
                               [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset < body->size()) sink.write(body->data() + offset, body->size() - offset);
                                 return false;
                               });
      return true;
    }
  }
  return false;
}

void RuntimeStandin::handle(const httplib::Request& req, httplib::Response& res) {
  if (req.path.starts_with(kControlPrefix)) {
    handle_control(req, res);
    return;
  }
  record(req);
  if (apply_script(req, res)) return;
  std::map<std::string, std::string> params;
  const RouteHandler* handler = routes_.match(req.method, req.path, params);
  if (!handler) {
    refuse(res, 404, "Not Found");
    return;
  }
  RouteContext context{*this, *store_, events_, std::move(params)};
  (*handler)(req, res, context);
}

void RuntimeStandin::handle_control(const httplib::Request& req, httplib::Response& res) {
  const std::string what = req.path.substr(kControlPrefix.size());
  const Json body = body_json(req);
  auto ok = [&] { reply_json(res, 200, Json{{"ok", true}}); };
  std::optional<std::string> tenant = optional_member(body, "tenant_id");

  if (what == "scripts" && req.method == "POST") {
    auto rule = ScriptRule::from_json(body);
    if (!rule) return refuse(res, 400, rule.error());
    script(std::move(*rule));
    return ok();
  }
  if (what == "scripts" && req.method == "DELETE") {
    clear_scripts();
    return ok();
  }
  if (what == "requests" && req.method == "GET") {
    Json out = Json::array();
    const std::string path = req.get_param_value("path");
    for (const auto& r : path.empty() ? requests() : requests_to(path)) out.push_back(r.to_json());
    return reply_json(res, 200, out);
  }
  if (what == "requests" && req.method == "DELETE") {
    clear_requests();
    return ok();
  }
  if (what == "streams" && req.method == "GET") {
    std::optional<std::string> of;
    if (req.has_param("tenant_id")) of = req.get_param_value("tenant_id");
    return reply_json(res, 200, Json{{"live", events_.live(of)}});
  }
  if (what == "streams/events" && req.method == "POST") {
    if (auto raw = optional_member(body, "raw_base64")) {
      auto bytes = text::base64_decode(*raw);
      if (!bytes) return refuse(res, 400, "raw_base64 is not Base64");
      push_raw(tenant, *bytes);
      return ok();
    }
    auto name = optional_member(body, "event");
    if (!name) return refuse(res, 400, "event or raw_base64 required");
    push_event(tenant, *name, optional_member(body, "data").value_or(""));
    return ok();
  }
  if (what == "streams/cut" && req.method == "POST") {
    cut_streams(tenant);
    return ok();
  }
  if (what == "streams/drop" && req.method == "POST") {
    drop_streams(tenant);
    return ok();
  }
  if (what == "tenants/status" && req.method == "POST") {
    auto status = optional_member(body, "status");
    if (!tenant || !status) return refuse(res, 400, "tenant_id and status required");
    set_tenant_status(*tenant, *status);
    return ok();
  }
  if (what == "bearers" && req.method == "POST") {
    if (!tenant) return refuse(res, 400, "tenant_id required");
    return reply_json(res, 200, Json{{"token", store_->mint_bearer(*tenant, optional_member(body, "user_id"))}});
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
  refuse(res, 404, "unknown control route");
}

}  // namespace velmoria::standin
