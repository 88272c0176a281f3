// The remote transport against scripted HTTP replies: how each status, content type, body size and
// session id is taken, the one retry, the bearer, the event-stream reader and the rewriting of
// remote errors.
#include <gtest/gtest.h>

#include <deque>

#include "core/context.h"
#include "mcp_host/http_transport.h"
#include "mcp_host/session.h"

namespace velmoria::mcp_host {
namespace {

using runtime::HttpError;
using runtime::HttpRequest;
using runtime::HttpResponse;
using runtime::HttpResult;

// Drives the remote transport without a network. A ScriptedHttp holds queued results, and the
// client it makes hands out one per request and records what was sent; the tests then compare
// headers, error texts, request counts and the queue of pending replies. Some tests call
// `send_line` and `await_reply` directly, while others put an McpSession on top to go through the
// real handshake or a tool call. The scripted object must outlive the transport built from it. The
// last two tests call the event-stream reader and the error rewriting on their own.
HttpResponse response(int status, std::string body = {}, std::string type = "application/json",
                      std::vector<runtime::HttpHeader> extra = {}) {
  HttpResponse r;
  r.status = static_cast<std::uint16_t>(status);
  // An empty type leaves the header out altogether, which differs from sending it with an empty
  // value.
  if (!type.empty()) r.headers.push_back({"Content-Type", type});
  for (auto& h : extra) r.headers.push_back(std::move(h));
  r.body = std::move(body);
  return r;
}

// Plays the replies in order, as the runtime client would hand them over (400 and above as status
// failures), and keeps every request.
struct ScriptedHttp {
  std::deque<HttpResult> replies;
  std::vector<HttpRequest> requests;

  void add(HttpResponse r) {
    if (r.status >= 400)
      replies.push_back(std::unexpected(HttpError::status(std::move(r))));
    else
      replies.push_back(std::move(r));
  }
  // A transport failure carries no HTTP status, so it takes a different path from a 4xx or 5xx
  // reply.
  void add_unreachable() { replies.push_back(std::unexpected(HttpError::transport("connection refused"))); }

  McpHttpClient client() {
    McpHttpClient c;
    // The lambda keeps a pointer to this object, so the ScriptedHttp must not move or go away
    // while the client is in use.
    c.send = [this](HttpRequest request) -> HttpResult {
      // Recorded before the script is checked, so a request beyond the script still shows in the
      // count. It then gets a transport failure instead of reading the front of an empty queue.
      requests.push_back(request);
      if (replies.empty()) return std::unexpected(HttpError::transport("nothing scripted"));
      HttpResult next = std::move(replies.front());
      replies.pop_front();
      return next;
    };
    return c;
  }
};

std::unique_ptr<StreamableHttpTransport> transport(ScriptedHttp& http, RemoteService service = RemoteService::Granola,
                                                   Bearer bearer = Bearer::fixed("tok")) {
  return StreamableHttpTransport::assemble(http.client(), service, "https://mcp.test/mcp", std::move(bearer));
}

// The method inside the line decides about a retry: after a temporary failure tools/list is posted
// once more, tools/call is not.
const std::string kToolsList = R"({"id":1,"jsonrpc":"2.0","method":"tools/list","params":{}})";
const std::string kToolsCall = R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{}})";
// Its id of 1 is the one `await_reply(1, ...)` looks for, and also the id an McpSession gives its
// first request.
const std::string kReply = R"({"jsonrpc":"2.0","id":1,"result":{}})";

TEST(StreamableHttpTransport, StatusOutcomes) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::optional<HttpResponse>> replies;  // nullopt: no HTTP reply
    std::string error;                                 // empty: success
    // Requests that must have gone out, which tells a retry from a single try. Scripted replies
    // may be left over: for tools/call a 200 waits behind the 503, so an unwanted retry would turn
    // the expected error into a success.
    std::size_t posts;
  };
  // After a retry the second answer decides the outcome. A 503 followed by a 429 still reads as
  // temporarily unavailable, while a 502 followed by a 404 is reported as HTTP 404 and not tried a
  // third time.
  const std::vector<Case> cases = {
      {"202 queues nothing", kToolsCall, {response(202, "", "")}, "", 1},
      {"204 queues nothing", kToolsCall, {response(204, "", "")}, "", 1},
      {"200 JSON", kToolsCall, {response(200, kReply)}, "", 1},
      {"no reply", kToolsCall, {std::nullopt}, "mcp transport: Could not reach Granola MCP.", 1},
      {"302 is not followed", kToolsList, {response(302, "", "", {{"Location", "https://elsewhere/"}})},
       "mcp transport: Granola MCP refused an unexpected redirect.", 1},
      {"1xx-like other status", kToolsCall, {response(199, "")}, "mcp transport: Granola MCP returned HTTP 199.", 1},
      {"501", kToolsList, {response(501)}, "mcp transport: Granola MCP returned HTTP 501.", 1},
      {"401", kToolsCall, {response(401)},
       "mcp transport: Granola sign-in expired or access was refused. Reconnect Granola.", 1},
      {"403", kToolsCall, {response(403)},
       "mcp transport: Granola sign-in expired or access was refused. Reconnect Granola.", 1},
      {"503 then 200 on tools/list", kToolsList, {response(503), response(200, kReply)}, "", 2},
      {"503 twice on tools/list", kToolsList, {response(503), response(429)},
       "mcp transport: Granola MCP is temporarily unavailable.", 2},
      {"503 on tools/call is final", kToolsCall, {response(503), response(200, kReply)},
       "mcp transport: Granola MCP is temporarily unavailable.", 1},
      {"404 after a 503 is not retried again", kToolsList, {response(502), response(404)},
       "mcp transport: Granola MCP returned HTTP 404.", 2},
  };
  for (const auto& c : cases) {
    ScriptedHttp http;
    for (const auto& r : c.replies) r ? http.add(*r) : http.add_unreachable();
    auto t = transport(http);
    // A steady clock, so that a change of the system time during the pause cannot upset the
    // measurement.
    const auto started = std::chrono::steady_clock::now();
    auto sent = t->send_line(c.line);
    const auto took = std::chrono::steady_clock::now() - started;
    if (c.error.empty()) {
      EXPECT_TRUE(sent) << c.name << ": " << sent.error().display();
    } else {
      ASSERT_FALSE(sent) << c.name;
      EXPECT_EQ(sent.error().display(), c.error) << c.name;
    }
    EXPECT_EQ(http.requests.size(), c.posts) << c.name;
    // Two posts mean the retry pause lay between them. Only the lower bound is checked, so a slow
    // machine cannot fail the case.
    if (c.posts == 2) {
      EXPECT_GE(took, kRetryPause) << c.name;
    }
  }
}

TEST(StreamableHttpTransport, EachPostCarriesItsHeaders) {
  ScriptedHttp http;
  // Answers with an older version than the 2025-06-18 the first request offers. The two must
  // differ, or the later header could not show that the answered version was taken over.
  http.add(response(200, R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-03-26","serverInfo":{}}})",
                    "application/json", {{"Mcp-Session-Id", "sess-1"}}));
  http.add(response(202, "", ""));
  http.add(response(200, R"({"jsonrpc":"2.0","id":2,"result":{"tools":[]}})"));
  McpSession session(transport(http));
  auto info = session.initialize();
  ASSERT_TRUE(info) << info.error().display();
  ASSERT_TRUE(session.list_tools());
  ASSERT_EQ(http.requests.size(), 3u);
  const auto& first = http.requests[0];
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.url, "https://mcp.test/mcp");
  EXPECT_EQ(first.header("Authorization"), "Bearer tok");
  EXPECT_EQ(first.header("Accept"), "application/json, text/event-stream");
  EXPECT_EQ(first.header("Content-Type"), "application/json");
  EXPECT_EQ(first.header("MCP-Protocol-Version"), "2025-06-18");
  // No reply has arrived yet, so there is no id to send and the header is absent, not empty.
  EXPECT_FALSE(first.header("Mcp-Session-Id"));
  // One byte above the cap lets the transport tell a body of exactly the permitted size from a
  // longer one; with a limit equal to the cap both could look alike.
  EXPECT_EQ(first.body_limit, kReplyBodyLimit + 1);
  EXPECT_EQ(first.connect_timeout, std::chrono::seconds(5));
  EXPECT_EQ(first.timeout, std::chrono::seconds(30));
  // The initialized notification already carries the answered version and the session.
  EXPECT_EQ(http.requests[1].header("MCP-Protocol-Version"), "2025-03-26");
  EXPECT_EQ(http.requests[1].header("Mcp-Session-Id"), "sess-1");
  // A notification has no id, so no reply is awaited and the empty 202 is enough for the handshake
  // to finish.
  EXPECT_EQ(http.requests[1].body, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(http.requests[2].header("Mcp-Session-Id"), "sess-1");
}

TEST(StreamableHttpTransport, RemoteHandshakeRefusesAVersionUnsafeAsAHeader) {
  // The answered version becomes a header on later requests, so it is checked first. The three
  // values fail through spaces, through a length of 65 characters, and through the control
  // character 0x7f.
  for (std::string version : {std::string("2025 06 18"), std::string(65, 'v'), std::string("v\x7f")}) {
    ScriptedHttp http;
    http.add(response(200, Json{{"jsonrpc", "2.0"}, {"id", 1},
                                {"result", {{"protocolVersion", version}, {"serverInfo", Json::object()}}}}
                               .dump()));
    McpSession session(transport(http));
    auto info = session.initialize();
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().display(), "mcp protocol error: initialize: protocolVersion was not a safe HTTP header value");
    // The handshake ends here: the initialized notification, which would have been the first
    // request to carry the value, is not sent.
    EXPECT_EQ(http.requests.size(), 1u);
  }
}

// Sends four requests over one transport. Reply one sets the id "first" although it is refused,
// reply two is refused for naming "second", reply three has no id and passes, and reply four is
// refused with a 513-character id. The held id stays "first" throughout.
TEST(StreamableHttpTransport, SessionIdIsKeptOnceAndAnotherIsRefused) {
  ScriptedHttp http;
  http.add(response(200, kReply, "text/html", {{"Mcp-Session-Id", "first"}}));  // refused, id still kept
  http.add(response(200, kReply, "application/json", {{"Mcp-Session-Id", "second"}}));
  http.add(response(200, kReply, "application/json"));
  http.add(response(200, kReply, "application/json", {{"Mcp-Session-Id", std::string(513, 's')}}));
  auto t = transport(http);
  // Refused for its text/html type. The id is taken from the headers even so, which the next check
  // and the second request both show.
  EXPECT_FALSE(t->send_line(kToolsCall));
  EXPECT_EQ(t->session_id(), "first");
  auto other = t->send_line(kToolsCall);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().display(), "mcp transport: Granola MCP returned an invalid response.");
  EXPECT_EQ(t->pending_count(), 0u) << "a refused reply queues nothing";
  EXPECT_TRUE(t->send_line(kToolsCall)) << "a reply without the header keeps the held id";
  EXPECT_FALSE(t->send_line(kToolsCall));
  EXPECT_EQ(t->session_id(), "first");
  // Proves that the kept id is really sent, not merely stored.
  EXPECT_EQ(http.requests[1].header("Mcp-Session-Id"), "first");
}

TEST(StreamableHttpTransport, ContentTypesAndBodySizes) {
  struct Case {
    const char* name;
    HttpResponse reply;
    std::string error;
  };
  // The reply padded with spaces up to the cap. Trailing blanks are valid JSON, so size alone
  // decides: this body passes, and the same body with one more space is refused.
  std::string exact(kReplyBodyLimit, ' ');
  exact.replace(0, kReply.size(), kReply);
  // The media type is compared without regard to case, up to the semicolon. It must match as a
  // whole: `application/json-seq` is not accepted for its beginning, and a space before the
  // semicolon stays part of the type and spoils the match. A missing header is refused as well.
  const std::vector<Case> cases = {
      {"capitals and charset", response(200, kReply, "Application/JSON; charset=utf-8"), ""},
      {"json text sequence", response(200, kReply, "application/json-seq"),
       "mcp transport: Granola MCP returned an invalid response."},
      {"space before the parameters", response(200, kReply, "application/json ; charset=utf-8"),
       "mcp transport: Granola MCP returned an invalid response."},
      {"no content type is plain text", response(200, kReply, ""), "mcp transport: Granola MCP returned an invalid response."},
      {"body of exactly the cap", response(200, exact), ""},
      {"one byte more", response(200, exact + " "), "mcp transport: Granola MCP response exceeded the safety limit."},
      {"not UTF-8", response(200, "{\"a\":\"\xff\"}"), "mcp transport: Granola MCP returned an invalid response."},
      {"not JSON", response(200, "{"), "mcp transport: Granola MCP returned an invalid response."},
      {"event stream", response(200, "event: message\ndata: " + kReply + "\n\n", "text/event-stream"), ""},
      {"event stream of comments only", response(200, ": hi\n\n: there\n", "text/event-stream"),
       "mcp transport: Granola MCP returned an invalid response."},
  };
  for (const auto& c : cases) {
    ScriptedHttp http;
    http.add(c.reply);
    auto t = transport(http);
    auto sent = t->send_line(kToolsCall);
    if (c.error.empty()) {
      ASSERT_TRUE(sent) << c.name << ": " << sent.error().display();
      // `send_line` has already read and queued the reply, so this takes it from the queue and
      // sends nothing.
      auto reply = t->await_reply(1, {});
      EXPECT_TRUE(reply) << c.name;
    } else {
      ASSERT_FALSE(sent) << c.name;
      EXPECT_EQ(sent.error().display(), c.error) << c.name;
    }
  }
}

TEST(StreamableHttpTransport, QueueMatchingDropsWhatCameBeforeAndKeepsWhatCameAfter) {
  ScriptedHttp http;
  // Four events arrive in one body: a notification without an id, a reply with the string id "1",
  // one with the number 1 and one with the number 2. Ids are matched by type as well as value, so
  // the string does not answer request 1.
  http.add(response(200,
                    "data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n"
                    "data: {\"jsonrpc\":\"2.0\",\"id\":\"1\",\"result\":\"string id\"}\n\n"
                    "data: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"mine\"}\n\n"
                    "data: {\"jsonrpc\":\"2.0\",\"id\":2,\"result\":\"next\"}\n\n",
                    "text/event-stream"));
  http.add(response(202, "", ""));
  auto t = transport(http);
  ASSERT_TRUE(t->send_line(kToolsCall));
  // Searching for id 1 discards the two events in front of it and stops there, which leaves one
  // event, id 2, in the queue.
  auto first = t->await_reply(1, {});
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["result"], "mine");
  EXPECT_EQ(t->pending_count(), 1u);
  ASSERT_TRUE(t->send_line(kToolsCall));  // a 202: nothing more queued
  // Event 2 came with the first post and outlived the second, so a send does not clear what is
  // already queued.
  auto second = t->await_reply(2, {});
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["result"], "next");
  // The queue is empty now, and replies enter it only through a send, so waiting longer could not
  // help.
  auto third = t->await_reply(3, {});
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), McpError::timeout()) << "an empty queue is a time-out at once";
}

TEST(StreamableHttpTransport, RemoteErrorTextAndDataNeverReachTheCaller) {
  ScriptedHttp http;
  // The code is kept, while the message is replaced and `data` and `extra` are dropped, so a path
  // such as the one in this message does not reach the caller. No handshake is made first, so the
  // call has id 1 and matches this reply.
  http.add(response(200, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"stack at /srv","data":{"x":1},"extra":2}})"));
  McpSession session(transport(http));
  auto got = session.call_tool("t", Json::object());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().display(), "mcp protocol error: tools/call (code -32000): Granola MCP request failed");
}

TEST(StreamableHttpTransport, GithubRelayRefusalsAndTheMemberBoundBearer) {
  struct Case {
    std::string body;
    std::string error;
  };
  const std::string signed_out = std::string("mcp transport: ") + std::string(kNotSignedInText);
  const std::string github = std::string("mcp transport: ") + std::string(kGithubRefusedText);
  // The `detail` of a 401 chooses between two texts. It points to GitHub when it starts with
  // "github_", goes on in lower case and has at most 64 characters: 7 + 57 = 64 passes, 7 + 58 =
  // 65 does not. The bare prefix is enough. A capital letter, another prefix, a number or a body
  // that is not JSON gives the signed-out text.
  const std::vector<Case> cases = {
      {R"({"detail":"github_token_expired"})", github},
      {R"({"detail":"github_"})", github},
      {R"({"detail":"gitlab_token"})", signed_out},
      {R"({"detail":"github_Token"})", signed_out},
      {R"({"detail":"github_)" + std::string(58, 'a') + "\"}", signed_out},  // 65 characters
      {R"({"detail":"github_)" + std::string(57, 'a') + "\"}", github},      // 64
      {"not json", signed_out},
      {R"({"detail":7})", signed_out},
  };
  for (const auto& c : cases) {
    ScriptedHttp http;
    http.add(response(401, c.body));
    // Counts how often the transport asks for a token. A 401 is not retried, so one request means
    // one question.
    int asked = 0;
    auto t = transport(http, RemoteService::GitHub, Bearer::member_bound([&]() -> std::optional<std::string> {
                         ++asked;
                         return "member-token";
                       }));
    auto sent = t->send_line(kToolsCall);
    ASSERT_FALSE(sent) << c.body;
    EXPECT_EQ(sent.error().display(), c.error) << c.body;
    EXPECT_EQ(http.requests[0].header("Authorization"), "Bearer member-token");
    EXPECT_EQ(asked, 1);
  }
  // A 403 from the relay is the GitHub refusal too; a source without a token sends nothing.
  ScriptedHttp forbidden;
  forbidden.add(response(403));
  // Neither the empty body nor the fixed token matters here: for this service the 403 status alone
  // selects the GitHub text.
  EXPECT_EQ(transport(forbidden, RemoteService::GitHub)->send_line(kToolsCall).error().display(), github);
  ScriptedHttp none;
  auto t = transport(none, RemoteService::GitHub, Bearer::member_bound([] { return std::optional<std::string>(); }));
  // The token is fetched before posting, so without one the send fails as signed out. This is
  // tools/list, the method that may be retried, and still no request goes out.
  EXPECT_EQ(t->send_line(kToolsList).error().display(), signed_out);
  EXPECT_TRUE(none.requests.empty());
}

TEST(StreamableHttpTransport, MemberBoundBearerIsAskedAgainForTheRetry) {
  ScriptedHttp http;
  http.add(response(503));
  http.add(response(200, kReply));
  int asked = 0;
  // Each call returns a new token, t1 and then t2, so a retry that reused the first header would
  // show t1 twice. Asking again matters when a token changes during the pause.
  auto t = transport(http, RemoteService::GitHub,
                     Bearer::member_bound([&] { return std::optional<std::string>("t" + std::to_string(++asked)); }));
  ASSERT_TRUE(t->send_line(kToolsList));
  ASSERT_EQ(http.requests.size(), 2u);
  EXPECT_EQ(http.requests[0].header("Authorization"), "Bearer t1");
  EXPECT_EQ(http.requests[1].header("Authorization"), "Bearer t2");
}

TEST(StreamableHttpTransport, OnlyAFixedTokenIsReplaced) {
  ScriptedHttp http;
  http.add(response(200, kReply));
  http.add(response(200, kReply));
  auto fixed = transport(http);
  ASSERT_TRUE(fixed->send_line(kToolsList));
  // Takes effect from the next request on the same transport; no new one has to be assembled.
  EXPECT_TRUE(fixed->replace_bearer("tok_2"));
  ASSERT_TRUE(fixed->send_line(kToolsList));
  ASSERT_EQ(http.requests.size(), 2u);
  EXPECT_EQ(http.requests[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(http.requests[1].header("Authorization"), "Bearer tok_2");

  ScriptedHttp relay;
  relay.add(response(200, kReply));
  auto bound = transport(relay, RemoteService::GitHub, Bearer::member_bound([] { return std::optional<std::string>("m"); }));
  // The call reports false and changes nothing: the following request still carries the token from
  // the source.
  EXPECT_FALSE(bound->replace_bearer("tok_2"));
  ASSERT_TRUE(bound->send_line(kToolsList));
  EXPECT_EQ(relay.requests.at(0).header("Authorization"), "Bearer m");
}

TEST(StreamableHttpTransport, FixedAcceptsOnlyTheBuiltInEndpoints) {
  MapEnvironment plain;
  const auto builtin = builtin_mcp_endpoints(plain);
  // The endpoint must be the entry for the service named in the call, not just any entry in the
  // list.
  EXPECT_TRUE(StreamableHttpTransport::fixed(RemoteService::Granola, kGranolaMcpEndpoint, "t", builtin));
  EXPECT_TRUE(StreamableHttpTransport::fixed(RemoteService::SuperhumanDocs, kSuperhumanDocsMcpEndpoint, "t", builtin));
  // Three near misses for Granola: a trailing slash, an unknown host, and an address that is built
  // in but belongs to the other service. The comparison is therefore exact and made per service.
  for (std::string_view other : {std::string_view("https://mcp.granola.ai/mcp/"), std::string_view("https://evil.test/mcp"),
                                 kSuperhumanDocsMcpEndpoint}) {
    auto refused = StreamableHttpTransport::fixed(RemoteService::Granola, other, "t", builtin);
    ASSERT_FALSE(refused) << other;
    EXPECT_EQ(refused.error().display(), "mcp transport: remote MCP endpoint is not on the built-in allowlist");
  }
  // A stand-in may take a built-in's place only on loopback http.
  MapEnvironment local{{std::string(kGranolaMcpUrlVariable), "http://127.0.0.1:4100/mcp"},
                       {std::string(kSuperhumanDocsMcpUrlVariable), "http://docs.example.com/apis/mcp"}};
  // The Granola variable names a loopback address and is taken. The other names an outside host
  // over plain http, so it is ignored without an error and the built-in address stays.
  const auto overridden = builtin_mcp_endpoints(local);
  EXPECT_EQ(overridden.granola, "http://127.0.0.1:4100/mcp");
  EXPECT_EQ(overridden.superhuman_docs, kSuperhumanDocsMcpEndpoint);
  EXPECT_TRUE(StreamableHttpTransport::fixed(RemoteService::Granola, "http://127.0.0.1:4100/mcp", "t", overridden));
  // An override replaces the built-in address instead of adding to it, so the usual one is now
  // refused.
  EXPECT_FALSE(StreamableHttpTransport::fixed(RemoteService::Granola, kGranolaMcpEndpoint, "t", overridden));
}

TEST(ParseSseDataEvents, Cases) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> events;
  };
  // Data lines gather until a blank line ends the event and are joined with a newline, so a and b
  // become "a\nb". Text left at the end of the body still counts as an event, although the
  // event-stream standard discards it. One blank after the colon is removed, further ones stay.
  // `data:` gives an empty event, but `data` without the colon gives none, and the field name is
  // case-sensitive.
  const std::vector<Case> cases = {
      {"two data lines, one event", "data: a\ndata: b\n\n", {"a\nb"}},
      {"last event without a blank line", "data: a\n\ndata: b", {"a", "b"}},
      {"comments only", ": one\n: two\n\n", {}},
      {"CRLF lines", "data: a\r\n\r\ndata:b\r\n", {"a", "b"}},
      {"one blank only after the colon", "data:  two spaces\n", {" two spaces"}},
      {"bare data line", "data:\n\n", {""}},
      {"other fields ignored", "event: message\nid: 4\nretry: 10\ndata: x\nDATA: y\n\n", {"x"}},
      {"shorter than the field", "data\n\n", {}},
      {"empty body", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_sse_data_events(c.body), c.events) << c.name;
}

TEST(SanitizeJsonrpc, RewritesOnlyErrorObjects) {
  struct Case {
    std::string in;
    // No value means the input must be refused as an invalid response.
    std::optional<std::string> out;
  };
  // Valid input is always written out again, compact and with sorted keys, even when no error was
  // rewritten. An error object keeps its code if it has one and gets the fixed message; an error
  // that is a string, or one inside a top-level array, is left as it is. The last input needs its
  // explicit length of 4: built from the literal alone, the string would end at the zero byte and
  // become the valid "{}".
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":3,"error":{"message":"secret","data":[1],"code":-1}})",
       R"({"error":{"code":-1,"message":"Superhuman Docs MCP request failed"},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id":3,"error":{}})", R"({"error":{"message":"Superhuman Docs MCP request failed"},"id":3})"},
      {R"({"id":3,"error":"text stays"})", R"({"error":"text stays","id":3})"},
      {R"([{"error":{"message":"nested arrays are not messages"}}])", R"([{"error":{"message":"nested arrays are not messages"}}])"},
      {"  {\"b\" : 1, \"a\" : 2}  ", R"({"a":2,"b":1})"},
      {"{", std::nullopt},
      {std::string("{}\0x", 4), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = sanitize_jsonrpc(c.in, RemoteService::SuperhumanDocs);
    if (c.out) {
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(*got, *c.out);
    } else {
      ASSERT_FALSE(got) << c.in;
      EXPECT_EQ(got.error().display(), "mcp transport: Superhuman Docs MCP returned an invalid response.");
    }
  }
}

}  // namespace
}  // namespace velmoria::mcp_host
