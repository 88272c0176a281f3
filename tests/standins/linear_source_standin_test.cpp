// The runtime stand-in's Linear source: what the commands rely on (masked key, configuration kept
// across a key write, the refresh states, disconnect) and the 409 of an overlapping write.
#include <gtest/gtest.h>

#include <future>

#include "runtime/http.h"
#include "standins/runtime/standin.h"

namespace velmoria::standin {
namespace {

struct LinearWorld {
  std::unique_ptr<RuntimeStandin> standin = RuntimeStandin::start().value();
  std::string base = standin->base_url() + "/admin/linear-source/" + standin->seed().tenant_id;

  // An empty suffix addresses the source itself, which is how status reads and DELETE are sent.
  // Without a bearer argument the seeded tenant's own is used.
  runtime::HttpResult call(std::string method, std::string suffix, std::optional<Json> body = std::nullopt,
                           std::optional<std::string> bearer = std::nullopt) {
    runtime::HttpRequest request;
    request.method = std::move(method);
    request.url = base + suffix;
    request.timeout = std::chrono::seconds(10);
    request.set_header("Authorization", "Bearer " + bearer.value_or(standin->seed().bearer));
    if (body) request.json_body(*body);
    return request.send();
  }
  Json status() { return Json::parse(call("GET", "").value().body); }
  // Returns void because ASSERT_EQ needs it; a failure leaves only this function, and the calling
  // test goes on.
  void control(std::string_view what, const Json& body) {
    runtime::HttpRequest request;
    request.method = "POST";
    request.url = standin->base_url() + "/__standin/" + std::string(what);
    request.json_body(body);
    ASSERT_EQ(request.send().value().status, 200);
  }
};

TEST(LinearSourceStandin, KeepsConfigurationAndKeyAndAnswersTheKeyMaskedOnly) {
  LinearWorld w;
  EXPECT_TRUE(w.status()["config"].is_null());
  // Compares the raw text, so field order and spacing count here, unlike the parsed comparisons
  // further down.
  EXPECT_EQ(w.call("POST", "/refresh").value().body,
            R"({"ok":false,"status":"disabled","issue_count":0,"failure_reason":null})");
  ASSERT_EQ(w.call("PUT", "/config", Json{{"enabled", true}, {"team_keys", {"ENG", "OPS"}}, {"max_issues", 20}})->status,
            204);
  // With no key the refresh fails and leaves a degrade marker.
  Json failed = Json::parse(w.call("POST", "/refresh").value().body);
  EXPECT_EQ(failed["status"], "failed");
  EXPECT_EQ(w.status()["cache"]["degrade"]["failure_reason"], "config_invalid");

  ASSERT_EQ(w.call("PUT", "/credential", Json{{"api_key", "lin_api_secret_9876"}})->status, 204);
  Json status = w.status();
  EXPECT_EQ(status["credential"]["configured"], true);
  // The literal is split because a hex escape takes in every hex digit after it, so 9876 would
  // otherwise join the last escape. The key's last four characters stay visible.
  EXPECT_EQ(status["credential"]["api_key_masked"], "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2" "9876");
  // Searches the whole status, so the key's leading part showing up in any field fails the test.
  EXPECT_EQ(status.dump().find("lin_api_secret"), std::string::npos);
  EXPECT_EQ(status["config"], (Json{{"enabled", true}, {"team_keys", {"ENG", "OPS"}}, {"max_issues", 20}}))
      << "a key write keeps the configuration";

  Json synced = Json::parse(w.call("POST", "/refresh").value().body);
  EXPECT_EQ(synced, (Json{{"ok", true}, {"status", "synced"}, {"issue_count", 20}, {"failure_reason", nullptr}}));
  // The successful refresh clears the marker left by the earlier one that had no key.
  EXPECT_TRUE(w.status()["cache"]["degrade"].is_null());
  EXPECT_FALSE(w.status()["cache"]["synced_at"].is_null());

  w.control("linear-source/refresh-failure", Json{{"tenant_id", w.standin->seed().tenant_id}, {"failure_reason", "rate_limited"}});
  EXPECT_EQ(Json::parse(w.call("POST", "/refresh").value().body)["failure_reason"], "rate_limited");
  status = w.status();
  EXPECT_FALSE(status["cache"]["synced_at"].is_null()) << "stale last-good: both present";
  EXPECT_EQ(status["cache"]["degrade"]["failure_reason"], "rate_limited");

  ASSERT_EQ(w.call("DELETE", "")->status, 204);
  EXPECT_TRUE(w.status()["config"].is_null());
  EXPECT_EQ(w.status()["credential"]["configured"], false);
}

TEST(LinearSourceStandin, RefusesOtherKeysAnotherWorkspacesBearerAndOverlappingWrites) {
  LinearWorld w;
  // The extra field x is what sets this body apart in shape from the accepted one above; the
  // refusal arrives as an error whose reply carries the status.
  auto extra = w.call("PUT", "/config", Json{{"enabled", true}, {"team_keys", Json::array()}, {"max_issues", 5}, {"x", 1}});
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error().reply()->status, 422);
  // The path still names the seeded tenant, so the 403 comes from the bearer belonging to another
  // workspace.
  std::string other = w.standin->store().mint_bearer("other-workspace");
  auto foreign = w.call("GET", "", std::nullopt, other);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().reply()->status, 403);

  w.control("linear-source/hold", Json{{"tenant_id", w.standin->seed().tenant_id}, {"ms", 1500}});
  // The async policy forces a separate thread. A deferred call would not start until first.get(),
  // after the second write, and nothing would overlap.
  auto first = std::async(std::launch::async, [&] { return w.call("PUT", "/credential", Json{{"api_key", "k-1"}}); });
  // The second write starts once the first is held inside the stand-in.
  auto in_flight = [&] {
    runtime::HttpRequest request;
    request.url = w.standin->base_url() + "/__standin/linear-source?tenant_id=" + w.standin->seed().tenant_id;
    auto reply = request.send();
    return reply && Json::parse(reply->body).value("write_in_flight", false);
  };
  // Bounds the polling at five seconds, so a write that never shows as held fails the assertion
  // below instead of hanging the test.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!in_flight() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(in_flight());
  // Has to arrive within the 1500 ms hold. It targets the configuration while the held write
  // targets the key, so the conflict spans both kinds of write.
  auto second = w.call("PUT", "/config", Json{{"enabled", true}, {"team_keys", Json::array()}, {"max_issues", 5}});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().reply()->status, 409);
  EXPECT_EQ(first.get()->status, 204);
  // Read after first.get(), once the held write has finished. Both configuration writes in this
  // test were refused, so config is still null.
  EXPECT_TRUE(w.status()["config"].is_null()) << "the refused write changed nothing";
}

}  // namespace
}  // namespace velmoria::standin
