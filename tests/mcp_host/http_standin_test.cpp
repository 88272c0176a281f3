// The remote transport over real loopback HTTP against the scripted server: JSON and event-stream
// replies, the session id, the retry, a redirect and a second session id.
#include <gtest/gtest.h>

#include "mcp_host/http_transport.h"
#include "mcp_host/session.h"
#include "runtime/http.h"
#include "support/standin_process.h"

namespace velmoria::mcp_host {
namespace {

// Starts the scripted server as a child process for one scenario and talks to it through a real
// McpSession over loopback HTTP. The first line the process prints becomes the base address, from
// which the session's endpoint and the request log's address are both built. A test drives the
// session, then reads the log back to check what was actually sent. The log is fetched with a
// plain request outside the session, so reading it adds nothing to the counts the tests compare.
struct HttpStandin {
  explicit HttpStandin(const std::string& scenario)
      : process(VELMORIA_STANDIN_MCP_PATH, {"http", "--scenario", scenario}), base(process.next_line()) {}

  McpSession session() {
    return McpSession(StreamableHttpTransport::assemble(McpHttpClient::builtin(), RemoteService::Granola, base + "/mcp",
                                                        Bearer::fixed("standin-token")));
  }
  Json received() {
    runtime::HttpRequest request;
    request.url = base + "/__standin/requests";
    auto reply = request.send();
    // A failed fetch gives a null value of size 0, so the count checks fail cleanly before an
    // entry is indexed.
    return reply ? Json::parse(reply->body) : Json();
  }

  // Must stay declared before `base`: members are initialised in declaration order, and `base`
  // reads its value from the running process.
  testing::StandinProcess process;
  std::string base;
};

TEST(StreamableHttpStandin, JsonAndEventStreamRepliesCarryTheSession) {
  // The same exchange must give the same results whether replies come as plain JSON or as an event
  // stream.
  for (const char* scenario : {"ok", "sse"}) {
    HttpStandin standin(scenario);
    ASSERT_TRUE(standin.base.starts_with("http://127.0.0.1:")) << standin.base;
    auto session = standin.session();
    auto info = session.initialize();
    ASSERT_TRUE(info) << scenario << ": " << info.error().display();
    EXPECT_EQ(info->name, "velmoria-standin-mcp");
    auto tools = session.list_tools();
    ASSERT_TRUE(tools) << tools.error().display();
    EXPECT_EQ(tools->front().name, "echo");
    auto echoed = session.call_tool("echo", Json{{"message", "over http"}});
    ASSERT_TRUE(echoed) << echoed.error().display();
    EXPECT_EQ(echoed->text, "over http");

    const Json received = standin.received();
    // Four posts: initialize, the initialized notification, tools/list and tools/call. The
    // notification gets its own post although the test never calls for it by name.
    ASSERT_EQ(received.size(), 4u) << received.dump();
    EXPECT_EQ(received[0]["method"], "initialize");
    EXPECT_EQ(received[0]["session_id"], "");
    EXPECT_EQ(received[0]["authorization"], "Bearer standin-token");
    EXPECT_EQ(received[0]["accept"], "application/json, text/event-stream");
    EXPECT_EQ(received[1]["method"], "notifications/initialized");
    // Starts at 1 because the session id is first learned from the reply to request 0.
    for (std::size_t i = 1; i < received.size(); ++i) {
      EXPECT_EQ(received[i]["session_id"], "standin-session-1");
      EXPECT_EQ(received[i]["protocol_version"], "2025-06-18");
    }
  }
}

TEST(StreamableHttpStandin, LoopbackEdgeCases) {
  {
    HttpStandin standin("redirect");
    auto session = standin.session();
    EXPECT_EQ(session.initialize().error().display(), "mcp transport: Granola MCP refused an unexpected redirect.");
    EXPECT_EQ(standin.received().size(), 1u) << "the redirect is not followed";
  }
  {
    HttpStandin standin("flaky");  // the first POST of each method answers 503
    auto session = standin.session();
    ASSERT_TRUE(session.initialize()) << "initialize is retried once";
    ASSERT_TRUE(session.list_tools()) << "tools/list is retried once";
    EXPECT_EQ(session.call_tool("echo", Json::object()).error().display(),
              "mcp transport: Granola MCP is temporarily unavailable.");
    // The log shows what the results alone cannot: initialize and tools/list were each posted
    // twice, while tools/call was posted once and its 503 went straight to the caller, so a resend
    // cannot run a tool a second time.
    Json methods = Json::array();
    for (const auto& r : standin.received()) methods.push_back(r["method"]);
    EXPECT_EQ(methods, Json::parse(R"(["initialize","initialize","notifications/initialized",)"
                                   R"("tools/list","tools/list","tools/call"])"));
  }
  {
    HttpStandin standin("new-session");
    auto session = standin.session();
    // This reply fixes the session id as standin-session-1; the different id on the tools/list
    // reply then makes that reply invalid.
    ASSERT_TRUE(session.initialize());
    auto listed = session.list_tools();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().display(), "mcp transport: Granola MCP returned an invalid response.");
    // The last logged request is the refused tools/list, which still went out with the first id.
    EXPECT_EQ(standin.received().back()["session_id"], "standin-session-1");
  }
  {
    HttpStandin standin("status-501");
    // Unlike a 503, a 501 is not reported as temporary; its number appears in the text.
    EXPECT_EQ(standin.session().initialize().error().display(), "mcp transport: Granola MCP returned HTTP 501.");
  }
  {
    HttpStandin standin("error-data");
    auto session = standin.session();
    ASSERT_TRUE(session.initialize());
    // The error code passes through, but the message is the transport's own wording.
    EXPECT_EQ(session.call_tool("echo", Json::object()).error().display(),
              "mcp protocol error: tools/call (code -32000): Granola MCP request failed");
  }
  {
    HttpStandin standin("comments-only");
    // A stream without a data event holds no message, so it counts as an invalid response.
    EXPECT_EQ(standin.session().initialize().error().display(), "mcp transport: Granola MCP returned an invalid response.");
  }
}

// Relies on nothing listening on loopback port 9. The failed connection is reported under the
// display name of the service passed to `assemble`, not under the address.
TEST(StreamableHttpStandin, NobodyListeningIsUnreachable) {
  auto session = McpSession(StreamableHttpTransport::assemble(McpHttpClient::builtin(), RemoteService::SuperhumanDocs,
                                                              "http://127.0.0.1:9/mcp", Bearer::fixed("t")));
  EXPECT_EQ(session.initialize().error().display(), "mcp transport: Could not reach Superhuman Docs MCP.");
}

}  // namespace
}  // namespace velmoria::mcp_host
