// Update rollback: the state beside the install folder, arming, the relaunch stamp, the restore,
// the start-up backstop, the first-paint verification and the sentinel's clock; then real
// processes: a new version that never starts is restored by the sentinel, one that starts but
// never paints by the backstop.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "core/child_process.h"
#include "core/spawn.h"
#include "reliability/bundle_manifest.h"
#include "reliability/update_rollback.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace velmoria::reliability {
namespace {

namespace fs = std::filesystem;
using velmoria::testing::TempDir;
using velmoria::testing::file_text;

// The lines of `text` that start with `lead`, in their order.
std::string lines_led_by(const std::string& text, std::string_view lead) {
  // Each match is written back with its own newline, so a last line without one compares like the
  // rest.
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(lead)) out += line + "\n";
  return out;
}

// Only the variables listed here exist for the code under test, so settings on the machine cannot
// change a result. The clock is a fake one; the tests that start real processes use the process
// context instead.
Context context_with(std::initializer_list<std::pair<const std::string, std::string>> vars = {}) {
  return Context(std::make_shared<MapEnvironment>(vars), std::make_shared<FakeClock>());
}

// Builds the marker that arming would leave, without the copying and checking that arming does.
PendingVerify marker_for(const Layout& layout, std::string to = "2.0.0", std::uint32_t attempts = 0) {
  PendingVerify m;
  m.arm_id = "42-1";
  m.from_version = "1.0.0";
  m.to_version = std::move(to);
  m.app_path = layout.bundle.string();
  // Read from disk at the time of the call, so order matters: taken before install_version() it
  // describes the old program, taken afterwards the new one.
  m.exec_before = ExecIdentity::read(layout.exe());
  m.boot_attempts = attempts;
  m.armed_at = "2026-01-01T00:00:00Z";
  return m;
}

// An install folder with its executable, a version file and a manifest signed with `key`.
struct Install {
  // Declared before `bundle`, which is built from it; members are initialised in the order they
  // are declared.
  TempDir temp{"rollback"};
  fs::path bundle = temp / "opt" / "studio";
  SecretKey key = generate_secret_key();
  Layout layout;

  // Without a program the executable is a short text that cannot be run, which is enough for tests
  // of files and markers. The real-process tests pass a program to copy instead.
  explicit Install(const fs::path& program = {}, std::string version = "1.0.0") {
    fs::create_directories(bundle / "bin");
    if (program.empty()) std::ofstream(bundle / "bin/velmoria_rollback_app") << "program " << version;
    else fs::copy_file(program, bundle / "bin/velmoria_rollback_app");
    ::chmod((bundle / "bin/velmoria_rollback_app").c_str(), 0755);
    std::ofstream(bundle / "version.txt") << version << "\n";
    // Written after the program and the version file, since it has to describe both; a retained
    // copy is later verified against it.
    EXPECT_TRUE(write_manifest(bundle, &key, "test install"));
    layout = *Layout::make(bundle, "velmoria_rollback_app");
  }
  // What an installer does: the folder's files replaced by the next version's.
  void install_version(const std::string& version, const std::string& program_bytes) {
    // Replaced in one rename, as an installer does: a sentinel that starts meanwhile must always
    // find an installed program (it gives up when there is none).
    std::ofstream(bundle / "bin/velmoria_rollback_app.new") << program_bytes;
    // The rename also brings in a new inode, one of the values in ExecIdentity, so the program
    // counts as replaced. The new file has no execute bit: a test that wants to run it must set
    // the bit again.
    fs::rename(bundle / "bin/velmoria_rollback_app.new", bundle / "bin/velmoria_rollback_app");
    std::ofstream(bundle / "version.txt", std::ios::trunc) << version << "\n";
  }
};

TEST(RollbackState, TheInstallFolderIsTheParentOfBin) {
  // These paths need not exist: the rule looks only at the names, and wants the program directly
  // inside a folder called bin.
  EXPECT_EQ(bundle_root_of("/opt/studio/bin/velmoria-studio"), fs::path("/opt/studio"));
  EXPECT_EQ(bundle_root_of("/opt/studio/lib/velmoria-studio"), std::nullopt);
  EXPECT_EQ(bundle_root_of("velmoria-studio"), std::nullopt);
  auto layout = Layout::make("/opt/studio", "velmoria-studio");
  ASSERT_TRUE(layout);
  // The state folder lies beside the install folder, not in it, so replacing the install leaves
  // the marker and the retained copy alone.
  EXPECT_EQ(layout->state_dir, fs::path("/opt/.velmoria-rollback"));
  EXPECT_EQ(layout->exe(), fs::path("/opt/studio/bin/velmoria-studio"));
  // Without its manifest, a folder is no install folder (so /usr/local/bin/x is none).
  TempDir temp("layout");
  fs::create_directories(temp / "x/bin");
  std::ofstream(temp / "x/bin/app") << "x";
  EXPECT_FALSE(installed_bundle_of(temp / "x/bin/app"));
  std::ofstream(temp / "x" / kManifestName) << "{}";
  EXPECT_TRUE(installed_bundle_of(temp / "x/bin/app"));
}

TEST(RollbackState, MarkerReadingIsAllOrNothing) {
  // Compared as text below, so the order of the keys and the explicit null are part of the format.
  std::string full = R"({"arm_id":"1-2","from_version":"1","to_version":"2","app_path":"/a","exec_before":{"dev":1,"ino":2,"size":3,"mtime":4},"boot_attempts":0,"armed_at":"t","relaunch_requested_at":null})";
  auto m = parse_marker(full);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->exec_before, (ExecIdentity{1, 2, 3, 4}));
  EXPECT_EQ(marker_json(*m), full);
  // `exec_before` and `relaunch_requested_at` may be left out, and an unknown key is ignored.
  EXPECT_TRUE(parse_marker(R"({"arm_id":"1","from_version":"1","to_version":"2","app_path":"/a","boot_attempts":1,"armed_at":"t","x":1})"));
  // Each text has one defect: no attempt count, a repeated key, a number where text belongs, an
  // attempt count of 4294967296, which is one more than 32 bits can hold, and an identity with
  // only one of its four parts. One defect loses the whole marker, so a half-read one is never
  // acted on.
  for (std::string_view bad : {
           R"({"arm_id":"1","from_version":"1","to_version":"2","app_path":"/a","armed_at":"t"})",
           R"({"arm_id":"1","arm_id":"1","from_version":"1","to_version":"2","app_path":"/a","boot_attempts":0,"armed_at":"t"})",
           R"({"arm_id":1,"from_version":"1","to_version":"2","app_path":"/a","boot_attempts":0,"armed_at":"t"})",
           R"({"arm_id":"1","from_version":"1","to_version":"2","app_path":"/a","boot_attempts":4294967296,"armed_at":"t"})",
           R"({"arm_id":"1","from_version":"1","to_version":"2","app_path":"/a","boot_attempts":0,"armed_at":"t","exec_before":{"dev":1}})",
       })
    EXPECT_FALSE(parse_marker(bad)) << bad;
  // A different modification time alone is enough to make it another program.
  EXPECT_NE(ExecIdentity({1, 2, 3, 4}), ExecIdentity({1, 2, 3, 5}));
}

TEST(RollbackState, WritesReadsOwnsAndDrains) {
  Install install;
  const Layout& layout = install.layout;
  // Writing a marker does not create the state folder; that is left to the caller, and the failed
  // attempt leaves nothing behind.
  auto missing = write_marker(layout.state_dir, marker_for(layout));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(layout.state_dir));

  fs::create_directories(layout.state_dir);
  ASSERT_TRUE(write_marker(layout.state_dir, marker_for(layout)));
  EXPECT_TRUE(own_marker(layout));
  // Through a link to this folder it is still ours; a marker for a sibling install is not.
  fs::create_directory_symlink(layout.bundle, install.temp / "opt" / "link");
  auto via_link = marker_for(layout);
  via_link.app_path = (install.temp / "opt" / "link").string();
  ASSERT_TRUE(write_marker(layout.state_dir, via_link));
  EXPECT_TRUE(own_marker(layout));
  auto sibling = marker_for(layout);
  sibling.app_path = (install.temp / "opt" / "other").string();
  ASSERT_TRUE(write_marker(layout.state_dir, sibling));
  EXPECT_FALSE(own_marker(layout));

  // One whole event, one blank line and one line that is not JSON: the last two are skipped
  // without losing the first.
  std::ofstream(layout.state_dir / "events.jsonl")
      << R"({"outcome":"rolled_back","trigger":"sentinel","failed_version":"2","restored_version":"1","occurred_at":"t"})"
      << "\n\nnot json\n";
  auto events = take_events(layout.state_dir);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].error, std::nullopt);
  // Taking the events also removes the file, so an event is reported once and the second call
  // finds none.
  EXPECT_FALSE(fs::exists(layout.state_dir / "events.jsonl"));
  EXPECT_TRUE(take_events(layout.state_dir).empty());

  // A writer that died part way through a line never takes the next event down with it.
  std::ofstream(layout.state_dir / "events.jsonl") << R"({"outcome":"rolled_back","trig)";
  // The file ends in the middle of a line here, so the new event has to begin on a line of its
  // own; otherwise both would be unreadable.
  append_event(layout.state_dir, RollbackEvent{"rollback_failed", "boot_backstop", "2", "1", "gone", "t"});
  events = take_events(layout.state_dir);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].outcome, "rollback_failed");

  // Blocking a version twice stores it once, and the list keeps the order in which versions were
  // first blocked.
  block_version(layout.state_dir, "2.0.0");
  block_version(layout.state_dir, "2.0.0");
  block_version(layout.state_dir, "3.0.0");
  EXPECT_EQ(read_blocked(layout.state_dir), (std::vector<std::string>{"2.0.0", "3.0.0"}));
  EXPECT_EQ(file_text(layout.state_dir / "blocked.json"), R"(["2.0.0","3.0.0"])");
}

TEST(Arming, TheFirstPartRefusesBeforeAnyDiskWork) {
  Install install;
  // `reason` is empty where arming may go on; `installed` decides whether an install layout is
  // passed at all.
  struct Case {
    std::string version;
    bool disabled, installed;
    std::optional<UnarmedReason> reason;
  };
  // White space around a version is trimmed, Unicode spaces included, so three different texts all
  // become 1.2.3. A slash, an empty text and a text of 65 characters are refused as versions, and
  // a valid version without an install folder is refused for that reason instead.
  const Case cases[] = {
      {"1.2.3", true, true, UnarmedReason::disabled},  {" 1.2.3 ", false, true, std::nullopt},
      {"\u00a01.2.3\u2003", false, true, std::nullopt},
      {"1/2", false, true, UnarmedReason::invalid_version}, {"", false, true, UnarmedReason::invalid_version},
      {std::string(65, '1'), false, true, UnarmedReason::invalid_version}, {"1.2.3", false, false, UnarmedReason::not_a_bundle},
  };
  for (const auto& c : cases) {
    // The variable is set to an empty text: its presence is what disables rollback.
    auto context = c.disabled ? context_with({{std::string(kDisableRollbackVariable), ""}}) : context_with();
    auto start = arm_start(context, c.version, c.installed ? std::optional(install.layout) : std::nullopt);
    if (!c.reason) {
      ASSERT_TRUE(start) << c.version;
      EXPECT_EQ(start->to_version, "1.2.3");
      continue;
    }
    ASSERT_FALSE(start) << c.version;
    EXPECT_EQ(start.error().reason, c.reason) << c.version;
    if (c.reason == UnarmedReason::not_a_bundle) {  // the notice names what this platform installs
      EXPECT_EQ(start.error().detail, "this build is not running from an installed app folder, so there is nothing to retain");
    }
  }
}

TEST(Arming, TheSwitchDisablesWhateverItsValue) {
  Install install;
  // The last value is not valid UTF-8. It must still count as set, so the switch cannot depend on
  // decoding the text.
  for (const std::string value : {"", "1", "no", "\xff\xfe"}) {
    auto start = arm_start(context_with({{std::string(kDisableRollbackVariable), value}}), "1.2.3", install.layout);
    ASSERT_FALSE(start) << value;
    EXPECT_EQ(start.error().reason, UnarmedReason::disabled) << value;
  }
}

TEST(Arming, RetainsAVerifiedCopyOrSaysWhyNot) {
  Install install;
  const Layout& layout = install.layout;
  auto context = context_with();
  const fs::path previous = layout.state_dir / kRetainedName;

  // A copy that does not verify is discarded.
  auto wrong_key = arm_retain({layout, std::nullopt, "2.0.0"}, context, "1.0.0", generate_secret_key().public_key());
  EXPECT_EQ(wrong_key.reason, UnarmedReason::verify);
  EXPECT_TRUE(wrong_key.detail.starts_with("the retained copy does not verify (signature): ")) << wrong_key.detail;
  EXPECT_FALSE(fs::exists(previous));
  EXPECT_FALSE(read_marker(layout.state_dir));

  // The retained copy has no sentinel to start (this install folder holds no real program): the
  // marker and the copy stay for the backstop.
  auto armed = arm_retain({layout, std::nullopt, "2.0.0"}, context, "1.0.0", install.key.public_key());
  EXPECT_EQ(armed.reason, UnarmedReason::sentinel) << armed.detail;
  EXPECT_TRUE(fs::is_directory(previous / "bin"));
  auto marker = read_marker(layout.state_dir);
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->from_version, "1.0.0");
  EXPECT_EQ(marker->to_version, "2.0.0");
  // The marker records the program as it was before the update, which later shows whether the
  // installer ever replaced it.
  EXPECT_EQ(marker->exec_before, ExecIdentity::read(layout.exe()));

  // The bundle was replaced since this process started: nothing to retain.
  auto launch = ExecIdentity::read(layout.exe());
  install.install_version("2.0.0", "program 2");
  auto pending = arm_retain({layout, launch, "3.0.0"}, context, "1.0.0", install.key.public_key());
  EXPECT_EQ(pending.reason, UnarmedReason::install_pending);

  block_version(layout.state_dir, "2.0.0");
  // A blocked version is a status of its own, not one of the reasons for being unprotected: the
  // caller must not install it, whereas an unprotected update may still go ahead.
  auto blocked = arm_retain({layout, std::nullopt, "2.0.0"}, context, "1.0.0", install.key.public_key());
  EXPECT_EQ(blocked, ArmOutcome::blocked("2.0.0 already failed to start on this machine and was rolled back. It will "
                                         "not be installed again."));
  // The blocked form carries no `reason` key, unlike the unprotected form checked next.
  EXPECT_EQ(write_json(blocked).dump(), R"({"status":"blocked","detail":"2.0.0 already failed to start on this machine and was rolled back. It will not be installed again."})");
  EXPECT_EQ(write_json(pending)["reason"], "install_pending");
}

TEST(Arming, TheRelaunchStampNeedsTheExactVersion) {
  Install install;
  fs::create_directories(install.layout.state_dir);
  ASSERT_TRUE(write_marker(install.layout.state_dir, marker_for(install.layout)));
  auto context = context_with();
  // arm_start() trims the version but the stamp does not: the leading space makes it another
  // version, and the marker stays unstamped.
  stamp_relaunch(install.layout, " 2.0.0", context);
  EXPECT_FALSE(read_marker(install.layout.state_dir)->relaunch_requested_at);
  stamp_relaunch(install.layout, "2.0.0", context);
  EXPECT_TRUE(read_marker(install.layout.state_dir)->relaunch_requested_at);
}

TEST(Restore, SwapsTheRetainedCopyBackAndRecordsIt) {
  Install install;
  const Layout& layout = install.layout;
  fs::create_directories(layout.state_dir);
  // Copied while the folder still holds 1.0.0, so the copy is what the rollback must bring back
  // after the next line installs 2.0.0.
  fs::copy(layout.bundle, layout.state_dir / kRetainedName, fs::copy_options::recursive);
  install.install_version("2.0.0", "program 2");
  auto context = context_with();
  ASSERT_TRUE(perform_rollback(layout, marker_for(layout), "boot_backstop", context));
  EXPECT_EQ(file_text(layout.bundle / "version.txt"), "1.0.0\n");
  // After a restore, the retained copy, the failed build and the marker are all gone. A marker
  // left here would make the next start count against the version just restored.
  EXPECT_FALSE(fs::exists(layout.state_dir / kRetainedName));
  EXPECT_FALSE(fs::exists(layout.state_dir / kFailedName));
  EXPECT_FALSE(fs::exists(layout.state_dir / "pending.json"));
  // The version that failed is blocked, so the next update check cannot install it again and begin
  // a loop.
  EXPECT_EQ(read_blocked(layout.state_dir), std::vector<std::string>{"2.0.0"});
  auto events = take_events(layout.state_dir);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].outcome, "rolled_back");
  EXPECT_EQ(events[0].trigger, "boot_backstop");
  EXPECT_EQ(events[0].failed_version, "2.0.0");
  EXPECT_EQ(events[0].restored_version, "1.0.0");

  // Nothing retained: the failure is recorded, the version still blocked, the marker gone.
  ASSERT_TRUE(write_marker(layout.state_dir, marker_for(layout, "3.0.0")));
  // The first rollback used up the retained copy, so there is nothing left to swap in.
  auto failed = perform_rollback(layout, marker_for(layout, "3.0.0"), "sentinel", context);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no well-formed retained bundle to restore");
  // The earlier take_events() emptied the file, so the first event here belongs to this failure.
  EXPECT_EQ(take_events(layout.state_dir)[0].error, "no well-formed retained bundle to restore");
  EXPECT_EQ(read_blocked(layout.state_dir), (std::vector<std::string>{"2.0.0", "3.0.0"}));
  EXPECT_FALSE(read_marker(layout.state_dir));
}

TEST(Restore, AnExchangeThatCannotHappenLeavesTheFolderWhereItWas) {
  Install install;
  // The state folder on another file system: neither the exchange nor the move aside can work.
  fs::path elsewhere = "/dev/shm";
  // Renaming across file systems is not possible, so the test only means something when the two
  // device numbers differ.
  struct stat a {}, b {};
  if (::stat(elsewhere.c_str(), &a) != 0 || ::stat(install.temp.path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "needs a second file system";
  // The process id keeps runs that happen at the same time out of each other's folder.
  fs::path state = elsewhere / fmt::format("velmoria-state-{}", ::getpid());
  fs::create_directories(state / kRetainedName / "bin");
  // The link makes the state folder look as if it were beside the install, while its contents are
  // on the other device.
  fs::create_directory_symlink(state, install.layout.state_dir);
  auto failed = perform_rollback(install.layout, marker_for(install.layout), "sentinel", context_with());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("swap unavailable (")) << failed.error();
  EXPECT_NE(failed.error().find("move-aside failed: "), std::string::npos);
  // The running install must survive a failed restore: a folder that was moved away without a
  // replacement would leave nothing to start.
  EXPECT_EQ(file_text(install.bundle / "version.txt"), "1.0.0\n");
  EXPECT_EQ(take_events(install.layout.state_dir)[0].outcome, "rollback_failed");
  // Outside the temp folder, so it has to be removed by hand.
  fs::remove_all(state);
}

TEST(Backstop, CountsUnpaintedStartsThenRestores) {
  Install install;
  const Layout& layout = install.layout;
  fs::create_directories(layout.state_dir);
  fs::copy(layout.bundle, layout.state_dir / kRetainedName, fs::copy_options::recursive);
  install.install_version("2.0.0", "program 2");
  auto context = context_with();
  // Two starts without a paint are already on record. The next one is counted as the third, and
  // the one after that restores, so without a setting three starts are allowed before the version
  // is given up.
  ASSERT_TRUE(write_marker(layout.state_dir, marker_for(layout, "2.0.0", 2)));
  EXPECT_EQ(boot_backstop_for(layout, context, "2.0.0"), BackstopOutcome::counted);
  EXPECT_EQ(read_marker(layout.state_dir)->boot_attempts, 3u);
  EXPECT_EQ(boot_backstop_for(layout, context, "2.0.0"), BackstopOutcome::restored);
  EXPECT_EQ(file_text(layout.bundle / "version.txt"), "1.0.0\n");

  // A marker for a version that is not running is cleared with the copies.
  fs::create_directories(layout.state_dir / kRetainedName / "bin");
  // Version 1.0.0 is running while the marker waits for 4.0.0: the update it speaks of is not what
  // started, so there is nothing to count.
  ASSERT_TRUE(write_marker(layout.state_dir, marker_for(layout, "4.0.0")));
  EXPECT_EQ(boot_backstop_for(layout, context, "1.0.0"), BackstopOutcome::cleared);
  EXPECT_FALSE(fs::exists(layout.state_dir / kRetainedName));

  // VELMORIA_ROLLBACK_MAX_BOOTS=1: the second start of the new version restores.
  auto one = context_with({{std::string(kMaxBootsVariable), "1"}});
  ASSERT_TRUE(write_marker(layout.state_dir, marker_for(layout, "5.0.0")));
  // The count goes from 0 to 1 on this start; the next one finds the limit of 1 reached and tries
  // to restore.
  EXPECT_EQ(boot_backstop_for(layout, one, "5.0.0"), BackstopOutcome::counted);
  EXPECT_EQ(boot_backstop_for(layout, one, "5.0.0"), BackstopOutcome::restore_failed);  // nothing retained now
}

TEST(FirstPaint, VerifiesOnlyTheRunningVersion) {
  Install install;
  const Layout& layout = install.layout;
  fs::create_directories(layout.state_dir / kRetainedName / "bin");
  ASSERT_TRUE(write_marker(layout.state_dir, marker_for(layout, "2.0.0")));
  // A paint by 1.0.0 says nothing about 2.0.0, so the marker and the copy must stay.
  verify_first_paint_for(layout, context_with(), "1.0.0");
  EXPECT_TRUE(read_marker(layout.state_dir));
  // A paint by the awaited version proves that the update works: the marker goes, and the copy is
  // no longer needed.
  verify_first_paint_for(layout, context_with(), "2.0.0");
  EXPECT_FALSE(read_marker(layout.state_dir));
  EXPECT_FALSE(fs::exists(layout.state_dir / kRetainedName));
}

TEST(SentinelClock, CreditsAtMostTwoSecondsAPollAndHonoursTheMarker) {
  Install install;
  const Layout& layout = install.layout;
  fs::create_directories(layout.state_dir);
  // Shared with the watch by reference, so advancing it here moves the watch's time without any
  // real waiting.
  auto clock = std::make_shared<FakeClock>();
  auto marker = marker_for(layout);
  ASSERT_TRUE(write_marker(layout.state_dir, marker));

  // The marker on disk belongs to another arming, so this sentinel has been superseded and must
  // end without acting.
  SentinelWatch other(layout.state_dir, "another-arm", 1000, *clock);
  EXPECT_EQ(other.poll(), SentinelWatch::Step::end);

  SentinelWatch watch(layout.state_dir, marker.arm_id, 5000, *clock);
  EXPECT_EQ(watch.poll(), SentinelWatch::Step::wait);
  clock->advance(std::chrono::hours(1));  // a stalled process
  // An hour has passed but only 2000 ms are credited. A machine that was asleep or stalled would
  // otherwise use up the whole wait in one step, though the new version had no chance to start.
  watch.credit();
  EXPECT_EQ(watch.relaunch_wait_ms(), 2000u);
  // Once the relaunch is stamped, time is credited to the verification window, and the 2000 ms
  // credited before do not count towards it.
  marker.relaunch_requested_at = "2026-01-01T00:01:00Z";
  ASSERT_TRUE(write_marker(layout.state_dir, marker));
  // Ten rounds of 500 ms make 5000 ms. The last poll in the loop sees 4500 ms and still waits;
  // only the poll after the loop meets the limit.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(watch.poll(), SentinelWatch::Step::wait) << i;
    clock->advance(std::chrono::milliseconds(500));
    watch.credit();
  }
  EXPECT_EQ(watch.window_wait_ms(), 5000u);
  EXPECT_EQ(watch.poll(), SentinelWatch::Step::deadline);
  clear_marker(layout.state_dir);
  // A missing marker ends the watch even after the deadline has been reached, so a version
  // verified at the last moment is not rolled back.
  EXPECT_EQ(watch.poll(), SentinelWatch::Step::end);
}

TEST(SentinelDeadline, AnUnchangedExecutableClearsTheMarkerOnly) {
  Install install;
  const Layout& layout = install.layout;
  fs::create_directories(layout.state_dir / kRetainedName / "bin");
  // The identity is read from the program that is still in place, so at the deadline it looks as
  // if the installer never replaced anything.
  auto marker = marker_for(layout);
  ASSERT_TRUE(write_marker(layout.state_dir, marker));
  SentinelPlan plan{layout.state_dir, layout, 180000};
  // The count differs only in the marker handed over; the file keeps 0. A version that has started
  // at least once is no longer the sentinel's to judge.
  auto counted = marker;
  counted.boot_attempts = 1;
  sentinel_deadline(plan, counted, context_with());
  EXPECT_TRUE(read_marker(layout.state_dir));  // the backstop decides
  // With no start counted and the program unchanged, no new version was ever there to fail: no
  // rollback, no event, and the retained copy is left in place.
  sentinel_deadline(plan, marker, context_with());
  EXPECT_FALSE(read_marker(layout.state_dir));
  EXPECT_TRUE(fs::exists(layout.state_dir / kRetainedName));
  EXPECT_FALSE(fs::exists(layout.state_dir / "events.jsonl"));
}

TEST(SentinelPlanRule, OnlyARetainedCopyBesideItsInstallFolderActs) {
  Install install;
  const Layout& layout = install.layout;
  fs::create_directories(layout.state_dir / kRetainedName / "bin");
  ASSERT_TRUE(write_marker(layout.state_dir, marker_for(layout)));
  // The value is trimmed and read as seconds, so " 30 " gives a window of 30000 ms.
  auto context = context_with({{std::string(kVerifySecsVariable), " 30 "}});
  auto plan = sentinel_plan(layout.state_dir / kRetainedName / "bin/velmoria_rollback_app", context);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->window_ms, 30000u);
  EXPECT_EQ(plan->installed.bundle, layout.bundle);
  // Zero is not taken as "no wait", which would roll back at once; it falls back to 180 seconds.
  EXPECT_EQ(sentinel_plan(layout.state_dir / kRetainedName / "bin/velmoria_rollback_app",
                          context_with({{std::string(kVerifySecsVariable), "0"}}))->window_ms,
            180000u);
  EXPECT_FALSE(sentinel_plan(layout.exe(), context));                                  // not a retained copy
  EXPECT_FALSE(sentinel_plan(layout.state_dir / kRetainedName / "bin/other", context));  // no such program installed
  auto elsewhere = marker_for(layout);
  // The marker must name the folder beside the state folder, or the sentinel could restore over an
  // install it does not belong to.
  elsewhere.app_path = "/somewhere/else/studio";
  ASSERT_TRUE(write_marker(layout.state_dir, elsewhere));
  EXPECT_FALSE(sentinel_plan(layout.state_dir / kRetainedName / "bin/velmoria_rollback_app", context));
}

// ---- real processes -----------------------------------------------------------------------------

class ScopedEnv {
 public:
  // Made before the child processes start, so that they inherit the value; the test process itself
  // sees it too.
  ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass literals and
  // constants.
  const char* name_;
};

bool wait_for(const std::function<bool()>& ready, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // One last look after the deadline, for a condition that came true during the final sleep.
  return ready();
}

TEST(RealRollback, TheSentinelRestoresAVersionThatNeverStarts) {
  // A real copy of the program is needed, because arming starts the sentinel from the retained
  // copy.
  Install install(VELMORIA_ROLLBACK_APP);
  const Layout& layout = install.layout;
  fs::path log = install.temp / "starts.log";
  // A window of one second keeps the test short; the sentinel would otherwise wait three minutes.
  ScopedEnv window(kVerifySecsVariable.data(), "1");
  ScopedEnv log_env("ROLLBACK_APP_LOG", log.string());
  // In a build with AddressSanitizer a leak report changes a child's exit code, so leak checking
  // is switched off for the children.
  ScopedEnv asan("ASAN_OPTIONS", "detect_leaks=0");
  // Kept to compare byte for byte after the restore, because the version file alone would not show
  // that the program came back too.
  const std::string original = file_text(layout.exe());

  // The identity is read just before arming, so the check for an install already pending passes.
  auto armed = arm_retain({layout, ExecIdentity::read(layout.exe()), "2.0.0"}, Context::process(), "1.0.0",
                          install.key.public_key());
  ASSERT_EQ(armed.status, ArmOutcome::Status::armed) << armed.detail;
  EXPECT_EQ(armed.detail, "1.0.0 retained; 2.0.0 must complete one successful start or it is rolled back automatically.");
  // The installer puts a build in place that cannot even be started, and the interface stamps the
  // relaunch.
  install.install_version("2.0.0", "not a program");
  // The stamp starts the verification window. The new build cannot run, so nothing ever clears the
  // marker and the deadline is reached.
  stamp_relaunch(layout, "2.0.0", Context::process());

  // The event is the sign that the restore is done. The limit is far above the one-second window,
  // to allow for a slow machine.
  ASSERT_TRUE(wait_for([&] { return fs::exists(layout.state_dir / "events.jsonl"); }, std::chrono::seconds(60)));
  auto events = take_events(layout.state_dir);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].outcome, "rolled_back");
  EXPECT_EQ(events[0].trigger, "sentinel");
  EXPECT_EQ(file_text(layout.exe()), original);
  EXPECT_EQ(file_text(layout.bundle / "version.txt"), "1.0.0\n");
  // The restored version is started again (after the failed build is cleared away: the event is
  // written first); the blocked one is refused from now on.
  EXPECT_TRUE(wait_for([&] { return file_text(log).find("1.0.0 started") != std::string::npos; }, std::chrono::seconds(30)));
  EXPECT_FALSE(fs::exists(layout.state_dir / kFailedName));
  // Asked again after the rollback, arming must answer `blocked`, which shows that the sentinel, a
  // separate process, wrote the list to disk.
  auto again = arm_retain({layout, std::nullopt, "2.0.0"}, Context::process(), "1.0.0", install.key.public_key());
  EXPECT_EQ(again.status, ArmOutcome::Status::blocked);
}

TEST(RealRollback, TheBackstopRestoresAVersionThatStartsButNeverPaints) {
  Install install(VELMORIA_ROLLBACK_APP);
  const Layout& layout = install.layout;
  fs::path log = install.temp / "starts.log";
  // One counted start is allowed, so the second start of 2.0.0 has to restore.
  ScopedEnv boots(kMaxBootsVariable.data(), "1");
  ScopedEnv log_env("ROLLBACK_APP_LOG", log.string());
  ScopedEnv asan("ASAN_OPTIONS", "detect_leaks=0");
  const std::string original = file_text(layout.exe());

  auto armed = arm_retain({layout, std::nullopt, "2.0.0"}, Context::process(), "1.0.0", install.key.public_key());
  ASSERT_EQ(armed.status, ArmOutcome::Status::armed) << armed.detail;
  // The new version is the same program with another version file, so it starts (and never paints).
  std::string program = file_text(VELMORIA_ROLLBACK_APP);
  // The same bytes under a new version file. Only the version beside the program tells the two
  // apart, and rollback_app reads it from there at each start.
  install.install_version("2.0.0", program);
  ::chmod(layout.exe().c_str(), 0755);

  // Started as the desktop starts it, not kept: the restored version the backstop relaunches in a
  // session of its own must outlive the start that restored it.
  for (int start = 0; start < 2; ++start) {
    ChildOptions options;
    const std::string exe = layout.exe().string();
    // The call returns when the started program has ended, so the second start finds the count
    // left by the first.
    auto ran = run_started_child(
        exe, [&](const SpawnStreams& streams) { return spawn_program(exe, {exe}, std::nullopt, std::nullopt, streams, SpawnGroup::Own); },
        options);
    ASSERT_TRUE(ran) << ran.error().display();
    // A restore is not a failure of the program that performs it, so both starts must exit with 0.
    ASSERT_EQ(ran->exit_code, 0) << ran->stderr_text;
  }
  // This is the last line the relaunched version writes. Waiting for it means that the log is
  // complete when it is read below.
  EXPECT_TRUE(wait_for([&] { return file_text(log).find("1.0.0 backstop nothing") != std::string::npos; },
                       std::chrono::seconds(30)));
  // The restored version writes as soon as it is relaunched, so only each version's own lines keep
  // their order.
  const std::string starts = file_text(log);
  // The first start raises the count from 0 to 1, and the second finds the limit reached and
  // restores.
  EXPECT_EQ(lines_led_by(starts, "2.0.0 "), "2.0.0 started\n2.0.0 backstop counted\n2.0.0 started\n2.0.0 backstop restored\n")
      << starts;
  // The rollback removed the marker, so the restored version has nothing to count, clear or
  // restore when it starts.
  EXPECT_EQ(lines_led_by(starts, "1.0.0 "), "1.0.0 started\n1.0.0 backstop nothing\n") << starts;
  EXPECT_EQ(file_text(layout.exe()), original);
  auto events = take_events(layout.state_dir);
  // One event, from the backstop: the sentinel that was also started by arming must not roll back
  // a second time.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].trigger, "boot_backstop");
  EXPECT_EQ(read_blocked(layout.state_dir), std::vector<std::string>{"2.0.0"});
}

}  // namespace
}  // namespace velmoria::reliability
