#include <gtest/gtest.h>

#include <httplib.h>

#include <mutex>
#include <thread>

#include "standins/common/loopback_server.h"
#include "whatsapp/bridge_client.h"
#include "whatsapp/saved_state.h"

namespace velmoria::whatsapp {
namespace {

using namespace std::chrono_literals;

class WhatsAppBridgeClient : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& http = server_.http();
    http.Get("/json", [this](const httplib::Request& req, httplib::Response& res) {
      remember(req);
      res.set_content(R"({"auth_state":"paired"})", "application/json");
    });
    http.Post("/json", [this](const httplib::Request& req, httplib::Response& res) {
      remember(req);
      res.set_content(R"({"ok":true})", "application/json");
    });
    http.Get("/text", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    http.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(R"({"error":"pairing_code_unavailable"})", "application/json");
    });
    http.Get("/boom", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("oops", "text/plain");
    });
    http.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1500ms);
      res.set_content("{}", "application/json");
    });
    ASSERT_TRUE(server_.listen(0));
    port_ = static_cast<std::uint16_t>(server_.port());
  }
  void remember(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    authorization_ = req.get_header_value("Authorization");
    content_type_ = req.get_header_value("Content-Type");
    body_ = req.body;
  }

  std::mutex mutex_;
  std::string authorization_, content_type_, body_;
  std::uint16_t port_ = 0;
  standin::LoopbackServer server_;  // last: it stops before what its handlers write to goes
};

TEST_F(WhatsAppBridgeClient, TellsAnswersFromFailures) {
  struct Case {
    const char* path;
    std::optional<Json> answer;        // set: an answer with this body
    std::optional<Json> failure_body;  // for a failure: the body it carries
  };
  const std::vector<Case> cases = {
      {"/json", Json{{"auth_state", "paired"}}, std::nullopt},
      {"/text", std::nullopt, std::nullopt},
      {"/missing", std::nullopt, Json{{"error", "pairing_code_unavailable"}}},
      {"/boom", std::nullopt, std::nullopt},
      {"/nowhere", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto reply = bridge_get(port_, c.path);
    if (c.answer) {
      ASSERT_TRUE(reply) << c.path;
      EXPECT_EQ(*reply, *c.answer) << c.path;
    } else {
      ASSERT_FALSE(reply) << c.path;
      EXPECT_EQ(reply.error().body, c.failure_body) << c.path;
    }
  }
}

TEST_F(WhatsAppBridgeClient, SendsTheTokenAndAJsonBody) {
  auto reply = bridge_post(port_, "/json", Json{{"phone_number", "+15550100"}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, Json({{"ok", true}}));
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(authorization_, "Bearer " + api_token());
    EXPECT_EQ(content_type_, "application/json");
    EXPECT_EQ(Json::parse(body_), Json({{"phone_number", "+15550100"}}));
  }
  ASSERT_TRUE(bridge_post(port_, "/json", nullptr));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(body_, "null");
}

TEST_F(WhatsAppBridgeClient, RefusedAndSlowRequestsFailWithoutABody) {
  auto slow = bridge_get(port_, "/slow", 300ms);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().body, std::nullopt);

  server_.stop();
  auto refused = bridge_get(port_, "/json");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().body, std::nullopt);
}

}  // namespace
}  // namespace velmoria::whatsapp
