// The boot record journal and the boot watchdog on a clock the test moves; the hang watchdog's
// stall rule, report and stack classes; then real processes: a main loop held past the threshold,
// and launches of the back end that never paint.
#include <gtest/gtest.h>

#include <fstream>

#include "core/child_process.h"
#include "reliability/boot_watchdog.h"
#include "reliability/hang_watchdog.h"
#include "support/file_text.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velmoria::reliability {
namespace {
namespace fs = std::filesystem;
using velmoria::testing::LogCapture;
using velmoria::testing::TempDir;
using velmoria::testing::file_text;

Context plain_context(std::initializer_list<std::pair<const std::string, std::string>> vars = {}) {
  return Context(std::make_shared<MapEnvironment>(vars), std::make_shared<FakeClock>());
}

BootRecord record_of(std::string outcome, std::string launch, std::optional<Recovery> r = std::nullopt) {
  return make_record("1.0.0", launch, outcome, r, 0, plain_context());
}

// Each first rung has its own give-up sentence; a rung the ladder never answers (the pre-clear's)
// says the ladder's record broke instead of claiming a reload that nothing requested.
TEST(BootWatchdog, TheGiveUpLineNamesWhatTheFirstRungEstablished) {
  const std::string stood_down =
      "recovery stood down because paint was reported, yet this deadline expired without one — contradictory "
      "readings, and nothing about the cause was established";
  const std::string broken = "the give-up branch was reached with NO recovery recorded — internal invariant broken";
  const std::vector<std::pair<std::optional<Recovery>, std::string>> cases{
      {Recovery::StoodDownBeforeClear, stood_down},
      {Recovery::StoodDownDuringSettle, stood_down},
      {Recovery::NoWindow,
       "recovery DID NOT RUN: there was no webview window to act on. Nothing was cleared, so nothing about the cause "
       "was tested"},
      {Recovery::ClearFailed,
       "recovery DID NOT RUN: clearing the webview state failed. No reload was requested, so nothing about the cause "
       "was tested"},
      {Recovery::ReloadFailed,
       "the state WAS cleared but the reload could not be requested, so this window is running on cleared state that "
       "was never re-loaded"},
      {Recovery::Recovered,
       "a clear and a reload were REQUESTED. Both calls only enqueue, and a reload is a no-op on a webview that never "
       "committed a document, so neither whether the clear took effect nor whether anything reloaded is established "
       "here — persisted state is NOT ruled out"},
      {Recovery::PreCleared, broken},
      {std::nullopt, broken},
  };
  for (const auto& [rung, text] : cases) {
    SCOPED_TRACE(rung ? std::string(recovery_variant_name(*rung)) : "none");
    EXPECT_EQ(give_up_reason(rung), text);
  }
}

TEST(BootJournal, RecordsCarryTheirRungAndTheDrainLeavesThisLaunch) {
  EXPECT_NE(write_json(record_of("painted", "a")).dump().find("\"recovery\":null,\"state_cleared\":false"), std::string::npos);
  // state_cleared follows the rung: a stand-down during the settle comes after the clear has run,
  // while with no window there was nothing to clear.
  EXPECT_TRUE(record_of("painted", "a", Recovery::StoodDownDuringSettle).state_cleared);
  EXPECT_FALSE(record_of("gave_up", "a", Recovery::NoWindow).state_cleared);

  TempDir temp("boot");
  fs::path dir = temp / "boot";
  fs::create_directories(dir);
  EXPECT_TRUE(take_records(dir, "me").empty());
  EXPECT_FALSE(fs::exists(dir / "records.jsonl"));
  // A drain interrupted after its rename left records.draining behind.
  std::ofstream(dir / "records.draining") << dump_json(write_json(record_of("armed", "old"))).value() << "\n";
  append_record(dir, record_of("armed", "prev"), true);
  append_record(dir, record_of("armed", "me"), true);
  std::ofstream(dir / "records.jsonl", std::ios::app) << "not json\n";
  // The drain reads the leftover file before the journal, so old comes ahead of prev. The record
  // of me belongs to the launch that is asking, so it stays in the journal, while the unreadable
  // line is dropped.
  auto taken = take_records(dir, "me");
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].launch_id, "old");
  EXPECT_EQ(taken[1].launch_id, "prev");
  EXPECT_FALSE(fs::exists(dir / "records.draining"));
  auto left = file_text(dir / "records.jsonl");
  EXPECT_NE(left.find("\"launch_id\":\"me\""), std::string::npos);
  EXPECT_EQ(left.find("not json"), std::string::npos);
}

TEST(BootJournal, ATornLineIsSkippedAndNeverSwallowsTheNextRecord) {
  // The torn line ends without a newline, as after a write cut short. Text appended straight after
  // it would join the same line and be lost with it.
  const std::string torn = R"({"outcome":"armed","recovery":null,"state_cl)";
  const std::string whole = dump_json(write_json(record_of("armed", "whole"))).value() + "\n";
  struct Case {
    std::string name;
    std::string journal;   // records.jsonl before the append
    std::string draining;  // records.draining left by an interrupted drain
    std::vector<std::string> taken;
  };
  // In the first two rows the journal itself ends torn when next is appended. In the third the
  // torn text sits in the leftover of a drain, so the append starts a new journal, and the drain
  // then reads whole from the leftover and next from the journal.
  const Case cases[] = {
      {"torn journal tail", whole + torn, "", {"whole", "next"}},
      {"journal of one torn line", torn, "", {"next"}},
      {"torn leftover of a drain", "", whole + torn, {"whole", "next"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp("boot");
    const fs::path dir = temp.path();
    if (!c.journal.empty()) std::ofstream(dir / "records.jsonl", std::ios::binary) << c.journal;
    if (!c.draining.empty()) std::ofstream(dir / "records.draining", std::ios::binary) << c.draining;
    LogCapture logs;
    append_record(dir, record_of("armed", "next"), true);
    // The append logs a torn line when it finds one at the end of records.jsonl; in the leftover
    // row that file does not exist yet, so the count is 0.
    EXPECT_EQ(logs.containing("torn line").size(), c.journal.empty() ? 0u : 1u);
    std::vector<std::string> taken;
    for (const auto& record : take_records(dir, "me")) taken.push_back(record.launch_id);
    EXPECT_EQ(taken, c.taken);
    EXPECT_TRUE(logs.contains("[boot-watchdog] skipped 1 unreadable line(s) of the boot record journal"));
  }
}

// Size decides whether to prune, and the line count decides what stays. With a pad of 10 a line is
// about 20 bytes, so 600 lines come to some 12 KB and survive the append as 601. With a pad of 300
// they come to about 186,000 bytes, past the 131,072 of 128 KiB, and the append cuts the file to
// 500 lines.
TEST(BootJournal, PrunesToTheLast500LinesOnlyPast128KiB) {
  TempDir temp("boot");
  fs::path dir = temp.path();
  auto fill = [&](std::size_t lines, std::size_t pad) {
    std::ofstream out(dir / "records.jsonl", std::ios::trunc);
    for (std::size_t i = 0; i < lines; ++i) out << "line " << i << " " << std::string(pad, 'x') << "\n";
  };
  auto count = [&] {
    auto text = file_text(dir / "records.jsonl");
    return std::count(text.begin(), text.end(), '\n');
  };
  fill(600, 10);  // short lines: under 128 KiB
  append_record(dir, record_of("armed", "x"), true);
  EXPECT_EQ(count(), 601);
  fill(600, 300);
  append_record(dir, record_of("armed", "x"), true);
  EXPECT_EQ(count(), 500);
  EXPECT_EQ(file_text(dir / "records.jsonl").find("line 100 "), std::string::npos);
  EXPECT_NE(file_text(dir / "records.jsonl").find("line 101 "), std::string::npos);
}

// Windows the ladder acts on, with what each call did.
struct FakeWindows final : WebviewWindows {
  std::vector<std::string> open = {"main"};
  bool clear_fails = false, reload_fails = false;
  std::vector<std::string> calls;
  std::vector<std::string> labels() override { return open; }
  Expected<void, std::string> clear_state(std::string_view label) override {
    // The call is noted before it can fail, so the list shows attempts, not successes.
    calls.push_back("clear " + std::string(label));
    if (clear_fails) return std::unexpected(std::string("no data manager"));
    return {};
  }
  Expected<void, std::string> reload(std::string_view label) override {
    calls.push_back("reload " + std::string(label));
    if (reload_fails) return std::unexpected(std::string("gone"));
    return {};
  }
  Expected<void, std::string> evaluate(std::string_view, std::string, std::function<void(std::string)> done) override {
    calls.push_back("evaluate");
    // The answer is delivered before evaluate returns, so a test can check the result right after
    // the call, without waiting.
    done(script_answer);
    return {};
  }
  Expected<void, std::string> on_destroyed(std::string_view, std::function<void()> destroyed) override {
    // The callback is kept and not run, so the test decides when the window counts as destroyed.
    on_destroy = std::move(destroyed);
    return {};
  }
  Expected<void, std::string> close(std::string_view) override {
    calls.push_back("close");
    return {};
  }
  std::string script_answer = "null";
  std::function<void()> on_destroy;
};

// Holds what one boot watch needs. The setup it hands out points at members of the harness, and
// its sleep captures this, so the harness must outlive the watch and stay where it is. The clock
// is declared before the context because the context is built from it.
struct BootHarness {
  TempDir temp{"boot-watch"};
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  Context context{std::make_shared<MapEnvironment>(), clock};
  BootFlags flags;
  FakeWindows windows;
  std::function<void()> on_tick;  // runs after every sleep
  BootWatchSetup setup(bool with_windows = true) {
    BootWatchSetup s;
    s.context = &context;
    s.flags = &flags;
    s.version = "1.0.0";
    s.launch = "me";
    s.boot_dir = temp / "boot";
    s.crash_dir = temp / "crashes";
    fs::create_directories(*s.boot_dir);
    fs::create_directories(*s.crash_dir);
    s.windows = with_windows ? &windows : nullptr;
    s.clock = clock.get();
    // Sleeping moves the fake clock by the full time asked for and returns at once, so long
    // deadlines take no real time. on_tick runs after the move, which lets a test raise a flag at
    // a chosen tick.
    s.sleep = [this](std::chrono::milliseconds d) {
      clock->advance(d);
      if (on_tick) on_tick();
      return true;
    };
    return s;
  }
  // Reading drains the journal. No launch here is called nobody, so the records of me come back
  // too, and a second call would not return them again.
  std::vector<BootRecord> records() { return take_records(temp / "boot", "nobody"); }
};

TEST(BootWatchdog, AHealthyLaunchRecordsArmedThenPainted) {
  LogCapture log;
  BootHarness h;
  BootWatch watch(h.setup());
  watch.arm();
  h.on_tick = [&] { h.flags.painted = true; };
  ASSERT_TRUE(watch.watch());
  auto records = h.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].outcome, "armed");
  EXPECT_EQ(records[1].outcome, "painted");
  EXPECT_EQ(records[1].recovery, std::nullopt);
  // The paint flag goes up during the first sleep, so the watch ends after one tick of 500 ms.
  EXPECT_EQ(records[1].watched_ms, 500u);
  EXPECT_TRUE(h.flags.terminal_recorded);
  EXPECT_TRUE(h.windows.calls.empty());
}

TEST(BootWatchdog, ABlankLaunchRunsTheLadderOnceThenGivesUp) {
  struct Case {
    std::vector<std::string> open;
    bool clear_fails, reload_fails;
    std::string rung;
    std::vector<std::string> calls;
    std::string reason_start;
  };
  // A full run clears and reloads twice, on the same window both times. A failed clear stops the
  // ladder before any reload, and a failed reload stops it after the first pair. With b and a
  // open, the ladder takes a, though b is listed first.
  const Case cases[] = {
      {{"main"}, false, false, "recovered", {"clear main", "reload main", "clear main", "reload main"},
       "a clear and a reload were REQUESTED"},
      {{"b", "a"}, false, false, "recovered", {"clear a", "reload a", "clear a", "reload a"}, "a clear and a reload"},
      {{}, false, false, "no_window", {}, "recovery DID NOT RUN: there was no webview window"},
      {{"main"}, true, false, "clear_failed", {"clear main"}, "recovery DID NOT RUN: clearing the webview state failed"},
      {{"main"}, false, true, "reload_failed", {"clear main", "reload main"}, "the state WAS cleared"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rung);
    LogCapture log;
    BootHarness h;
    h.windows.open = c.open;
    h.windows.clear_fails = c.clear_fails;
    h.windows.reload_fails = c.reload_fails;
    BootWatch watch(h.setup());
    watch.arm();
    ASSERT_TRUE(watch.watch());
    auto records = h.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].outcome, "gave_up");
    EXPECT_EQ(records[1].recovery, c.rung);
    // Twenty credited seconds per window; the ladder's waits are not credited.
    EXPECT_EQ(records[1].watched_ms, 40000u);
    EXPECT_EQ(h.windows.calls, c.calls);
    EXPECT_TRUE(log.has_line_starting("[boot-watchdog] window STILL blank 20000ms later: " + c.reason_start));
  }
}

TEST(BootWatchdog, ASleepingMachineCreditsTwoSecondsATickAndPaintDuringSettleStandsDown) {
  // A tick counts the time that passed, up to 2000 ms: an hour asleep adds 2 seconds, so a machine
  // waking up does not use up the deadline at once, and 499 ms counts in full.
  EXPECT_EQ(credited_ms(std::chrono::hours(1)), 2000u);
  EXPECT_EQ(credited_ms(std::chrono::milliseconds(499)), 499u);
  LogCapture log;
  BootHarness h;
  BootWatch watch(h.setup());
  watch.arm();
  int ticks = 0;
  h.on_tick = [&] {
    if (++ticks == 42) h.flags.painted = true;  // 40 ticks of window 1, then inside the first settle
  };
  ASSERT_TRUE(watch.watch());
  EXPECT_EQ(watch.first_rung(), Recovery::StoodDownDuringSettle);
  // The clear had run by tick 42 and the reload had not, so paint at that point leaves one call in
  // the list. The launch still ends as painted.
  EXPECT_EQ(h.windows.calls, std::vector<std::string>{"clear main"});
  EXPECT_EQ(h.records()[1].outcome, "painted");
}

TEST(BootWatchdog, PreClearsOnlyWhenUnterminatedLaunchesAreCorroboratedByCrashes) {
  for (bool crash_line : {false, true}) {
    SCOPED_TRACE(crash_line);
    LogCapture log;
    BootHarness h;
    // setup() has to come first, since it creates the folders that the records and the crash
    // report go into.
    auto setup = h.setup();
    for (std::string launch : {"l0", "l1", "l2", "l3"}) append_record(h.temp / "boot", record_of("armed", launch), true);
    // This lands after the armed lines of l1 to l3, so a launch is matched with its ending by
    // launch id and not by its place in the file. That leaves three trailing launches without an
    // end.
    append_record(h.temp / "boot", record_of("painted", "l0"), true);  // l0 finished; l1..l3 did not
    if (crash_line)
      std::ofstream(h.temp / "crashes/reports.jsonl")
          << R"({"kind":"signal:11","signature":"s","top_symbol":null,"app_version":"1","occurred_at":"t"})" << "\n";
    BootWatch watch(std::move(setup));
    watch.arm();
    auto records = h.records();
    // Three unfinished launches are not enough on their own: with no crash report, arm logs the
    // mismatch and clears nothing.
    if (!crash_line) {
      EXPECT_TRUE(log.has_line_starting("[boot-watchdog] 3 trailing unterminated launches but only 0 corroborating crash report(s)"));
      EXPECT_TRUE(h.windows.calls.empty());
      EXPECT_EQ(records.back().outcome, "armed");
      continue;
    }
    ASSERT_GE(records.size(), 2u);
    // Positions count from the end because records of earlier launches may come back as well. The
    // pre-clear is recorded ahead of the armed line, and it clears without a reload.
    EXPECT_EQ(records[records.size() - 2].outcome, "pre_cleared");
    EXPECT_EQ(records[records.size() - 2].recovery, "pre_cleared");
    EXPECT_TRUE(records[records.size() - 2].state_cleared);
    EXPECT_EQ(records.back().outcome, "armed");
    EXPECT_EQ(h.windows.calls, std::vector<std::string>{"clear main"});
  }
}

// The three calls meet a launch that was not armed, one armed without paint, and one painted. Only
// the middle one writes, which is why one record is expected in the end.
TEST(BootWatchdog, TheExitRecordsOnlyABlankLaunch) {
  TempDir home("boot-exit");
  auto context = plain_context({{"HOME", home.path().string()}});
  BootFlags flags;
  record_exit_if_unresolved(context, "1.0.0", flags);  // never armed: nothing
  flags.armed = true;
  flags.set_armed_at(std::chrono::steady_clock::now());
  record_exit_if_unresolved(context, "1.0.0", flags);
  flags.painted = true;
  record_exit_if_unresolved(context, "1.0.0", flags);
  fs::path boot;
  // The data folder's own name is not spelled out here: the entry created under .local/share is
  // taken, and its boot folder is read with a launch id that keeps nothing back.
  for (const auto& e : fs::directory_iterator(home / ".local/share")) boot = e.path() / "boot";
  auto records = take_records(boot, "nobody");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].outcome, "exited_unresolved");
}

TEST(PaintReport, TheInjectionSwitchIgnoresEveryReport) {
  LogCapture log;
  BootFlags flags;
  auto forced = plain_context({{"VELMORIA_FORCE_NO_FIRST_PAINT", "1"}});
  // With the switch set, the report is refused and the flag stays down, so to the watchdog the
  // window still counts as blank. A repeat of an accepted report, as in the last call, still
  // returns true.
  EXPECT_FALSE(note_first_paint(forced, PaintedSurface::app, flags));
  EXPECT_FALSE(flags.painted);
  EXPECT_TRUE(note_first_paint(plain_context(), PaintedSurface::root_error, flags));
  EXPECT_TRUE(note_first_paint(plain_context(), PaintedSurface::app, flags));
  auto lines = log.all();
  ASSERT_EQ(lines.size(), 2u);  // a repeated report logs nothing
  EXPECT_TRUE(lines[0].starts_with("[boot-watchdog] first paint report (the app) IGNORED — VELMORIA_FORCE_NO_FIRST_PAINT"));
  EXPECT_EQ(lines[1], "[boot-watchdog] first paint confirmed (the root error card) — watchdog stood down");
}

TEST(StorageProbe, WritesReadsAndClosesOnlyInAValidIsolatedHome) {
  TempDir temp("probe");
  fs::path home = temp / "velmoria-webkit-paint-gate.Ab3dE9" / "home";
  fs::create_directories(home / ".local/share");
  fs::create_directories(home / ".cache");
  const std::string nonce(64, 'a');
  struct Case {
    std::string mode, nonce, answer;
    fs::path home;
    std::string last_line;
  };
  // The mode is matched by case, a nonce of 63 characters or in capitals is refused, and a home
  // that is not the harness folder has its own error. The answer is JSON text, so the matching
  // nonce has to arrive in quotes, which Json(nonce).dump() adds.
  const Case cases[] = {
      {"Write", nonce, "", home, "[boot-storage-probe] invalid harness directive"},
      {"write", std::string(63, 'a'), "", home, "[boot-storage-probe] invalid harness directive"},
      {"read", std::string(64, 'A'), "", home, "[boot-storage-probe] invalid harness directive"},
      {"read", nonce, "", temp.path(), "[boot-storage-probe] isolated home validation failed"},
      {"read", nonce, Json(nonce).dump(), home, "[boot-storage-probe] persisted nonce confirmed"},
      {"read", nonce, "null", home, "[boot-storage-probe] persisted nonce missing or mismatched"},
      {"write", nonce, "null", home, "[boot-storage-probe] write failed"},
      {"write", nonce, Json(nonce).dump(), home, "[boot-storage-probe] write confirmed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.last_line);
    LogCapture log;
    FakeWindows windows;
    windows.script_answer = c.answer;
    auto context = plain_context({{"VELMORIA_PAINT_GATE_STORAGE_PROBE", c.mode},
                                  {"VELMORIA_PAINT_GATE_STORAGE_NONCE", c.nonce},
                                  {"HOME", c.home.string()}});
    run_storage_probe(context, &windows, nullptr, PaintedSurface::app);
    ASSERT_FALSE(log.all().empty());
    EXPECT_EQ(log.all().back(), c.last_line);
    // Only the last row gets here. A confirmed write closes the window, and the closing line is
    // logged from the destroy callback, so the test has to fire it by hand.
    if (c.last_line.ends_with("write confirmed")) {
      EXPECT_EQ(windows.calls.back(), "close");
      ASSERT_TRUE(windows.on_destroy);
      windows.on_destroy();
      EXPECT_EQ(log.all().back(), "[boot-storage-probe] generation-1 webview closed");
    }
  }
  // Two runs that must stay silent: one has a nonce but no mode, the other a mode but no nonce,
  // reported from the root error card.
  LogCapture quiet;
  FakeWindows windows;
  run_storage_probe(plain_context({{"VELMORIA_PAINT_GATE_STORAGE_NONCE", nonce}}), &windows, nullptr, PaintedSurface::app);
  run_storage_probe(plain_context({{"VELMORIA_PAINT_GATE_STORAGE_PROBE", "read"}}), &windows, nullptr,
                    PaintedSurface::root_error);
  EXPECT_TRUE(quiet.all().empty());
}

// ---- hang watchdog ------------------------------------------------------------------------------

std::string frame(std::string symbol, std::string image) {
  // For main and velmoria-studio this gives "main (velmoria-studio + 0x10)" followed by the load
  // address and slide; the image name is read back from the parentheses.
  return symbol + " (" + image + " + 0x10)  [load 0x1000 slide 0x0]";
}

TEST(StackClass, ReadsTheMainThreadsFrames) {
  const std::string own = "velmoria-studio";
  const auto main_frame = frame("main", own);
  struct Case {
    std::vector<std::string> frames;
    std::uint64_t stall, gap;
    std::string expected;
  };
  // Frames run from the innermost out to main. A frame of the program itself besides main means
  // blocked app code; main alone does not, as the idle row shows. In the suspended row the gap of
  // 600,100 ms covers the whole stall of 600,000 ms. In the libsecret row the library next to main
  // is named, not the inner ones. A stack without main, or with an unmapped frame in it, stays
  // unknown.
  const Case cases[] = {
      {{frame("?", "libc.so.6"), frame("?", "libglib-2.0.so.0"), frame("?", "libglib-2.0.so.0"), frame("?", "libgio-2.0.so.0"), main_frame},
       6000, 1000, "idle_run_loop"},
      {{frame("?", "libc.so.6"), frame("?", "libasan.so.8"), frame("?", "libglib-2.0.so.0"), frame("?", "libgtk-3.so.0"), main_frame},
       600000, 600100, "process_suspended"},
      {{frame("?", "libc.so.6"), frame("work()", own), frame("?", "libglib-2.0.so.0"), main_frame}, 6000, 1000,
       "app_frame_blocked"},
      {{frame("?", "libc.so.6"), frame("?", "libdbus-1.so.3"), frame("?", "libgio-2.0.so.0"), frame("?", "libsecret-1.so.0"), main_frame},
       6000, 1000, "system_xpc_blocked:libsecret-1.so.0"},
      {{frame("?", "libc.so.6"), frame("?", "libglib-2.0.so.0")}, 6000, 1000, "unknown"},
      {{"<no frames resolved>"}, 6000, 1000, "unknown"},
      {{frame("?", "libc.so.6"), "? (unmapped @ 0x0000000000000010)", main_frame}, 6000, 1000, "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_stack(c.frames, c.stall, c.gap, own), c.expected) << c.expected;
  EXPECT_EQ(frame_image("? (unmapped @ 0x0000000000000010)"), std::nullopt);
  EXPECT_EQ(frame_image(frame("main @ a.cpp:3", own)), own);
}

// A main loop that runs nothing by itself. It keeps the latest heartbeat in last; the test runs it
// to play a loop that answers, or leaves it to play one that hangs.
struct FakeLoop final : MainLoop {
  bool refuse = false;
  std::function<void()> last;
  Expected<void, std::string> post(std::function<void()> task) override {
    if (refuse) return std::unexpected(std::string("the loop is gone"));
    last = std::move(task);
    return {};
  }
  std::optional<std::string> mode() override { return std::string("default"); }
};

TEST(HangWatchdog, OneReportPerStallOfFiveSecondsAndNoneUnderANotice) {
  LogCapture log;
  TempDir temp("hangs");
  std::uint64_t now = 1'000'000;
  std::atomic<std::uint64_t> notices{0};
  FakeLoop loop;
  auto clock = std::make_shared<FakeClock>();
  Context context(std::make_shared<MapEnvironment>(), clock);  // report names carry the time
  HangWatchSetup setup;
  setup.context = &context;
  setup.loop = &loop;
  setup.hangs_dir = temp.path();
  setup.version = "1.0.0";
  setup.own_image = "velmoria-studio";
  setup.modal_notices = &notices;
  setup.now = [&] { return now; };
  setup.sample_main_thread = [] {
    return std::optional(std::vector<std::string>{frame("?", "libc.so.6"), frame("hold()", "velmoria-studio"),
                                                  frame("main", "velmoria-studio")});
  };
  HangWatch watch(setup);
  auto reports = [&] { return std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()); };
  // One second of watching. The millisecond counter and the fake clock move together, then the
  // watch posts its heartbeat. Running the stored task is what answers it, so an unanswered call
  // lets the stall grow by 1000 ms.
  auto second = [&](bool answered) {
    now += 1000;
    clock->advance(std::chrono::seconds(1));
    watch.run_once();
    if (answered) loop.last();
  };
  for (int i = 0; i < 4; ++i) second(false);
  // 4 x 1000 + 900 = 4900 ms, just under the limit; the 100 ms added below reach 5000 exactly, and
  // that is enough for a report.
  now += 900;  // 4.9 s without a heartbeat
  watch.run_once();
  EXPECT_EQ(reports(), 0);
  now += 100;  // 5.0 s
  watch.run_once();
  EXPECT_EQ(reports(), 1);
  for (int i = 0; i < 25; ++i) second(false);  // a 30 s stall is still one report
  EXPECT_EQ(reports(), 1);
  // The answer ends the stall and allows a new report. The next one comes at the fifth of the six
  // silent seconds, and the sixth adds none.
  second(true);  // responsive again
  for (int i = 0; i < 6; ++i) second(false);
  EXPECT_EQ(reports(), 2);
  second(true);
  notices = 1;
  for (int i = 0; i < 20; ++i) second(false);
  EXPECT_EQ(reports(), 2);

  // No report was written under the notice, so the last one is still the second, taken 5000 ms
  // after the heartbeat was answered.
  auto text = file_text(*watch.last_report());
  EXPECT_TRUE(text.starts_with("Velmoria Studio — main-thread hang report\nversion: 1.0.0\n"));
  EXPECT_NE(text.find("\nstalled_for_ms: 5000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nprocess_suspension: no\n"), std::string::npos);
  EXPECT_NE(text.find("\nmain_runloop_mode: default\nnested_run_loop: no\nheartbeat_post: ok\n"), std::string::npos);
  EXPECT_NE(text.find("\nstack_class: app_frame_blocked\n"), std::string::npos);
  EXPECT_TRUE(log.has_line_starting("[hang-watchdog] STALL detected (5000ms unresponsive) — captured "));

  // A loop that refuses the heartbeat is logged as a failed post, with the loop's own error in the
  // line.
  loop.refuse = true;
  second(false);
  EXPECT_TRUE(log.has_line_starting("[hang-watchdog] heartbeat post FAILED (the loop is gone) — a stall verdict"));
}

TEST(HangWatchdog, KeepsTheNewest25Reports) {
  TempDir temp("hangs");
  // The times are set by hand, one second apart, because files written in a quick loop could share
  // a time and leave the oldest one undecided. With 26 files and room for 25, hang-00 has to go
  // and hang-01 stays.
  auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (int i = 0; i < 26; ++i) {
    std::ofstream(temp / fmt::format("hang-{:02}.txt", i)) << "x";
    fs::last_write_time(temp / fmt::format("hang-{:02}.txt", i), base + std::chrono::seconds(i));
  }
  prune_hangs(temp.path());
  EXPECT_FALSE(fs::exists(temp / "hang-00.txt"));
  EXPECT_TRUE(fs::exists(temp / "hang-01.txt"));
}

TEST(RealHang, AMainLoopHeldPastTheThresholdLeavesOneClassedReport) {
  TempDir temp("real-hang");
  ChildOptions options;
  // The test folder serves as the child's home. Leak checks are off because leaks found at exit
  // would make the exit code nonzero and fail the run over something not tested here.
  options.env = std::vector<std::string>{"HOME=" + temp.path().string(), "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"};
  options.timeout = std::chrono::seconds(60);
  auto ran = run_child({VELMORIA_HANG_CHILD, temp.path().string()}, options);
  ASSERT_TRUE(ran) << ran.error().display();
  ASSERT_EQ(ran->exit_code, 0) << ran->stderr_text;
  // The folder is also the child's home, so other files may turn up in it; the name prefix picks
  // out the reports.
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(temp.path()))
    if (e.path().filename().string().starts_with("hang-")) found.push_back(e.path());
  ASSERT_EQ(found.size(), 1u) << ran->stderr_text;
  auto text = file_text(found[0]);
  EXPECT_NE(text.find("\nstack_class: app_frame_blocked\n"), std::string::npos) << text;
  EXPECT_NE(text.find("hold_the_main_loop"), std::string::npos) << text;
  EXPECT_NE(text.find("\nsurface: /home/today\nscope_type: company\n"), std::string::npos) << text;
  // 21 probes were recorded: the first one is gone from the last 20.
  EXPECT_EQ(text.find("correlation_id=1 "), std::string::npos) << text;
  // The space after the number ends the match; without it the search for 1 above would also hit 10
  // to 19.
  EXPECT_NE(text.find("correlation_id=21 "), std::string::npos) << text;
}

// The window-less driver paints nothing and arms no boot watch: its runs, in either mode, leave no
// record that a window started later on the same data folder would count as a launch that did not
// end cleanly.
TEST(RealBoot, TheHeadlessDriverLeavesNoBootRecord) {
  TempDir home("real-boot");
  // The runs share one home, so a record left by an early one would show up in a later one. The
  // lambda returns a value, so it uses EXPECT: an ASSERT needs a function that returns void. A run
  // that gave no result yields an empty string, and the reply check below then fails.
  auto launch = [&](std::vector<std::string> argv, std::string input) {
    ChildOptions options;
    options.env = std::vector<std::string>{"HOME=" + home.path().string(), "PATH=/usr/bin:/bin",
                                           "ASAN_OPTIONS=detect_leaks=0", "VELMORIA_DISABLE_UPDATE_ROLLBACK=1"};
    options.stdin_bytes = std::move(input);
    options.timeout = std::chrono::seconds(60);
    auto ran = run_child(argv, options);
    EXPECT_TRUE(ran && ran->exit_code == 0) << (ran ? ran->stderr_text : ran.error().display());
    return ran ? ran->stdout_text : std::string();
  };
  for (int i = 0; i < 2; ++i) launch({VELMORIA_HEADLESS_PATH}, "");
  launch({VELMORIA_HEADLESS_PATH, "--serve-interface"}, "");
  std::string out = launch({VELMORIA_HEADLESS_PATH}, "{\"id\":1,\"cmd\":\"boot_take_pending_records\"}\n");
  auto line = out.substr(0, out.find('\n'));
  auto reply = parse_json(line);
  ASSERT_TRUE(reply && reply->contains("ok")) << out;
  EXPECT_EQ((*reply)["ok"], Json::array()) << out;
  std::error_code ec;
  // The empty list alone could also come from a journal that had been emptied, so the home is
  // searched for the file itself.
  for (const auto& entry : fs::recursive_directory_iterator(home.path(), ec))
    EXPECT_NE(entry.path().filename(), "records.jsonl") << "no boot journal is written at all: " << entry.path();
}

}  // namespace
}  // namespace velmoria::reliability
