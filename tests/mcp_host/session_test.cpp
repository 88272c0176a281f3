// The session's exchanges over a transport that answers from a script: reply forms, the
// handshake's checks, the catalog's caps and cursors, and how a tool call's content is read.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include <fmt/format.h>

#include "mcp_host/jsonrpc.h"
#include "mcp_host/session.h"

namespace velmoria::mcp_host {
namespace {

// Answers each request with what `respond` returns for it; keeps every line sent.
class ScriptedTransport final : public McpTransport {
 public:
  using Respond = std::function<std::vector<Json>(const Json& request)>;
  explicit ScriptedTransport(Respond respond) : respond_(std::move(respond)) {}

  // Replies are made at send time and queued, so the script has already run when await_reply is
  // called. Everything happens on the caller's thread without waiting.
  Expected<void, McpError> send_line(std::string_view line) override {
    sent.emplace_back(line);
    Json message = Json::parse(line);
    // A message without an id is a notification and gets no reply, so responders can read
    // `request["id"]` without checking for it.
    if (message.contains("id"))
      for (auto& reply : respond_(message)) queue_.push_back(std::move(reply));
    return {};
  }
  // Takes replies from the front and discards those with another id. An exhausted queue gives a
  // timeout at once, so a responder that returns nothing stands for a server that never answers.
  // Replies behind the match stay queued for a later call.
  Expected<Json, McpError> await_reply(std::uint64_t id, const ReplyWait&) override {
    while (!queue_.empty()) {
      Json next = std::move(queue_.front());
      queue_.pop_front();
      if (reply_id(next) == id) return next;
    }
    return std::unexpected(McpError::timeout());
  }
  // Records the version so that the handshake test can see what the session passed down.
  Expected<void, McpError> adopt_protocol_version(std::string_view version) override {
    adopted = std::string(version);
    return {};
  }

  // Raw lines rather than parsed values, so tests can compare key order and spacing.
  std::vector<std::string> sent;
  std::string adopted;

 private:
  Respond respond_;
  std::deque<Json> queue_;
};

// Copies the request's id into the reply, without which await_reply would discard it.
Json result_for(const Json& request, Json result) {
  return {{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", std::move(result)}};
}

// Builds a session over a scripted transport while keeping a way to look at what was sent.
struct Harness {
  explicit Harness(ScriptedTransport::Respond respond) {
    auto owned = std::make_unique<ScriptedTransport>(std::move(respond));
    // The pointer must be taken before the move, which leaves `owned` null.
    transport = owned.get();
    session = std::make_unique<McpSession>(std::move(owned));
  }
  // Not an owner: the session holds the transport, so this is valid only while `session` lives.
  ScriptedTransport* transport;
  std::unique_ptr<McpSession> session;
};

TEST(McpSession, RequestsAreSortedCompactLinesWithRisingIdsEvenAfterFailures) {
  Harness h([](const Json& request) -> std::vector<Json> {
    // No reply is queued, so this request ends in the transport's timeout.
    if (request["method"] == "fails") return {};
    return {result_for(request, {{"ok", true}})};
  });
  ASSERT_TRUE(h.session->request("first", Json{{"zeta", 1}, {"alpha", {{"y", 2}, {"b", 3}}}}));
  EXPECT_FALSE(h.session->request("fails", Json::object()));
  ASSERT_TRUE(h.session->request("third", Json::object()));
  ASSERT_EQ(h.transport->sent.size(), 3u);
  // Keys are sorted at both levels, `alpha` before `zeta` and `b` before `y`, though the caller
  // gave them the other way round.
  EXPECT_EQ(h.transport->sent[0],
            R"({"id":1,"jsonrpc":"2.0","method":"first","params":{"alpha":{"b":3,"y":2},"zeta":1}})");
  // The failed request used up id 2. Not reusing it keeps a late reply to that request from being
  // taken for the answer to this one.
  EXPECT_EQ(h.transport->sent[2], R"({"id":3,"jsonrpc":"2.0","method":"third","params":{}})");
  EXPECT_EQ(h.session->next_request_id(), 4u);
}

TEST(McpSession, ReplyFormsBecomeResultsOrProtocolErrors) {
  struct Case {
    const char* name;
    Json reply_body;  // merged into {"jsonrpc","id"}
    // No value means an error is expected. Json(nullptr) is a value, which keeps a null result
    // distinct from a missing one.
    std::optional<Json> result;
    std::string error;
  };
  // The presence of an `error` key decides, even when it is null or stands beside a result. A code
  // that is not an integer within i64 falls back to 0, such as 1.5 or 18446744073709551615, and a
  // message that is not text becomes "unknown error".
  const std::vector<Case> cases = {
      {"result", {{"result", {{"x", 1}}}}, Json{{"x", 1}}, ""},
      {"null result is a result", {{"result", nullptr}}, Json(nullptr), ""},
      {"error object", {{"error", {{"code", -32601}, {"message", "no such method"}}}}, std::nullopt,
       "mcp protocol error: probe (code -32601): no such method"},
      {"null error", {{"error", nullptr}}, std::nullopt, "mcp protocol error: probe (code 0): unknown error"},
      {"error beats result", {{"error", {{"code", 5}}}, {"result", 1}}, std::nullopt,
       "mcp protocol error: probe (code 5): unknown error"},
      {"fractional code", {{"error", {{"code", 1.5}, {"message", "m"}}}}, std::nullopt,
       "mcp protocol error: probe (code 0): m"},
      {"code beyond i64", {{"error", {{"code", 18446744073709551615ull}, {"message", "m"}}}}, std::nullopt,
       "mcp protocol error: probe (code 0): m"},
      {"message not text", {{"error", {{"code", 2}, {"message", 7}}}}, std::nullopt,
       "mcp protocol error: probe (code 2): unknown error"},
      {"neither", Json::object(), std::nullopt, "mcp protocol error: probe: response had no result"},
  };
  for (const auto& c : cases) {
    Harness h([&](const Json& request) -> std::vector<Json> {
      Json reply = {{"jsonrpc", "2.0"}, {"id", request["id"]}};
      // Merges the top-level keys, so a case can supply a result, an error, both or neither while
      // the id still matches.
      reply.update(c.reply_body);
      return {reply};
    });
    auto got = h.session->request("probe", Json::object());
    if (c.result) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().display();
      EXPECT_EQ(*got, *c.result) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().display(), c.error) << c.name;
    }
  }
}

TEST(McpSession, HandshakeSendsItsParamsThenTheInitializedNotification) {
  Harness h([](const Json& request) -> std::vector<Json> {
    // The server answers with another version than the one requested, in an unusual form, and the
    // session takes it as it stands. The numeric server version is not text and must not fail the
    // handshake.
    return {result_for(request, {{"protocolVersion", "2025 03 26"},
                                 {"serverInfo", {{"name", "srv"}, {"version", 3}}}})};
  });
  auto info = h.session->initialize();
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_EQ(*info, (McpServerInfo{"srv", "", "2025 03 26"}));
  EXPECT_EQ(h.transport->adopted, "2025 03 26");
  // One request and one notification. The second line carries no id, so no reply is awaited for
  // it.
  ASSERT_EQ(h.transport->sent.size(), 2u);
  EXPECT_EQ(h.transport->sent[0],
            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
            R"("clientInfo":{"name":"velmoria-studio","version":"0.0.124"},"protocolVersion":"2025-06-18"}})");
  EXPECT_EQ(h.transport->sent[1], R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
}

TEST(McpSession, HandshakeRefusesResultsWithoutServerInfoOrVersion) {
  // serverInfo is checked before protocolVersion. A result that is not an object counts as lacking
  // serverInfo, whereas a null serverInfo is enough to pass that first check.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json{{"protocolVersion", "v"}}, "mcp protocol error: initialize: result had no serverInfo"},
      {Json("text"), "mcp protocol error: initialize: result had no serverInfo"},
      {Json{{"serverInfo", Json::object()}}, "mcp protocol error: initialize: result had no protocolVersion"},
      {Json{{"serverInfo", nullptr}, {"protocolVersion", ""}},
       "mcp protocol error: initialize: result had no protocolVersion"},
  };
  for (const auto& [result, error] : cases) {
    Harness h([&](const Json& request) -> std::vector<Json> { return {result_for(request, result)}; });
    auto info = h.session->initialize();
    ASSERT_FALSE(info) << result.dump();
    EXPECT_EQ(info.error().display(), error);
    // The single line is the initialize request itself.
    EXPECT_EQ(h.transport->sent.size(), 1u) << "no initialized notification after a refusal";
  }
}

// A server whose catalog is `pages`, each page carrying the next cursor given (none: the last).
ScriptedTransport::Respond paged(std::function<Json(const std::string& cursor, std::size_t page)> page_for) {
  // The counter is shared because std::function may copy the lambda, and the copies must go on
  // counting the same pages. Page numbers start at 0, and a request without a cursor reaches
  // `page_for` as an empty string.
  auto count = std::make_shared<std::size_t>(0);
  return [page_for, count](const Json& request) -> std::vector<Json> {
    const Json& params = request["params"];
    const std::string cursor = params.contains("cursor") ? params["cursor"].get<std::string>() : "";
    return {result_for(request, page_for(cursor, (*count)++))};
  };
}

// Names run from `from` to `from + n - 1`, so pages built with adjoining ranges share no names.
Json tools_named(std::size_t from, std::size_t n) {
  Json tools = Json::array();
  for (std::size_t i = from; i < from + n; ++i) tools.push_back({{"name", fmt::format("t{}", i)}});
  return tools;
}

TEST(McpSession, CatalogFollowsCursorsInOrderAndReadsEachToolLeniently) {
  Harness h(paged([](const std::string& cursor, std::size_t) -> Json {
    // The first page mixes a full tool with a numeric name and a bare string. Bad entries keep
    // their place with blank fields, so the total is three plus one from the next page.
    if (cursor.empty())
      return {{"tools", Json::array({Json{{"name", "a"}, {"description", "first"}, {"inputSchema", {{"type", "object"}}}},
                                     Json{{"name", 5}}, Json("not an object")})},
              {"nextCursor", "p2"}};
    // A null cursor ends the listing just as an absent one does.
    return {{"tools", Json::array({Json{{"name", "c"}}})}, {"nextCursor", nullptr}};
  }));
  auto tools = h.session->list_tools();
  ASSERT_TRUE(tools) << tools.error().display();
  ASSERT_EQ(tools->size(), 4u);
  EXPECT_EQ((*tools)[0], (McpToolDef{"a", "first", Json{{"type", "object"}}}));
  EXPECT_EQ((*tools)[1], (McpToolDef{"", "", nullptr}));
  EXPECT_EQ((*tools)[2], (McpToolDef{"", "", nullptr}));
  EXPECT_EQ((*tools)[3].name, "c");
  EXPECT_EQ(tool_info((*tools)[0]).input_schema, R"({"type":"object"})");
  // A tool without a schema holds a JSON null, which tool_info turns into the text `null`.
  EXPECT_EQ(tool_info((*tools)[3]).input_schema, "null");
  // The cursor goes back as the server gave it, and every page is a request of its own, hence id
  // 2.
  EXPECT_EQ(h.transport->sent[1], R"({"id":2,"jsonrpc":"2.0","method":"tools/list","params":{"cursor":"p2"}})");
}

TEST(McpSession, CatalogLimitsAndCursorRules) {
  // Exactly at the size limit for a cursor; the refused case adds one byte.
  const std::string long_cursor(4096, 'c');
  struct Case {
    const char* name;
    // Gets the cursor that was sent and the page number counted from 0.
    std::function<Json(const std::string&, std::size_t)> page;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"4096 tools over two pages",
       [](const std::string& c, std::size_t) -> Json {
         // 4000 + 96 is exactly 4096, so the cap is inclusive and counts across pages.
         return c.empty() ? Json{{"tools", tools_named(0, 4000)}, {"nextCursor", "x"}}
                          : Json{{"tools", tools_named(4000, 96)}};
       },
       ""},
      {"4097 tools refuse the page that passes the cap",
       [](const std::string& c, std::size_t) -> Json {
         // 4000 + 97 is 4097. The whole listing fails instead of being cut short at the cap.
         return c.empty() ? Json{{"tools", tools_named(0, 4000)}, {"nextCursor", "x"}}
                          : Json{{"tools", tools_named(4000, 97)}};
       },
       "mcp protocol error: tools/list catalog exceeded 4096 entries"},
      {"tools not an array", [](const std::string&, std::size_t) -> Json { return {{"tools", Json::object()}}; },
       "mcp protocol error: tools/list: result had no tools array"},
      {"cursor of 4096 bytes accepted",
       [&](const std::string& c, std::size_t) -> Json {
         return c.empty() ? Json{{"tools", Json::array()}, {"nextCursor", long_cursor}} : Json{{"tools", Json::array()}};
       },
       ""},
      {"cursor of 4097 bytes",
       [&](const std::string&, std::size_t) -> Json {
         return {{"tools", Json::array()}, {"nextCursor", long_cursor + "c"}};
       },
       "mcp protocol error: tools/list: nextCursor failed validation"},
      {"cursor with a tab",
       [](const std::string&, std::size_t) -> Json { return {{"tools", Json::array()}, {"nextCursor", "a\tb"}}; },
       "mcp protocol error: tools/list: nextCursor failed validation"},
      {"cursor with U+0085",
       [](const std::string&, std::size_t) -> Json { return {{"tools", Json::array()}, {"nextCursor", "a\xC2\x85"}}; },
       "mcp protocol error: tools/list: nextCursor failed validation"},
      {"cursor with U+00A0 is fine",
       [](const std::string& c, std::size_t) -> Json {
         // U+00A0 is the first code point after the control range U+0080 to U+009F, which holds
         // the refused U+0085. Both begin with the byte C2, so the check cannot go by that byte
         // alone.
         return c.empty() ? Json{{"tools", Json::array()}, {"nextCursor", "a\xC2\xA0"}} : Json{{"tools", Json::array()}};
       },
       ""},
      {"empty cursor", [](const std::string&, std::size_t) -> Json { return {{"tools", Json::array()}, {"nextCursor", ""}}; },
       "mcp protocol error: tools/list returned a repeated cursor"},
      {"cursor seen before",
       [](const std::string&, std::size_t n) -> Json {
         // Pages 0, 1 and 2 give c0, c1 and c2, then page 3 gives c1 again. The repeat is not of
         // the latest cursor, so comparing with the previous one alone would miss the loop.
         return {{"tools", Json::array()}, {"nextCursor", n < 3 ? fmt::format("c{}", n) : "c1"}};
       },
       "mcp protocol error: tools/list returned a repeated cursor"},
      {"fresh cursors for ever",
       [](const std::string&, std::size_t n) -> Json {
         // No cursor repeats and no tool arrives, so only the page limit can stop this listing.
         return {{"tools", Json::array()}, {"nextCursor", fmt::format("c{}", n)}};
       },
       "mcp protocol error: tools/list exceeded 10000 pages"},
      {"the 10,000th page may end the catalog",
       [](const std::string&, std::size_t n) -> Json {
         // Counting from 0, page 9999 is the 10,000th. It carries no cursor, so the limit is
         // reached but not passed.
         if (n == 9999) return {{"tools", tools_named(0, 1)}};
         return {{"tools", Json::array()}, {"nextCursor", fmt::format("c{}", n)}};
       },
       ""},
      {"more than 8 MiB of tool JSON",
       [](const std::string&, std::size_t) -> Json {
         Json tools = Json::array();
         // Each description is 3 << 20 = 3,145,728 bytes. Two fit under 8,388,608, but three make
         // 9,437,184, so the byte cap is hit with far fewer than 4096 tools.
         for (int i = 0; i < 3; ++i) tools.push_back({{"name", fmt::format("t{}", i)}, {"description", std::string(3 << 20, 'd')}});
         return {{"tools", tools}};
       },
       "mcp protocol error: tools/list catalog exceeded 8388608 bytes"},
  };
  for (const auto& c : cases) {
    // A new harness for each case restarts the page counter and the session.
    Harness h(paged(c.page));
    auto tools = h.session->list_tools();
    if (c.error.empty()) {
      EXPECT_TRUE(tools) << c.name << ": " << tools.error().display();
    } else {
      ASSERT_FALSE(tools) << c.name;
      EXPECT_EQ(tools.error().display(), c.error) << c.name;
    }
  }
}

TEST(McpSession, ToolCallJoinsTextContentAndKeepsToolErrorsAsResults) {
  struct Case {
    const char* name;
    Json result;
    McpCallResult expected;
  };
  // Text parts are joined with a newline; images, non-string text and loose values are skipped.
  // Only a boolean `isError` counts, so the string "true" leaves the flag false, and a result of
  // the wrong shape gives blank text instead of an error.
  const std::vector<Case> cases = {
      {"texts joined, other parts skipped",
       {{"content", Json::array({Json{{"type", "text"}, {"text", "a"}}, Json{{"type", "image"}, {"data", "x"}},
                                 Json{{"type", "text"}, {"text", 3}}, Json("loose"), Json{{"type", "text"}, {"text", "b"}}})}},
       {"a\nb", false}},
      {"tool error", {{"content", Json::array({Json{{"type", "text"}, {"text", "bad"}}})}, {"isError", true}}, {"bad", true}},
      {"isError not a boolean", {{"isError", "true"}}, {"", false}},
      {"content not an array", {{"content", "text"}}, {"", false}},
      {"result not an object", Json::array({1}), {"", false}},
  };
  for (const auto& c : cases) {
    Harness h([&](const Json& request) -> std::vector<Json> { return {result_for(request, c.result)}; });
    auto got = h.session->call_tool("echo", Json{{"message", "hi"}});
    // Success is required even for the tool error case: a tool's own failure travels in the
    // result's flag, apart from transport and protocol errors.
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name;
    EXPECT_EQ(h.transport->sent[0],
              R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"message":"hi"},"name":"echo"}})");
  }
}

TEST(McpSession, RepliesToOtherIdsOrStringIdsAreSkipped) {
  Harness h([](const Json& request) -> std::vector<Json> {
    const auto id = request["id"].get<std::uint64_t>();
    // With id 1 the queue holds the string "1", the number 8, a notification without an id, and
    // then 1. The first three must be passed over, neither ending the wait nor being returned.
    return {Json{{"jsonrpc", "2.0"}, {"id", std::to_string(id)}, {"result", "string id"}},
            Json{{"jsonrpc", "2.0"}, {"id", id + 7}, {"result", "other id"}},
            Json{{"jsonrpc", "2.0"}, {"method", "notifications/progress"}},
            Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", "mine"}}};
  });
  auto got = h.session->request("probe", Json::object());
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "mine");
}

}  // namespace
}  // namespace velmoria::mcp_host
