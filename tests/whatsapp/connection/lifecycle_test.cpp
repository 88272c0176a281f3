// Switching WhatsApp on and off, the tools server's start and its race with a disconnect, the
// start-up launch and the closed codes, over a scripted bridge and tool host.
#include "whatsapp/connection/lifecycle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/file_text.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "whatsapp/connection/connection_fakes.h"
#include "whatsapp/connection/status.h"

namespace velmoria::whatsapp {
namespace {

namespace fs = std::filesystem;
using testing::World;
using velmoria::testing::file_text;
using velmoria::testing::LogCapture;
using velmoria::testing::TempDir;

using TK = WhatsAppTools::Kind;

// Runs connect, disconnect, the tools start and the start-up launch against a scripted World and a
// temporary folder. A test arranges the World and the saved record, makes the call, then reads the
// outcome from the record on disk, the Connection's tools state and preparing flag, and the
// World's counters. Tools starts wait in held_threads until run_held_threads, so a test chooses
// what happens while one is in flight. The paths are computed from app_data, which has to stay
// declared above them.
struct LifecycleTest : ::testing::Test {
  TempDir app_data{"wa-life"};
  World world;
  Connection connection;
  Paths paths = Paths::under(app_data.path());

  LifecycleTest() {
    world.add_tenant("personal-a", true);
    world.add_tenant("personal-b", true);
    world.add_tenant("team", false);
  }
  Expected<void, IpcError> connect(const std::string& scope) {
    return connect_work(connection, world.services(), app_data.path(), scope);
  }
  Expected<bool, IpcError> disconnect() { return disconnect_work(connection, world.services(), app_data.path()); }
  void write_saved(const Saved& saved) { ASSERT_TRUE(save(paths.root, saved)); }
};

// Each row builds its own folder, World and Connection, as a record saved by one row would decide
// the next: personal-a saved as the holder refuses a connect to personal-b.
TEST(WhatsAppConnect, RefusalsLeaveTheSavedRecordAlone) {
  struct Case {
    const char* name;
    std::function<void(World&, const Paths&)> arrange;
    std::string scope;
    std::string error;
  };
  // An unknown scope gets the same code as a team scope, so the answer does not tell whether it
  // exists. An unreadable index is a different error, as the check itself could not be made. The
  // policy row has a valid scope and no holder, which leaves the policy as the reason.
  const Case cases[] = {
      {"team scope", [](World&, const Paths&) {}, "team", "runtime error: whatsapp:personal_only"},
      {"unknown scope", [](World&, const Paths&) {}, "nobody", "runtime error: whatsapp:personal_only"},
      {"index unreadable", [](World& w, const Paths&) { w.tenants.reset(); }, "personal-a",
       "runtime error: workspaces could not be verified"},
      {"held elsewhere", [](World&, const Paths& p) { ASSERT_TRUE(save(p.root, {true, "personal-a", true})); },
       "personal-b", "runtime error: whatsapp:connected_elsewhere"},
      {"policy refuses", [](World& w, const Paths&) { w.refusal = IpcError::mcp("not on the approved list"); },
       "personal-a", "runtime error: whatsapp:policy_refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir app_data{"wa-life"};
    const auto paths = Paths::under(app_data.path());
    World world;
    Connection connection;
    world.add_tenant("personal-a", true);
    world.add_tenant("personal-b", true);
    world.add_tenant("team", false);
    c.arrange(world, paths);
    // Presence and text are both taken before the call. Only the "held elsewhere" row has saved a
    // record by now; for the other four the check is that none appears.
    const bool existed = fs::exists(paths.state_file());
    const std::string before = file_text(paths.state_file());
    auto result = connect_work(connection, world.services(), app_data.path(), c.scope);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), c.error);
    EXPECT_EQ(fs::exists(paths.state_file()), existed);
    EXPECT_EQ(file_text(paths.state_file()), before);
    EXPECT_EQ(world.bridge_starts, 0);
    EXPECT_TRUE(world.held_threads.empty());
    EXPECT_FALSE(connection.preparing.load());
  }
}

TEST_F(LifecycleTest, ConnectSwitchesOnStartsTheBridgeAndTheTools) {
  write_saved({false, std::nullopt, true});  // linked is kept
  bool preparing_seen = false;
  // The hook fires inside the bridge start, so it samples the flag in the middle of connect_work,
  // which has cleared it again by the time it returns.
  world.on_start = [&] { preparing_seen = connection.preparing.load(); };
  ASSERT_TRUE(connect("personal-a"));
  EXPECT_TRUE(preparing_seen);
  EXPECT_FALSE(connection.preparing.load());
  // The old record was off and without a workspace, but linked. Connecting sets the first two
  // fields and carries the third over, so a later disconnect still knows about the phone.
  EXPECT_EQ(load(paths.root), (Saved{true, "personal-a", true}));
  EXPECT_EQ(world.bridge_starts, 1);
  EXPECT_EQ(connection.tools.copy().kind, TK::starting);
  // The policy saw the launch exactly as it will be made.
  ASSERT_EQ(world.checked.size(), 1u);
  EXPECT_EQ(world.checked[0].name, "velmoria-whatsapp");

  world.run_held_threads();
  EXPECT_EQ(connection.tools.copy().kind, TK::ready);
  EXPECT_EQ(world.started, std::vector<std::string>{"velmoria-whatsapp"});
}

// The record already holds personal-a, so connecting it again is allowed and the bridge's phase
// decides the rest. A running bridge is asked to reconnect, a starting one is left to finish, and
// a failed one is started again. An install is counted just in the two rows without a start.
TEST_F(LifecycleTest, ConnectAgainHandlesTheBridgeByItsPhase) {
  struct Case {
    BridgePhase phase;
    std::optional<std::uint16_t> port;
    int starts, installs;
    std::vector<std::string> posted;
  };
  const Case cases[] = {
      {BridgePhase::running(), 4100, 0, 1, {"/api/auth/reconnect"}},
      {BridgePhase::starting(), std::nullopt, 0, 1, {}},
      {BridgePhase::failed("whatsapp:bridge_keeps_stopping"), std::nullopt, 1, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.phase.kind));
    world = World{};
    world.add_tenant("personal-a", true);
    // The previous row leaves its tools start waiting and its state at starting, which blocks a
    // second start. With that Connection reused, held_threads would stay empty here.
    Connection fresh;
    write_saved({true, "personal-a", false});
    world.phase = c.phase;
    world.port = c.port;
    ASSERT_TRUE(connect_work(fresh, world.services(), app_data.path(), "personal-a"));
    EXPECT_EQ(world.bridge_starts, c.starts);
    EXPECT_EQ(world.installs, c.installs);
    std::vector<std::string> posted;
    for (const auto& r : world.requests) {
      posted.push_back(r.path);
      EXPECT_EQ(r.body, Json(nullptr));
    }
    EXPECT_EQ(posted, c.posted);
    // The tools start either way.
    EXPECT_EQ(world.held_threads.size(), 1u);
  }
}

// A failed bridge start does not undo the switch-on: enabled stays true, while preparing is
// cleared on the error path too. A text that already carries a code is not logged.
TEST_F(LifecycleTest, ADownloadCodeReachesTheMemberUnchangedAndTheRecordStaysOn) {
  LogCapture log;
  world.start_error = IpcError::runtime("whatsapp:download_mismatch");
  auto result = connect("personal-a");
  ASSERT_FALSE(result);
  EXPECT_EQ(coded(result.error(), "whatsapp:connect_failed").display(), "runtime error: whatsapp:download_mismatch");
  EXPECT_TRUE(load(paths.root).enabled);
  EXPECT_FALSE(connection.preparing.load());
  EXPECT_TRUE(log.all().empty());
}

TEST(WhatsAppCoded, OtherErrorsBecomeTheFallbackAndAreLogged) {
  LogCapture log;
  auto io = coded(IpcError::io(IoError{"rename /x", 13}), "whatsapp:connect_failed");
  EXPECT_EQ(io.display(), "runtime error: whatsapp:connect_failed");
  // A near miss: the text begins with "whatsapp" but has no colon after it, so it is not taken as
  // a code. The fallback replaces it and the log line keeps the original.
  auto worker = coded(IpcError::runtime("whatsapp disconnect worker failed"), "whatsapp:disconnect_failed");
  EXPECT_EQ(worker.display(), "runtime error: whatsapp:disconnect_failed");
  // The file error's own path and system text go to the log on a line of their own ("[io] …").
  std::vector<std::string> lines;
  for (const auto& line : log.all())
    if (line.starts_with("[whatsapp]")) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[whatsapp] whatsapp:connect_failed: io error"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "[whatsapp] whatsapp:disconnect_failed: runtime error: whatsapp disconnect worker failed");
}

// The answer is the saved linked flag, unless the bridge confirms a log-out, which makes it false.
// So linked with no port gives true, linked with an accepted log-out false, and linked with a
// refused one true. The clean-up does not depend on the answer: each row ends with the same
// default record and removed folders.
TEST_F(LifecycleTest, DisconnectAnswersWhetherThePhoneMayStillListThisComputer) {
  struct Case {
    const char* name;
    bool linked;
    std::optional<std::uint16_t> port;
    bool logout_accepted;
    bool answer;
  };
  const Case cases[] = {
      {"bridge down, linked", true, std::nullopt, false, true},
      {"bridge down, never linked", false, std::nullopt, false, false},
      {"log-out accepted", true, 4100, true, false},
      {"log-out refused", true, 4100, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world = World{};
    write_saved({true, "personal-a", c.linked});
    // The folders are made first so that their absence afterwards proves a removal. With a
    // subfolder inside, the store needs a recursive one.
    fs::create_directories(paths.store / "backups");
    fs::create_directories(paths.media);
    fs::create_directories(paths.bin);
    world.port = c.port;
    if (c.logout_accepted) world.replies["POST /api/auth/logout"] = Json::object();
    auto result = disconnect();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, c.answer);
    EXPECT_EQ(load(paths.root), Saved{});
    EXPECT_FALSE(fs::exists(paths.store));
    EXPECT_FALSE(fs::exists(paths.media));
    EXPECT_TRUE(fs::exists(paths.bin));  // the release stays
    EXPECT_TRUE(world.key_deleted);
    EXPECT_EQ(world.bridge_stops, 1);
    EXPECT_EQ(world.stopped_names, std::vector<std::string>{"velmoria-whatsapp"});
  }
}

// A FIFO in the saved record's place: the status says it rather than showing WhatsApp off, a launch
// starts nothing and says why in the log, and a disconnect cannot say the phone was never linked.
TEST_F(LifecycleTest, ARefusedRecordIsSaidNotReadAsSwitchedOff) {
  fs::create_directories(paths.root);
  // Opening a FIFO for reading normally blocks until a writer comes, so the file type has to be
  // checked before the open; without that check this test could hang.
  ASSERT_EQ(::mkfifo(paths.state_file().c_str(), 0600), 0);
  auto status = status_work(connection, world.services(), app_data.path(), true);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().display(),
            "shell error: " + paths.state_file().string() +
                " is not a regular file (a link, a FIFO, a folder or a device stands in its place), so it was not read. Move it out of the way, then try again.");

  LogCapture log;
  Connection fresh;
  startup_launch(fresh, world.services(), [&]() -> std::optional<fs::path> { return app_data.path(); });
  EXPECT_EQ(world.bridge_starts, 0);
  EXPECT_FALSE(log.all().empty());

  auto result = disconnect();
  ASSERT_TRUE(result) << result.error().display();
  // The linked flag could not be read, so the disconnect gives the cautious true and not the
  // default record's false.
  EXPECT_TRUE(*result) << "the phone may still list this computer";
  EXPECT_EQ(read_saved(paths.root).value(), Saved{});
  std::size_t fifos = 0;
  // The FIFO is moved aside under a new name, not deleted. symlink_status looks at the entry
  // itself without opening it.
  for (const auto& e : fs::directory_iterator(paths.root))
    if (e.path().filename().string().starts_with("state.json.unusable-") && fs::symlink_status(e.path()).type() == fs::file_type::fifo)
      ++fifos;
  EXPECT_EQ(fifos, 1u);
}

// The first call resets the record, linked included, so the second has no link to report. Being
// switched off already is not an error.
TEST_F(LifecycleTest, DisconnectTwiceSucceedsAndTheSecondAnswersFalse) {
  write_saved({true, "personal-a", true});
  auto first = disconnect();
  auto second = disconnect();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_TRUE(*first);
  EXPECT_FALSE(*second);
}

TEST_F(LifecycleTest, ADisconnectWinsOverAToolsStartInFlight) {
  ASSERT_TRUE(connect("personal-a"));
  ASSERT_EQ(world.held_threads.size(), 1u);
  ASSERT_TRUE(disconnect());
  EXPECT_EQ(connection.tools.copy().kind, TK::off);
  // The start finishes after the disconnect: its server is stopped at once and the state stays off.
  world.run_held_threads();
  EXPECT_EQ(world.started.size(), 1u);
  // The disconnect ran before this server existed, so its own stop could not reach it. The late
  // start has to stop the server by the id it was given.
  EXPECT_EQ(world.stopped_ids, std::vector<std::string>{"srv-1"});
  EXPECT_EQ(connection.tools.copy().kind, TK::off);
}

TEST_F(LifecycleTest, ToolsStartStates) {
  LogCapture log;
  // A registered server makes it ready without a thread.
  world.registered.push_back({"srv-9", "velmoria-whatsapp", {}, true});
  start_tools(connection, world.services(), paths, paths.bin / "w.whl", "personal-a");
  EXPECT_EQ(connection.tools.copy().kind, TK::ready);
  EXPECT_TRUE(world.held_threads.empty());

  // Starting already: a second call starts nothing more.
  world.registered.clear();
  // Set by hand, as the step above left the state at ready. A failed state does not block a retry:
  // the first call moves it to starting, and the second finds that start under way.
  connection.tools.state = WhatsAppTools{TK::failed, std::string(kToolsFailed)};
  start_tools(connection, world.services(), paths, paths.bin / "w.whl", "personal-a");
  start_tools(connection, world.services(), paths, paths.bin / "w.whl", "personal-a");
  EXPECT_EQ(world.held_threads.size(), 1u);
  EXPECT_EQ(connection.tools.copy().kind, TK::starting);

  // The start fails: failed with the tools code and one log line.
  world.tools_error = IpcError::mcp("spawn failed");
  world.run_held_threads();
  EXPECT_EQ(connection.tools.copy(), WhatsAppTools::failed("whatsapp:tools_failed"));
  EXPECT_EQ(log.take(), std::vector<std::string>{"[whatsapp] the tools did not start: mcp error: spawn failed"});

  // No thread: failed at once.
  world.threads_fail = true;
  // With no thread, nothing would later move the state out of starting, so start_tools sets failed
  // itself before it returns. The log text is the system's message for EAGAIN.
  start_tools(connection, world.services(), paths, paths.bin / "w.whl", "personal-a");
  EXPECT_EQ(connection.tools.copy(), WhatsAppTools::failed("whatsapp:tools_failed"));
  EXPECT_EQ(log.take(), std::vector<std::string>{
                            "[whatsapp] could not start the tools thread: Resource temporarily unavailable"});
}

TEST_F(LifecycleTest, ToolsServerLaunch) {
  // No port is passed in: the tools server gets the path of a port file under the store, so its
  // launch can be described before the bridge has a port.
  auto config = mcp_config(paths, paths.bin / "tools.whl");
  EXPECT_EQ(config.name, "velmoria-whatsapp");
  EXPECT_EQ(config.command, "uvx");
  EXPECT_EQ(config.args, (std::vector<std::string>{"--python", "3.13", "--from", (paths.bin / "tools.whl").string(),
                                                   std::string(tools_entry_point())}));
  EXPECT_EQ(config.cwd, paths.root.string());
  EXPECT_EQ(config.catalog_id, "whatsapp-mcp");
  EXPECT_EQ(config.env, (std::map<std::string, std::string>{
                            {"WHATSAPP_API_TOKEN", api_token()},
                            {"WHATSAPP_AUDIT_LOG", "false"},
                            {"WHATSAPP_BRIDGE_HOST", "127.0.0.1"},
                            {"WHATSAPP_BRIDGE_PORT_FILE", (paths.store / "bridge.port").string()},
                            {"WHATSAPP_BRIDGE_SUPERVISOR", "Velmoria"},
                            {"WHATSAPP_MCP_ROOT", paths.root.string()},
                        }));
}

// A launch needs a record that is on and names a workspace, a policy that allows it and a known
// data folder. The rows after the first each lack one of these. The tools start is queued exactly
// when the bridge is started.
TEST_F(LifecycleTest, StartupLaunch) {
  struct Case {
    const char* name;
    std::optional<Saved> saved;
    bool app_data;
    bool refused;
    int starts;
    bool tools;
  };
  const Case cases[] = {
      {"switched on", Saved{true, "personal-a", false}, true, false, 1, true},
      {"switched on without a workspace", Saved{true, std::nullopt, false}, true, false, 0, false},
      {"switched off", Saved{false, "personal-a", false}, true, false, 0, false},
      {"no record", std::nullopt, true, false, 0, false},
      {"policy refuses now", Saved{true, "personal-a", false}, true, true, 0, false},
      {"no application data folder", Saved{true, "personal-a", false}, false, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    world = World{};
    Connection fresh;
    std::error_code ignored;
    // The record is on disk and outlives the World reset; left in place, it would be found by the
    // "no record" row.
    fs::remove(paths.state_file(), ignored);
    if (c.saved) write_saved(*c.saved);
    if (c.refused) world.refusal = IpcError::mcp("not approved");
    startup_launch(fresh, world.services(), [&]() -> std::optional<fs::path> {
      if (!c.app_data) return std::nullopt;
      return app_data.path();
    });
    EXPECT_EQ(world.bridge_starts, c.starts);
    EXPECT_EQ(world.held_threads.size(), c.tools ? 1u : 0u);
    EXPECT_FALSE(fresh.preparing.load());
    if (c.refused) {
      EXPECT_EQ(log.all(), std::vector<std::string>{"[whatsapp] not started: the team's tool policy does not allow it now"});
      // The refusal leaves the record on, so a later launch can start WhatsApp once the policy
      // allows it.
      EXPECT_TRUE(load(paths.root).enabled);
    }
  }
}

}  // namespace
}  // namespace velmoria::whatsapp
