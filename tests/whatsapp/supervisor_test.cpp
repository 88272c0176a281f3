#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <sstream>

#include "core/atomic_file.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "whatsapp/bridge_client.h"
#include "whatsapp/saved_state.h"
#include "whatsapp/supervisor.h"

namespace velmoria::whatsapp {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::TempDir;
using Snapshot = Supervisor::Snapshot;

constexpr auto kUnit = 40ms;
constexpr auto kWait = 20s;  // bound on waits for things that do happen

SupervisorTimings short_timings() {
  SupervisorTimings t;
  t.backoff_unit = kUnit;
  t.stop_grace = 1500ms;
  t.stop_poll = 10ms;
  t.port_poll = 10ms;
  return t;  // long_run stays 60 s, on the fake clock
}

class WhatsAppSupervisor : public ::testing::Test {
 protected:
  // Writes the stand-in's scenario and answers how to start it.
  LaunchSpec spec(const Json& scenario) {
    EXPECT_TRUE(write_file_atomic(dir_ / "standin-scenario.json", scenario.dump()));
    LaunchSpec s;
    s.program = VELMORIA_STANDIN_WHATSAPP_BRIDGE;
    s.working_folder = dir_.path();
    s.port_file = dir_ / "bridge.port";
    s.env = {{"WHATSAPP_API_TOKEN", api_token()}, {"WHATSAPP_EXIT_WITH_PARENT", "true"}};
    return s;
  }
  // Answers false when the limit passes first, so a test can also expect that something does not
  // happen.
  bool wait(const std::function<bool(const Snapshot&)>& done, std::chrono::milliseconds limit = kWait) {
    return supervisor_->wait_until(done, limit);
  }
  // The port is part of the condition because tests dereference it right after the wait.
  static bool running(const Snapshot& s) { return s.phase.kind == PhaseKind::Running && s.port; }

  TempDir dir_;
  FakeClock clock_;
  LogCapture log_;
  // Declared last, so it is destroyed first, while the clock and the log capture still exist.
  std::unique_ptr<Supervisor> supervisor_ = std::make_unique<Supervisor>(clock_, short_timings());
};

// The names this process's threads show in a listing.
std::set<std::string> thread_names() {
  std::set<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // A thread can end between the listing and the read; its name is then skipped. Linux keeps at
    // most 15 characters of a thread name, which "whatsapp-bridge" fills exactly.
    if (std::getline(comm, name)) names.insert(name);
  }
  return names;
}

TEST_F(WhatsAppSupervisor, RunsOnceItsPortFileHoldsAValidPort) {
  supervisor_->start(spec({{"port_file", "none"}}));
  ASSERT_TRUE(wait([](const Snapshot& s) { return s.spawns == 1; }));
  EXPECT_EQ(supervisor_->phase(), BridgePhase::starting());
  // While it waits for the port, the supervision and the port watch run on threads named for them.
  auto names = thread_names();
  // A thread may show its own name a little after it starts, so the listing is repeated for up to
  // 5 s.
  for (auto until = std::chrono::steady_clock::now() + 5s;
       !(names.contains("whatsapp-bridge") && names.contains("whatsapp-port")) && std::chrono::steady_clock::now() < until;
       names = thread_names())
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(names.contains("whatsapp-bridge")) << ::testing::PrintToString(names);
  EXPECT_TRUE(names.contains("whatsapp-port")) << ::testing::PrintToString(names);
  // 0 and 65536 lie just outside the valid range of 1 to 65535. The 150 ms leave time for several
  // port polls of 10 ms, and the watch has to outlast the bad texts, since the good port comes
  // later in the same file.
  for (const char* bad : {"0", "letters", "65536", "", "-1"}) {
    ASSERT_TRUE(write_file_atomic(dir_ / "bridge.port", bad));
    EXPECT_FALSE(wait(running, 150ms)) << '"' << bad << '"';
    EXPECT_EQ(supervisor_->port(), std::nullopt);
  }
  ASSERT_TRUE(write_file_atomic(dir_ / "bridge.port", "  4567\n"));
  ASSERT_TRUE(wait(running));
  EXPECT_EQ(supervisor_->port(), 4567);
  EXPECT_EQ(supervisor_->phase().to_json(), Json({{"kind", "running"}}));
}

TEST_F(WhatsAppSupervisor, StartingTwiceSpawnsOneBridge) {
  supervisor_->start(spec(Json::object()));
  supervisor_->start(spec(Json::object()));
  ASSERT_TRUE(wait(running));
  supervisor_->start(spec(Json::object()));
  auto port = *supervisor_->port();
  ASSERT_TRUE(bridge_get(port, "/api/status"));
  EXPECT_EQ(supervisor_->snapshot().spawns, 1u);
}

TEST_F(WhatsAppSupervisor, ThreeQuickExitsEndTheSupervision) {
  // "open db: " takes 9 characters, so a cut at 200 leaves 191 of the 300 x's in the logged line.
  supervisor_->start(spec({{"stderr_before_listen", {"open db: " + std::string(300, 'x')}}, {"exit_before_listen", 1}}));
  ASSERT_TRUE(wait([](const Snapshot& s) { return s.phase.kind == PhaseKind::Failed; }));
  auto s = supervisor_->snapshot();
  EXPECT_EQ(s.phase, BridgePhase::failed(kBridgeKeepsStopping));
  EXPECT_EQ(s.phase.to_json(), Json({{"kind", "failed"}, {"reason", "whatsapp:bridge_keeps_stopping"}}));
  EXPECT_EQ(s.spawns, 3u);
  // Three exits give two waits: 2 units (80 ms) after the first, 4 units (160 ms) after the
  // second, and the third ends in Failed instead of a wait.
  EXPECT_EQ(s.backoffs, (std::vector<std::chrono::milliseconds>{2 * kUnit, 4 * kUnit}));
  EXPECT_EQ(supervisor_->port(), std::nullopt);
  // Each exit names the line that said why, cut to 200 characters.
  const std::string expected =
      "[whatsapp] the bridge exited (exit status: 1) before it listened: open db: " + std::string(191, 'x');
  auto exits = log_.containing("[whatsapp] the bridge exited");
  ASSERT_EQ(exits.size(), 3u);
  for (const auto& line : exits) EXPECT_EQ(line, expected);
}

TEST_F(WhatsAppSupervisor, ALongRunRestartsAfterOneUnitAndForgetsQuickExits) {
  supervisor_->start(spec(Json::object()));
  ASSERT_TRUE(wait(running));
  // Exactly the long_run threshold, reached without real waiting. The advance has to come while
  // the bridge runs, so that it counts towards this run.
  clock_.advance(60s);
  ASSERT_TRUE(bridge_post(*supervisor_->port(), "/api/standin/exit", {{"code", 3}}));
  ASSERT_TRUE(wait([](const Snapshot& s) { return s.spawns == 2 && running(s); }));
  EXPECT_EQ(supervisor_->snapshot().backoffs, std::vector<std::chrono::milliseconds>{kUnit});
  EXPECT_TRUE(log_.contains("[whatsapp] the bridge exited (exit status: 3)"));

  // Now a quick exit: the count starts from nothing again.
  ASSERT_TRUE(bridge_post(*supervisor_->port(), "/api/standin/exit", {{"code", 0}}));
  ASSERT_TRUE(wait([](const Snapshot& s) { return s.spawns == 3 && running(s); }));
  // The clock has not moved since the restart, so this run is quick even though it exits with code
  // 0. It waits 2 units, as a first quick exit does; had the long run counted too, the wait would
  // be 4.
  EXPECT_EQ(supervisor_->snapshot().backoffs, (std::vector<std::chrono::milliseconds>{kUnit, 2 * kUnit}));
}

TEST_F(WhatsAppSupervisor, AnErrorLineAfterThePortIsKnownIsNotRemembered) {
  supervisor_->start(spec(Json::object()));
  ASSERT_TRUE(wait(running));
  auto port = *supervisor_->port();
  ASSERT_TRUE(bridge_post(port, "/api/standin/stderr", {{"line", "open db: after listening"}}));
  ASSERT_TRUE(bridge_post(port, "/api/standin/exit", {{"code", 1}}));
  ASSERT_TRUE(log_.wait_for("[whatsapp] the bridge exited", kWait));
  EXPECT_EQ(log_.containing("[whatsapp] the bridge exited"),
            std::vector<std::string>{"[whatsapp] the bridge exited (exit status: 1)"});
}

TEST_F(WhatsAppSupervisor, LinesThatAreNotUtf8OrEndlessDoNotEndTheReading) {
  // Before the fix, reading stopped at the first bad line: the phrase line after it was never seen
  // and the bridge counted as exited while it still ran.
  supervisor_->start(spec({{"stderr_invalid_utf8", true},
                           {"stderr_long_line_bytes", 2 << 20},
                           {"stderr_before_listen", {"bridge init: cannot open the store"}},
                           {"exit_before_listen", 2}}));
  ASSERT_TRUE(log_.wait_for("[whatsapp] the bridge exited", kWait));
  EXPECT_EQ(log_.containing("[whatsapp] the bridge exited")[0],
            "[whatsapp] the bridge exited (exit status: 2) before it listened: bridge init: cannot open the store");
  // Stopping first keeps a restart under the old scenario from logging another exit once the log
  // is cleared.
  supervisor_->stop();

  log_.clear();
  supervisor_->start(spec({{"stderr_invalid_utf8", true}, {"stderr_long_line_bytes", 2 << 20}}));
  ASSERT_TRUE(wait(running));
  const auto run = supervisor_->snapshot().run;
  ASSERT_TRUE(bridge_get(*supervisor_->port(), "/api/status"));
  auto s = supervisor_->snapshot();
  EXPECT_TRUE(running(s));
  EXPECT_EQ(s.run, run) << "no exit was taken for the bad lines";
  EXPECT_EQ(s.spawns, 2u);
  EXPECT_TRUE(log_.containing("[whatsapp] the bridge exited").empty());
}

TEST_F(WhatsAppSupervisor, AStopDuringTheBackOffEndsTheSupervisionAtOnce) {
  SupervisorTimings slow = short_timings();
  slow.backoff_unit = 30s;
  supervisor_ = std::make_unique<Supervisor>(clock_, slow);
  supervisor_->start(spec({{"exit_before_listen", 1}}));
  // With a 30 s unit the first back-off lasts 60 s, longer than this wait of 20 s, so it has to be
  // recorded when it begins. The 5 s bounds below fail if the stop or the destructor sits it out.
  ASSERT_TRUE(wait([](const Snapshot& s) { return s.backoffs.size() == 1; }));
  const auto before = std::chrono::steady_clock::now();
  supervisor_->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_EQ(supervisor_->phase(), BridgePhase::stopped());
  EXPECT_FALSE(wait([](const Snapshot& s) { return s.spawns > 1; }, 200ms));
  // The destructor returns once every thread has ended, well before the back-off would have.
  const auto destroying = std::chrono::steady_clock::now();
  supervisor_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - destroying, 5s);
}

TEST_F(WhatsAppSupervisor, StopClosesTheInputAndKillsABridgeThatIgnoresIt) {
  for (bool ignores : {false, true}) {
    SCOPED_TRACE(ignores ? "ignores its input closing" : "exits when its input closes");
    supervisor_->start(spec({{"ignore_input_close", ignores}}));
    ASSERT_TRUE(wait(running));
    const pid_t pid = *supervisor_->snapshot().child_pid;
    const auto before = std::chrono::steady_clock::now();
    supervisor_->stop();
    const auto took = std::chrono::steady_clock::now() - before;
    // The grace of 1500 ms divides the two cases: the first bridge leaves sooner by itself, the
    // second lasts through the whole grace before it is killed.
    if (ignores)
      EXPECT_GE(took, short_timings().stop_grace);
    else
      EXPECT_LT(took, short_timings().stop_grace);
    // Signal 0 sends nothing and just asks whether the process exists. A child that has ended but
    // is not reaped still exists, and the call would return 0.
    EXPECT_EQ(::kill(pid, 0), -1) << "the bridge is gone and reaped";
    auto s = supervisor_->snapshot();
    EXPECT_EQ(s.phase, BridgePhase::stopped());
    EXPECT_EQ(s.port, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "bridge.port"));
  }
}

TEST_F(WhatsAppSupervisor, FailCountsOnlyForItsOwnGeneration) {
  supervisor_->start(spec(Json::object()));
  ASSERT_TRUE(wait(running));
  const auto generation = supervisor_->snapshot().generation;
  // Stands for a late report about an earlier start, which must not take down the bridge that runs
  // now.
  supervisor_->fail(generation - 1, kBridgeWontStart);
  EXPECT_TRUE(running(supervisor_->snapshot()));
  supervisor_->fail(generation, kBridgeWontStart);
  EXPECT_EQ(supervisor_->phase(), BridgePhase::failed(kBridgeWontStart));
  EXPECT_EQ(supervisor_->port(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bridge.port"));
  // A failed phase lasts until the next start, which starts a new bridge.
  supervisor_->start(spec(Json::object()));
  ASSERT_TRUE(wait([](const Snapshot& s) { return s.spawns == 2 && running(s); }));
}

TEST_F(WhatsAppSupervisor, AProgramThatCannotBeSpawnedFails) {
  LaunchSpec missing = spec(Json::object());
  missing.program = dir_ / "no-such-bridge";
  supervisor_->start(missing);
  ASSERT_TRUE(wait([](const Snapshot& s) { return s.phase.kind == PhaseKind::Failed; }));
  EXPECT_EQ(supervisor_->phase(), BridgePhase::failed(kBridgeWontStart));
  EXPECT_TRUE(log_.contains("[whatsapp] could not start the bridge: "));
}

TEST(WhatsAppExitDescription, NamesTheCodeOrTheSignal) {
  // These are raw wait statuses: the exit code sits in bits 8 to 15, so 1 << 8 reads as code 1,
  // while a bare 9 in the low bits means an end by signal 9.
  EXPECT_EQ(exit_description(1 << 8), "exit status: 1");
  EXPECT_EQ(exit_description(0), "exit status: 0");
  EXPECT_EQ(exit_description(SIGKILL), "signal: 9 (SIGKILL)");
}

}  // namespace
}  // namespace velmoria::whatsapp
