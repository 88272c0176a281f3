// The serve mode's loopback server: who it answers (host, per-run secret, origin, JSON only), the
// pages it serves (policy with the nonces of the scripts it puts in), invocations through the
// dispatcher with the window's answers, and the event stream; and hostile clients: heads too large,
// heads that never end, thousands of idle connections and more streams than it keeps.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <fstream>
#include <future>
#include <iostream>
#include <regex>
#include <thread>

#include <httplib.h>

#include "core/unique_fd.h"
#include "interface_server.h"

namespace velmoria {

const AssetCollection& serve_fixture_export();

namespace {

using headless::InterfaceServer;
using headless::InterfaceServerOptions;
using headless::PageEvents;

constexpr auto kWait = std::chrono::seconds(10);

std::atomic<int> g_runs{0};

Expected<Json, IpcError> echo(Json value, const CallingWindow& window) {
  ++g_runs;
  return Json{{"args", std::move(value)}, {"window", window.label}};
}
Expected<std::monostate, IpcError> fails() {
  ++g_runs;
  return std::unexpected(IpcError::tenant("no such workspace"));
}
void ping(AppHandle& app, std::string text) {
  ++g_runs;
  app.emit("test:ping", Json{{"text", text}});
}

ApplicationContext fixture_context() {
  ContextSettings settings;
  settings.bundle_identifier = "com.velmoria.studio";
  settings.development = false;
  return generate_context(serve_fixture_export(), settings);
}

class ServeInterface : public ::testing::Test {
 protected:
  explicit ServeInterface(const std::function<void(InterfaceServerOptions&)>& change = {})
      : events_(std::make_shared<PageEvents>()), pools_(2, 2), app_(Context::process(), pools_, events_), dispatcher_(table_, app_) {
    table_.add("echo", &echo, {"value"});
    table_.add("fails", &fails);
    table_.add("ping", &ping, {"text"}).inline_run();
    g_runs = 0;
    InterfaceServerOptions options;
    options.context = std::make_shared<const ApplicationContext>(fixture_context());
    options.page_start_scripts = {"window.__pluginRan = true;"};
    options.events = events_;
    options.window_label = "browser";
    if (change) change(options);
    server_ = std::move(*InterfaceServer::bind(std::move(options)));
    server_->start(dispatcher_);
    host_ = "127.0.0.1:" + std::to_string(server_->port());
    cookie_ = server_->cookie_name() + "=" + secret();
  }
  ~ServeInterface() override {
    server_->stop();
    pools_.tasks.shutdown();
    pools_.blocking.shutdown();
  }

  std::string secret() const {
    std::string url = server_->entry_url();
    return url.substr(url.rfind('/') + 1);
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_read_timeout(10, 0);
    return c;
  }

  // A request as a page of this server sends it, with any header replaced or (empty) removed.
  httplib::Result send(const std::string& method, const std::string& path, std::string body = "",
                       std::map<std::string, std::string> changes = {}) const {
    std::map<std::string, std::string> wanted{{"Host", host_}, {"Cookie", cookie_}, {"Origin", server_->origin()},
                                              {"Content-Type", "application/json"}};
    for (auto& [name, value] : changes) wanted[name] = value;
    httplib::Headers headers;
    for (auto& [name, value] : wanted)
      if (!value.empty() && name != "Content-Type") headers.emplace(name, value);
    auto c = client();
    std::string type = wanted["Content-Type"];
    if (method == "GET") return c.Get(path, headers);
    if (method == "PUT") return c.Put(path, headers, body, type);
    return c.Post(path, headers, body, type);
  }

  Json invoke(const Json& message) const {
    auto res = send("POST", "/__velmoria/invoke", message.dump());
    EXPECT_TRUE(res && res->status == 200) << (res ? res->status : -1);
    return res ? Json::parse(res->body, nullptr, false) : Json();
  }

  struct Latency {
    double median_ms;
    double max_ms;
  };
  // Invocations one after another, each on a connection of its own as a page makes them.
  Latency invoke_latency(int times) const {
    std::vector<double> ms;
    for (int i = 0; i < times; ++i) {
      auto start = std::chrono::steady_clock::now();
      Json reply = invoke({{"cmd", "echo"}, {"args", {{"value", i}}}});
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      EXPECT_EQ(reply, (Json{{"ok", {{"args", i}, {"window", "browser"}}}}));
    }
    std::ranges::sort(ms);
    return {ms[ms.size() / 2], ms.back()};
  }
  static void report(std::string_view what, Latency idle, Latency loaded) {
    std::cout << "[latency] invoke, median/max ms: idle " << idle.median_ms << "/" << idle.max_ms << ", with " << what
              << " " << loaded.median_ms << "/" << loaded.max_ms << "\n";
  }

  std::string bridge_head(std::string_view path, std::size_t body_size) const {
    return "POST " + std::string(path) + " HTTP/1.1\r\nHost: " + host_ + "\r\nCookie: " + cookie_ +
           "\r\nOrigin: " + server_->origin() + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body_size) + "\r\n\r\n";
  }

  std::shared_ptr<PageEvents> events_;
  CommandTable table_;
  Pools pools_;
  AppHandle app_;
  Dispatcher dispatcher_;
  std::unique_ptr<InterfaceServer> server_;
  std::string host_;
  std::string cookie_;
};

TEST_F(ServeInterface, RefusesEveryRequestThatIsNotFromThisRunsPages) {
  const std::string port = std::to_string(server_->port());
  const std::string other_port = std::to_string(server_->port() == 65535 ? 1 : server_->port() + 1);
  struct Case {
    std::string why;
    std::string method;
    std::string path;
    std::map<std::string, std::string> changes;
    int status;
  };
  const Case cases[] = {
      {"no secret", "GET", "/", {{"Cookie", ""}}, 403},
      {"a wrong secret", "GET", "/", {{"Cookie", server_->cookie_name() + "=" + std::string(secret().size(), 'A')}}, 403},
      {"the secret under another run's name", "GET", "/", {{"Cookie", "velmoria-bridge-" + other_port + "=" + secret()}}, 403},
      {"a shortened secret", "GET", "/", {{"Cookie", cookie_.substr(0, cookie_.size() - 1)}}, 403},
      {"another name for the address", "GET", "/", {{"Host", "localhost:" + port}}, 403},
      {"a rebinding name", "GET", "/", {{"Host", "attacker.example:" + port}}, 403},
      {"a wrong entry secret", "GET", "/__velmoria/enter/" + std::string(secret().size(), 'A'), {{"Cookie", ""}}, 403},
      {"an entry secret's prefix", "GET", "/__velmoria/enter/" + secret().substr(0, 10), {{"Cookie", ""}}, 403},
      {"an invocation without an origin", "POST", "/__velmoria/invoke", {{"Origin", ""}}, 403},
      {"an invocation from another port", "POST", "/__velmoria/invoke", {{"Origin", "http://127.0.0.1:" + other_port}}, 403},
      {"an invocation from an opaque origin", "POST", "/__velmoria/invoke", {{"Origin", "null"}}, 403},
      {"an invocation a form could send", "POST", "/__velmoria/invoke", {{"Content-Type", "text/plain"}}, 403},
      {"an invocation without its secret", "POST", "/__velmoria/invoke", {{"Cookie", ""}}, 403},
      {"an event stream from another origin", "POST", "/__velmoria/events", {{"Origin", "http://evil.example"}}, 403},
      {"the bridge read with GET", "GET", "/__velmoria/invoke", {}, 405},
      {"a write to the files", "PUT", "/index.html", {}, 405},
  };
  for (const auto& c : cases) {
    auto res = send(c.method, c.path, R"({"cmd":"echo","args":{"value":1}})", c.changes);
    ASSERT_TRUE(res) << c.why;
    EXPECT_EQ(res->status, c.status) << c.why;
    EXPECT_EQ(res->body.find("fixture"), std::string::npos) << c.why;
    EXPECT_FALSE(res->has_header("Set-Cookie")) << c.why;
  }
  EXPECT_EQ(g_runs, 0) << "a refused request reached a command";
  EXPECT_EQ(events_->open_streams(), 0u);
}

TEST_F(ServeInterface, TheEntryAddressHandsTheSecretToTheBrowserAndGoesHome) {
  auto res = send("GET", "/__velmoria/enter/" + secret(), "", {{"Cookie", ""}, {"Origin", ""}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 303);
  EXPECT_EQ(res->get_header_value("Location"), "/");
  EXPECT_EQ(res->get_header_value("Set-Cookie"), cookie_ + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(server_->entry_url(), server_->origin() + "/__velmoria/enter/" + secret());
  EXPECT_GE(secret().size(), 43u) << "256 random bits";
}

TEST_F(ServeInterface, PagesCarryTheBridgeFirstUnderTheirPolicyWithFreshNonces) {
  auto first = send("GET", "/", "", {{"Origin", ""}});
  auto second = send("GET", "/", "", {{"Origin", ""}});
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->status, 200);
  EXPECT_EQ(first->get_header_value("Content-Type"), "text/html; charset=utf-8");
  std::string policy = first->get_header_value("Content-Security-Policy");
  const std::string& page = first->body;

  // The scripts sit right after <head>, the bridge before the plugin's, each under a nonce that
  // the policy names; the page's own module script comes after them.
  std::regex tag(R"re(<script nonce="([A-Za-z0-9+/=]+)">)re");
  std::vector<std::string> nonces;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), tag); it != std::sregex_iterator(); ++it)
    nonces.push_back((*it)[1]);
  ASSERT_EQ(nonces.size(), 2u) << page;
  for (const auto& nonce : nonces) EXPECT_NE(policy.find("'nonce-" + nonce + "'"), std::string::npos) << policy;
  auto head = page.find("<head>");
  auto bridge = page.find(std::string(InterfaceServer::bridge_script()));
  auto plugin = page.find("window.__pluginRan = true;");
  auto own = page.find(R"(src="/assets/app.js")");
  ASSERT_NE(bridge, std::string::npos);
  EXPECT_TRUE(page.substr(head + 6).starts_with("<script nonce=\"" + nonces[0] + "\">" + std::string(InterfaceServer::bridge_script())));
  EXPECT_LT(bridge, plugin);
  EXPECT_LT(plugin, own);
  EXPECT_EQ(policy.find("'unsafe-eval'"), std::string::npos);
  EXPECT_EQ(policy.substr(0, policy.find(';')), "default-src 'self' velmoria:") << "the window's own policy";

  EXPECT_NE(first->get_header_value("Content-Security-Policy"), second->get_header_value("Content-Security-Policy"))
      << "each page gets nonces of its own";

  auto script = send("GET", "/assets/app.js", "", {{"Origin", ""}});
  ASSERT_TRUE(script && script->status == 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_FALSE(script->has_header("Content-Security-Policy"));
  EXPECT_EQ(script->body.find("<script"), std::string::npos);

  // A route folder's page, with an upper-case head tag.
  auto settings = send("GET", "/settings/", "", {{"Origin", ""}});
  ASSERT_TRUE(settings && settings->status == 200);
  EXPECT_EQ(settings->body.find("<script nonce="), settings->body.find(R"(<HEAD lang="en">)") + 16);
}

TEST_F(ServeInterface, InvocationsGetTheWindowsAnswers) {
  struct Case {
    Json message;
    Json reply;
  };
  const Case cases[] = {
      {{{"cmd", "echo"}, {"args", {{"value", {1, "two"}}}}}, {{"ok", {{"args", {1, "two"}}, {"window", "browser"}}}}},
      {{{"cmd", "fails"}}, {{"err", "tenant error: no such workspace"}}},
      {{{"cmd", "no_such_command"}}, {{"err", "Command no_such_command not found"}}},
      {{{"args", 1}}, {{"err", "unreadable bridge message"}}},
      {Json::array({"echo"}), {{"err", "unreadable bridge message"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke(c.message), c.reply) << c.message;

  auto res = send("POST", "/__velmoria/invoke", "{not json");
  ASSERT_TRUE(res);
  EXPECT_EQ(Json::parse(res->body), (Json{{"err", "unreadable bridge message"}}));
}

TEST_F(ServeInterface, EventsReachEveryOpenPageStreamUntilTheServerStops) {
  struct Reader {
    std::mutex mutex;
    std::condition_variable grew;
    std::string text;
    std::future<bool> done;
    bool wait_for(std::string_view needle) {
      std::unique_lock lock(mutex);
      return grew.wait_for(lock, kWait, [&] { return text.find(needle) != std::string::npos; });
    }
  };
  auto open_stream = [this](Reader& reader) {
    reader.done = std::async(std::launch::async, [this, &reader] {
      auto c = client();
      httplib::Headers headers{{"Host", host_}, {"Cookie", cookie_}, {"Origin", server_->origin()}};
      httplib::Request req;
      req.method = "POST";
      req.path = "/__velmoria/events";
      req.headers = headers;
      req.body = "{}";
      req.set_header("Content-Type", "application/json");
      req.content_receiver = [&reader](const char* data, std::size_t size, std::uint64_t, std::uint64_t) {
        std::lock_guard lock(reader.mutex);
        reader.text.append(data, size);
        reader.grew.notify_all();
        return true;
      };
      auto res = c.send(req);
      return res && res->status == 200;
    });
  };
  Reader one, two;
  open_stream(one);
  open_stream(two);
  ASSERT_TRUE(one.wait_for("\n") && two.wait_for("\n")) << "each stream opens with a blank line";
  EXPECT_EQ(events_->open_streams(), 2u);

  EXPECT_EQ(invoke({{"cmd", "ping"}, {"args", {{"text", "héllo\n"}}}}), (Json{{"ok", nullptr}}));
  const std::string line = R"({"event":"test:ping","payload":{"text":"héllo\n"}})" "\n";
  EXPECT_TRUE(one.wait_for(line)) << one.text;
  EXPECT_TRUE(two.wait_for(line)) << two.text;

  server_->stop();
  ASSERT_EQ(one.done.wait_for(kWait), std::future_status::ready) << "stopping ends the streams";
  ASSERT_EQ(two.done.wait_for(kWait), std::future_status::ready);
  EXPECT_TRUE(one.done.get());
  EXPECT_EQ(one.text, "\n" + line);
  EXPECT_EQ(events_->open_streams(), 0u);
  EXPECT_EQ(events_->open(), nullptr) << "no stream opens after the end";
}

// A raw loopback connection, for what no well-behaved client sends.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ && ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  bool connected() const { return connected_; }
  int fd() const { return fd_.get(); }

  bool send(std::string_view data) {
    while (!data.empty()) {
      ssize_t sent = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  // What the server sent until it closed, or `at_least` bytes came, or `wait` passed.
  std::string read(std::chrono::milliseconds wait, std::size_t at_least = SIZE_MAX) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    std::string text;
    char buffer[4096];
    while (text.size() < at_least) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd readable{fd_.get(), POLLIN, 0};
      if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0) break;
      ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  UniqueFd fd_;
  bool connected_ = false;
};

int status_of(std::string_view answer) {
  if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12) return -1;
  return std::stoi(std::string(answer.substr(9, 3)));
}

std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

struct Flood {
  std::string answer;
  std::size_t sent = 0;
};
// Sends `start`, then `filler` again and again, until the server answers or `most` bytes went out.
Flood flood(int port, std::string_view start, std::string_view filler, std::size_t most) {
  RawConnection connection(port);
  Flood result;
  if (!connection.connected() || !connection.send(start)) return result;
  result.sent = start.size();
  std::string piece;
  while (piece.size() < (64u << 10)) piece += filler;
  std::size_t offset = 0;
  while (result.sent < most) {
    pollfd both{connection.fd(), POLLIN | POLLOUT, 0};
    if (::poll(&both, 1, 5000) <= 0 || (both.revents & (POLLIN | POLLHUP | POLLERR))) break;
    ssize_t sent = ::send(connection.fd(), piece.data() + offset, piece.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno != EAGAIN) break;
    if (sent > 0) {
      result.sent += static_cast<std::size_t>(sent);
      offset = (offset + static_cast<std::size_t>(sent)) % piece.size();
    }
  }
  result.answer = connection.read(std::chrono::seconds(5));
  return result;
}

TEST_F(ServeInterface, AnOversizedHeadIsAnsweredAtOnceBeforeItsSecretAndNeverHeld) {
  // Heads carrying neither the host nor the secret: the limits come first.
  struct Case {
    std::string why;
    std::string start;
    std::string filler;
    int status;
  };
  const Case cases[] = {
      {"an endless request line", "GET /", "a", 414},
      {"an endless header value", "GET / HTTP/1.1\r\nHost: " + host_ + "\r\nX-Long: ", "a", 431},
      {"endless header lines", "GET / HTTP/1.1\r\nHost: " + host_ + "\r\n", "X-Many: b\r\n", 431},
  };
  constexpr std::size_t kMost = 256u << 20;
  const std::size_t before = resident_bytes();
  for (const auto& c : cases) {
    Flood result = flood(server_->port(), c.start, c.filler, kMost);
    EXPECT_EQ(status_of(result.answer), c.status) << c.why << ": " << result.answer.substr(0, 80);
    // What socket buffers take before the answer can be read, far from all of it.
    EXPECT_LT(result.sent, 32u << 20) << c.why << ": the answer waited for the client";
  }
  const auto grown = static_cast<std::ptrdiff_t>(resident_bytes()) - static_cast<std::ptrdiff_t>(before);
  EXPECT_LT(grown, std::ptrdiff_t{32} << 20) << "the server held what it refused";
  EXPECT_EQ(g_runs, 0);
}

TEST_F(ServeInterface, WhatTheHeadRulesOutIsRefusedBeforeAnyBodyAndAGoodBodyMayComeLater) {
  struct Case {
    std::string why;
    std::string head;
    int status;
  };
  const std::string host = "Host: " + host_ + "\r\n";
  const Case cases[] = {
      {"a body over the limit", bridge_head("/__velmoria/invoke", std::size_t{1} << 40), 413},
      {"a body in chunks", "POST /__velmoria/invoke HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", 501},
      {"another version", "GET / HTTP/2.0\r\n" + host + "\r\n", 505},
      {"a TLS greeting", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), 400},
      {"no secret, even if the body never comes", "POST /__velmoria/invoke HTTP/1.1\r\n" + host +
                                                      "Content-Length: 100\r\n\r\n", 403},
  };
  for (const auto& c : cases) {
    RawConnection connection(server_->port());
    ASSERT_TRUE(connection.connected() && connection.send(c.head)) << c.why;
    EXPECT_EQ(status_of(connection.read(kWait, 12)), c.status) << c.why;
  }

  // The body after the head, in a later piece, as a slow but honest page sends it.
  const std::string body = R"({"cmd":"echo","args":{"value":7}})";
  RawConnection honest(server_->port());
  ASSERT_TRUE(honest.connected() && honest.send(bridge_head("/__velmoria/invoke", body.size()) + body.substr(0, 5)));
  ASSERT_TRUE(honest.send(body.substr(5)));
  std::string answer = honest.read(kWait);
  EXPECT_EQ(status_of(answer), 200) << answer;
  EXPECT_TRUE(answer.ends_with(R"({"ok":{"args":7,"window":"browser"}})")) << answer;
  EXPECT_EQ(g_runs, 1);
}

class ServeSlowClients : public ServeInterface {
 protected:
  ServeSlowClients() : ServeInterface([](InterfaceServerOptions& options) { options.request_timeout = kTimeout; }) {}
  static constexpr auto kTimeout = std::chrono::milliseconds(1500);
};

TEST_F(ServeSlowClients, HeadsSentAByteAtATimeNeitherDelayAnInvokeNorOutstayTheirTime) {
  const Latency idle = invoke_latency(20);

  // More slow clients than the server has workers, each dribbling a head that never ends.
  constexpr int kSlow = 64;
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server_->port()));
    ASSERT_TRUE(slow.back()->connected());
    ASSERT_TRUE(slow.back()->send("POST /__velmoria/invoke HTTP/1.1\r\nHost: " + host_ + "\r\nX-Slow: "));
  }
  const auto opened = std::chrono::steady_clock::now();
  std::vector<int> fds;
  for (const auto& c : slow) fds.push_back(c->fd());
  std::jthread dribble([fds](std::stop_token stop) {
    while (!stop.stop_requested()) {
      for (int fd : fds) ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the client's own pace
    }
  });
  const Latency loaded = invoke_latency(20);
  report(std::to_string(kSlow) + " slow heads", idle, loaded);
  EXPECT_LT(loaded.max_ms, 1000.0);

  // Each is cut off once its time is up, however steadily it sends.
  for (auto& c : slow) {
    std::string answer = c->read(kWait);
    EXPECT_EQ(status_of(answer), 408) << answer.substr(0, 80);
  }
  auto took = std::chrono::steady_clock::now() - opened;
  EXPECT_GE(took, kTimeout - std::chrono::milliseconds(100));
  EXPECT_LT(took, kTimeout + std::chrono::seconds(3));
  dribble.request_stop();
  EXPECT_EQ(g_runs, 40);
}

TEST_F(ServeInterface, ThousandsOfIdleConnectionsDoNotLockOutAnInvoke) {
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 8192));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  const Latency idle = invoke_latency(5);
  constexpr std::size_t kIdle = 3000;
  std::vector<std::unique_ptr<RawConnection>> idlers;
  for (std::size_t i = 0; i < kIdle; ++i) {
    idlers.push_back(std::make_unique<RawConnection>(server_->port()));
    ASSERT_TRUE(idlers.back()->connected()) << i;
  }
  const Latency loaded = invoke_latency(5);
  report(std::to_string(kIdle) + " idle connections", idle, loaded);
  // Locked out, an invoke would wait for the request timeout (5 s); the margin is for a busy machine.
  EXPECT_LT(loaded.max_ms, 2500.0);

  // The oldest made room: all but the cap's worth are closed already.
  std::vector<pollfd> polled;
  for (const auto& c : idlers) polled.push_back({c->fd(), POLLIN, 0});
  ASSERT_GE(::poll(polled.data(), polled.size(), 0), 0);
  auto closed = std::ranges::count_if(polled, [](const pollfd& p) { return p.revents != 0; });
  EXPECT_GE(closed, static_cast<std::ptrdiff_t>(kIdle - InterfaceServerOptions{}.max_connections));
}

TEST_F(ServeInterface, EventStreamsHaveABudgetOfTheirOwnSoInvocationsStillAnswer) {
  const Latency idle = invoke_latency(5);
  const int budget = InterfaceServerOptions{}.event_streams;
  constexpr int kStreams = 40;
  std::vector<std::unique_ptr<RawConnection>> streams;
  std::vector<int> statuses;
  auto open_stream = [&] {
    auto c = std::make_unique<RawConnection>(server_->port());
    EXPECT_TRUE(c->connected() && c->send(bridge_head("/__velmoria/events", 2) + "{}"));
    std::string start = c->read(kWait, 12);
    streams.push_back(std::move(c));
    return status_of(start);
  };
  for (int i = 0; i < kStreams; ++i) statuses.push_back(open_stream());
  EXPECT_EQ(std::ranges::count(statuses, 200), budget);
  EXPECT_EQ(std::ranges::count(statuses, 503), kStreams - budget);
  EXPECT_EQ(events_->open_streams(), static_cast<std::size_t>(budget));

  const Latency loaded = invoke_latency(5);
  report(std::to_string(budget) + " open event streams and " + std::to_string(kStreams - budget) + " refused", idle,
         loaded);
  // The streams are held open: a shared budget would keep the invoke waiting for good.
  EXPECT_LT(loaded.max_ms, 2500.0);

  // A page that goes away gives its place back without waiting for an event to find out.
  auto first_open = std::ranges::find(statuses, 200) - statuses.begin();
  streams[static_cast<std::size_t>(first_open)].reset();
  // The stream and its thread's slot are given back one after the other; like the bridge, ask again
  // until the place is there.
  auto deadline = std::chrono::steady_clock::now() + kWait;
  int reopened = 0;
  while (reopened != 200 && std::chrono::steady_clock::now() < deadline) {
    reopened = open_stream();
    if (reopened != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(reopened, 200);
  EXPECT_EQ(events_->open_streams(), static_cast<std::size_t>(budget));
}

TEST(PageEvents, APageThatReadsNothingIsCutOffInsteadOfGrowingWithoutBound) {
  PageEvents events;
  events.emit("lost", Json::object());  // nobody listens: nothing is kept
  auto stream = events.open();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->pending, "\n");
  std::string big(1u << 20, 'x');
  for (int i = 0; i < 15; ++i) events.emit("big", big);
  EXPECT_FALSE(stream->ended);
  events.emit("big", big);
  events.emit("big", big);
  EXPECT_TRUE(stream->ended);
  EXPECT_LE(stream->pending.size(), PageEvents::kBacklogLimit);
}

TEST(InjectScripts, ScriptsGoRightAfterTheHeadTagOrFirst) {
  const std::vector<std::pair<std::string, std::string>> scripts{{"n1", "a()"}, {"n2", "b()"}};
  const std::string tags = R"(<script nonce="n1">a()</script><script nonce="n2">b()</script>)";
  struct Case {
    std::string html;
    std::string expected;
  };
  const Case cases[] = {
      {"<html><head><title>t</title></head></html>", "<html><head>" + tags + "<title>t</title></head></html>"},
      {"<HTML><Head\n lang=x><title>", "<HTML><Head\n lang=x>" + tags + "<title>"},
      {"<html><header>h</header><head></head>", "<html><header>h</header><head>" + tags + "</head>"},
      {"<body>no head</body>", tags + "<body>no head</body>"},
      {"<head", tags + "<head"},
      {"", tags},
  };
  for (const auto& c : cases) EXPECT_EQ(headless::inject_scripts(c.html, scripts), c.expected) << c.html;
}

}  // namespace
}  // namespace velmoria
