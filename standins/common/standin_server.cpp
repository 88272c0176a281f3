/*
 * Answers HTTP requests on worker threads, splitting them into control requests and ordinary ones.
 * An ordinary request is logged, held for the general delay, offered to the scripts and, if none
 * matches, passed to the derived class's handle_route. One mutex guards the log, the scripts, the
 * delay and the stop flag. One condition variable serves both those waiting for requests to arrive
 * and the workers sleeping in a delay, so each waiter checks its own condition again on waking.
 */
#include "standin_server.h"

#include <algorithm>
#include <optional>

#include <httplib.h>

namespace velmoria::standin {

namespace {

Json control_body(const httplib::Request& req) {
  if (req.body.empty()) return Json::object();
  auto parsed = parse_json(req.body);
  return parsed ? *parsed : Json();
}

void route_method(httplib::Server& http, std::string_view method, const httplib::Server::Handler& handler) {
  if (method == "GET") http.Get(".*", handler);
  else if (method == "POST") http.Post(".*", handler);
  else if (method == "PUT") http.Put(".*", handler);
  else if (method == "PATCH") http.Patch(".*", handler);
  else if (method == "DELETE") http.Delete(".*", handler);
  else if (method == "OPTIONS") http.Options(".*", handler);
  else fatal(fmt::format("a stand-in cannot route {}", method));
}

}  // namespace

void reply_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void StandinServer::reply_ok(httplib::Response& res) { reply_json(res, 200, Json{{"ok", true}}); }

StandinServer::~StandinServer() { stop(); }

Expected<void, std::string> StandinServer::serve(const ServeOptions& options) {
  httplib::Server& http = server_.http();
  const std::size_t threads = options.worker_threads;
  // The count is captured by value, since the server calls this when it starts listening and
  // options is only a reference. The server owns the pool it gets back.
  http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  http.set_payload_max_length(options.max_body_bytes);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  for (const auto& method : options.methods) route_method(http, method, handler);
  http.set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown failure";
    try {
      // Rethrowing is the way to read the message out of an exception_ptr. Something thrown that
      // is not a std::exception keeps the default text.
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    answer_failure(res, what);
  });
  return server_.listen(options.port);
}

// The flag is set under the lock so that workers in pause wake and give up before the server is
// stopped. The hook and the server's stop run after the lock is released, since workers still
// finishing may need it. A second call returns at once, which lets both a derived destructor and
// the base one call this.
void StandinServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    arrived_.notify_all();
  }
  before_stop();
  server_.stop();
}

void StandinServer::script(ScriptRule rule) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(rule));
}

void StandinServer::clear_scripts() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

std::vector<ReceivedRequest> StandinServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<ReceivedRequest> StandinServer::requests_to(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<ReceivedRequest> out;
  for (const auto& r : requests_)
    if (r.path == path) out.push_back(r);
  return out;
}

void StandinServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// Counts what the log holds now, so requests removed by clear_requests no longer count. Returns
// false if the timeout passes first.
bool StandinServer::wait_for_requests(std::string_view path, std::size_t count,
                                      std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                  [&](const auto& r) { return r.path == path; })) >= count;
  });
}

bool StandinServer::pause(std::chrono::milliseconds delay) {
  if (delay.count() <= 0) return true;
  std::unique_lock lock(mutex_);
  // wait_for returns the predicate's value, true when stopping, so it is negated. Arriving
  // requests also notify this variable, but the predicate sends the wait back to sleep for the
  // remaining time.
  return !arrived_.wait_for(lock, delay, [&] { return stopping_; });
}

void StandinServer::record(const httplib::Request& req) {
  // The copy is built before the lock is taken, so a large body does not hold up other workers.
  ReceivedRequest r = ReceivedRequest::of(req);
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(r));
  arrived_.notify_all();
}

// The oldest matching rule wins. Returns true when the request has been dealt with, including when
// it was dropped because the server is stopping.
bool StandinServer::apply_script(const httplib::Request& req, httplib::Response& res) {
  std::optional<ScriptRule> rule;
  {
    std::lock_guard lock(mutex_);
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
      if (!it->matches(req)) continue;
      // Copied because the rule may be erased just below, and because the delay and the answer run
      // without the lock.
      rule = *it;
      // With times at 2 the first match leaves 1 and the second reaches 0 and erases the rule. A
      // rule set with 0 skips the countdown and stays.
      if (it->times > 0 && --it->times == 0) scripts_.erase(it);
      break;
    }
  }
  if (!rule) return false;
  if (!pause(rule->delay)) {
    drop_connection(req);
    return true;
  }
  rule->answer(req, res);
  return true;
}

void StandinServer::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

void StandinServer::handle(const httplib::Request& req, httplib::Response& res) {
  if (req.path.starts_with(kControlPrefix)) return handle_control(req, res);
  // Logged before the delay, so wait_for_requests sees a request while its answer is still being
  // held back.
  record(req);
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(mutex_);
    // Read into a local because pause locks the same mutex, which is not recursive.
    delay = delay_;
  }
  if (!pause(delay)) return drop_connection(req);
  if (apply_script(req, res)) return;
  handle_route(req, res);
}

void StandinServer::handle_control(const httplib::Request& req, httplib::Response& res) {
  const std::string what = req.path.substr(kControlPrefix.size());
  const Json body = control_body(req);
  if (what == "scripts" && req.method == "POST") {
    auto rule = ScriptRule::from_json(body);
    if (!rule) return refuse_control(res, rule.error());
    script(std::move(*rule));
    return reply_ok(res);
  }
  if (what == "scripts" && req.method == "DELETE") {
    clear_scripts();
    return reply_ok(res);
  }
  if (what == "delay" && req.method == "POST") {
    const Json* ms = body.is_object() && body.contains("ms") ? &body.at("ms") : nullptr;
    // Zero is accepted and turns the delay off again.
    if (!ms || !ms->is_number_integer() || ms->get<std::int64_t>() < 0)
      return refuse_control(res, R"(the delay is {"ms": a whole number of milliseconds, 0 or more})");
    set_delay(std::chrono::milliseconds(ms->get<std::int64_t>()));
    return reply_ok(res);
  }
  if (what == "requests" && req.method == "GET") {
    Json out = Json::array();
    const std::string path = req.get_param_value("path");
    for (const auto& r : path.empty() ? requests() : requests_to(path)) out.push_back(r.to_json());
    return reply_json(res, 200, out);
  }
  if (what == "requests" && req.method == "DELETE") {
    clear_requests();
    return reply_ok(res);
  }
  handle_own_control(what, body, req, res);
}

}  // namespace velmoria::standin
