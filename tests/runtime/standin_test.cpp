// The runtime stand-in as scripts and people use it: the executable's options and first line, its
// records across restarts, and the control routes over HTTP.
#include <gtest/gtest.h>

#include <future>

#include "../support/standin_process.h"
#include "../support/temp_dir.h"
#include "core/child_process.h"
#include "core/text/base64.h"
#include "runtime/http.h"
#include "runtime_fixture.h"

namespace velmoria::runtime {
namespace {

using namespace velmoria::testing;

HttpResult call(const std::string& method, const std::string& url, std::optional<Json> body = std::nullopt,
                std::vector<HttpHeader> headers = {}) {
  HttpRequest r;
  r.method = method;
  r.url = url;
  r.timeout = std::chrono::seconds(10);
  r.headers = std::move(headers);
  // Without a body argument no JSON is set, which is different from passing Json::object(), sent
  // as {}.
  if (body) r.json_body(*body);
  return r.send();
}

Json json_of(const HttpResult& reply) {
  // The message after << is evaluated only on failure, so error() is not touched for a good reply.
  // The check is not fatal; the caller then gets a null Json.
  EXPECT_TRUE(reply) << reply.error().display();
  return reply ? Json::parse(reply->body) : Json();
}

TEST(StandinExecutable, PrintsItsBaseUrlFirstAndKeepsRecordsInItsDataFolder) {
  TempDir data("velmoria-standin");
  std::string bearer, minted;
  // Both runs share one data folder. The first notes the seed bearer and mints another; the second
  // must still know both.
  for (int run = 0; run < 2; ++run) {
    StandinProcess standin(VELMORIA_STANDIN_RUNTIME_PATH, {"--port", "0", "--data", data.path().string()});
    // Port 0 lets the system choose, so this line is the one way to learn the address and has to
    // be read before the first request.
    std::string url = standin.next_line();
    ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
    Json seed = json_of(call("GET", url + "/__standin/seed"));
    EXPECT_EQ(seed["tenant_id"], "velmoria-dev");
    EXPECT_EQ(seed["org_id"], "org_01VELMORIADEV");
    EXPECT_EQ(seed["email"], "dev@velmoria.test");
    if (run == 0) {
      bearer = seed["bearer"].get<std::string>();
      EXPECT_FALSE(bearer.empty());
      minted = json_of(call("POST", url + "/__standin/bearers", Json{{"tenant_id", "ws-new"}}))["token"];
    } else {
      EXPECT_EQ(seed["bearer"], bearer);
    }
    // The bearer issued in the first run is known (the scope is what is refused, not the bearer).
    auto probe = call("GET", url + "/streams/events?scope=mine", std::nullopt, {{"Authorization", "Bearer " + minted}});
    ASSERT_FALSE(probe);
    ASSERT_NE(probe.error().reply(), nullptr);
    // A missing bearer is answered with a different detail, so getting as far as the scope
    // complaint shows that the minted bearer was accepted.
    EXPECT_EQ(probe.error().reply()->body, R"({"detail":"unsupported scope"})");
    // The process has to be gone before the next run opens the same data folder.
    EXPECT_EQ(standin.stop(), 0);
  }
  EXPECT_TRUE(std::filesystem::exists(data / "runtime.db"));
}

TEST(StandinExecutable, RefusesBadOptions) {
  // One port above 65535, one that is not a number, and one unknown option.
  for (std::vector<std::string> args : {std::vector<std::string>{"--port", "70000"},
                                        std::vector<std::string>{"--port", "x1"}, std::vector<std::string>{"--bogus"}}) {
    args.insert(args.begin(), VELMORIA_STANDIN_RUNTIME_PATH);
    ChildOptions options;
    options.timeout = std::chrono::seconds(20);
    auto result = run_child(args, options);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exit_code, 2) << args[1];
    // Scripts take the first line of standard output as the base URL, so a refusal must print
    // nothing there.
    EXPECT_TRUE(result->stdout_text.empty());
  }
}

// GoogleTest builds a new fixture for each test, so scripts, delays, bearers and recorded requests
// do not carry over from one test to the next.
class ControlRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    standin_ = start_standin();
    // A fatal failure in SetUp keeps the test body from running, so the bodies can use url_
    // without checking standin_.
    ASSERT_NE(standin_, nullptr);
    url_ = standin_->base_url();
  }
  std::unique_ptr<standin::RuntimeStandin> standin_;
  std::string url_;
};

TEST_F(ControlRoutes, ScriptedAnswersAreUsedTheirNumberOfTimesThenTheRouteAnswers) {
  ASSERT_TRUE(call("POST", url_ + "/__standin/scripts",
                   Json{{"method", "GET"}, {"path", "/streams/events"}, {"status", 418},
                        {"body", Json{{"detail", "teapot"}}}, {"headers", Json{{"X-Velmoria-Personal-Access", "unlock"}}},
                        {"times", 1}}));
  auto first = call("GET", url_ + "/streams/events?scope=all");
  ASSERT_FALSE(first);
  ASSERT_NE(first.error().reply(), nullptr);
  EXPECT_EQ(first.error().reply()->status, 418);
  EXPECT_EQ(first.error().reply()->body, R"({"detail":"teapot"})");
  EXPECT_EQ(first.error().reply()->header_values("X-Velmoria-Personal-Access"), std::vector<std::string>{"unlock"});
  // The single use is spent, so the same request now reaches the real route, which refuses it for
  // lacking a bearer.
  auto second = call("GET", url_ + "/streams/events?scope=all");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().reply()->status, 401);
  EXPECT_EQ(second.error().reply()->body, R"({"detail":"Authorization bearer token required"})");

  ASSERT_TRUE(call("POST", url_ + "/__standin/scripts", Json{{"path", "/x"}, {"action", "drop"}}));
  auto dropped = call("POST", url_ + "/x", Json::object());
  ASSERT_FALSE(dropped);
  // A drop closes the connection without an answer, so there is no status to look at, just a
  // transport error.
  EXPECT_TRUE(dropped.error().is_transport());
  // With the script gone, /x is an ordinary unknown path and gets 404 instead of a dropped
  // connection.
  ASSERT_TRUE(call("DELETE", url_ + "/__standin/scripts"));
  auto unknown = call("POST", url_ + "/x", Json::object());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().reply()->status, 404);
  EXPECT_EQ(unknown.error().reply()->body, R"({"detail":"Not Found"})");

  auto refused = call("POST", url_ + "/__standin/scripts", Json{{"path", "/x"}, {"action", "explode"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().reply()->status, 400);
}

TEST_F(ControlRoutes, DelayedAnswerArrivesAfterTheDelay) {
  ASSERT_TRUE(call("POST", url_ + "/__standin/scripts", Json{{"path", "/slow"}, {"delay_ms", 300}, {"body", "{}"}}));
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(call("GET", url_ + "/slow"));
  // Only a lower limit is checked, so a slow machine cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
}

TEST_F(ControlRoutes, AnEveryAnswerDelayHoldsRoutesAndScriptsButNotControlsUntilCleared) {
  ASSERT_TRUE(call("POST", url_ + "/__standin/scripts", Json{{"path", "/scripted"}, {"body", "{}"}}));
  ASSERT_TRUE(call("POST", url_ + "/__standin/delay", Json{{"ms", 300}}));
  // Measures the whole exchange and ignores its outcome, since a refused request has to wait as
  // well.
  auto timed = [&](const std::string& path) {
    auto started = std::chrono::steady_clock::now();
    (void)call("GET", url_ + path);
    return std::chrono::steady_clock::now() - started;
  };
  EXPECT_GE(timed("/scripted"), 300ms);
  EXPECT_GE(timed("/streams/events"), 300ms);  // a route of the stand-in's own, refused after the wait
  // Control routes are exempt from the delay, so a test can inspect or clear it without waiting
  // for it.
  EXPECT_LT(timed("/__standin/requests"), 300ms);
  ASSERT_TRUE(call("POST", url_ + "/__standin/delay", Json{{"ms", 0}}));
  EXPECT_LT(timed("/scripted"), 300ms);
  // A negative number, a number in a string and a missing member are each refused with 400.
  for (const Json& bad : {Json{{"ms", -1}}, Json{{"ms", "300"}}, Json::object()}) {
    auto refused = call("POST", url_ + "/__standin/delay", bad);
    ASSERT_FALSE(refused) << bad.dump();
    EXPECT_EQ(refused.error().reply()->status, 400) << bad.dump();
  }
}

TEST_F(ControlRoutes, EveryRuntimeRequestIsRecordedButNoControlRequest) {
  // Neither path is a route, so both calls fail, yet both must be recorded.
  ASSERT_FALSE(call("PUT", url_ + "/things/1?x=1", Json{{"a", 1}}, {{"X-Trace", "t1"}}));
  ASSERT_FALSE(call("GET", url_ + "/other"));
  Json all = json_of(call("GET", url_ + "/__standin/requests"));
  // Exactly two: the control request that fetches the list does not appear in it.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["method"], "PUT");
  EXPECT_EQ(all[0]["path"], "/things/1");
  EXPECT_EQ(all[0]["target"], "/things/1?x=1");
  // Bodies are recorded as base64, so they are decoded before comparing.
  EXPECT_EQ(text::base64_decode(all[0]["body"].get<std::string>()).value(), R"({"a":1})");
  bool trace = false;
  // Headers come as name and value pairs. The list is searched because the client may send headers
  // of its own beside X-Trace.
  for (const auto& h : all[0]["headers"]) trace |= h[0] == "X-Trace" && h[1] == "t1";
  EXPECT_TRUE(trace);
  Json filtered = json_of(call("GET", url_ + "/__standin/requests?path=/other"));
  ASSERT_EQ(filtered.size(), 1u);
  EXPECT_EQ(filtered[0]["method"], "GET");
  ASSERT_TRUE(call("DELETE", url_ + "/__standin/requests"));
  EXPECT_TRUE(json_of(call("GET", url_ + "/__standin/requests")).empty());
}

// Reads a live stream's body as it comes, for the stream control routes.
struct BodyCollector final : StreamReader {
  // Guards body, which the reading thread appends to while the test thread searches it in
  // wait_for.
  std::mutex mutex;
  std::condition_variable grew;
  std::string body;
  bool on_head(const HttpResponse&) override { return true; }
  bool on_body(std::string_view chunk) override {
    std::lock_guard lock(mutex);
    body += chunk;
    grew.notify_all();
    return true;
  }
  bool should_stop() override { return false; }
  bool wait_for(std::string_view part) {
    std::unique_lock lock(mutex);
    // Searches everything received so far, so a part split over two chunks is found, and one that
    // came before the wait returns at once. Gives up after 5 seconds.
    return grew.wait_for(lock, 5s, [&] { return body.find(part) != std::string::npos; });
  }
};

TEST_F(ControlRoutes, StreamEventsEndsAndTenantStatus) {
  const std::string bearer = json_of(call("POST", url_ + "/__standin/bearers", Json{{"tenant_id", "ws-s"}}))["token"];
  HttpRequest request;
  request.url = url_ + "/streams/events?scope=all";
  request.set_header("Authorization", "Bearer " + bearer);

  // The order matters: "status" suspends the tenant, and a stream opened after that is closed at
  // once, so a later round would wait in vain for the opening comment.
  for (std::string how : {"cut", "drop", "status"}) {
    BodyCollector collector;
    HttpSession session;
    // stream blocks until the stream ends, hence the second thread. The future is declared after
    // collector and session because its destructor waits for that thread, so on an early return
    // both outlive their use.
    std::future<Expected<StreamedReply, HttpError>> reading =
        std::async(std::launch::async, [&] { return session.stream(request, collector); });
    // Shows that the connection is live before events are posted to it.
    ASSERT_TRUE(collector.wait_for(": stream open\n\n"));
    ASSERT_TRUE(call("POST", url_ + "/__standin/streams/events",
                     Json{{"tenant_id", "ws-s"}, {"event", "doc.updated"}, {"data", "{}"}}));
    ASSERT_TRUE(call("POST", url_ + "/__standin/streams/events",
                     Json{{"raw_base64", text::base64_encode(": raw\n\n")}}));
    // The raw comment is posted after the event, so its arrival marks the point where both have
    // been sent.
    ASSERT_TRUE(collector.wait_for(": raw\n\n"));
    // Also shows that the stream of the previous round is no longer counted.
    EXPECT_EQ(json_of(call("GET", url_ + "/__standin/streams?tenant_id=ws-s"))["live"], 1);
    if (how == "status") {
      ASSERT_TRUE(call("POST", url_ + "/__standin/tenants/status", Json{{"tenant_id", "ws-s"}, {"status", "suspended"}}));
    } else {
      ASSERT_TRUE(call("POST", url_ + "/__standin/streams/" + how, Json{{"tenant_id", "ws-s"}}));
    }
    auto reply = reading.get();
    ASSERT_TRUE(reply) << how << ": " << reply.error().display();
    // A drop after the head has arrived still yields a reply, marked Failed; a cut or a suspension
    // ends the body properly.
    EXPECT_EQ(reply->end, how == "drop" ? StreamedEnd::Failed : StreamedEnd::Complete) << how;
    // No lock is needed here, since get() returned after the reading thread had finished.
    EXPECT_NE(collector.body.find("event: doc.updated\ndata: {}\n\n"), std::string::npos);
    if (how == "status") {
      EXPECT_TRUE(collector.body.ends_with("event: stream.closed\ndata: {\"payload\":{\"reason\":\"tenant_unavailable\"}}\n\n"));
      // A new connection for a tenant that is not active gets the frame at once.
      BodyCollector again;
      auto closed = HttpSession().stream(request, again);
      ASSERT_TRUE(closed);
      // The body is the close frame alone, without the opening comment. The stream ends by itself,
      // so it can be read on the test thread.
      EXPECT_EQ(again.body, "event: stream.closed\ndata: {\"payload\":{\"reason\":\"tenant_unavailable\"}}\n\n");
    }
  }
}

}  // namespace
}  // namespace velmoria::runtime
