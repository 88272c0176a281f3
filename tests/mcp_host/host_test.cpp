/*
 * Runs the tool-server host against a scripted server process and checks what it starts, refuses,
 * audits, meters and shows to each workspace. A start or a call writes its audit row first and
 * goes no further if that fails; only then is a child spawned or a request sent. HostWorld
 * supplies the host together with knobs for the audit log, the memory budget and the live memory
 * reading, and it collects the audit rows. Some tests use its call-row hook to learn that a call
 * running on another thread has got past the audit. The usage meter, scale triggers, relay
 * identity and staged calls are tested here too, partly without any child.
 */
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "host_world.h"
#include "mcp_host/child_transport.h"
#include "mcp_host/host.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velmoria::mcp_host {
namespace {
namespace fs = std::filesystem;

// Follows one server from start to stop, checking on the way that audit rows name things without
// giving their values.
TEST(HostStart, StartsCallsAndAuditsWithoutValues) {
  HostWorld w;
  auto config = standin("echo-server");
  config.env = {{"SECRET_TOKEN", "s3cret"}};
  auto handle = w.host->start_scoped(config, std::nullopt);
  ASSERT_TRUE(handle) << handle.error().display();
  EXPECT_EQ(handle->name, "echo-server");
  EXPECT_TRUE(handle->id.starts_with("mcp-"));
  ASSERT_TRUE(handle->pid);
  ASSERT_EQ(w.row_count(audit::ActionType::McpStart), 1u);
  const auto& start_row = w.rows[0].second;
  // The row carries the variable's name only. Searching the whole dumped row for the value would
  // also catch it in a field that is not checked by name.
  EXPECT_EQ(start_row["env_keys"], Json::array({"SECRET_TOKEN"}));
  EXPECT_EQ(start_row.dump().find("s3cret"), std::string::npos);

  // The configured value reaches the child.
  auto env = w.host->call_with_access(handle->id, "get_env", Json{{"name", "SECRET_TOKEN"}}, std::nullopt);
  ASSERT_TRUE(env) << env.error().display();
  EXPECT_EQ(env->text, "s3cret");
  auto echo = w.host->call_with_access(handle->id, "echo", Json{{"message", "hi"}}, std::nullopt);
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->text, "hi");
  EXPECT_EQ(w.row_count(audit::ActionType::McpCall), 2u);
  // Equality over the whole row shows that the message argument is left out of it.
  EXPECT_EQ(w.rows.back().second, (Json{{"server_id", handle->id}, {"tool", "echo"}}));

  auto tool_error = w.host->call_with_access(handle->id, "fail", Json::object(), std::nullopt);
  // A tool that reports failure is still an answered call: the result has a value with is_error
  // set, yet the meter counts an error.
  ASSERT_TRUE(tool_error);
  EXPECT_TRUE(tool_error->is_error);
  auto rows = w.host->meter().snapshot();
  // There is one row for each tool. "fail" was called last but stands second, between "echo" and
  // "get_env", so the rows do not follow call order.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].tool, "fail");
  EXPECT_EQ(rows[1].errors, 1u);

  auto servers = w.host->registered_server_tools();
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_TRUE(servers[0].connected);
  w.host->stop(handle->id);
  EXPECT_TRUE(w.host->registered_server_tools().empty());
  // After the stop the id no longer resolves, so the call is refused by lookup and not by a broken
  // pipe.
  auto gone = w.host->call_with_access(handle->id, "echo", Json{{"message", "x"}}, std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().display(), "mcp error: no MCP server registered with id `" + handle->id + "`");
}

// However far a start gets before it is refused, no server may stay in the registry.
TEST(HostStart, RefusalsLeaveNothingRegistered) {
  HostWorld w;
  // The expected texts carry the budget sums. A server is projected at 50 MiB (52428800 B) and the
  // budget is 1500 MiB (1572864000 B), so 1450 MiB live plus one byte gives 1572864001 B and is
  // refused.
  struct Case {
    std::string label;
    std::function<void(HostWorld&, McpConfig&)> arrange;
    std::string expected_prefix;
    // The audit row comes before the budget check and the spawn, so those refusals leave one row
    // behind. Only the failing audit leaves none.
    std::size_t start_rows;
  } cases[] = {
      {"audit", [](HostWorld& h, McpConfig&) { h.audit_failure = "disk full"; },
       "audit log error: mcp start audit failed (refusing spawn): disk full", 0},
      {"whole budget", [](HostWorld& h, McpConfig&) { h.budget = 40ull << 20; },
       "mcp error: mcp transport: MCP spawn refused by memory budget: io error: MCP server projected at 52428800 B "
       "exceeds the whole MCP budget of 41943040 B; refusing to spawn",
       1},
      {"over budget", [](HostWorld& h, McpConfig&) { h.live = (1450ull << 20) + 1; },
       "mcp error: mcp transport: MCP spawn refused by memory budget: io error: spawning an MCP server (~52428800 B) "
       "would push MCP RSS to 1572864001 B over the 1572864000 B budget; pool/reuse an existing server or defer the spawn",
       1},
      {"no program", [](HostWorld&, McpConfig& c) { c.command = "/nonexistent/server"; },
       "mcp error: mcp transport: failed to spawn `/nonexistent/server`: ", 1},
      {"no program in cwd", [](HostWorld& h, McpConfig& c) { c.command = "/nonexistent/server"; c.cwd = h.dir.path().string(); },
       "mcp error: mcp transport: failed to spawn `/nonexistent/server` in `" , 1},
      {"never lists tools", [](HostWorld&, McpConfig& c) { c.args = {"stdio", "--scenario", "exit-at-start"}; },
       "mcp error: ", 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row gets a fresh world, because arrange changes its budget, live memory or audit
    // result.
    HostWorld h;
    auto config = standin("s");
    c.arrange(h, config);
    auto started = h.host->start_scoped(config, std::nullopt);
    ASSERT_FALSE(started);
    // Only the beginning is compared, since some messages go on with details that the row does not
    // spell out.
    EXPECT_TRUE(started.error().display().starts_with(c.expected_prefix)) << started.error().display();
    EXPECT_EQ(h.row_count(audit::ActionType::McpStart), c.start_rows);
    EXPECT_TRUE(h.host->registered_server_tools().empty());
  }
  // Exactly at the budget is allowed.
  w.live = 1450ull << 20;
  // 1450 MiB live plus the projected 50 MiB is exactly 1500 MiB, and the limit itself still
  // passes.
  auto at_budget = w.host->start_scoped(standin("edge"), std::nullopt);
  EXPECT_TRUE(at_budget) << at_budget.error().display();
}

TEST(HostCall, WorkspaceBoundServersServeOnlyTheirWorkspace) {
  HostWorld w;
  auto bound = w.host->start_scoped(standin("bound"), std::string("ws-a"));
  ASSERT_TRUE(bound) << bound.error().display();
  struct Case {
    std::optional<McpCaller> caller;
    bool allowed;
  } cases[] = {
      {std::nullopt, false},  // no caller cannot prove it belongs to the workspace
      {McpCaller{std::string("ws-b"), std::string("m")}, false},
      {McpCaller{std::nullopt, std::string("m")}, false},
      {McpCaller{std::string("ws-a"), std::string("m")}, true},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, because an allowed call adds a row of its own.
    const auto rows_before = w.row_count(audit::ActionType::McpCall);
    auto result = w.host->call_with_access(bound->id, "echo", Json{{"message", "x"}}, c.caller);
    EXPECT_EQ(result.has_value(), c.allowed);
    if (!c.allowed) {
      EXPECT_EQ(result.error().display(), "mcp error: MCP server is not available in this workspace");
      EXPECT_EQ(w.row_count(audit::ActionType::McpCall), rows_before) << "refused before the audit row";
    }
  }
  // Listing follows the same rule as calling: without a workspace the bound server is hidden.
  // Naming the workspace is enough, as this server is not tied to a member.
  EXPECT_TRUE(w.host->registered_server_tools_for_tenant(std::nullopt, std::nullopt).empty());
  EXPECT_EQ(w.host->registered_server_tools_for_tenant(std::string("ws-a"), std::nullopt).size(), 1u);

  // The caller is allowed this time, so only the audit failure can refuse the call.
  w.audit_failure = "locked";
  auto unaudited = w.host->call_with_access(bound->id, "echo", Json{{"message", "x"}}, McpCaller{std::string("ws-a"), {}});
  ASSERT_FALSE(unaudited);
  EXPECT_EQ(unaudited.error().display(), "audit log error: mcp call audit failed (refusing call): locked");
  // One call counts, the allowed one from ws-a. The three refused callers and the unaudited call
  // add nothing.
  EXPECT_EQ(w.host->meter().snapshot()[0].calls, 1u) << "a refused call is never metered";
}

TEST(HostCall, StopEndsACallInFlightAndServersThatDieShowAsDisconnected) {
  HostWorld w;
  auto slow = w.host->start_scoped(standin("slow"), std::nullopt);
  ASSERT_TRUE(slow) << slow.error().display();
  std::promise<void> audited;
  // The hook fires once the call's audit row is written, which tells this thread that the call is
  // under way.
  w.on_call_row = [&] { audited.set_value(); };
  auto call = std::async(std::launch::async, [&] {
    // 1000 steps of 100 ms last about 100 s, so an end within 10 s can only come from the stop.
    return w.host->call_with_access(slow->id, "slow", Json{{"steps", 1000}, {"interval_ms", 100}}, std::nullopt);
  });
  audited.get_future().wait();
  const auto stopping = std::chrono::steady_clock::now();
  w.host->stop(slow->id);
  auto result = call.get();
  // Cleared before the next call, whose audit row would otherwise set the same promise again and
  // throw. The earlier call has returned by now, so no thread is still using the hook.
  w.on_call_row = nullptr;
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds{10});
  ASSERT_FALSE(result);
  const auto text = result.error().display();
  // The stop can arrive while the call is waiting or before it has found its session, so either
  // text is right.
  EXPECT_TRUE(text.find(kCallStoppedText) != std::string::npos || text.find("no MCP server registered") != std::string::npos)
      << text;

  // A child that dies by itself stays registered and is shown as disconnected; a stopped one
  // leaves the list, hence one entry here.
  auto dying = w.host->start_scoped(standin("dying", {}, "die-mid-call"), std::nullopt);
  ASSERT_TRUE(dying) << dying.error().display();
  auto died = w.host->call_with_access(dying->id, "echo", Json{{"message", "x"}}, std::nullopt);
  ASSERT_FALSE(died);
  auto servers = w.host->registered_server_tools();
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_FALSE(servers[0].connected);
  EXPECT_EQ(w.host->meter().snapshot().back().errors, 1u);
}

// A child that no longer reads its input fills the pipe and blocks the writer. That must not delay
// the server list or calls to other servers, and the blocked call must end after a single wait.
TEST(HostCall, AServerThatStopsReadingHoldsOnlyItsOwnCallerAndOnlyForOneWait) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  const milliseconds wait(3000);
  HostWorld w([&](HostServices& s) { s.stdio_wait = wait; });
  // This server answers the tool listing first, so it starts normally and gets stuck only on the
  // call.
  auto stuck = w.host->start_scoped(standin("stuck", {}, "stops-reading-after-list"), std::nullopt);
  ASSERT_TRUE(stuck) << stuck.error().display();
  auto healthy = w.host->start_scoped(standin("healthy"), std::nullopt);
  ASSERT_TRUE(healthy) << healthy.error().display();

  std::promise<void> audited;
  // The healthy server's call writes an audit row as well, and setting the promise a second time
  // would throw.
  std::once_flag first_row;
  w.on_call_row = [&] { std::call_once(first_row, [&] { audited.set_value(); }); };
  const auto started = Clock::now();
  auto held = std::async(std::launch::async, [&] {
    // 4 MiB is far more than a Linux pipe holds by default, so the write cannot finish while
    // nobody reads.
    return w.host->call_with_access(stuck->id, "echo", Json{{"message", std::string(4 << 20, 'm')}}, std::nullopt);
  });
  audited.get_future().wait();
  // Past building the 4 MiB line and into its write, which the full pipe holds.
  std::this_thread::sleep_for(milliseconds(600));

  const auto listing = Clock::now();
  auto servers = w.host->registered_server_tools();
  EXPECT_LT(Clock::now() - listing, milliseconds(500)) << "the list waited for the held call";
  EXPECT_EQ(servers.size(), 2u);
  const auto calling = Clock::now();
  auto echo = w.host->call_with_access(healthy->id, "echo", Json{{"message", "hi"}}, std::nullopt);
  EXPECT_LT(Clock::now() - calling, milliseconds(1000)) << "the healthy server's call waited for the held one";
  ASSERT_TRUE(echo) << echo.error().display();
  EXPECT_EQ(echo->text, "hi");
  // Without this check the two timings above would prove nothing, as the held call might already
  // have ended.
  EXPECT_EQ(held.wait_for(milliseconds(0)), std::future_status::timeout) << "both answered while the write was held";

  auto result = held.get();
  const auto took = Clock::now() - started;
  w.on_call_row = nullptr;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "mcp error: mcp timed out waiting for a response");
  // With a wait of 3 s the call has to take at least 3 s and less than 5 s. Time spent writing
  // counts against the same deadline as time spent waiting for the answer.
  EXPECT_GE(took, wait);
  EXPECT_LT(took, wait + milliseconds(2000)) << "the write took the call's deadline, not one wait";

  // From then on it is what a silent server is: each call times out after one wait, side by side
  // with another's, and both stay registered and connected while their children run.
  auto silent = w.host->start_scoped(standin("silent", {}, "silent"), std::nullopt);
  ASSERT_TRUE(silent) << silent.error().display();
  // Two waits side by side take about 3 s and one after the other 6 s, so the bound of 4.5 s tells
  // them apart.
  const auto again = Clock::now();
  auto stuck_again = std::async(std::launch::async, [&] {
    return w.host->call_with_access(stuck->id, "echo", Json{{"message", "hi"}}, std::nullopt);
  });
  auto quiet = w.host->call_with_access(silent->id, "echo", Json{{"message", "hi"}}, std::nullopt);
  auto stuck_result = stuck_again.get();
  EXPECT_LT(Clock::now() - again, wait + milliseconds(1500)) << "the two waits ran one after the other";
  ASSERT_FALSE(quiet);
  ASSERT_FALSE(stuck_result);
  // The caller cannot tell a server that does not read from one that does not answer.
  EXPECT_EQ(stuck_result.error().display(), quiet.error().display());
  auto listed = w.host->registered_server_tools();
  EXPECT_EQ(listed.size(), 3u);
  for (const auto& server : listed) EXPECT_TRUE(server.connected) << server.name;
  std::size_t failing = 0;
  for (const auto& row : w.host->meter().snapshot()) {
    // The healthy server's call succeeded. The remaining rows are the stuck server with two calls
    // and the silent one with one, and all of those failed.
    if (row.server_id == healthy->id) continue;
    ++failing;
    EXPECT_EQ(row.errors, row.calls) << row.server_name;
  }
  EXPECT_EQ(failing, 2u) << "each time-out is metered as a failed call";
}

// Each trigger is reported when its limit is first reached and stays quiet afterwards, although
// the condition still holds.
TEST(HostCall, ScaleTriggersFireOncePerKey) {
  testing::LogCapture logs;
  HostWorld w;
  auto a = w.host->start_scoped(standin("a", {"--tools", "13"}), std::nullopt);  // 19 tools
  ASSERT_TRUE(a) << a.error().display();
  EXPECT_TRUE(w.host->scale().fired().empty());
  auto b = w.host->start_scoped(standin("b", {"--tools", "14"}), std::nullopt);  // 20 tools
  ASSERT_TRUE(b);
  // The scripted server has six tools of its own, so 14 more make 20. That fires, while the 19 of
  // the first server did not.
  ASSERT_EQ(b->tools.size(), 20u);
  ASSERT_EQ(w.host->scale().fired().size(), 1u);
  EXPECT_EQ(w.host->scale().fired()[0].reason, ScaleReason::ToolCatalogAtScale);
  ASSERT_TRUE(w.host->start_scoped(standin("c"), std::nullopt));
  // The third server fires the trigger with value 3. The fourth adds no entry, and the recorded
  // value stays 3.
  ASSERT_TRUE(w.host->start_scoped(standin("d"), std::nullopt));
  auto fired = w.host->scale().fired();
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[1].reason, ScaleReason::ServersAtScale);
  EXPECT_EQ(fired[1].value, 3u);
  // Four failures out of four calls are still too few to judge a rate. The fifth fires with value
  // 100, the error rate in percent.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(w.host->call_with_access(a->id, "fail", Json::object(), std::nullopt));
  EXPECT_EQ(w.host->scale().fired().size(), 2u);
  ASSERT_TRUE(w.host->call_with_access(a->id, "fail", Json::object(), std::nullopt));
  fired = w.host->scale().fired();
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[2].reason, ScaleReason::ErrorRateSpike);
  EXPECT_EQ(fired[2].value, 100u);
  // A sixth failure falls under the key that has already fired, so the list stays at three.
  ASSERT_TRUE(w.host->call_with_access(a->id, "fail", Json::object(), std::nullopt));
  EXPECT_EQ(w.host->scale().fired().size(), 3u);
  bool line = false;
  // The server count belongs to no single server, so the line shows a dash in that place.
  for (const auto& l : logs.all()) line = line || l == "[mcp_scale_trigger] reason=servers_at_scale server=- value=3";
  EXPECT_TRUE(line);

  w.host->stop_by_name("c");
  w.host->stop_by_name("d");
  EXPECT_EQ(w.host->registered_server_tools().size(), 2u);
}

TEST(HostCall, ElevenLabsCallRules) {
  struct Case {
    std::string tool;
    Json arguments;
    bool allowed;
  } cases[] = {
      {"list_models", Json{{"voice_id", "x"}}, true},
      {"delete_voice", Json::object(), false},
      {"text_to_speech", Json{{"voice_id", nullptr}}, true},
      {"text_to_speech", Json{{"voice_name", "Rachel"}}, false},
      {"text_to_speech", Json{{"output_directory", "clips/today"}}, true},
      {"text_to_speech", Json{{"output_directory", "/etc"}}, false},
      {"text_to_speech", Json{{"output_directory", "\\share"}}, false},
      {"text_to_speech", Json{{"output_directory", "C:clips"}}, false},
      {"text_to_speech", Json{{"output_directory", "a/ .. /b"}}, false},
      {"text_to_speech", Json{{"output_directory", "a\\..\\b"}}, false},
      {"text_to_speech", Json{{"output_directory", "a/.../b"}}, true},
      {"text_to_speech", Json{{"output_directory", ""}}, true},
      {"text_to_speech", Json{{"output_directory", 5}}, true},
  };
  // An output directory has to be relative, without a leading slash or backslash or a drive
  // letter. Its parts are split at both separators and trimmed, so "a/ .. /b" is refused, while
  // "..." is an ordinary name. Empty and non-string directories pass, and so does a null voice_id.
  for (const auto& c : cases) EXPECT_EQ(ensure_elevenlabs_call(c.tool, c.arguments).has_value(), c.allowed) << c.tool << c.arguments.dump();
}

TEST(HostUsage, MeterAndRollUps) {
  McpUsageMeter meter;
  // 1,999,900,000 ns is 1999.9 ms, and the fraction is cut off, not rounded up.
  meter.record("mcp-1", "s", "t", std::chrono::nanoseconds{1'999'900'000}, false);
  EXPECT_EQ(meter.snapshot()[0].max_latency_ms, 1999u);
  McpUsageMeter four;
  // The average is (10 + 10 + 10 + 30) / 4 = 15.
  for (int ms : {10, 10, 10, 30}) four.record("mcp-1", "s", "t", std::chrono::milliseconds{ms}, false);
  auto row = four.snapshot()[0];
  EXPECT_EQ(row.calls, 4u);
  EXPECT_EQ(row.avg_latency_ms, 15u);
  EXPECT_EQ(row.max_latency_ms, 30u);
  // The average is weighted by calls: (1 * 50 + 3 * 10) / 4 = 20, where the plain mean of 50 and
  // 10 would give 30. Tool "a" comes first although it is passed second.
  auto rolled = roll_up_server("mcp-1", "s", 2, {{"mcp-1", "s", "b", 1, 0, 50, 50}, {"mcp-1", "s", "a", 3, 1, 10, 12}});
  EXPECT_EQ(rolled.avg_latency_ms, 20u);
  EXPECT_EQ(rolled.tools[0].tool, "a");
  // One server is registered but was never called, and the other has metered calls but is no
  // longer registered. Both are listed, the registered one first. The gone one has a tool count of
  // 0 and is left out of the registered count, yet its two calls are in the total.
  auto stats = build_usage_stats({{"mcp-2", "held", 7}}, {{"mcp-1", "gone", "t", 2, 1, 5, 6}});
  ASSERT_EQ(stats.servers.size(), 2u);
  EXPECT_EQ(stats.servers[0].tool_count, 7u);
  EXPECT_EQ(stats.servers[0].calls, 0u);
  EXPECT_EQ(stats.servers[1].server_name, "gone");
  EXPECT_EQ(stats.servers[1].tool_count, 0u);
  EXPECT_EQ(stats.total_calls, 2u);
  EXPECT_EQ(stats.registered_server_count, 1u);

  ScaleWatcher watcher;
  McpUsageStats rates;
  // Server x has 3 errors in 6 calls, which is 50 percent and fires. Server y has 2 in 5, which is
  // 40 percent and does not.
  rates.servers = {McpServerUsage{"x", "x", 0, 6, 3, 0, 0, {}}, McpServerUsage{"y", "y", 0, 5, 2, 0, 0, {}}};
  auto fired = watcher.detect(rates);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].value, 50u);
  // The watcher remembers what it has reported, so the same figures give nothing the second time.
  EXPECT_TRUE(watcher.detect(rates).empty());
}

TEST(HostGithubRelay, TheBearerGoesOnlyToTheMemberTheRelayWasStartedFor) {
  // The callbacks capture both variables by reference, so changing them below acts like a sign-in
  // or sign-out between two requests.
  std::optional<std::string> signed_in = "member-a";
  std::optional<std::string> stored = "bearer-1";
  RelayIdentity identity;
  identity.bearer = [&](std::string_view workspace) { return workspace == "ws" ? stored : std::nullopt; };
  identity.signed_in_user = [&] { return signed_in; };
  // The link confirms the bearer's subject only when it is the signed-in user.
  identity.github_member = [](const std::optional<std::string>& user, std::string_view bearer) -> std::optional<std::string> {
    return bearer == "bearer-1" ? user : std::nullopt;
  };
  // The source asks for the identity again on every call, so one obtained for member-a stops
  // giving the bearer as soon as that no longer holds.
  auto source = member_bound_bearer("ws", "member-a", identity);
  EXPECT_EQ(source(), "bearer-1");
  // The stored bearer is unchanged, so the refusal comes only from the different signed-in member.
  signed_in = "member-b";
  EXPECT_EQ(source(), std::nullopt);
  // The right member is back before the bearer is cleared, so that each of the two conditions is
  // tested by itself.
  signed_in = "member-a";
  stored.reset();
  EXPECT_EQ(source(), std::nullopt);
  EXPECT_TRUE(is_relay_tool("issue_write"));
  EXPECT_FALSE(is_relay_tool("create_pull_request"));

  HostWorld w;
  EXPECT_EQ(w.host->github_session("ws"), std::nullopt);
  // A relay-shaped session over the scripted server: GitHub policy, bound to the workspace.
  auto transport = ChildTransport::spawn({VELMORIA_STANDIN_MCP_PATH, "stdio"});
  ASSERT_TRUE(transport);
  auto session = std::make_unique<McpSession>(std::move(*transport));
  // The protocol requires the initialize exchange before other requests, so the tool listing has
  // to come after it.
  ASSERT_TRUE(session->initialize());
  auto tools = session->list_tools();
  ASSERT_TRUE(tools);
  // The session is moved into the host, and the local pointer is empty from here on. This
  // registers it directly, without start_scoped, because the workspace, member and relay kind are
  // given by hand.
  auto relay = w.host->finish_start("velmoria-github", std::nullopt, *tools, std::move(session), nullptr, ServerPolicy::GitHub,
                                    std::string("ws"), SessionKind::GithubRelay, std::string("member-a"));
  EXPECT_EQ(w.host->github_session("ws"), (std::pair<std::string, std::string>{relay.id, "member-a"}));
  // Workspace and member both match, so it is the tool policy that refuses. The scripted server
  // does offer "echo", but the GitHub policy does not let it through.
  auto refused = w.host->call_with_access(relay.id, "echo", Json{{"message", "x"}}, McpCaller{std::string("ws"), std::string("member-a")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "mcp error: GitHub tool `echo` is not an issue or project tool");
  // Unlike a server bound to a workspace alone, the relay is also hidden from other members of the
  // same workspace.
  EXPECT_TRUE(w.host->registered_server_tools_for_tenant(std::string("ws"), std::string("member-b")).empty());
  EXPECT_EQ(w.host->registered_server_tools_for_tenant(std::string("ws"), std::string("member-a")).size(), 1u);
  // The last check is remembered for each member until it is forgotten.
  w.host->note_github_check("member-a");
  EXPECT_TRUE(w.host->last_github_check("member-a"));
  w.host->forget_github_check("member-a");
  EXPECT_FALSE(w.host->last_github_check("member-a"));
}

// A held call belongs to the host, not to the running server, so it can still be taken after the
// server has stopped.
TEST(HostStagedCalls, HeldCallsAreTakenOnceAndSurviveAStop) {
  HostWorld w;
  auto started = w.host->start_scoped(standin("s"), std::nullopt);
  ASSERT_TRUE(started);
  auto& staged = w.host->staged_calls();
  staged.stage({started->id, "call-1", "echo", Json{{"message", "held"}}, std::nullopt});
  staged.stage({started->id, "call-2", "echo", Json{{"message", "other"}}, std::nullopt});
  // It has the same call id as the first one under another server, so only server id and call id
  // together identify a held call.
  staged.stage({"mcp-other", "call-1", "echo", Json::object(), std::nullopt});
  w.host->stop(started->id);
  EXPECT_EQ(staged.list().size(), 3u);
  auto taken = staged.take(started->id, "call-1");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->arguments["message"], "held");
  // Taking removes the entry, which keeps one held call from being handed out twice.
  EXPECT_FALSE(staged.take(started->id, "call-1"));
  // Drops what is left for that server, here "call-2", and leaves the other server's entry in
  // place.
  staged.forget_server(started->id);
  ASSERT_EQ(staged.list().size(), 1u);
  EXPECT_EQ(staged.list()[0].server_id, "mcp-other");
}

}  // namespace
}  // namespace velmoria::mcp_host
