// The workspace's GitHub relay start against a relay answered in process: its audit row before any
// request, the tools it keeps, the reuse of a running relay, and the back-off after a failure on
// the host's own clock.
#include <gtest/gtest.h>

#include <mutex>

#include "mcp_host/host_world.h"

namespace velmoria::mcp_host {
namespace {

using runtime::HttpError;
using runtime::HttpRequest;
using runtime::HttpResponse;
using runtime::HttpResult;

// A relay that answers each JSON-RPC message, or refuses every request while `down`.
struct Relay {
  // Held while a request is answered, while the audit callback adds itself to order and while
  // posts() counts.
  std::mutex mutex;
  bool down = false;
  std::vector<HttpRequest> requests;
  std::vector<std::string> order;  // "audit" and "post", as they happened

  // The request is recorded before down is looked at, so a refused connection still counts in
  // posts(); the back-off test needs that to see the failed attempt.
  HttpResult answer(const HttpRequest& request) {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    order.push_back("post");
    if (down) return std::unexpected(HttpError::transport("connection refused"));
    const Json message = Json::parse(request.body.value_or("{}"));
    HttpResponse reply;
    reply.headers.push_back({"Content-Type", "application/json"});
    // In JSON-RPC a message without an id is a notification and takes no result, so it gets 202
    // and an empty body.
    if (!message.contains("id")) {
      reply.status = 202;
      return reply;
    }
    reply.status = 200;
    Json result;
    if (message["method"] == "initialize") {
      result = {{"protocolVersion", "2025-06-18"},
                {"capabilities", Json::object()},
                {"serverInfo", {{"name", "relay"}, {"version", "3.0"}}}};
    } else {
      // Whatever has an id and is not initialize gets this list. delete_repository is the one the
      // host has to drop.
      result = {{"tools", Json::array({Json{{"name", "list_issues"}, {"description", "d"}},
                                       Json{{"name", "delete_repository"}, {"description", "d"}},
                                       Json{{"name", "projects_list"}, {"description", "d"}}})}};
    }
    reply.body = Json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", result}}.dump();
    return reply;
  }
};

struct RelayWorld {
  std::shared_ptr<MapEnvironment> env = std::make_shared<MapEnvironment>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(std::chrono::system_clock::now());
  Context context{env, clock};
  HostWorld world;
  Relay relay;
  // Declared last so that it is destroyed first: its audit callback captures this world and its
  // services point at context.
  std::unique_ptr<McpHost> host;

  RelayWorld() {
    // The address serves as the prefix of the URL the tests expect; start() puts relay.answer in
    // place of the client's send.
    env->set("VELMORIA_RUNTIME_URL", "http://127.0.0.1:9");
    HostServices s;
    s.context = &context;
    s.audit = [this](audit::ActionType type, const Json& payload) -> Expected<void, std::string> {
      {
        // The inner block releases the relay's lock before world.mutex is taken, so the two are
        // not held together.
        std::lock_guard lock(relay.mutex);
        relay.order.push_back("audit");
      }
      // A failing audit returns after the order entry but before the row is stored, so row_count
      // stays 0.
      if (world.audit_failure) return std::unexpected(*world.audit_failure);
      std::lock_guard lock(world.mutex);
      world.rows.emplace_back(type, payload);
      return {};
    };
    host = std::make_unique<McpHost>(std::move(s));
  }

  // The result has three outcomes: an error, a handle for a relay just started, or an empty
  // optional when the host declines to start one.
  Expected<std::optional<McpHandle>, IpcError> start(std::string member = "gh-ada") {
    GithubRelayStart start{"ws-a", std::move(member), [] { return std::optional<std::string>("bearer-a"); }};
    start.client.send = [this](HttpRequest request) { return relay.answer(request); };
    return host->start_github(start);
  }
  std::size_t posts() {
    std::lock_guard lock(relay.mutex);
    return relay.requests.size();
  }
};

TEST(GithubRelay, StartAuditsFirstAndKeepsOnlyIssueAndProjectTools) {
  RelayWorld w;
  auto started = w.start();
  ASSERT_TRUE(started) << started.error().display();
  ASSERT_TRUE(*started);
  EXPECT_EQ((*started)->name, "velmoria-github");
  std::vector<std::string> tools;
  for (const auto& tool : (*started)->tools) tools.push_back(tool.name);
  EXPECT_EQ(tools, (std::vector<std::string>{"list_issues", "projects_list"}));
  ASSERT_FALSE(w.relay.order.empty());
  // Both callbacks append to the same vector, so an audit entry at the front proves the row came
  // before the first request.
  EXPECT_EQ(w.relay.order.front(), "audit");
  ASSERT_EQ(w.world.row_count(audit::ActionType::McpStart), 1u);
  EXPECT_EQ(w.world.rows.front().second.at("url"), "http://127.0.0.1:9/admin/adapters/ws-a/github/mcp");
  EXPECT_EQ(w.relay.requests.front().url, "http://127.0.0.1:9/admin/adapters/ws-a/github/mcp");
  bool bearer_sent = false;
  for (const auto& header : w.relay.requests.front().headers)
    if (header.value == "Bearer bearer-a") bearer_sent = true;
  EXPECT_TRUE(bearer_sent);

  const auto session = w.host->github_session("ws-a");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->second, "gh-ada");
  // The relay shows only to its member.
  EXPECT_EQ(w.host->registered_server_tools_for_tenant("ws-a", "gh-ada").size(), 1u);
  EXPECT_TRUE(w.host->registered_server_tools_for_tenant("ws-a", "gh-bob").empty());

  // A running relay is not started twice.
  const std::size_t before = w.posts();
  auto again = w.start();
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(w.posts(), before);
  EXPECT_EQ(w.world.row_count(audit::ActionType::McpStart), 1u);
}

TEST(GithubRelay, AFailedStartWaitsThirtySecondsOnTheHostsClock) {
  RelayWorld w;
  w.relay.down = true;
  EXPECT_FALSE(w.start());
  const std::size_t after_failure = w.posts();
  EXPECT_GE(after_failure, 1u);

  // Within the back-off nothing is tried: no audit row, no request.
  w.relay.down = false;
  // The relay is up again by now, so an attempt would succeed; an empty result can come only from
  // the back-off.
  w.clock->advance(std::chrono::seconds(29));
  auto waiting = w.start();
  ASSERT_TRUE(waiting);
  EXPECT_FALSE(*waiting);
  EXPECT_EQ(w.posts(), after_failure);
  EXPECT_EQ(w.world.row_count(audit::ActionType::McpStart), 1u);

  // 29 + 1 makes exactly 30 seconds, so the wait is already over at its boundary. The second audit
  // row below shows that a retry is audited afresh.
  w.clock->advance(std::chrono::seconds(1));
  auto retried = w.start();
  ASSERT_TRUE(retried) << retried.error().display();
  EXPECT_TRUE(*retried);
  EXPECT_EQ(w.world.row_count(audit::ActionType::McpStart), 2u);
}

TEST(GithubRelay, NoAuditRowNoConnection) {
  RelayWorld w;
  w.world.audit_failure = "disk full";
  auto started = w.start();
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().display().find("mcp start audit failed (refusing connect): disk full"), std::string::npos)
      << started.error().display();
  // With no request recorded, the audit failure stopped the start before it reached the relay, not
  // after a connection was opened.
  EXPECT_EQ(w.posts(), 0u);
  EXPECT_FALSE(w.host->github_session("ws-a"));
}

}  // namespace
}  // namespace velmoria::mcp_host
