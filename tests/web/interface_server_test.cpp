// The serve mode's loopback server: who it answers (host, per-run secret, origin, JSON only), the
// pages it serves (policy with the nonces of the scripts it puts in), invocations through the
// dispatcher with the window's answers, and the event stream.
#include <gtest/gtest.h>

#include <future>
#include <regex>

#include <httplib.h>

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
  ServeInterface()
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
