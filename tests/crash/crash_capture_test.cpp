// Crash capture: the pending file's reader, the crash class, finalizing and pruning, the drain, and
// real child processes that crash every way the handler and the hook cover.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/child_process.h"
#include "crash/crash_capture.h"
#include "crash/symbolizer.h"
#include "support/file_text.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velmoria::crash {
namespace {
namespace fs = std::filesystem;
using velmoria::testing::LogCapture;
using velmoria::testing::TempDir;
using velmoria::testing::file_text;

// The fixture gives a test its own crash folder and a log capture. GoogleTest builds a new fixture
// object for each test, so neither files nor log lines carry over from one to the next.
class CrashFolder : public ::testing::Test {
 protected:
  CrashFolder() { fs::create_directories(dir_); }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call reads the folder. Binary mode keeps the bytes as given.
  void write(const std::string& name, std::string_view text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  std::string read(const std::string& name) { return file_text(dir_ / name); }
  // A directory iterator gives names in no fixed order, so they are sorted before a test compares
  // the whole list.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> log() const { return log_.all(); }
  TempDir temp_{"crash"};
  // Built from temp_, so it must stay declared after it: members are initialized in the order of
  // their declaration.
  fs::path dir_ = temp_ / "crashes";
  LogCapture log_;
};

// Ends with a line break, so a test can append record lines directly. On its own it is the file of
// a run that armed capture and recorded nothing.
std::string header(int pid, std::string_view armed = "2026-12-16T05:31:33.123Z") {
  return fmt::format("VELMORIA-CRASH-V1\nversion=1.2.3\nos=linux\narch=x86_64\narmed_at={}\nmodule_path=/x\npid={}\n", armed, pid);
}

TEST(PendingFile, ReadsHeaderKeysFramesAndRefusesWhatIsNotOne) {
  // The input mixes what the reader tolerates: line ends with a carriage return, "when" as another
  // key for the armed time, a signed pid, a repeated key and a line of noise.
  auto p = parse_pending("VELMORIA-CRASH-V1\r\nversion=1.0\r\nwhen=2026-01-01T00:00:00Z\npid=+42\nkind=panic\nkind=signal\n"
                         "signal=x\nSYM main @ a.cpp:3\nSYM only_name\nRAW +0x1f\nRAW zz\nMAP 1-2 r-xp 0 0:0 1 /bin/x\nnoise\n");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->pid, 42);
  EXPECT_EQ(p->armed_at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(p->kind, "signal");  // the last kind line wins
  EXPECT_FALSE(p->signal);       // unparsable: absent
  // Two SYM and two RAW lines go in and three frames come out, because "zz" is no hexadecimal
  // address and its line is dropped.
  ASSERT_EQ(p->frames.size(), 3u);
  EXPECT_EQ(p->frames[0].symbol, "main");
  EXPECT_EQ(p->frames[0].location, "a.cpp:3");
  // Without " @ " the whole text is the symbol and the location stays empty.
  EXPECT_EQ(p->frames[1].location, "");
  EXPECT_TRUE(p->frames[2].raw);
  EXPECT_EQ(p->frames[2].address, 0x1fu);
  EXPECT_EQ(p->maps, "1-2 r-xp 0 0:0 1 /bin/x\n");

  // Refused in turn: a space after the magic, no pid, a pid that is no number, an empty text, and
  // a pid with no magic line before it.
  for (std::string_view refused : {"VELMORIA-CRASH-V1 \npid=1\n", "VELMORIA-CRASH-V1\nversion=1\n",
                                   "VELMORIA-CRASH-V1\npid=abc\n", "", "pid=1\n"})
    EXPECT_FALSE(parse_pending(refused)) << refused;
}

TEST(CrashClassRule, TopSymbolSkipsMachineryAndCutsHashSuffix) {
  // The handler's own frame, the signal return trampoline, raise and abort are passed over. The
  // fifth name is taken, without its "::h" and 16 hexadecimal digits.
  EXPECT_EQ(top_symbol_of({"velmoria::crash::(anonymous namespace)::on_fatal_signal", "__restore_rt", "raise", "abort",
                           "my::work()::h0123456789abcdef"}),
            "my::work()");
  // With 15 digits the ending is not taken for a hash, so the name stays whole.
  EXPECT_EQ(top_symbol_of({"my::work()::h0123456789abcde"}), "my::work()::h0123456789abcde");
  // Unwinder names, an empty name and a bare address leave nothing to choose, so there is no top
  // symbol.
  EXPECT_EQ(top_symbol_of({"__cxa_throw", "std::terminate()", "_Unwind_Resume", "", "0x00000000deadbeef"}), std::nullopt);
  // First 8 bytes of SHA-256 over "signal:11|" and over "panic|main".
  EXPECT_EQ(CrashClass::signature_for("signal:11", std::nullopt), "2787fc97265db08d");
  EXPECT_EQ(CrashClass::signature_for("panic", std::string("main")), "09805c2487e40495");
}

TEST_F(CrashFolder, FinalizeTurnsOtherRunsIntoReportsAndClassLines) {
  // The record has no signal line, which makes the kind "signal:0". Its first frame lies in
  // velmoria::crash, so the class takes the second, while the report below still prints both.
  write("pending-101.crash", header(101) + "kind=signal\nSYM velmoria::crash::x\nSYM app::work() @ w.cpp:9\n");
  write("pending-102.crash", header(102, "2026-12-16T06:00:00Z") +
                                 "kind=panic\npanic_message=boom\npanic_location=a.cpp:1:2\nSYM main\n");
  write("pending-103.crash", header(103));                       // armed, never crashed or exited cleanly
  write("pending-104.crash", "VELMORIA-CRASH-V1 \npid=104\n");   // not a pending file
  // It holds a full crash record, yet it must stay: 7 is the pid passed as the caller's own.
  write("pending-7.crash", header(7) + "kind=signal\nsignal=11\n");  // this process's own
  write("other.txt", "left alone");

  // The count covers reports written, here for 101 and 102. File 103 is deleted, 104 is renamed to
  // bad-104.crash, and neither adds to it.
  EXPECT_EQ(finalize_pending(dir_, 7), 2u);
  // Colons of the armed time become dashes in a report's name, and the pid follows the time.
  EXPECT_EQ(names(), (std::vector<std::string>{"bad-104.crash", "crash-2026-12-16T05-31-33.123Z-101.txt",
                                               "crash-2026-12-16T06-00-00Z-102.txt", "other.txt", "pending-7.crash",
                                               "reports.jsonl"}));
  EXPECT_EQ(read("crash-2026-12-16T05-31-33.123Z-101.txt"),
            "Velmoria Studio — native crash report\nversion: 1.2.3\nos/arch: linux/x86_64\n"
            "armed:   2026-12-16T05:31:33.123Z\nkind:    signal 0\nframes:\n  velmoria::crash::x\n"
            "  app::work() @ w.cpp:9\n");
  EXPECT_EQ(read("crash-2026-12-16T06-00-00Z-102.txt"),
            "Velmoria Studio — native crash report\nversion: 1.2.3\nos/arch: linux/x86_64\n"
            "armed:   2026-12-16T06:00:00Z\nkind:    panic\nmessage: boom\nlocation: a.cpp:1:2\nframes:\n  main\n");
  auto classes = take_reports(dir_);
  ASSERT_EQ(classes.size(), 2u);
  // Class lines follow the order in which the pending files were visited, which the folder does
  // not fix. Sorting by kind puts "panic" before "signal:0".
  std::sort(classes.begin(), classes.end(), [](auto& a, auto& b) { return a.kind < b.kind; });
  EXPECT_EQ(classes[0].kind, "panic");
  EXPECT_EQ(classes[0].top_symbol, "main");
  // The same value the signature rule gives for "panic" with "main" above.
  EXPECT_EQ(classes[0].signature, "09805c2487e40495");
  EXPECT_EQ(classes[1].kind, "signal:0");
  EXPECT_EQ(classes[1].top_symbol, "app::work()");
  EXPECT_EQ(classes[1].app_version, "1.2.3");
  EXPECT_EQ(classes[1].occurred_at, "2026-12-16T05:31:33.123Z");
  EXPECT_TRUE(take_reports(dir_).empty());  // drained once
  // The whole log is compared, so this also shows that setting aside file 104 and skipping file 7
  // log nothing.
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "[crash] discarding header-only sentinel from pid 103 (armed 2026-12-16T05:31:33.123Z, v1.2.3) — "
                       "armed but never crashed and never exited cleanly"}));
}

TEST_F(CrashFolder, AClassLineIsNeverMergedIntoATornLastLine) {
  // There is no line break at the end. A plain append would glue the new class line onto this
  // fragment, and both would be lost as one unreadable line.
  write("reports.jsonl", "{\"kind\":\"panic\",\"signature\":\"s\",\"app_ver");  // a writer died here
  write("pending-101.crash", header(101) + "kind=signal\nsignal=11\nSYM app::work()\n");
  EXPECT_EQ(finalize_pending(dir_, 7), 1u);
  auto classes = take_reports(dir_);
  // The fragment stands as a line of its own, which the drain drops, and the new class is read
  // whole.
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0].kind, "signal:11");
  EXPECT_EQ(log_.containing("reports.jsonl ended in a torn line").size(), 1u);
}

TEST_F(CrashFolder, PruneKeepsTheNewest25ReportsAndBadFilesEach) {
  // Files written in quick succession could share a time, so explicit times a minute apart fix
  // which are oldest: crash-00 first, crash-29 last. Keeping 25 of 30 removes 00 to 04.
  auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(100);
  for (int i = 0; i < 30; ++i) {
    write(fmt::format("crash-{:02}.txt", i), "x");
    fs::last_write_time(dir_ / fmt::format("crash-{:02}.txt", i), stamp + std::chrono::minutes(i));
  }
  // These are newer than the reports. Under one shared limit of 25 they would take three places
  // and leave 22 reports, so the counts below show that the limits are separate.
  for (int i = 0; i < 3; ++i) write(fmt::format("bad-{}.crash", i), "x");
  // Pending files are outside both limits, whatever they contain.
  write("pending-9.crash", "x");
  prune_reports(dir_);
  auto left = names();
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [](auto& n) { return n.starts_with("crash-"); }), 25);
  EXPECT_EQ(std::find(left.begin(), left.end(), "crash-04.txt"), left.end());  // the five oldest went
  EXPECT_NE(std::find(left.begin(), left.end(), "crash-05.txt"), left.end());
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [](auto& n) { return n.starts_with("bad-"); }), 3);
  EXPECT_NE(std::find(left.begin(), left.end(), "pending-9.crash"), left.end());
}

TEST_F(CrashFolder, TheDrainSkipsUnreadableLinesAndDeletesTheFile) {
  // A folder without reports.jsonl gives an empty list, not an error.
  EXPECT_TRUE(take_reports(dir_).empty());
  // The first line has an unknown key and lacks top_symbol, the second repeats "kind", and the
  // third has a null top_symbol. The first and third are accepted.
  write("reports.jsonl",
        "{\"kind\":\"panic\",\"signature\":\"s\",\"app_version\":\"1\",\"occurred_at\":\"t\",\"extra\":1}\n"
        "{\"kind\":\"panic\",\"kind\":\"signal:6\",\"signature\":\"s\",\"app_version\":\"1\",\"occurred_at\":\"t\"}\n"
        "{\"kind\":\"signal:6\",\"signature\":\"s\",\"top_symbol\":null,\"app_version\":\"1\",\"occurred_at\":\"t\"}\n");
  auto classes = take_reports(dir_);
  ASSERT_EQ(classes.size(), 2u);  // the line with a repeated key is dropped
  EXPECT_EQ(classes[0].top_symbol, std::nullopt);
  EXPECT_EQ(classes[1].kind, "signal:6");
  EXPECT_FALSE(fs::exists(dir_ / "reports.jsonl"));
}

// ---- real crashes ---------------------------------------------------------------------------------

struct ChildRun {
  ChildResult result;
  fs::path crashes;
};

// The crash child of this build, or the copy an install layout holds (VELMORIA_INSTALLED_CRASH_CHILD:
// a program without its debug information, its debug file under <prefix>/lib/debug by build id).
std::string crash_child() {
  // A variable that is set but empty counts as unset.
  const char* installed = std::getenv("VELMORIA_INSTALLED_CRASH_CHILD");
  return installed && *installed ? installed : VELMORIA_CRASH_CHILD;
}

// Runs the child with HOME in the given folder, so that its crash folder is made there. Leak
// detection is off because a leak report would turn a clean exit into a failing one.
ChildRun run_child_in(const TempDir& home, std::string mode) {
  std::vector<std::string> env = {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin",
                                  "ASAN_OPTIONS=detect_leaks=0"};
  ChildOptions options;
  options.env = env;
  options.timeout = std::chrono::seconds(60);
  auto ran = run_child({crash_child(), mode}, options);
  // A fatal assertion needs a function returning void, so the failure is only recorded here and a
  // default result is returned below.
  if (!ran) ADD_FAILURE() << ran.error().display();
  fs::path app_data;
  // The name of the app data folder is taken from what the child made, not spelled out. The
  // iterator throws if .local/share does not exist.
  for (const auto& e : fs::directory_iterator(home.path() / ".local/share")) app_data = e.path();
  return {ran ? *ran : ChildResult{}, app_data / "crashes"};
}

TEST(RealCrashes, EveryWayToDieLeavesAFileTheNextLaunchTurnsIntoAClass) {
  struct Case {
    std::string mode;
    std::string kind;
    std::string top_symbol;
    std::string report_line;
  };
  // An uncaught exception and a fatal error are classed as "panic", not as the signal that may end
  // the process. The line break in the fatal message becomes a space, which keeps the report's
  // message on one line.
  const Case cases[] = {
      {"segv", "signal:11", "cause_segmentation_fault", "kind:    signal 11"},
      {"abort", "signal:6", "stop_with_sigabrt", "kind:    signal 6"},
      {"throw", "panic", "throw_uncaught_error", "message: uncaught exception: the child failed on purpose"},
      {"fatal", "panic", "report_broken_invariant", "message: invariant broken on purpose second line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // A new home for each mode leaves one pending file to finalize, which the exact count below
    // relies on.
    TempDir home("crash-home");
    auto run = run_child_in(home, c.mode);
    // Either a signal or a nonzero exit code counts as dying.
    EXPECT_FALSE(run.result.exit_code == 0 && !run.result.signal) << "the child was meant to die";
    // The next launch (this process) finalizes the child's file.
    ASSERT_EQ(finalize_pending(run.crashes, ::getpid()), 1u) << run.result.stderr_text;
    auto classes = take_reports(run.crashes);
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].kind, c.kind);
    ASSERT_TRUE(classes[0].top_symbol);
    EXPECT_NE(classes[0].top_symbol->find(c.top_symbol), std::string::npos) << *classes[0].top_symbol;
    EXPECT_EQ(classes[0].app_version, "9.9.9");
    std::string report;
    // The report's name holds the child's time and pid, so it is found by its prefix.
    for (const auto& e : fs::directory_iterator(run.crashes))
      if (e.path().filename().string().starts_with("crash-")) report = file_text(e.path());
    EXPECT_NE(report.find(c.report_line), std::string::npos) << report;
    EXPECT_NE(report.find(c.top_symbol), std::string::npos) << report;
    // The line tables name where the child died, also when they lie in a separate debug file.
    const auto frame = report.find(c.top_symbol + "() @ ");
    ASSERT_NE(frame, std::string::npos) << report;
    // If the frame were the last line without a line break, the length would be huge and substr
    // would stop at the end of the text.
    const std::string frame_line = report.substr(frame, report.find('\n', frame) - frame);
    // The expression must match the whole frame line, and the source line number must not start
    // with 0.
    EXPECT_THAT(frame_line, ::testing::MatchesRegex(".* @ .*crash_child\\.cpp:[1-9][0-9]*")) << report;
  }
}

// A library bound on first call that cannot be loaded ends nothing: the run exits cleanly, with a
// report of the library written at once and its class line, and no pending file left.
TEST(RealCrashes, ALibraryThatCannotBeLoadedIsReportedAndTheRunGoesOn) {
  TempDir home("crash-home");
  // The child prints the sentence it caught and then removes its own pending file, since a library
  // report is not recorded there as a crash.
  auto run = run_child_in(home, "library");
  EXPECT_EQ(run.result.exit_code, 0) << run.result.stderr_text;
  EXPECT_THAT(run.result.stdout_text, ::testing::HasSubstr("libvelmoria-not-there.so.1 could not be loaded ("));
  EXPECT_THAT(run.result.stdout_text, ::testing::HasSubstr("Reinstall the libvelmoria-not-there1 package"));
  std::vector<std::string> names;
  std::string report;
  for (const auto& e : fs::directory_iterator(run.crashes)) {
    names.push_back(e.path().filename().string());
    if (names.back().starts_with("crash-")) report = file_text(e.path());
  }
  ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);  // the report and reports.jsonl
  EXPECT_THAT(report, ::testing::HasSubstr("kind:    library\n"));
  EXPECT_THAT(report, ::testing::HasSubstr("message: libvelmoria-not-there.so.1 could not be loaded"));
  // The location of a library report is the function whose first call needed the library.
  EXPECT_THAT(report, ::testing::HasSubstr("location: velmoria_missing_function\n"));
  auto classes = take_reports(run.crashes);
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0].kind, "library");
  EXPECT_EQ(classes[0].app_version, "9.9.9");
  EXPECT_EQ(finalize_pending(run.crashes, ::getpid()), 0u);  // its run ended cleanly: nothing pending
}

TEST(RealCrashes, ACleanExitLeavesNothingAndAKilledRunIsDiscarded) {
  {
    // The inner scope removes this home before the killed run gets its own.
    TempDir home("crash-home");
    auto run = run_child_in(home, "clean");
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_TRUE(fs::is_empty(run.crashes));
  }
  TempDir home("crash-home");
  // This mode returns from main without the exit step, so the header-only file it leaves is what
  // tells it from a clean run.
  auto run = run_child_in(home, "killed");
  EXPECT_EQ(finalize_pending(run.crashes, ::getpid()), 0u);
  EXPECT_TRUE(fs::is_empty(run.crashes));  // header only: deleted, not reported
}

TEST(Symbols, AnAddressOfThisProcessGetsItsName) {
  // The function is linked into this program, so its address must resolve here.
  auto here = reinterpret_cast<std::uint64_t>(&parse_pending);
  auto named = symbolize_in_process(here);
  EXPECT_NE(named.symbol.find("parse_pending"), std::string::npos) << named.symbol;
  // No symbol covers address 8, so the name falls back to 16 padded hexadecimal digits, the form
  // the top symbol rule skips.
  EXPECT_EQ(symbolize_in_process(8).symbol, "0x0000000000000008");
}

}  // namespace
}  // namespace velmoria::crash
