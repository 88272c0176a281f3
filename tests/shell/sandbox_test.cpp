#include "shell/sandbox/sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "command_ends.h"
#include "jail_places.h"
#include "process_scan.h"
#include "shell/sandbox/profile.h"
#include "shell/sandbox/status_pipe.h"
#include "standins/clis/cli_standins.h"
#include "support/temp_dir.h"

namespace velmoria::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using standin::clis::CliStandins;
using process_scan::all_gone;

const StopProbe kNeverStop = [] { return false; };

// The programs installed outside HOME, HOME writable, a folder next to both the jail must not show.
class HelperJailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto probe = probe_jail(); !probe.available) {
      GTEST_SKIP() << "no bubblewrap jail on this machine: " << probe.reason;
    }
    fs::create_directories(home());
    fs::create_directories(outside());
    ASSERT_TRUE(clis_.install(bin())) << "install";
    jail_.home = home().string();
    jail_.user = "ada";
  }
  void TearDown() override {
    if (!IsSkipped()) {
      EXPECT_TRUE(all_gone(root_.path().string())) << "a jailed program outlived its run";
    }
  }

  fs::path home() const { return root_ / "home"; }
  fs::path bin() const { return root_ / "bin"; }
  fs::path outside() const { return root_ / "outside"; }

  ShellCommand claude(std::vector<std::string> args) const {
    ShellCommand command;
    command.program = bin() / "claude";
    command.args = std::move(args);
    command.timeout_seconds = 60;
    return command;
  }
  void play(const char* arg, Json steps) const {
    auto written = clis_.scenario({{"rules", Json::array({{{"program", "claude"}, {"args", {arg}}, {"play", steps}}})}});
    ASSERT_TRUE(written) << written.error();
  }

  testing::TempDir root_{"velmoria-jail"};
  CliStandins clis_{home()};
  HelperJail jail_;
};

TEST_F(HelperJailTest, RunsTheProgramWithOnlyTheJailsEnvironment) {
  ::setenv("VELMORIA_JAIL_LEAK_PROBE", "must not pass", 1);
  ShellCommand command = claude({"--version"});
  command.env = {{"CLAUDE_CONFIG_DIR", (home() / "slot").string()}, {"USER", "override"}};
  auto output = exec_sandboxed_until(command, kNeverStop, jail_);
  ::unsetenv("VELMORIA_JAIL_LEAK_PROBE");
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->exit_code, 0);
  EXPECT_EQ(output->stdout_text, "2.1.3 (Claude Code)\n");
  EXPECT_EQ(output->stdout_dropped, 0u);

  auto runs = clis_.wait_for_invocations(1);
  ASSERT_TRUE(runs) << runs.error();
  const auto& env = runs->back().env;
  std::vector<std::string> names;
  for (const auto& [name, value] : env) names.push_back(name);
  // PWD is the launcher's: it names the folder the program starts in.
  EXPECT_THAT(names, UnorderedElementsAre("HOME", "USER", "PATH", "PWD", "CLAUDE_CONFIG_DIR"));
  EXPECT_EQ(env.at("PWD"), home().string());
  EXPECT_EQ(env.at("HOME"), home().string());
  EXPECT_EQ(env.at("USER"), "override");  // a pair replaces a fixed variable
  EXPECT_EQ(env.at("PATH"), bin().string() + ":" + std::string(kDefaultSearchPath));
  EXPECT_EQ(runs->back().cwd, home().string());
}

TEST_F(HelperJailTest, HomeIsWritableAndNothingElseIs) {
  // Each write is played by the program itself; only the one under HOME may reach the disk.
  struct Case {
    fs::path target;
    bool refused;  // the program sees its write fail
    bool lands;    // the file appears on this machine
  } cases[] = {
      {home() / "inside.txt", false, true},
      // Under the jail's private /tmp a write succeeds and is gone with the jail; anywhere else the
      // root is read-only. Where the folder beside HOME lies depends on where the test runs.
      {outside() / "escaped.txt", !in_private_tmp(outside()), false},
      {fs::path("/tmp") / ("velmoria-jail-probe-" + std::to_string(::getpid())) / "escaped.txt", false, false},
      {bin() / "planted", true, false},  // the program's folder is read-only
      {"/etc/velmoria-jail-probe", true, false},
      {"/velmoria-jail-probe", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    play("write", Json::array({{{"write", c.target.string()}, {"text", "x"}}}));
    auto output = exec_sandboxed_until(claude({"write"}), kNeverStop, jail_);
    ASSERT_TRUE(output) << output.error().display();
    EXPECT_EQ(output->exit_code != 0, c.refused) << output->stderr_text;
    EXPECT_EQ(fs::exists(c.target), c.lands);
  }
  // The system is readable; the folders next to HOME are not there at all, nor the caller's
  // other programs' folder (only the program's own folder is shown).
  ShellCommand look;
  look.program = "/bin/sh";
  look.args = {"-c", "test -r /etc/passwd && test ! -e " + outside().string() + " && test ! -e " + bin().string() +
                         " && test -d " + home().string()};
  auto output = exec_sandboxed_until(look, kNeverStop, jail_);
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->exit_code, 0) << output->stderr_text;
}

TEST_F(HelperJailTest, SecretsInHomeAreMaskedEvenWhereTheyAreMissing) {
  fs::create_directories(home() / ".ssh");
  std::ofstream(home() / ".ssh" / "id_ed25519") << "secret";
  fs::create_directories(home() / ".local" / "share" / "keyrings");
  std::ofstream(home() / ".local" / "share" / "keyrings" / "login.keyring") << "secret";
  ShellCommand look;
  look.program = "/bin/sh";
  look.args = {"-c", "for d in .ssh .gnupg .aws .local/share/keyrings; do test -z \"$(ls -A $HOME/$d)\" || exit 1; "
                     "touch $HOME/$d/planted 2>/dev/null && exit 2; done; echo masked"};
  auto output = exec_sandboxed_until(look, kNeverStop, jail_);
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->exit_code, 0) << output->stderr_text;
  EXPECT_EQ(output->stdout_text, "masked\n");
  EXPECT_EQ(std::ifstream(home() / ".ssh" / "id_ed25519").get(), 's');  // untouched on the machine
  for (const char* folder : {".ssh", ".gnupg", ".aws", ".local/share/keyrings"})
    EXPECT_FALSE(fs::exists(home() / folder / "planted")) << folder;
  // The folders that were missing exist now, private and empty: nothing could be planted in them.
  for (const char* folder : {".gnupg", ".aws"}) {
    EXPECT_TRUE(fs::is_empty(home() / folder)) << folder;
    EXPECT_EQ(fs::status(home() / folder).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
        << folder;
  }
}

TEST_F(HelperJailTest, AWorkingFolderOutsideHomeIsReadableOnly) {
  {
    std::ofstream(outside() / "notes.txt") << "seen";
  }
  ShellCommand command;
  command.program = "/bin/sh";
  command.args = {"-c", "cat notes.txt && pwd && ! touch planted"};
  command.working_folder = outside();
  auto output = exec_sandboxed_until(command, kNeverStop, jail_);
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->exit_code, 0) << output->stderr_text;
  EXPECT_EQ(output->stdout_text, "seen" + outside().string() + "\n");
  EXPECT_FALSE(fs::exists(outside() / "planted"));
}

TEST_F(HelperJailTest, AWorkingFolderIsShownWhereItsLinksLead) {
  // Leading to the root, to what holds HOME or nowhere: refused, nothing of the machine shown. A
  // link to a plain folder still works.
  std::ofstream(outside() / "notes.txt") << "seen";
  const fs::path links = root_ / "links";
  fs::create_directories(links);
  fs::create_symlink("/", links / "to-root");
  fs::create_symlink(root_.path(), links / "to-parent");
  fs::create_symlink(links / "loop", links / "loop");
  fs::create_symlink(outside(), links / "to-outside");
  struct Case {
    fs::path folder;
    bool refused;
  } cases[] = {
      {links / "to-root", true},
      {links / "to-parent", true},
      {root_.path(), true},
      {links / "loop", true},
      {links / "to-outside", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    ShellCommand command;
    command.program = "/bin/sh";
    command.args = {"-c", "cat notes.txt"};
    command.working_folder = c.folder;
    auto output = exec_sandboxed_until(command, kNeverStop, jail_);
    if (c.refused) {
      ASSERT_FALSE(output) << output->stdout_text;
      EXPECT_EQ(output.error().kind(), ShellError::Kind::SpawnFailed);
      EXPECT_THAT(output.error().display(), HasSubstr("working folder " + c.folder.string()));
    } else {
      ASSERT_TRUE(output) << output.error().display();
      EXPECT_EQ(output->exit_code, 0) << output->stderr_text;
      EXPECT_EQ(output->stdout_text, "seen");
    }
  }
}

// The model programs run filtered too, but keep the namespaces their own sandboxes are built of.
TEST_F(HelperJailTest, ProgramsRunUnderTheFilterAndMayBuildSandboxesOfTheirOwn) {
  ShellCommand look;
  look.program = "/bin/sh";
  look.args = {"-c",
               "grep '^Seccomp:' /proc/self/status; touch \"$HOME/tool\"; chmod u+s \"$HOME/tool\" || echo "
               "chmod refused; unshare -U true && echo own sandbox"};
  auto output = exec_sandboxed_until(look, kNeverStop, jail_);
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->stdout_text, "Seccomp:\t2\nchmod refused\nown sandbox\n") << output->stderr_text;
}

TEST_F(HelperJailTest, ProgramsRunUnprivilegedWithoutCapabilities) {
  ShellCommand look;
  look.program = "/bin/sh";
  look.args = {"-c", "id -u; grep '^CapEff' /proc/self/status; cat /etc/shadow 2>/dev/null; true"};
  auto output = exec_sandboxed_until(look, kNeverStop, jail_);
  ASSERT_TRUE(output) << output.error().display();
  ASSERT_EQ(output->exit_code, 0) << output->stderr_text;
  EXPECT_FALSE(output->stdout_text.starts_with("0\n")) << output->stdout_text;
  EXPECT_THAT(output->stdout_text, HasSubstr("CapEff:\t0000000000000000\n"));
  EXPECT_THAT(output->stdout_text, ::testing::Not(HasSubstr("root:")));
}

TEST_F(HelperJailTest, ProgramsInHomeOrReachedThroughLinks) {
  // Installed in HOME itself, below it, or outside it: HOME stays writable around the program,
  // and a link to the program is followed to where it lives (shown read-only when outside HOME).
  for (const fs::path& folder : {home(), home() / ".local" / "bin", root_ / "links"}) {
    SCOPED_TRACE(folder.string());
    fs::create_directories(folder);
    // Outside HOME the link leads to another folder the jail must show as well.
    const bool outside_home = folder == root_ / "links";
    if (!outside_home) {
      ASSERT_TRUE(clis_.install(folder / "programs"));
    }
    fs::remove(folder / "claude");
    fs::create_symlink(outside_home ? bin() / "claude" : folder / "programs" / "claude", folder / "claude");
    play("write", Json::array({{{"write", (home() / "state.json").string()}, {"text", "{}"}}}));
    ShellCommand command = claude({"write"});
    command.program = folder / "claude";
    auto output = exec_sandboxed_until(command, kNeverStop, jail_);
    ASSERT_TRUE(output) << output.error().display();
    EXPECT_EQ(output->exit_code, 0) << output->stderr_text;
    EXPECT_TRUE(fs::exists(home() / "state.json"));
    fs::remove(home() / "state.json");
  }
}

TEST_F(HelperJailTest, DeadlineKillsTheHungProgram) {
  play("hang", Json::array({{{"out", "started"}}, {{"hang", true}}}));
  ShellCommand command = claude({"hang"});
  command.timeout_seconds = 1;
  const auto start = std::chrono::steady_clock::now();
  auto output = exec_sandboxed_until(command, kNeverStop, jail_);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind(), ShellError::Kind::TimedOut);
  EXPECT_EQ(output.error().display(), "exec timed out after 1s");
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 1s + 3s);
  EXPECT_TRUE(all_gone(root_.path().string()));
}

TEST_F(HelperJailTest, StopProbeEndsTheRunOrPreventsItsStart) {
  play("hang", Json::array({{{"hang", true}}}));
  // Stops once the program has started (its start line is in the stand-in's log).
  int asked = 0;
  const auto start = std::chrono::steady_clock::now();
  auto output = exec_sandboxed_until(claude({"hang"}), [&] { return ++asked, !clis_.invocations().empty(); }, jail_);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind(), ShellError::Kind::Stopped);
  EXPECT_EQ(output.error().display(), "the run was stopped before this command finished");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_GE(asked, 2);
  EXPECT_TRUE(all_gone(root_.path().string()));

  clis_.clear_invocations();
  auto never = exec_sandboxed_until(claude({"--version"}), [] { return true; }, jail_);
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().kind(), ShellError::Kind::Stopped);
  EXPECT_TRUE(clis_.invocations().empty());
}

TEST_F(HelperJailTest, StreamsAreBoundedAndDecoded) {
  constexpr std::size_t kNoise = 12u << 20;
  play("noise", Json::array({{{"noise", kNoise}}, {{"noise", 1000}, {"to", "stderr"}}, {{"exit", 3}}}));
  auto output = exec_sandboxed_until(claude({"noise"}), kNeverStop, jail_);
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->exit_code, 3);
  // 8 MiB kept, the rest named by the elision line between head and tail.
  const std::uint64_t dropped = kNoise - kStreamHeadBytes - kStreamTailBytes;
  EXPECT_EQ(output->stdout_dropped, dropped);
  const std::string elision =
      "\n[... " + std::to_string(dropped) + " bytes elided from the middle — re-run narrowed (grep / tail) if you need them ...]\n";
  EXPECT_EQ(output->stdout_text.size(), kStreamHeadBytes + elision.size() + kStreamTailBytes);
  EXPECT_EQ(output->stdout_text.substr(kStreamHeadBytes, elision.size()), elision);
  EXPECT_EQ(output->stderr_text.size(), 1000u);
  EXPECT_EQ(output->stderr_dropped, 0u);

  // Bytes that are not UTF-8 arrive as U+FFFD; NULs stay.
  ShellCommand printf_command;
  printf_command.program = "printf";  // a bare name: found on the jail's PATH
  printf_command.args = {"a\\377b\\000c"};
  auto decoded = exec_sandboxed_until(printf_command, kNeverStop, jail_);
  ASSERT_TRUE(decoded) << decoded.error().display();
  EXPECT_EQ(decoded->stdout_text, std::string("a\uFFFDb\0c", 7));
}

TEST_F(HelperJailTest, StandardInputReachesTheProgram) {
  ShellCommand command = claude({"-p", "--output-format", "text"});
  command.stdin_text = "What is two plus two?";
  play("-p", Json::array({{{"read_stdin", true}}, {{"out", "four"}}}));
  auto output = exec_sandboxed_until(command, kNeverStop, jail_);
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->stdout_text, "four\n");
  auto runs = clis_.wait_for_invocations(1);
  ASSERT_TRUE(runs) << runs.error();
  EXPECT_EQ(runs->back().stdin_text, "What is two plus two?");
}

// The launcher in the helper jail tells an exit code from a signal, as the agent jail does.
TEST_F(HelperJailTest, AProgramEndsAsItEnded) {
  for (const command_ends::Case& c : command_ends::cases()) {
    SCOPED_TRACE(c.what);
    ShellCommand command;
    command.program = "/bin/sh";
    command.args = {"-c", c.command};
    command.timeout_seconds = 60;
    auto output = exec_sandboxed_until(command, kNeverStop, jail_);
    ASSERT_TRUE(output) << output.error().display();
    EXPECT_EQ(output->exit_code, c.exit_code) << output->stderr_text;
    EXPECT_EQ(output->stdout_text, c.out);
    EXPECT_EQ(output->stderr_text, c.err);
  }
}

TEST_F(HelperJailTest, FailuresOfTheLaunchAreSpawnFailures) {
  play("die", Json::array({{{"signal", "KILL"}}}));
  auto killed = exec_sandboxed_until(claude({"die"}), kNeverStop, jail_);
  ASSERT_TRUE(killed) << killed.error().display();
  EXPECT_EQ(killed->exit_code, -1);  // ended by a signal, not an exit code of its own

  struct Case {
    const char* what;
    ShellCommand command;
    HelperJail jail;
    const char* says;
  };
  ShellCommand missing = claude({});
  missing.program = bin() / "no-such-program";
  HelperJail no_launcher = jail_;
  no_launcher.launcher = root_ / "no-bwrap";
  HelperJail system_home = jail_;
  system_home.home = "/usr";
  HelperJail gone_home = jail_;
  gone_home.home = (root_ / "gone").string();
  ShellCommand bad_env = claude({"--version"});
  bad_env.env = {{"A=B", "c"}};
  ShellCommand nul_argument = claude({std::string("a\0b", 3)});
  for (const Case& c : {Case{"missing program", missing, jail_, "no-such-program"},
                        Case{"missing launcher", claude({"--version"}), no_launcher, "no-bwrap"},
                        Case{"system home", claude({"--version"}), system_home, "system folder"},
                        Case{"missing home", claude({"--version"}), gone_home, "is not a folder"},
                        Case{"bad environment", bad_env, jail_, "NAME=value"},
                        Case{"NUL in an argument", nul_argument, jail_, "NUL"}}) {
    SCOPED_TRACE(c.what);
    auto output = exec_sandboxed_until(c.command, kNeverStop, c.jail);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind(), ShellError::Kind::SpawnFailed);
    EXPECT_THAT(output.error().display(), ::testing::StartsWith("spawn failed: "));
    EXPECT_THAT(output.error().display(), HasSubstr(c.says));
  }
}

// How the jail's run reads with and without the launcher's record: without it the launcher was
// ended before it could tell, so its status (128 + its own signal) is never taken for the command's.
TEST(JailedOutcome, WithoutTheLaunchersRecordTheCommandEndedBySignal) {
  struct Case {
    const char* what;
    int jail_status;
    std::optional<jail_status::CommandEnd> end;
    int exit_code;
  } cases[] = {
      {"launcher killed", 137, std::nullopt, -1},
      {"launcher ended by ALRM", 142, std::nullopt, -1},
      {"launcher ended by a plain status", 3, std::nullopt, -1},
      {"record of an exit", 137, jail_status::CommandEnd{false, 3}, 3},
      {"record of an exit 137", 137, jail_status::CommandEnd{false, 137}, 137},
      {"record of a signal", 0, jail_status::CommandEnd{true, 9}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildResult ran;
    ran.exit_code = c.jail_status;
    ran.stdout_text = "out\n";
    auto output = jailed_outcome(ran, 30s, 1024, c.end);
    ASSERT_TRUE(output) << output.error().display();
    EXPECT_EQ(output->exit_code, c.exit_code);
    EXPECT_EQ(output->stdout_text, "out\n");
  }
  // A jail whose command never started still reads as the launch failure it was.
  ChildResult failed;
  failed.exit_code = 1;
  failed.stderr_text = "bwrap: Can't find source path /nowhere: No such file or directory\n";
  auto output = jailed_outcome(failed, 30s, 1024, std::nullopt);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind(), ShellError::Kind::SpawnFailed);
}

// The record a launcher writes of its command's end: only one whole, well-formed record is read.
TEST(JailStatus, OneWellFormedRecordIsAnEndAndNothingElseIs) {
  using jail_status::CommandEnd;
  for (CommandEnd end : {CommandEnd{false, 0}, CommandEnd{false, 137}, CommandEnd{false, 255}, CommandEnd{true, 1},
                         CommandEnd{true, 9}, CommandEnd{true, 64}}) {
    const auto record = jail_status::encode(end);
    EXPECT_EQ(jail_status::decode(std::string_view(record.data(), record.size())), end)
        << end.signalled << " " << end.value;
  }
  struct Case {
    const char* what;
    std::string bytes;
  };
  for (const Case& c : {Case{"nothing", ""}, Case{"cut short", std::string("x\0\0\0", 4)},
                        Case{"one byte more", std::string("x\0\0\0\0\0", 6)},
                        Case{"an unknown kind", std::string("e\0\0\0\0", 5)},
                        Case{"an exit code past 255", std::string("x\0\1\0\0", 5)},
                        Case{"signal 0", std::string("s\0\0\0\0", 5)},
                        Case{"a signal past 64", std::string("s\x41\0\0\0", 5)}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(jail_status::decode(c.bytes), std::nullopt);
  }
}

// What the caller reads from a status pipe: the launcher's start notice is passed over, and only
// one whole record after it is an end.
TEST(JailStatus, TheStartNoticeBeforeTheRecordIsPassedOver) {
  using jail_status::CommandEnd;
  const auto seven = jail_status::encode(CommandEnd{false, 7});
  const std::string record(seven.data(), seven.size());
  const std::string notice(1, jail_status::kStarted);
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<CommandEnd> end;
  };
  for (const Case& c : {Case{"a record alone", record, CommandEnd{false, 7}},
                        Case{"the notice, then a record", notice + record, CommandEnd{false, 7}},
                        Case{"the notice alone", notice, std::nullopt},
                        Case{"two notices", notice + notice + record, std::nullopt},
                        Case{"a byte after the record", notice + record + "x", std::nullopt},
                        Case{"the notice after the record", record + notice, std::nullopt}}) {
    SCOPED_TRACE(c.what);
    auto pipe = StatusPipe::open();
    ASSERT_TRUE(pipe);
    ASSERT_EQ(::write(pipe->write.get(), c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    pipe->write.reset();
    EXPECT_EQ(reported_end(pipe->read.get()), c.end);
  }
}

// The launcher's notices of a bound its command reached come before the record, each at most once,
// and are read with it; bytes that are not the launcher's tell nothing.
TEST(JailStatus, BoundNoticesComeBeforeTheRecordOnceEach) {
  using jail_status::CommandEnd;
  using jail_status::Report;
  const auto seven = jail_status::encode(CommandEnd{false, 7});
  const std::string record(seven.data(), seven.size());
  const std::string g(1, jail_status::kStarted), p(1, jail_status::kProcessLimit), t(1, jail_status::kScratchFull);
  const std::string f(1, jail_status::kScratchFiles), d(1, jail_status::kDiskFull), y(1, jail_status::kTerminals);
  struct Case {
    const char* what;
    std::string bytes;
    Report report;
  } cases[] = {
      {"the start, a bound of processes, the end", g + p + record, {CommandEnd{false, 7}, true, false}},
      {"both bounds in either order", t + g + p + record, {CommandEnd{false, 7}, true, true}},
      {"a bound told before a deadline ended the launcher", g + p, {std::nullopt, true, false}},
      {"a full scratch folder alone", t, {std::nullopt, false, true}},
      {"every notice", d + f + y + t + g + p + record, {CommandEnd{false, 7}, true, true, true, true, true}},
      {"too many files, then a full disk", f + d, {std::nullopt, false, false, true, true}},
      {"a full disk twice", d + g + d + record, {}},
      {"a notice twice", g + p + p + record, {}},
      {"a notice after the record", g + record + t, {}},
      {"a byte that is no notice", g + "q" + record, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(jail_status::decode_report(c.bytes), c.report);
    auto pipe = StatusPipe::open();
    ASSERT_TRUE(pipe);
    ASSERT_EQ(::write(pipe->write.get(), c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    pipe->write.reset();
    EXPECT_EQ(read_report(pipe->read.get()), c.report);
  }
}

// The launcher started on its own tells the caller first that its command is being started, then
// how it ended.
TEST(JailStatus, TheLauncherWritesTheNoticeThenTheEnd) {
  auto launcher = resolve_jail_exec();
  ASSERT_TRUE(launcher) << launcher.error().display();
  auto pipe = StatusPipe::open();
  ASSERT_TRUE(pipe);
  ChildOptions options;
  options.env = std::vector<std::string>{"PATH=/usr/bin:/bin"};
  options.extra_fd = pipe->write.get();
  auto ran = run_child({launcher->string(), "--unconfined", "--status-fd", std::to_string(kStatusFd), "--", "/bin/sh",
                        "-c", "exit 3"},
                       options);
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_EQ(ran->exit_code, 3);
  pipe->write.reset();
  char bytes[16];
  const ssize_t got = ::read(pipe->read.get(), bytes, sizeof bytes);
  const auto three = jail_status::encode({false, 3});
  EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(std::max<ssize_t>(got, 0))),
            std::string(1, jail_status::kStarted) + std::string(three.data(), three.size()));
}

TEST(HelperJail, TimeoutsSearchPathsAndDisplays) {
  EXPECT_EQ(effective_timeout(std::nullopt), 120s);
  EXPECT_EQ(effective_timeout(300), 300s);
  EXPECT_EQ(effective_timeout(900), 600s);
  EXPECT_EQ(effective_timeout(0), 0s);

  // The helper's own search path, system folders first.
  EXPECT_EQ(search_path_for("claude"), "/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin");
  EXPECT_EQ(search_path_for("/opt/tools/bin/claude"),
            "/opt/tools/bin:/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin");

  EXPECT_EQ(ShellError::timed_out(600s).display(), "exec timed out after 600s");
  EXPECT_EQ(ShellError::spawn_failed("x").display(), "spawn failed: x");
  EXPECT_EQ(ShellError::profile_not_found("/p").display(), "sandbox profile not found at /p");
  EXPECT_EQ(ShellError::cache_unavailable("y").display(), "agent cache directory unavailable: y");

  auto env = std::make_shared<MapEnvironment>();
  env->set("USER", "ada");
  Context context(env, std::make_shared<SystemClock>());
  EXPECT_EQ(HelperJail::from(context).home, "/tmp");  // no HOME
  EXPECT_EQ(HelperJail::from(context).user, "ada");
  auto relative_env = std::make_shared<MapEnvironment>();
  relative_env->set("HOME", "relative/home");
  Context relative(relative_env, std::make_shared<SystemClock>());
  EXPECT_EQ(HelperJail::from(relative).home, "/tmp");
  EXPECT_EQ(HelperJail::from(relative).user, "");
}

}  // namespace
}  // namespace velmoria::shell
