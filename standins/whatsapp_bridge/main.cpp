// velmoria-standin-whatsapp-bridge: plays the WhatsApp bridge program for tests and the demo. It
// keeps the bridge's contract with the host (its variables, the port file in its working folder,
// the exit when standard input closes, the bearer-checked loopback API) and plays what its scenario
// file says: the auth states it reports, QR texts and their expiry, pairing answers, chat and send
// counts, error lines and an early exit, an input close it ignores, a missing or bad port file.
//
// The scenario is $WHATSAPP_STANDIN_SCENARIO, else standin-scenario.json in the working folder;
// docs/standins.md lists its keys. Every request is appended to standin-requests.jsonl and every
// start (pid and the WHATSAPP_ variables) to standin-starts.jsonl, both in the working folder.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

#include "core/atomic_file.h"
#include "core/fd_io.h"
#include "core/json.h"
#include "standins/common/loopback_server.h"

extern char** environ;

namespace {

using velmoria::Json;
namespace fs = std::filesystem;

std::mutex g_mutex;  // the scenario's counters and the request log
Json g_scenario = Json::object();
std::size_t g_status_calls = 0;
std::size_t g_qr_calls = 0;
std::size_t g_pair_calls = 0;
std::int64_t g_sends_today = 0;
std::string g_token;

std::string env_or(const char* name, std::string fallback = {}) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : fallback;
}

// The member of the scenario, or `fallback` when absent.
Json option(const char* key, Json fallback) {
  auto it = g_scenario.find(key);
  return it == g_scenario.end() ? fallback : *it;
}

// The n-th entry of a list option, the last one repeating; `fallback` for an empty or absent list.
Json nth(const char* key, std::size_t n, Json fallback) {
  Json list = option(key, Json::array());
  if (!list.is_array() || list.empty()) return fallback;
  return list[std::min(n, list.size() - 1)];
}

void write_stderr_line(std::string_view line) { velmoria::write_fully(STDERR_FILENO, std::string(line) + "\n"); }

void record(const httplib::Request& req, bool authorized) {
  Json entry{{"method", req.method}, {"path", req.path}, {"target", req.target}, {"authorized", authorized},
             {"body", req.body}};
  std::lock_guard lock(g_mutex);
  velmoria::append_line("standin-requests.jsonl", entry.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n",
                        0600);
}

void reply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// A scripted answer for this path ("responses": {"/api/status": {"status", "body" | "text", "delay_ms"}}).
bool scripted(const httplib::Request& req, httplib::Response& res) {
  Json responses = option("responses", Json::object());
  if (!responses.is_object() || !responses.contains(req.path)) return false;
  const Json& rule = responses[req.path];
  if (int delay = rule.value("delay_ms", 0); delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  res.status = rule.value("status", 200);
  if (rule.contains("text"))
    res.set_content(rule["text"].get<std::string>(), "text/plain");
  else
    res.set_content(rule.value("body", Json::object()).dump(), "application/json");
  return true;
}

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Checks the bearer, records the request, plays a scripted answer or the route's own.
httplib::Server::Handler guarded(Handler handler) {
  return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    bool authorized = req.get_header_value("Authorization") == "Bearer " + g_token && !g_token.empty();
    record(req, authorized);
    if (!authorized) return reply(res, 401, Json{{"error", "unauthorized"}});
    if (scripted(req, res)) return;
    handler(req, res);
  };
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void add_routes(httplib::Server& server) {
  server.Get("/api/status", guarded([](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(g_mutex);
    std::string state = nth("auth_states", g_status_calls++, "qr_pending").get<std::string>();
    Json connected = option("connected", Json(nullptr));
    reply(res, 200,
          Json{{"auth_state", state},
               {"connected", connected.is_boolean() ? connected.get<bool>() : state == "paired"},
               {"disconnected_seconds", option("disconnected_seconds", 0)},
               {"sends_today", g_sends_today}});
  }));
  server.Get("/api/auth/qr", guarded([](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(g_mutex);
    Json code = nth("qr_codes", g_qr_calls++, "standin-qr-1");
    reply(res, 200, Json{{"qr_code", code}, {"expires_at", now_seconds() + option("qr_expires_in", 60).get<std::int64_t>()}});
  }));
  server.Get("/api/chats", guarded([](const httplib::Request& req, httplib::Response& res) {
    std::int64_t chats = option("chats", 0).get<std::int64_t>();
    std::int64_t limit = req.has_param("limit") ? std::atoll(req.get_param_value("limit").c_str()) : chats;
    reply(res, 200, Json{{"count", std::min(chats, limit)}});
  }));
  server.Post("/api/auth/reconnect", guarded([](const httplib::Request&, httplib::Response& res) {
    reply(res, 200, Json{{"ok", true}});
  }));
  server.Post("/api/auth/logout", guarded([](const httplib::Request&, httplib::Response& res) {
    Json logout = option("logout", Json{{"status", 200}, {"body", {{"ok", true}}}});
    reply(res, logout.value("status", 200), logout.value("body", Json::object()));
  }));
  server.Post("/api/auth/pair-phone", guarded([](const httplib::Request& req, httplib::Response& res) {
    auto body = velmoria::parse_json(req.body);
    if (!body || !body->is_object() || !(*body)["phone_number"].is_string())
      return reply(res, 400, Json{{"error", "phone_number required"}});
    std::lock_guard lock(g_mutex);
    Json answer = nth("pairing", g_pair_calls++, Json{{"status", 200}, {"body", {{"pairing_code", "ABCD1234"}}}});
    reply(res, answer.value("status", 200), answer.value("body", Json::object()));
  }));
  // Beyond what the host relies on: the tools package sends through this, within the daily limit.
  server.Post("/api/send", guarded([](const httplib::Request& req, httplib::Response& res) {
    auto body = velmoria::parse_json(req.body);
    if (!body || !body->is_object() || !(*body)["recipient"].is_string() || !(*body)["message"].is_string())
      return reply(res, 400, Json{{"error", "recipient and message required"}});
    std::lock_guard lock(g_mutex);
    std::int64_t limit = std::atoll(env_or("WHATSAPP_DAILY_SEND_LIMIT", "10").c_str());
    if (g_sends_today >= limit) return reply(res, 429, Json{{"error", "daily_send_limit_reached"}});
    ++g_sends_today;
    reply(res, 200, Json{{"sent", true}, {"sends_today", g_sends_today}});
  }));
}

// Test controls, beyond the bridge's contract: a line on standard error now, an exit now.
void add_control_routes(httplib::Server& server) {
  server.Post("/api/standin/stderr", guarded([](const httplib::Request& req, httplib::Response& res) {
    auto body = velmoria::parse_json(req.body);
    if (!body || !body->is_object() || !(*body)["line"].is_string()) return reply(res, 400, Json{{"error", "line required"}});
    write_stderr_line((*body)["line"].get<std::string>());
    reply(res, 200, Json{{"ok", true}});
  }));
  server.Post("/api/standin/exit", guarded([](const httplib::Request& req, httplib::Response& res) {
    auto body = velmoria::parse_json(req.body);
    int code = body && body->is_object() && (*body)["code"].is_number_integer() ? (*body)["code"].get<int>() : 0;
    reply(res, 200, Json{{"ok", true}});
    // After the answer has gone out.
    std::thread([code] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::_Exit(code);
    }).detach();
  }));
}

void record_start() {
  Json env = Json::object();
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view pair(*entry);
    if (!pair.starts_with("WHATSAPP_")) continue;
    auto eq = pair.find('=');
    env[std::string(pair.substr(0, eq))] = std::string(pair.substr(eq + 1));
  }
  Json line{{"pid", ::getpid()}, {"cwd", fs::current_path().string()}, {"env", env}};
  velmoria::append_line("standin-starts.jsonl", line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n", 0600);
}

void load_scenario() {
  std::string path = env_or("WHATSAPP_STANDIN_SCENARIO", "standin-scenario.json");
  auto text = velmoria::read_file(path);
  if (!text) return;
  auto parsed = velmoria::parse_json(*text);
  if (parsed && parsed->is_object()) g_scenario = std::move(*parsed);
}

void write_port_file(const std::string& text) {
  // Whole or not at all, so the host never reads half a port.
  (void)velmoria::write_file_atomic("bridge.port", text, 0644);
}

void sleep_ms(std::int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  // Blocked before any thread starts, so only sigwait below takes them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  g_token = env_or("WHATSAPP_API_TOKEN");
  load_scenario();
  record_start();

  // Standard error before listening: a line that is not UTF-8, a long line, then the scenario's lines.
  if (option("stderr_invalid_utf8", false).get<bool>()) velmoria::write_fully(STDERR_FILENO, "bad \xff\xfe bytes\n");
  if (auto n = option("stderr_long_line_bytes", 0).get<std::int64_t>(); n > 0)
    write_stderr_line(std::string(static_cast<std::size_t>(n), 'x'));
  for (const auto& line : option("stderr_before_listen", Json::array())) write_stderr_line(line.get<std::string>());
  if (Json code = option("exit_before_listen", Json(nullptr)); code.is_number_integer()) return code.get<int>();

  // Standard input closing means the host is gone (or stopped us).
  const bool ignore_close = option("ignore_input_close", false).get<bool>();
  std::thread([ignore_close] {
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    if (!ignore_close) std::_Exit(0);
  }).detach();
  if (Json after = option("exit_after_ms", Json(nullptr)); after.is_number_integer()) {
    int code = option("exit_code", 1).get<int>();
    std::thread([ms = after.get<std::int64_t>(), code] {
      sleep_ms(ms);
      std::_Exit(code);
    }).detach();
  }

  velmoria::standin::LoopbackServer server;
  add_routes(server.http());
  add_control_routes(server.http());
  if (auto listening = server.listen(0); !listening) {
    write_stderr_line("bridge init: " + listening.error());
    return 1;
  }
  sleep_ms(option("listen_delay_ms", 0).get<std::int64_t>());
  Json port_file = option("port_file", "port");
  const std::string real_port = " " + std::to_string(server.port()) + "\n";
  if (port_file == "port") {
    write_port_file(real_port);
  } else if (port_file.is_string() && port_file != "none") {
    write_port_file(port_file.get<std::string>());
    if (Json later = option("real_port_after_ms", Json(nullptr)); later.is_number_integer()) {
      sleep_ms(later.get<std::int64_t>());
      write_port_file(real_port);
    }
  }
  for (const auto& line : option("stderr_after_listen", Json::array())) write_stderr_line(line.get<std::string>());

  // Serve until a signal or the input's close ends the process.
  int sig = 0;
  sigwait(&signals, &sig);
  server.stop();
  return 0;
}
