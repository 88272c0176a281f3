// The meeting-notes connection: its pure rules (binding, fingerprint, permissions) and its session
// started, called, narrowed and stopped in the host against the scripted service over loopback HTTP.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "core/text/sha256.h"
#include "core/text/unicode_text.h"
#include "host_world.h"
#include "mcp_host/granola.h"
#include "mcp_host/host.h"
#include "runtime/http.h"
#include "support/standin_process.h"

namespace velmoria::mcp_host {
namespace {

// The account text the session tests expect from get_account_info until set_account replaces it;
// its fingerprint is what a normal start must report.
constexpr const char* kAccount =
    R"({"account":{"id":"acct-standin-1","email":"member@example.test"},"workspace":{"id":"notes-ws-1","name":"Standin"}})";

// Both permissions default to on. The workspace and member match kMember, so a test varies just
// the flags or the account, and a different account makes a different connection.
GranolaBinding binding(bool notes = true, bool transcripts = true, std::string account = "acct-1") {
  return GranolaBinding{"ws-1", "member-1", std::move(account), notes, transcripts};
}

// Dereferences without a check, so it is for text that is known to be accepted. The false says the
// text did not come from a failed tool call.
std::string fingerprint_of(std::string_view text) { return *granola_context_fingerprint(text, false); }

TEST(GranolaRules, BindingValidation) {
  struct Case {
    GranolaBinding binding;
    bool valid;
  };
  // 256 characters is the longest id accepted for member and account; the case with one more
  // letter, 257, is refused.
  const std::string id256(256, 'a');
  const Case cases[] = {
      {{"ws-1", "member-1", "acct-1"}, true},
      {{"ws-1", id256, id256}, true},
      {{"ws.1", "member-1", "acct-1"}, false},   // not a scope id
      {{"", "member-1", "acct-1"}, false},
      {{"ws-1", "", "acct-1"}, false},
      {{"ws-1", "member 1", "acct-1"}, false},   // a blank is not visible ASCII
      {{"ws-1", "member-1", id256 + "a"}, false},
      {{"ws-1", "member-1", "acct-\xc3\xa9"}, false},
  };
  for (const auto& c : cases) {
    auto checked = validate_granola_binding(c.binding);
    EXPECT_EQ(checked.has_value(), c.valid) << c.binding.workspace_id << " " << c.binding.member_id;
    if (!checked) {
      // The message is the same whichever field was bad, so it does not tell the caller which one
      // to correct.
      EXPECT_EQ(checked.error().display(), "mcp error: Granola requires a verified member and workspace binding");
    }
  }
  // The flags take no part in a connection's identity. That is why a session can later be stopped,
  // resynced or narrowed with a binding whose flags differ from those it started with.
  EXPECT_TRUE(same_granola_connection(binding(true, true), binding(false, false)));
  EXPECT_FALSE(same_granola_connection(binding(), binding(true, true, "acct-2")));
}

TEST(GranolaRules, FingerprintIsCanonical) {
  const auto base = fingerprint_of(R"({"b":[1,{"y":2,"x":"é"}],"a":null})");
  // Object keys are sorted at each depth and blanks dropped before hashing: b,a becomes a,b and
  // the inner y,x becomes x,y. The service may therefore reorder its reply without looking like
  // another account.
  EXPECT_EQ(base, text::sha256_hex(R"({"a":null,"b":[1,{"x":"é","y":2}]})"));
  EXPECT_EQ(fingerprint_of("  {\n \"a\" : null , \"b\":[1, {\"x\":\"é\",\"y\":2}]}\t"), base);
  EXPECT_NE(fingerprint_of(R"({"a":null,"b":[{"x":"é","y":2},1]})"), base) << "arrays keep their order";
  // Text that does not parse as JSON is trimmed at both ends and hashed as it is, inner blanks
  // included.
  EXPECT_EQ(fingerprint_of("  account acct-1 of notes-ws-1 \n"), text::sha256_hex("account acct-1 of notes-ws-1"));
  EXPECT_TRUE(is_granola_fingerprint(base));
  // A fingerprint is compared as text, so just the lower-case form of 64 hex digits counts;
  // dropping one digit leaves 63 and is refused.
  EXPECT_FALSE(is_granola_fingerprint(text::ascii_upper(base)));
  EXPECT_FALSE(is_granola_fingerprint(base.substr(1)));

  // The limit counts the quotes too: two of them plus limit - 2 letters is exactly the limit, and
  // that still passes.
  const std::string at_limit = "\"" + std::string(kGranolaAccountTextLimit - 2, 'x') + "\"";
  EXPECT_TRUE(granola_context_fingerprint(at_limit, false));
  struct Refused {
    std::string text;
    bool is_error;
  };
  // Three ways to be refused: two bytes over the limit, nothing left after trimming, and a good
  // account text that came with the error flag set. They share one message.
  for (const auto& c : {Refused{at_limit + " x", false}, Refused{" \n\t", false}, Refused{kAccount, true}}) {
    auto refused = granola_context_fingerprint(c.text, c.is_error);
    ASSERT_FALSE(refused) << c.text.size();
    EXPECT_EQ(refused.error().display(), "mcp protocol error: Granola account verification failed");
  }
}

TEST(GranolaRules, ToolsFollowPermissions) {
  struct Case {
    const char* tool;
    bool none, notes, transcripts, both;
  };
  // The columns are the four flag combinations. The account tool needs no permission, since the
  // account check depends on it; query_granola_meetings needs both flags. Names match by exact
  // case, and an unknown name is refused even with both flags on.
  const Case cases[] = {
      {"get_account_info", true, true, true, true},
      {"list_meeting_folders", false, true, false, true},
      {"list_meetings", false, true, false, true},
      {"get_meetings", false, true, false, true},
      {"get_meeting_attachment", false, true, false, true},
      {"get_meeting_transcript", false, false, true, true},
      {"query_granola_meetings", false, false, false, true},
      {"delete_meeting", false, false, false, false},
      {"Get_account_info", false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(granola_tool_allowed(false, false, c.tool), c.none) << c.tool;
    EXPECT_EQ(granola_tool_allowed(true, false, c.tool), c.notes) << c.tool;
    EXPECT_EQ(granola_tool_allowed(false, true, c.tool), c.transcripts) << c.tool;
    EXPECT_EQ(granola_tool_allowed(true, true, c.tool), c.both) << c.tool;
  }
}

// The scripted meeting-notes service, and a host whose Granola transport reaches it.
struct GranolaWorld {
  // The members are built in declaration order, and that order matters: the process must run
  // before next_line() can read its address, and the host's transport hook uses that address.
  explicit GranolaWorld(std::string scenario = "granola", std::vector<std::string> extra = {})
      : standin(VELMORIA_STANDIN_MCP_PATH, with(std::move(extra), {"http", "--scenario", std::move(scenario)})),
        base(standin.next_line()),
        world([this](HostServices& s) {
          // The hook replaces just the address the transport connects to; the streamable HTTP
          // transport and its built-in client are the real ones.
          s.remote = [this](RemoteService service, std::string token) -> Expected<std::unique_ptr<McpTransport>, McpError> {
            EXPECT_EQ(service, RemoteService::Granola);
            return StreamableHttpTransport::assemble(McpHttpClient::builtin(), service, base + "/mcp",
                                                     Bearer::fixed(std::move(token)));
          };
        }) {}

  McpHost& host() { return *world.host; }
  // The account the service answers from now on, or after `after` more answers.
  void set_account(const std::string& text, int after = 0) {
    // This goes straight to the service and not through the host, so it leaves the session
    // untouched. A failed ASSERT here ends this helper but not the test that called it.
    runtime::HttpRequest request;
    request.method = "POST";
    request.url = base + "/__standin/granola/account";
    request.body = Json{{"text", text}, {"after", after}}.dump();
    auto reply = request.send();
    ASSERT_TRUE(reply && reply->status == 204);
  }
  // The extra arguments go after the scenario ones, so the command reads http --scenario granola
  // --issuer and so on.
  static std::vector<std::string> with(std::vector<std::string> extra, std::vector<std::string> args) {
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // Every request the service received: method, tool and bearer.
  std::vector<std::string> received() {
    runtime::HttpRequest request;
    request.method = "GET";
    request.url = base + "/__standin/requests";
    auto reply = request.send();
    std::vector<std::string> out;
    // A failed query gives an empty list, so a test that compares the contents fails there instead
    // of throwing on the parse.
    if (!reply || reply->status != 200) return out;
    // A missing field becomes an empty string but its blanks stay, so a listing reads "tools/list
    // Bearer ga_second" with two blanks.
    for (const auto& r : Json::parse(reply->body))
      out.push_back(r.value("method", "") + " " + r.value("tool", "") + " " + r.value("authorization", ""));
    return out;
  }
  // An unknown server id and a server without tools both give an empty list.
  std::vector<std::string> tool_names(const std::string& server_id) {
    for (const auto& s : host().registered_server_tools())
      if (s.server_id == server_id) {
        std::vector<std::string> out;
        for (const auto& t : s.tools) out.push_back(t.name);
        return out;
      }
    return {};
  }

  // The process is declared first and so is destroyed last, after the host that holds connections
  // to it.
  testing::StandinProcess standin;
  std::string base;
  HostWorld world;
};

// The caller that matches binding(); a change to either field makes the host refuse the call.
const McpCaller kMember{"ws-1", "member-1"};

TEST(GranolaSession, StartsWithTheAllowedToolsAndCallsForItsMemberOnly) {
  GranolaWorld g;
  auto started = g.host().start_granola("standin-token", binding(true, false), std::nullopt);
  ASSERT_TRUE(started) << started.error().display();
  EXPECT_EQ(started->context_fingerprint, fingerprint_of(kAccount));
  EXPECT_EQ(started->handle.name, "velmoria-granola");
  // The connection is remote, so there is no child process to report.
  EXPECT_FALSE(started->handle.pid);
  const std::vector<std::string> notes_tools{"get_account_info", "list_meeting_folders", "list_meetings", "get_meetings",
                                             "get_meeting_attachment"};
  // Transcripts are off here, which drops get_meeting_transcript and also query_granola_meetings,
  // leaving the account tool and the four notes tools in the service's order.
  EXPECT_EQ(g.tool_names(started->handle.id), notes_tools);
  ASSERT_EQ(g.world.row_count(audit::ActionType::McpStart), 1u);
  // The whole payload is compared, so a token, member or account slipping into the audit row would
  // fail here.
  EXPECT_EQ(g.world.rows[0].second, (Json{{"name", "velmoria-granola"}, {"transport", "granola"}}));

  const auto& id = started->handle.id;
  auto meetings = g.host().call_with_access(id, "list_meetings", Json::object(), kMember);
  ASSERT_TRUE(meetings) << meetings.error().display();
  EXPECT_EQ(meetings->text, R"([{"id":"m-1","title":"Weekly sync"}])");
  auto account = g.host().call_with_access(id, "get_account_info", Json::object(), kMember);
  ASSERT_TRUE(account);
  EXPECT_EQ(account->text, kAccount);

  struct Refusal {
    std::optional<McpCaller> caller;
    const char* tool;
    const char* text;
  };
  // The first three rows vary the caller with a permitted tool, and the last two vary the tool
  // with the right caller, so each refusal has a single cause.
  const Refusal refusals[] = {
      {std::nullopt, "list_meetings", "mcp error: Granola is available only to its connected Velmoria member"},
      {McpCaller{"ws-1", "member-2"}, "list_meetings", "mcp error: Granola is available only to its connected Velmoria member"},
      {McpCaller{"ws-2", "member-1"}, "list_meetings", "mcp error: Granola is available only to its connected Velmoria member"},
      {kMember, "get_meeting_transcript", "mcp error: Granola tool is not permitted by this connection"},
      {kMember, "delete_meeting", "mcp error: Granola tool is not permitted by this connection"},
  };
  for (const auto& r : refusals) {
    auto refused = g.host().call_with_access(id, r.tool, Json::object(), r.caller);
    ASSERT_FALSE(refused) << r.tool;
    EXPECT_EQ(refused.error().display(), r.text);
  }

  // Only its member sees the connection; the workspace-wide view never does.
  EXPECT_TRUE(g.host().registered_server_tools_for_tenant(std::string("ws-1"), std::string("member-1")).empty());
  // The tenant view above stays empty even when the connected member is named; just the principal
  // view, asked for that same member, shows the server.
  EXPECT_EQ(g.host().registered_server_tools_for_principal(std::string("ws-1"), std::string("member-1")).size(), 1u);
  EXPECT_TRUE(g.host().registered_server_tools_for_principal(std::string("ws-1"), std::string("member-2")).empty());
  EXPECT_TRUE(g.host().registered_server_tools_for_principal(std::string("ws-1"), std::nullopt).empty());

  // The session runs with transcripts off while binding() has both flags on; stopping still finds
  // it because flags are not part of the identity.
  auto stopped = g.host().stop_granola(binding());
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(*stopped);
  EXPECT_FALSE(*g.host().stop_granola(binding())) << "nothing left to remove";
  EXPECT_TRUE(g.host().registered_server_tools().empty());
  // Stopping what is not there succeeds with false, whereas a malformed binding, here a blank in
  // the workspace, is an error.
  EXPECT_FALSE(g.host().stop_granola(GranolaBinding{"ws 1", "m", "a"}));
}

TEST(GranolaSession, ReachesTheConnectorsEndpointByDefault) {
  testing::StandinProcess service(VELMORIA_STANDIN_MCP_PATH, {"http", "--scenario", "granola"});
  const std::string base = service.next_line();
  auto env = std::make_shared<MapEnvironment>();
  env->set("VELMORIA_GRANOLA_MCP_URL", base + "/mcp");
  const Context context(env, std::make_shared<FakeClock>());
  // No remote hook is set, so the host has to find the service through the environment variable.
  // The context is declared before the host's world and so outlives it.
  HostWorld w([&](HostServices& s) { s.context = &context; });
  auto started = w.host->start_granola("standin-token", binding(), std::nullopt);
  ASSERT_TRUE(started) << started.error().display();
  EXPECT_EQ(started->context_fingerprint, fingerprint_of(kAccount));
}

TEST(GranolaSession, AccountChangedBeforeOrAfterACallEndsIt) {
  GranolaWorld g;
  auto started = g.host().start_granola("standin-token", binding(), std::nullopt);
  ASSERT_TRUE(started) << started.error().display();
  const auto& id = started->handle.id;

  // The same account in another member order and spacing is still the same account.
  g.set_account(R"({ "workspace": {"name":"Standin","id":"notes-ws-1"}, "account": {"email":"member@example.test","id":"acct-standin-1"} })");
  // The canonical fingerprint makes this pass: only the key order and the blanks differ from the
  // account seen at the start.
  ASSERT_TRUE(g.host().call_with_access(id, "get_meetings", Json::object(), kMember));

  // Changed before the call.
  g.set_account(R"({"account":{"id":"acct-other"}})");
  auto before = g.host().call_with_access(id, "get_meetings", Json::object(), kMember);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().display(), "mcp error: mcp protocol error: Granola account or workspace changed. Reconnect Granola.");

  // Changed between the check before and the one after: the tool's answer is dropped.
  g.set_account(kAccount);
  // The account is first put back, then set to change after one more answer. The check before the
  // call takes that answer and passes, the tool runs, and the check after it sees acct-other.
  g.set_account(R"({"account":{"id":"acct-other"}})", 1);
  auto after = g.host().call_with_access(id, "query_granola_meetings", Json{{"query", "plans"}}, kMember);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().display(), "mcp error: mcp protocol error: Granola account or workspace changed. Reconnect Granola.");
  // Two calls have failed in this test, yet the last meter entry holds one error.
  EXPECT_EQ(g.host().meter().snapshot().back().errors, 1u);
}

TEST(GranolaSession, RemoteErrorTextsNeverReachTheMember) {
  GranolaWorld g;
  auto started = g.host().start_granola("standin-token", binding(), std::nullopt);
  ASSERT_TRUE(started) << started.error().display();
  const auto& id = started->handle.id;
  auto data_error = g.host().call_with_access(id, "get_meetings", Json{{"fail", true}}, kMember);
  ASSERT_FALSE(data_error);
  // The JSON-RPC code is kept for diagnosis, while the service's own wording is replaced by a
  // fixed text.
  EXPECT_EQ(data_error.error().display(), "mcp error: mcp protocol error: tools/call (code -32000): Granola MCP request failed");
  auto tool_error = g.host().call_with_access(id, "get_meeting_attachment", Json::object(), kMember);
  // A tool that reports its own failure is a successful call with is_error set, unlike the
  // JSON-RPC error above, which comes back as the error side of the result.
  ASSERT_TRUE(tool_error) << tool_error.error().display();
  EXPECT_TRUE(tool_error->is_error);
  EXPECT_EQ(tool_error->text, "Granola could not complete this request. Try again or reconnect Granola.");
}

TEST(GranolaSession, StartReplacesTheSameConnectionOnly) {
  GranolaWorld g;
  auto first = g.host().start_granola("standin-token", binding(), std::nullopt);
  ASSERT_TRUE(first) << first.error().display();
  // Passing the earlier fingerprint makes this a restore: the start succeeds only if the token
  // still reaches the same account.
  auto again = g.host().start_granola("standin-token", binding(), first->context_fingerprint);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_NE(again->handle.id, first->handle.id);
  auto servers = g.host().registered_server_tools();
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].server_id, again->handle.id);
  // The service gives the same account text here, but the binding names acct-2, so this is a
  // second connection and the first one stays.
  auto other = g.host().start_granola("standin-token", binding(true, true, "acct-2"), std::nullopt);
  ASSERT_TRUE(other) << other.error().display();
  EXPECT_EQ(g.host().registered_server_tools().size(), 2u);

  // A restore whose token now reaches another account fails and leaves the session in place.
  g.set_account("a different account, in plain text");
  auto changed = g.host().start_granola("standin-token", binding(), first->context_fingerprint);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().display(), "mcp error: Granola account or workspace changed. Reconnect Granola.");
  EXPECT_EQ(g.host().registered_server_tools().size(), 2u);
  // Text that is not JSON is fingerprinted as it stands.
  auto text_account = g.host().start_granola("standin-token", binding(), std::nullopt);
  ASSERT_TRUE(text_account);
  EXPECT_EQ(text_account->context_fingerprint, text::sha256_hex("a different account, in plain text"));
}

TEST(GranolaSession, PermissionsOnlyNarrow) {
  GranolaWorld g;
  auto started = g.host().start_granola("standin-token", binding(true, true), std::nullopt);
  ASSERT_TRUE(started) << started.error().display();
  const auto& id = started->handle.id;
  // The account tool, four notes tools, the transcript tool and the query tool make seven.
  EXPECT_EQ(g.tool_names(id).size(), 7u);
  ASSERT_TRUE(g.host().set_granola_permissions(binding(false, true)));
  // Switching notes off takes the four notes tools and the query tool with them, so two of the
  // seven remain.
  EXPECT_EQ(g.tool_names(id), (std::vector<std::string>{"get_account_info", "get_meeting_transcript"}));
  auto refused = g.host().call_with_access(id, "list_meetings", Json::object(), kMember);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "mcp error: Granola tool is not permitted by this connection");
  // Turning notes back on does not widen a live session.
  ASSERT_TRUE(g.host().set_granola_permissions(binding(true, true)));
  EXPECT_EQ(g.tool_names(id), (std::vector<std::string>{"get_account_info", "get_meeting_transcript"}));
  // The call is refused too, so the permission that was lost is gone from the call check as well
  // as from the tool list.
  EXPECT_FALSE(g.host().call_with_access(id, "list_meetings", Json::object(), kMember));
  ASSERT_TRUE(g.host().call_with_access(id, "get_meeting_transcript", Json::object(), kMember));
  // Another connection's flags never touch this one.
  ASSERT_TRUE(g.host().set_granola_permissions(binding(false, false, "acct-2")));
  EXPECT_EQ(g.tool_names(id).size(), 2u);
  EXPECT_FALSE(g.host().set_granola_permissions(GranolaBinding{"ws-1", "", "acct-1"}));
}

TEST(GranolaSession, TheRunningSessionTakesARefreshedTokenAndNewPermissionsInPlace) {
  // Any token of the issuer's form is taken, so a refreshed one can be told from the first.
  GranolaWorld g("granola", {"--issuer", "http://127.0.0.1:9"});
  auto started = g.host().start_granola("ga_first", binding(true, false), std::nullopt);
  ASSERT_TRUE(started) << started.error().display();
  const auto& id = started->handle.id;
  // The count of requests made by the start, used further down to cut them off the record.
  const auto at_start = g.received().size();

  // An empty token, one with a blank and one a single character over the limit are declined with
  // false, not with an error, and the session keeps its first token.
  for (const std::string& unusable : {std::string(), std::string("ga new"), std::string(kGranolaTokenLimit + 1, 'g')})
    EXPECT_FALSE(*g.host().hand_granola_token(binding(true, false), unusable)) << unusable.size();
  EXPECT_FALSE(*g.host().hand_granola_token(binding(true, false, "acct-2"), "ga_second")) << "another connection";
  ASSERT_TRUE(*g.host().hand_granola_token(binding(true, false), "ga_second"));
  // Asks the service for the account under the new token, which is the first request to carry
  // ga_second.
  ASSERT_TRUE(*g.host().verify_granola(binding(true, false)));

  // Transcripts turned on since the start: the same session lists its tools again under them.
  ASSERT_TRUE(g.host().resync_granola(binding(true, true)));
  // Unlike set_granola_permissions, a resync can widen a live session, because it lists the tools
  // again after checking the account.
  EXPECT_EQ(g.tool_names(id).size(), 7u);
  ASSERT_TRUE(g.host().call_with_access(id, "get_meeting_transcript", Json::object(), kMember));
  ASSERT_TRUE(g.host().resync_granola(binding(true, true))) << "already up to date";

  auto servers = g.host().registered_server_tools();
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].server_id, id);
  const auto all = g.received();
  const std::vector<std::string> after(all.begin() + static_cast<std::ptrdiff_t>(at_start), all.end());
  const std::string proof = "tools/call get_account_info Bearer ga_second";
  // Read in order: verify sends one proof; the first resync sends a proof and a listing; the
  // transcript call sends a proof, the call and a proof. The hand-over and the second resync add
  // nothing, and no request still carries ga_first.
  EXPECT_EQ(after, (std::vector<std::string>{proof, proof, "tools/list  Bearer ga_second", proof,
                                             "tools/call get_meeting_transcript Bearer ga_second", proof}));

  // Permissions changed while the account behind the token changed too: refused.
  g.set_account("a different account, in plain text");
  // The flags differ from the session's, so the resync has work to do and checks the account
  // first; with unchanged flags it would have sent nothing.
  auto changed = g.host().resync_granola(binding(false, true));
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().display(), "mcp error: Granola account or workspace changed. Reconnect Granola.");
}

// A token handed over and permissions resynced while the member's calls run: each exchange with
// the service is whole, under one token, and every call answers. The hand-over and the resync wait
// for the call in flight (the session is one exchange at a time), as every other path does.
TEST(GranolaSession, ATokenHandOverAndAResyncDuringCallsWaitForTheCallInFlight) {
  GranolaWorld g("granola", {"--issuer", "http://127.0.0.1:9"});
  auto started = g.host().start_granola("ga_first", binding(true, false), std::nullopt);
  ASSERT_TRUE(started) << started.error().display();
  const auto id = started->handle.id;
  constexpr int kCalls = 25;
  constexpr int kRestores = 25;
  // The full set of bearers that may appear: the first token and one for each hand-over, 26 in
  // all.
  std::set<std::string> handed{"Bearer ga_first"};
  for (int i = 0; i < kRestores; ++i) handed.insert("Bearer ga_restored_" + std::to_string(i));

  std::atomic<int> failed_calls{0};
  std::vector<std::string> failures;
  // Guards failures, which the two callers and the restoring thread all append to.
  std::mutex failures_mutex;
  {
    // The threads live in this block, so its end joins them and the checks below read the results
    // without a lock.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 2; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < kCalls; ++i) {
          auto meetings = g.host().call_with_access(id, "list_meetings", Json::object(), kMember);
          if (meetings) continue;
          ++failed_calls;
          std::lock_guard lock(failures_mutex);
          failures.push_back(meetings.error().display());
        }
      });
    threads.emplace_back([&] {
      for (int i = 0; i < kRestores; ++i) {
        // The hand-over and the resync get opposite transcript flags in each round: for i = 0 off
        // and then on, for i = 1 on and then off. So successive resyncs always ask for a change.
        auto taken = g.host().hand_granola_token(binding(true, i % 2 == 1), "ga_restored_" + std::to_string(i));
        auto resynced = g.host().resync_granola(binding(true, i % 2 == 0));
        std::lock_guard lock(failures_mutex);
        if (!taken || !*taken) failures.push_back("hand-over " + std::to_string(i) + " not taken");
        if (!resynced) failures.push_back("resync " + std::to_string(i) + ": " + resynced.error().display());
      }
    });
  }
  EXPECT_EQ(failed_calls.load(), 0);
  // The streamed message is evaluated only when the check fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(failures.empty()) << failures.front();
  int calls_seen = 0;
  for (const auto& request : g.received()) {
    const auto at = request.find("Bearer ");
    // A request without a bearer is compared whole, which is not in the set, so it fails too.
    const std::string bearer = at == std::string::npos ? request : request.substr(at);
    EXPECT_TRUE(handed.contains(bearer)) << "a torn or unknown token: " << request;
    if (request.starts_with("tools/call list_meetings")) ++calls_seen;
  }
  // Two threads of 25 calls give 50: none was lost and none was sent twice when a token changed.
  EXPECT_EQ(calls_seen, 2 * kCalls);
  // The last resync's flags (transcripts on) and the last token stand.
  EXPECT_EQ(g.tool_names(id).size(), 7u);
  ASSERT_TRUE(g.host().call_with_access(id, "list_meetings", Json::object(), kMember));
  const auto after = g.received();
  // Searched from the end, since the newest call is the one just made; the account check that
  // follows it is skipped by the prefix.
  const auto last_call = std::find_if(after.rbegin(), after.rend(),
                                      [](const std::string& r) { return r.starts_with("tools/call list_meetings"); });
  ASSERT_NE(last_call, after.rend());
  EXPECT_EQ(*last_call, "tools/call list_meetings Bearer ga_restored_" + std::to_string(kRestores - 1));
}

// A hand-over or a resync while the service holds a call waits for that exchange to end: neither
// touches the session beside the call.
TEST(GranolaSession, AHandOverOrAResyncWaitsOutTheCallInFlight) {
  GranolaWorld g("granola", {"--issuer", "http://127.0.0.1:9"});
  auto started = g.host().start_granola("ga_first", binding(true, false), std::nullopt);
  ASSERT_TRUE(started) << started.error().display();
  const auto id = started->handle.id;
  struct Case {
    const char* what;
    // Both operations are reduced to a plain success flag; an error and a declined token both read
    // as false.
    std::function<bool()> restore;
  } cases[] = {
      {"token hand-over", [&] { return g.host().hand_granola_token(binding(true, false), "ga_second").value_or(false); }},
      {"permission resync", [&] { return g.host().resync_granola(binding(true, true)).has_value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto held_calls = [&] {
      auto all = g.received();
      return std::count_if(all.begin(), all.end(), [](const std::string& r) { return r.starts_with("tools/call list_meetings"); });
    };
    // The count is taken anew for each case, so a call from the previous round is not mistaken for
    // this one.
    const auto before = held_calls();
    std::jthread call([&] {
      auto held = g.host().call_with_access(id, "list_meetings", Json{{"hold_ms", 700}}, kMember);
      EXPECT_TRUE(held) << held.error().display();
    });
    // Once the service holds the call, the restore starts beside it.
    for (int i = 0; i < 500 && held_calls() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GT(held_calls(), before) << "the call never reached the service";
    // Timing starts when the call is already with the service, so somewhat less than 700 ms
    // remains. Asking for 400 leaves about 300 ms for the delay in noticing it.
    const auto seen = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.restore());
    // The service holds the call for 700 ms: a restore beside it would be back at once.
    EXPECT_GE(std::chrono::steady_clock::now() - seen, std::chrono::milliseconds(400))
        << "the restore went ahead while the call was in flight";
  }
}

TEST(GranolaSession, ItsBindingIsGivenOnlyToItsMember) {
  GranolaWorld g;
  auto started = g.host().start_granola("standin-token", binding(true, false), std::nullopt);
  ASSERT_TRUE(started) << started.error().display();
  auto own = g.host().granola_binding_of(started->handle.id, kMember);
  ASSERT_TRUE(own) << own.error().display();
  // The flags are compared here as well, so the binding comes back with the permissions the
  // session started with.
  EXPECT_EQ(*own, binding(true, false));
  // Another member, another workspace and an empty caller are each refused, though the server id
  // is right.
  for (const auto& caller : {McpCaller{"ws-1", "member-2"}, McpCaller{"ws-2", "member-1"}, McpCaller{}})
    EXPECT_FALSE(g.host().granola_binding_of(started->handle.id, caller));
  EXPECT_FALSE(g.host().granola_binding_of("no-such-server", kMember));
  ASSERT_TRUE(g.host().stop_granola(binding()));
  EXPECT_FALSE(g.host().granola_binding_of(started->handle.id, kMember)) << "a stopped server has no binding";
}

TEST(GranolaSession, RefusedStartsRegisterNothing) {
  struct Case {
    const char* name;
    std::string token;
    GranolaBinding binding;
    std::optional<std::string> expected;
    std::optional<std::string> audit_failure;
    std::string account;
    const char* text;
    std::size_t audit_rows;
  };
  // The upper-case copy made from this has the same digits, so its refusal is about form and not
  // about a different account.
  const std::string good = fingerprint_of(kAccount);
  std::string upper = good;
  // The cast matters because toupper is undefined for a negative char.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The audit_rows column shows the order of the checks: binding and fingerprint are judged before
  // the audit, so they leave 0 rows, while the token and the account come after it and leave 1. A
  // failed audit stores no row either.
  const Case cases[] = {
      {"bad binding", "standin-token", GranolaBinding{"ws-1", "member 1", "acct-1"}, std::nullopt, std::nullopt, kAccount,
       "mcp error: Granola requires a verified member and workspace binding", 0},
      {"upper-case fingerprint", "standin-token", binding(), upper, std::nullopt, kAccount,
       "mcp error: Granola account context is invalid", 0},
      {"audit fails", "standin-token", binding(), std::nullopt, std::string("disk full"), kAccount,
       "audit log error: Granola start audit failed", 0},
      {"token with a blank", "standin token", binding(), std::nullopt, std::nullopt, kAccount,
       "mcp error: mcp transport: Granola OAuth token is invalid", 1},
      {"empty token", "", binding(), std::nullopt, std::nullopt, kAccount,
       "mcp error: mcp transport: Granola OAuth token is invalid", 1},
      {"oversized token", std::string(8193, 't'), binding(), std::nullopt, std::nullopt, kAccount,
       "mcp error: mcp transport: Granola OAuth token is invalid", 1},
      {"token refused", "another-token", binding(), std::nullopt, std::nullopt, kAccount,
       "mcp error: mcp transport: Granola sign-in expired or access was refused. Reconnect Granola.", 1},
      {"account too large", "standin-token", binding(), std::nullopt, std::nullopt,
       "\"" + std::string(kGranolaAccountTextLimit, 'x') + "\"",
       "mcp error: mcp protocol error: Granola account verification failed", 1},
  };
  for (const auto& c : cases) {
    // Each case gets its own service and host, so rows, accounts and sessions from one cannot hide
    // a fault in the next.
    GranolaWorld g;
    g.world.audit_failure = c.audit_failure;
    g.set_account(c.account);
    auto started = g.host().start_granola(c.token, c.binding, c.expected);
    ASSERT_FALSE(started) << c.name;
    EXPECT_EQ(started.error().display(), c.text) << c.name;
    EXPECT_EQ(g.world.row_count(audit::ActionType::McpStart), c.audit_rows) << c.name;
    // Even where the audit row was written, nothing may stay registered, so a server appears in
    // the list only once its account is proven.
    EXPECT_TRUE(g.host().registered_server_tools().empty()) << c.name;
  }
  GranolaWorld plain("ok");  // a server without the account tool
  auto unverifiable = plain.host().start_granola("standin-token", binding(), std::nullopt);
  ASSERT_FALSE(unverifiable);
  // A missing account tool has its own message, apart from the one for an account text that was
  // received but refused.
  EXPECT_EQ(unverifiable.error().display(), "mcp error: Granola account verification is unavailable");
}

}  // namespace
}  // namespace velmoria::mcp_host
