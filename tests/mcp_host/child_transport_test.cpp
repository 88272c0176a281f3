// Stdio sessions with the scripted server: every bad form ends with its error within the wait,
// the deadline or the line cap, with memory bounded; the protocol's edge cases; stopping a call in
// flight; and the child's end when the transport goes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <thread>

#include "mcp_host/child_transport.h"
#include "mcp_host/reply_channel.h"
#include "mcp_host/session.h"

namespace velmoria::mcp_host {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

std::unique_ptr<McpSession> start(const std::string& scenario, McpSessionOptions options = {},
                                  std::vector<std::string> extra = {}, PipedChildOptions child = {}) {
  std::vector<std::string> argv = {VELMORIA_STANDIN_MCP_PATH, "stdio", "--scenario", scenario};
  // Extra arguments follow the scenario's name, so a test can tune it, as with "--tools" and
  // "--page-size".
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto transport = ChildTransport::spawn(argv, child);
  // ADD_FAILURE records the failure and goes on; the ASSERT macros return void and cannot be used
  // in a function with a result.
  if (!transport) ADD_FAILURE() << transport.error().display();
  return transport ? std::make_unique<McpSession>(std::move(*transport), options) : nullptr;
}

// The peak resident size of this process so far, in KiB.
long peak_rss_kib() {
  // The peak does not drop when memory is freed, so the difference between two readings shows only
  // growth beyond the earlier peak.
  std::ifstream status("/proc/self/status");
  std::string line;
  // Dropping the six characters of "VmHWM:" leaves padding, the number and its unit; stol skips
  // the padding and stops at the unit.
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return 0;
}

// Each server gets through the handshake and the listing, and goes wrong in the tool call. The
// rows differ in which limit should end that call.
TEST(ChildTransport, BadServersEndWithTheirErrorInBoundedTimeAndMemory) {
  struct Case {
    const char* scenario;
    // The wait bounds a quiet spell, while the deadline bounds the call as a whole.
    milliseconds wait;
    milliseconds deadline;
    std::string error;  // the display text, or its beginning when it ends with "…"
    milliseconds within;
  };
  // For "silent" the 300 ms wait runs out long before the five minutes. For "flood" the order is
  // reversed: the deadline of 1000 ms comes before the wait of 2000 ms.
  const std::vector<Case> cases = {
      {"silent", milliseconds(300), std::chrono::minutes(5), "mcp timed out waiting for a response", milliseconds(3000)},
      {"flood", milliseconds(2000), milliseconds(1000), "mcp timed out waiting for a response", milliseconds(4000)},
      {"invalid-json", milliseconds(5000), std::chrono::minutes(5), "mcp decode: …", milliseconds(4000)},
      {"die-mid-call", milliseconds(5000), std::chrono::minutes(5), "mcp transport: MCP server closed its output stream",
       milliseconds(4000)},
      {"huge", milliseconds(5000), std::chrono::minutes(5), "mcp transport: MCP stdio line exceeded 1048576 bytes",
       milliseconds(4000)},
      {"no-newline", milliseconds(5000), std::chrono::minutes(5), "mcp transport: MCP stdio line ended before a newline",
       milliseconds(4000)},
      {"bad-utf8", milliseconds(5000), std::chrono::minutes(5), "mcp transport: MCP stdio line was not valid UTF-8",
       milliseconds(4000)},
  };
  for (const auto& c : cases) {
    auto session = start(c.scenario, {.wait = c.wait, .call_deadline = c.deadline});
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->initialize()) << c.scenario;
    ASSERT_TRUE(session->list_tools()) << c.scenario;
    // Read after the handshake and the listing, so that only the call's own memory and time are
    // counted.
    const long rss_before = peak_rss_kib();
    const auto started = Clock::now();
    auto got = session->call_tool("echo", Json{{"message", "hi"}});
    const auto took = Clock::now() - started;
    ASSERT_FALSE(got) << c.scenario;
    // The ellipsis takes three bytes in UTF-8, so cutting three leaves "mcp decode: " to compare,
    // and the JSON library's own wording after it is left open.
    if (c.error.ends_with("…")) {
      EXPECT_TRUE(got.error().display().starts_with(c.error.substr(0, c.error.size() - 3)))
          << c.scenario << ": " << got.error().display();
    } else {
      EXPECT_EQ(got.error().display(), c.error) << c.scenario;
    }
    EXPECT_LT(took, c.within) << c.scenario;
    // True for the flood row alone, which must last at least its 1000 ms: ending sooner would mean
    // that something other than the deadline stopped it.
    if (c.wait > c.deadline) {
      EXPECT_GE(took, c.deadline) << c.scenario << ": the deadline, not a quiet spell, ended it";
    }
    // A 50 MB message never sits in our memory: at most one line is held. (A flood's bound is the
    // channel's capacity, below; its churn would only measure the sanitizer's quarantine here.)
    if (std::string_view(c.scenario) == "huge") {
      // The readings are in KiB, so the bound is 20 MiB: below the 50 MB message, above the
      // 1048576 bytes that one line may have.
      EXPECT_LT(peak_rss_kib() - rss_before, 20 * 1024) << c.scenario;
    }
  }
}

// With room for two entries, the third send can finish only after one is taken. The test holds
// whichever thread runs first, since a send that starts after the receive finds room at once.
TEST(ReplyChannel, AFullChannelHoldsTheSenderUntilTheReceiverTakesOrLeaves) {
  ReplyChannel channel(2);
  ASSERT_TRUE(channel.send(std::string("a")));
  ASSERT_TRUE(channel.send(std::string("b")));
  // Stays empty until the send returns, which keeps "not finished" apart from a false result.
  std::optional<bool> third;
  std::thread sender([&] { third = channel.send(std::string("c")); });
  auto first = channel.receive_until(Clock::now() + std::chrono::seconds(5));
  ASSERT_EQ(first.outcome, ReplyChannel::Outcome::Received);
  EXPECT_EQ(std::get<std::string>(first.entry), "a");
  // The join must come before the result is read, as the other thread writes it.
  sender.join();
  EXPECT_EQ(third, true) << "room made, the held send went through";

  // "b" and "c" now fill the channel again, so this send cannot be queued. It returns false
  // whether the receiver leaves before it starts or while it waits.
  std::optional<bool> fourth;
  std::thread blocked([&] { fourth = channel.send(std::string("d")); });
  channel.close_receiving();
  blocked.join();
  EXPECT_EQ(fourth, false) << "a send that waited for room is released, not queued, once the receiver left";

  // Closing the sending side does not discard what is queued. The entry is delivered even with a
  // deadline that is already due, and only then does the channel report Closed.
  ReplyChannel ended;
  ASSERT_TRUE(ended.send(McpError::transport("last")));
  ended.close_sending();
  EXPECT_EQ(ended.receive_until(Clock::now()).outcome, ReplyChannel::Outcome::Received);
  EXPECT_EQ(ended.receive_until(Clock::now() + std::chrono::seconds(5)).outcome, ReplyChannel::Outcome::Closed);
}

// An undecodable line costs one request: it is consumed, and the next request finds its own reply.
// A dead server is not started again, so later requests fail as transport errors.
TEST(ChildTransport, ASessionGoesOnAfterAnUndecodableLineButNotAfterItsServerDied) {
  auto garbled = start("invalid-json");
  ASSERT_TRUE(garbled->initialize());
  EXPECT_EQ(garbled->call_tool("echo", Json::object()).error().kind(), McpError::Kind::Decode);
  auto tools = garbled->list_tools();
  ASSERT_TRUE(tools) << tools.error().display();
  EXPECT_FALSE(tools->empty());

  auto dying = start("die-mid-call");
  ASSERT_TRUE(dying->initialize());
  EXPECT_FALSE(dying->call_tool("echo", Json::object()));
  auto after = dying->list_tools();
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().kind(), McpError::Kind::Transport);
  // The cast holds because start() always builds the session on a ChildTransport.
  auto& transport = static_cast<ChildTransport&>(dying->transport());
  EXPECT_FALSE(transport.alive());
}

TEST(ChildTransport, NotificationsKeepARequestAliveAcrossQuietSpellsShorterThanTheWait) {
  auto session = start("ok", {.wait = milliseconds(400)});
  ASSERT_TRUE(session->initialize());
  // Six steps of 150 ms take about 900 ms, more than twice the 400 ms wait, so the call can
  // succeed only if the wait starts anew within it.
  auto got = session->call_tool("slow", Json{{"steps", 6}, {"interval_ms", 150}});
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->text, "done after 6 steps");
}

// CPU seconds this process has used so far, every thread counted.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  // User and system time are added, because reading from a pipe is largely work in the kernel.
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The wait and the deadline lie far apart so that the elapsed time shows which one ended the
// request: between 1500 and 3500 ms it was the wait, not the 20-second deadline.
TEST(ChildTransport, AFloodingServerGetsOneWaitNotTheDeadlineAndIsNotDrainedFlatOut) {
  const milliseconds wait(1500);
  const milliseconds deadline(20000);
  struct Case {
    const char* scenario;
    bool at_start;  // floods the handshake (an add) rather than a call
  };
  for (const Case c : {Case{"flood", false}, Case{"flood-at-start", true}}) {
    auto session = start(c.scenario, {.wait = wait, .call_deadline = deadline});
    ASSERT_TRUE(session);
    // In the other scenario the handshake is the request being measured, so it must not be made
    // here.
    if (!c.at_start) {
      ASSERT_TRUE(session->initialize()) << c.scenario;
    }
    const double cpu_before = cpu_seconds();
    const auto started = Clock::now();
    // The two requests have different result types, so the error is copied into one place for the
    // checks they share.
    std::optional<McpError> failed;
    if (c.at_start) {
      auto got = session->initialize();
      if (!got) failed = got.error();
    } else {
      auto got = session->call_tool("echo", Json::object());
      if (!got) failed = got.error();
    }
    const auto took = Clock::now() - started;
    const double cpu = cpu_seconds() - cpu_before;
    ASSERT_TRUE(failed) << c.scenario;
    EXPECT_EQ(*failed, McpError::timeout()) << c.scenario;
    EXPECT_GE(took, wait) << c.scenario;
    EXPECT_LT(took, wait + milliseconds(2000)) << c.scenario << ": the flood kept the request alive";
    // Less than half of the elapsed time may be spent on the CPU: a request of 1.5 s has to stay
    // under 0.75 s.
    EXPECT_LT(cpu, 0.5 * std::chrono::duration<double>(took).count())
        << c.scenario << ": the flood was read as fast as it came (" << cpu << " s of CPU)";
  }

  // A stop still ends a request at once while its flood is being held back.
  auto session = start("flood", {.wait = std::chrono::minutes(1)});
  ASSERT_TRUE(session->initialize());
  std::optional<Expected<McpCallResult, McpError>> result;
  std::thread caller([&] { result = session->call_tool("echo", Json::object()); });
  // Gives the call time to be in flight, with the flood arriving, before the stop. The wait is a
  // minute, so a return within 500 ms of the stop comes from the stop.
  std::this_thread::sleep_for(milliseconds(800));
  const auto stopped = Clock::now();
  session->stop_signal()->stop();
  caller.join();
  EXPECT_LT(Clock::now() - stopped, milliseconds(500));
  // The first half checks that the call returned, the second that it returned an error.
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(result->error().display(), "mcp transport: MCP call was stopped because its server is stopping");
}

TEST(ChildTransport, ProtocolEdgeCasesOverStdio) {
  {
    auto session = start("string-ids");
    ASSERT_TRUE(session->initialize());
    auto got = session->call_tool("echo", Json{{"message", "real answer"}});
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->text, "real answer");
  }
  {
    auto session = start("cursor-loop");
    ASSERT_TRUE(session->initialize());
    // A cursor seen before ends the listing with an error, as following it would never reach a
    // last page.
    EXPECT_EQ(session->list_tools().error().display(), "mcp protocol error: tools/list returned a repeated cursor");
  }
  {
    auto session = start("ok", {}, {"--tools", "4090", "--page-size", "1000"});  // 6 + 4090 = 4096
    ASSERT_TRUE(session->initialize());
    auto tools = session->list_tools();
    ASSERT_TRUE(tools) << tools.error().display();
    EXPECT_EQ(tools->size(), 4096u);
    // The generated tools are numbered from 0 and come after the six fixed ones, so the last of
    // 4090 is "tool-4089". A complete listing needs five pages of up to 1000.
    EXPECT_EQ(tools->back().name, "tool-4089");
  }
  {
    // One more makes 6 + 4091 = 4097. The listing fails as a whole instead of being cut to the
    // first 4096.
    auto session = start("ok", {}, {"--tools", "4091", "--page-size", "1000"});
    ASSERT_TRUE(session->initialize());
    EXPECT_EQ(session->list_tools().error().display(), "mcp protocol error: tools/list catalog exceeded 4096 entries");
  }
  {
    auto session = start("fresh-cursors");
    ASSERT_TRUE(session->initialize());
    EXPECT_EQ(session->list_tools().error().display(), "mcp protocol error: tools/list exceeded 10000 pages");
    // One id for the handshake and 10000 for the pages make 10002 the next, so no further page was
    // asked for.
    EXPECT_EQ(session->next_request_id(), 10002u);
  }
  {
    auto session = start("blank-version");
    auto info = session->initialize();
    ASSERT_TRUE(info) << "stdio takes any answered version";
    EXPECT_EQ(info->protocol_version, "2025 06 18");
  }
  {
    auto session = start("error-null");
    EXPECT_EQ(session->initialize().error().display(), "mcp protocol error: initialize (code 0): unknown error");
  }
}

TEST(ChildTransport, ToolsSeeTheirEnvironmentAndContent) {
  PipedChildOptions child;
  // A given environment replaces the inherited one entirely, which is why PATH is listed too and
  // HOME reads as empty.
  child.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "VELMORIA_PROBE=from-the-plan"};
  auto session = start("ok", {}, {}, child);
  ASSERT_TRUE(session->initialize());
  EXPECT_EQ(session->call_tool("get_env", Json{{"name", "VELMORIA_PROBE"}})->text, "from-the-plan");
  EXPECT_EQ(session->call_tool("get_env", Json{{"name", "HOME"}})->text, "") << "nothing inherited beyond the plan";
  // A tool that reports failure is still an answered call: the result has its error flag set and
  // there is no McpError. An unknown tool, below, is refused by the server and does become one.
  EXPECT_EQ(*session->call_tool("fail", Json::object()), (McpCallResult{"the tool failed on purpose", true}));
  // Several text parts are joined with a newline.
  EXPECT_EQ(session->call_tool("mixed", Json::object())->text, "one\ntwo");
  auto draft = session->call_tool("stage_draft", Json{{"title", "T"}, {"body", "B"}});
  ASSERT_TRUE(draft);
  EXPECT_EQ(Json::parse(draft->text), (Json{{"staged", true}, {"title", "T"}, {"body", "B"}}));
  EXPECT_EQ(session->call_tool("nope", Json::object()).error().display(),
            "mcp protocol error: tools/call (code -32602): unknown tool nope");
}

TEST(ChildTransport, AStopEndsACallInFlightAndEveryLaterOne) {
  auto session = start("silent", {.wait = std::chrono::minutes(1)});
  ASSERT_TRUE(session->initialize());
  // Taken before the thread starts, so the stop does not go through the session while the call is
  // using it.
  auto stop = session->stop_signal();
  std::optional<Expected<McpCallResult, McpError>> result;
  const auto started = Clock::now();
  std::thread caller([&] { result = session->call_tool("echo", Json::object()); });
  // There is no pause first, so the stop may come before the request or during it. Both must give
  // the same error, and the stop stays in force for later requests.
  stop->stop();
  caller.join();
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(result->error().display(), "mcp transport: MCP call was stopped because its server is stopping");
  EXPECT_EQ(session->list_tools().error().display(), result->error().display());
}

TEST(ChildTransport, AServerThatStopsReadingHoldsAWriteOneWaitAtMostAndNeverPastTheDeadlineOrAStop) {
  // The shift gives 4 MiB. The write has to block once the pipe is full, or the call would be
  // waiting for a reply instead.
  const Json big = {{"message", std::string(4 << 20, 'm')}};  // far more than a pipe holds
  struct Case {
    milliseconds wait;
    milliseconds deadline;
    milliseconds ends;  // what ends the write: the wait, as a silent server's, or the deadline
  };
  // Each row sets one limit short and the other to five minutes, so the shorter one must end the
  // blocked write.
  const std::vector<Case> cases = {
      {milliseconds(300), std::chrono::minutes(5), milliseconds(300)},
      {std::chrono::minutes(5), milliseconds(1000), milliseconds(1000)},
  };
  for (const auto& c : cases) {
    auto session = start("stops-reading-after-list", {.wait = c.wait, .call_deadline = c.deadline});
    ASSERT_TRUE(session->initialize());
    ASSERT_TRUE(session->list_tools());
    const auto started = Clock::now();
    EXPECT_EQ(session->call_tool("echo", big).error(), McpError::timeout()) << c.ends.count();
    const auto took = Clock::now() - started;
    EXPECT_GE(took, c.ends);
    EXPECT_LT(took, c.ends + std::chrono::seconds(3));
  }
  {
    auto session = start("stops-reading-after-list", {.wait = std::chrono::minutes(1)});
    ASSERT_TRUE(session->initialize());
    ASSERT_TRUE(session->list_tools());
    auto stop = session->stop_signal();
    std::optional<Expected<McpCallResult, McpError>> result;
    const auto started = Clock::now();
    std::thread caller([&] { result = session->call_tool("echo", big); });
    stop->stop();
    caller.join();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error().display(), "mcp transport: MCP call was stopped because its server is stopping");
  }
}

// A write the deadline cut off leaves half a message in the server's input. A server that reads on
// finds that half as one bad line and the next message whole on the line after it, never glued to
// it. The server here gives back each line it reads, once it starts reading.
TEST(ChildTransport, AfterACutWriteTheNextMessageStartsOnAFreshLine) {
  // The shell leaves its input unread for a second and then becomes cat, which returns every line
  // to the transport as if it were a server's output.
  auto spawned = ChildTransport::spawn({"/bin/sh", "-c", "sleep 1; exec cat"});
  ASSERT_TRUE(spawned) << spawned.error().display();
  auto& transport = **spawned;
  const std::string half(1 << 20, 'h');  // far more than a pipe holds before the server reads
  // The 200 ms run out within that second, with the pipe full and the line only partly written.
  EXPECT_EQ(transport.send_line_until(half, Clock::now() + milliseconds(200)).error(), McpError::timeout());
  // Shaped as a reply with id 7, because cat sends it straight back and await_reply looks for that
  // id.
  const Json next = {{"jsonrpc", "2.0"}, {"id", 7}, {"result", {{"content", Json::array()}}}};
  ASSERT_TRUE(transport.send_line(next.dump()));

  const ReplyWait wait{.per_message = std::chrono::seconds(10), .deadline = Clock::now() + std::chrono::seconds(20)};
  // The half message comes back as a line of its own that does not decode; the next message follows.
  auto first = transport.await_reply(7, wait);
  ASSERT_FALSE(first) << first->dump();
  EXPECT_EQ(first.error().kind(), McpError::Kind::Decode) << first.error().display();
  // The same id is awaited again: the decode error used up the bad line only, and the reply is
  // still to come.
  auto second = transport.await_reply(7, wait);
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(*second, next);
}

TEST(ChildTransport, DroppingTheTransportEndsTheChildAndAChattyErrorStreamStaysBounded) {
  auto spawned = ChildTransport::spawn({VELMORIA_STANDIN_MCP_PATH, "stdio", "--scenario", "stderr-flood"});
  ASSERT_TRUE(spawned) << spawned.error().display();
  // Taken now because the transport is about to be moved into the session.
  const pid_t pid = (*spawned)->pid();
  McpSession session(std::move(*spawned));
  ASSERT_TRUE(session.initialize()) << "4 MiB on standard error never blocks the server";
  auto& transport = static_cast<ChildTransport&>(session.transport());
  EXPECT_TRUE(transport.alive());
  // The tail keeps at most 64 KiB of the 4 MiB written.
  EXPECT_LE(transport.stderr_tail().size(), 64u * 1024);
  EXPECT_FALSE(transport.stderr_tail().empty());
  {
    // The move hands the transport to a session that ends with this block, and the child must end
    // with it. The reference above must not be used afterwards.
    McpSession dropped(std::move(session));
  }
  // Signal 0 sends nothing and only asks whether the process exists. A killed child that nobody
  // had waited for would still be found, so ESRCH shows that it was reaped as well.
  EXPECT_EQ(::kill(pid, 0), -1) << "the child is killed and reaped";
  EXPECT_EQ(errno, ESRCH);
}

TEST(ChildTransport, AServerGoneBeforeItsHandshakeFailsAsATransportError) {
  auto session = start("exit-at-start");
  ASSERT_TRUE(session);
  auto info = session->initialize();
  ASSERT_FALSE(info);
  // Either the request met a closed pipe or its reply a closed stream, as the exit raced it.
  EXPECT_EQ(info.error().kind(), McpError::Kind::Transport) << info.error().display();
  EXPECT_TRUE(info.error().display() == "mcp transport: MCP server closed its output stream" ||
              info.error().display() == "mcp transport: write to MCP server failed: Broken pipe")
      << info.error().display();
}

TEST(ChildTransport, AProgramThatCannotStartIsAnError) {
  // The failed start is reported by spawn itself with the system's code, and not later as a closed
  // stream.
  auto spawned = ChildTransport::spawn({"/nonexistent/tool-server"});
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().code, ENOENT);
}

}  // namespace
}  // namespace velmoria::mcp_host
