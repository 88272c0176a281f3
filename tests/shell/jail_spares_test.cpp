// Spare agent jails with real bubblewrap: which command a spare takes, that it runs exactly as a
// fresh start would (refusals, streams, deadline, stop), and that no spare outlives its limit.
#include "shell/sandbox/jail_spares.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <thread>

#include "command_ends.h"
#include "jail_places.h"
#include "core/child_process.h"
#include "process_scan.h"
#include "shell/sandbox/profile.h"
#include "shell/sandbox/spare_key.h"
#include "shell/sandbox/workspace_jail.h"
#include "support/app_home.h"

namespace velmoria::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using process_scan::all_gone;

const StopProbe kNeverStop = [] { return false; };

// A folder in the build tree (outside /tmp, which the jail replaces), removed at scope exit.
struct TreeDir {
  TreeDir() {
    fs::create_directories(fs::path(VELMORIA_BINARY_DIR) / "tests" / "shell");
    std::string pattern = (fs::path(VELMORIA_BINARY_DIR) / "tests" / "shell" / "spare-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~TreeDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// Whether a launcher naming `needle` waits for its command: bubblewrap has made the jail then.
bool launcher_waiting(const std::string& needle) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    using namespace std::string_view_literals;
    const std::string cmdline = process_scan::command_line(entry.path());
    if (cmdline.find("velmoria-jail-exec") < cmdline.find('\0') && cmdline.find("\0--await\0"sv) != std::string::npos &&
        cmdline.find(needle) != std::string::npos)
      return true;
  }
  return false;
}

// Waits up to 10 s for a spare of this test whose jail is made; its pid, or 0.
pid_t ready_spare(const JailSpares& spares, const std::string& needle) {
  for (int i = 0; i < 1000; ++i) {
    if (auto pids = spares.waiting_pids(); !pids.empty() && launcher_waiting(needle)) return pids.front();
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

// True once `pid` is no child of ours any more (ended and reaped).
bool reaped(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class JailSparesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto probe = probe_jail(); !probe.available) GTEST_SKIP() << "no bubblewrap jail on this machine: " << probe.reason;
    fs::create_directories(workspace());
    jail_ = AgentJail::from(context_, "");
    jail_.home = home().string();
    jail_.spares = spares_;
  }
  void TearDown() override {
    spares_.reset();
    jail_.spares.reset();
    if (!IsSkipped()) {
      EXPECT_TRUE(all_gone(root_.path.string())) << "a spare or a command outlived the teardown";
    }
  }

  fs::path home() const { return root_.path / "home"; }
  fs::path workspace() const { return home() / "project"; }

  Expected<ShellOutput, ShellError> run(const std::string& command, std::chrono::seconds timeout = 30s,
                                        const StopProbe& stop = kNeverStop, const fs::path& where = {}) {
    return exec_in_workspace_jail(command, where.empty() ? workspace() : where, timeout, stop, jail_, context_);
  }

  // Runs `command` in the spare the previous command left; fails the test when none took it.
  Expected<ShellOutput, ShellError> run_in_spare(const std::string& command, std::chrono::seconds timeout = 30s,
                                                 const StopProbe& stop = kNeverStop) {
    const pid_t spare = ready_spare(*spares_, root_.path.string());
    EXPECT_NE(spare, 0) << "no spare was made ready";
    const std::size_t before = spares_->handed_over();
    auto ran = run(command, timeout, stop);
    EXPECT_EQ(spares_->handed_over(), before + 1) << "the command did not run in the spare";
    EXPECT_TRUE(reaped(spare));
    return ran;
  }

  TreeDir root_;
  std::shared_ptr<MapEnvironment> env_ = ::velmoria::testing::home_environment(root_.path / "home");
  Context context_{env_, std::make_shared<SystemClock>()};
  std::shared_ptr<JailSpares> spares_ = std::make_shared<JailSpares>();
  AgentJail jail_;
};

TEST_F(JailSparesTest, TheNextCommandRunsInASpareThatRefusesWhatAFreshJailRefuses) {
  fs::create_directories(home() / "sibling");
  auto first = run("echo first");
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->stdout_text, "first\n");
  EXPECT_EQ(spares_->handed_over(), 0u);  // nothing was ready for the first

  struct Case {
    const char* what;
    std::string command;
    int exit_code;
    std::string out;
  } cases[] = {
      {"output and writes", "echo kept > kept.txt && cat kept.txt && echo err >&2", 0, "kept\n"},
      {"exit status", "exit 7", 7, ""},
      {"ended by a signal", "kill -9 $$", -1, ""},
      // HOME is there only as the folder the workspace is mounted in: refused, unless it lies under
      // the jail's private /tmp, where the write succeeds inside and never lands here (checked below).
      {"home", "echo x > " + (home() / "escaped").string(), in_private_tmp(home()) ? 0 : 1, ""},
      {"sibling", "echo x > " + (home() / "sibling" / "escaped").string(), 1, ""},
      {"etc", "echo x > /etc/velmoria-spare-probe", 1, ""},
      {"system", "touch /usr/velmoria-spare-probe", 1, ""},
      {"dev", "mkdir /dev/planted", 1, ""},
      {"unprivileged", "test \"$(id -u)\" != 0 && grep -q '^CapEff:.0*$' /proc/self/status && echo plain", 0, "plain\n"},
      {"no network", "bash -c 'exec 3<>/dev/tcp/127.0.0.1/9' 2>/dev/null || echo refused", 0, "refused\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto output = run_in_spare(c.command);
    ASSERT_TRUE(output) << output.error().display();
    if (c.exit_code == 1)
      EXPECT_NE(output->exit_code, 0);
    else
      EXPECT_EQ(output->exit_code, c.exit_code) << output->stderr_text;
    EXPECT_EQ(output->stdout_text, c.out);
  }
  EXPECT_FALSE(fs::exists(home() / "escaped"));
  EXPECT_FALSE(fs::exists(home() / "sibling" / "escaped"));
  EXPECT_FALSE(fs::exists("/etc/velmoria-spare-probe"));
  EXPECT_FALSE(fs::exists("/usr/velmoria-spare-probe"));
  std::ifstream kept(workspace() / "kept.txt");
  std::string line;
  EXPECT_TRUE(std::getline(kept, line));
  EXPECT_EQ(line, "kept");
}

// However the command in a spare ends, it reads as it would in a fresh jail.
TEST_F(JailSparesTest, ACommandInASpareEndsAsInAFreshJail) {
  ASSERT_TRUE(run("true"));
  for (const command_ends::Case& c : command_ends::cases()) {
    SCOPED_TRACE(c.what);
    auto output = run_in_spare(c.command);
    ASSERT_TRUE(output) << output.error().display();
    EXPECT_EQ(output->exit_code, c.exit_code) << output->stderr_text;
    EXPECT_EQ(output->stdout_text, c.out);
    EXPECT_EQ(output->stderr_text, c.err);
  }
}

// Spares for the commands after a command are made while it runs, so commands coming back to
// back each find one ready.
TEST_F(JailSparesTest, SparesForTheNextCommandsAreMadeWhileACommandRuns) {
  std::optional<Expected<ShellOutput, ShellError>> first;
  std::thread running([&] { first = run("until [ -e release ]; do sleep 0.01; done; echo released"); });
  std::vector<pid_t> made;
  for (int i = 0; i < 1000 && made.size() < 2; ++i, std::this_thread::sleep_for(10ms)) made = spares_->waiting_pids();
  EXPECT_EQ(made.size(), 2u) << "two spares are made while the first command runs";
  std::ofstream(workspace() / "release") << "";
  running.join();
  ASSERT_TRUE(first && *first) << (first ? first->error().display() : "");
  EXPECT_EQ((*first)->stdout_text, "released\n");
  EXPECT_EQ(spares_->handed_over(), 0u);
  ASSERT_EQ(made.size(), 2u);

  // Back to back, with no wait: each takes the oldest spare, made before it came.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    auto next = run("echo next");
    ASSERT_TRUE(next) << next.error().display();
    EXPECT_EQ(next->stdout_text, "next\n");
    EXPECT_EQ(spares_->handed_over(), static_cast<std::size_t>(i + 1)) << "the command did not run in a spare";
    if (i < 2) {
      EXPECT_TRUE(reaped(made[static_cast<std::size_t>(i)])) << "the oldest spare did not take the command";
    }
  }
  EXPECT_LE(spares_->waiting_pids().size(), 2u);
}

// A spare still being made when its start changes is ended once it is, not kept.
TEST_F(JailSparesTest, ASpareMadeForAStartThatChangedMeanwhileIsEnded) {
  auto launcher = resolve_jail_exec();
  ASSERT_TRUE(launcher) << launcher.error().display();
  spares_->prepare({"slot", "old key",
                    {"/usr/bin/bwrap", "--ro-bind", "/", "/", "--unshare-pid", "--die-with-parent", "--",
                     launcher->string(), "--write", root_.path.string()},
                    {"PATH=/usr/bin:/bin"},
                    std::nullopt});
  EXPECT_EQ(spares_->take("slot", "new key"), nullptr);
  for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(10ms))
    ASSERT_TRUE(spares_->waiting_pids().empty()) << "a spare of the old start was kept";
  EXPECT_TRUE(all_gone(root_.path.string()));
}

// Spares asked for beside a fresh jail start only once it tells that it is made, or its status pipe
// has ended: started beside it, they would take the CPU its own namespaces and mounts need.
TEST_F(JailSparesTest, SparesAskedForBesideAFreshJailWaitForItsNotice) {
  auto launcher = resolve_jail_exec();
  ASSERT_TRUE(launcher) << launcher.error().display();
  struct Case {
    const char* what;
    bool notice;  // else the pipe's writer goes without one
  };
  for (const Case& c : {Case{"notice", true}, Case{"ended", false}}) {
    SCOPED_TRACE(c.what);
    const fs::path marker = root_.path / c.what;  // named by this case's spares alone
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd read_end(ends[0]), write_end(ends[1]);
    const std::size_t waiting = spares_->waiting_pids().size();
    spares_->prepare({c.what, "key",
                      {"/usr/bin/bwrap", "--ro-bind", "/", "/", "--unshare-pid", "--die-with-parent", "--",
                       launcher->string(), "--write", marker.string()},
                      {"PATH=/usr/bin:/bin"},
                      std::nullopt},
                     std::move(read_end));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(process_scan::processes_naming(marker.string()), 0) << "a spare started before the notice";
    EXPECT_EQ(spares_->waiting_pids().size(), waiting);
    if (c.notice)
      ASSERT_EQ(::write(write_end.get(), &jail_status::kStarted, 1), 1);
    else
      write_end.reset();
    EXPECT_NE(ready_spare(*spares_, marker.string()), 0) << "no spare after the notice";
  }
}

TEST_F(JailSparesTest, AChangedStartIsNotServedByTheOldSpare) {
  const fs::path other = home() / "other";
  fs::create_directories(other);
  struct Case {
    const char* what;
    std::function<void()> change;
    fs::path where;
    std::string command;
    std::string out;
  } cases[] = {
      {"another workspace", [] {}, other, "pwd", other.string() + "\n"},
      {"the network allowed", [&] { jail_.network = true; }, {}, "echo net", "net\n"},
      {"the workspace replaced",
       [&] {
         std::ofstream(workspace() / "old-marker") << "old";
         fs::rename(workspace(), home() / "project.old");
         fs::create_directories(workspace());
         std::ofstream(workspace() / "new-marker") << "new";
       },
       {}, "ls", "new-marker\n"},
      {"the build cache replaced",
       [&] {
         const fs::path cache = *agent_cache_base(context_) / agent_cache_key(workspace());
         std::ofstream(cache / "old-marker") << "old";
         fs::rename(cache, cache.parent_path() / "moved-away");
         fs::create_directories(cache);
       },
       {}, "ls \"${CARGO_HOME%/cargo}\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    spares_ = std::make_shared<JailSpares>();  // so that the one spare is this workspace's
    jail_.spares = spares_;
    auto before = run("mkdir -p \"$CARGO_HOME\"");
    ASSERT_TRUE(before) << before.error().display();
    const pid_t spare = ready_spare(*spares_, root_.path.string());
    ASSERT_NE(spare, 0);
    c.change();
    const std::size_t served = spares_->handed_over();
    auto output = run(c.command, 30s, kNeverStop, c.where);
    ASSERT_TRUE(output) << output.error().display();
    EXPECT_EQ(output->stdout_text, c.out) << output->stderr_text;
    EXPECT_EQ(spares_->handed_over(), served) << "the old spare took the command";
    if (c.where.empty()) {
      EXPECT_TRUE(reaped(spare)) << "the outdated spare was not ended";
      EXPECT_THAT(spares_->waiting_pids(), Not(::testing::Contains(spare)));
    }
  }
}

TEST_F(JailSparesTest, ADeadlineOrAStopEndsTheCommandInASpare) {
  ASSERT_TRUE(run("true"));
  const std::string marker = ": " + root_.path.filename().string() + "-cmd;";
  const auto start = std::chrono::steady_clock::now();
  auto late = run_in_spare(marker + " (sleep 60; :) & sleep 60", 2s);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind(), ShellError::Kind::TimedOut);
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 5s);
  EXPECT_TRUE(all_gone(root_.path.filename().string() + "-cmd"));

  auto stopped = run_in_spare(marker + " touch started; sleep 60", 60s,
                              [&] { return fs::exists(workspace() / "started"); });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind(), ShellError::Kind::Stopped);
  EXPECT_TRUE(all_gone(root_.path.filename().string() + "-cmd"));
}

TEST_F(JailSparesTest, NoSpareOutlivesItsIdleLimitOrTheTeardown) {
  spares_ = std::make_shared<JailSpares>(JailSpares::Limits{.most = 2, .idle = 1s});
  jail_.spares = spares_;
  ASSERT_TRUE(run("true"));
  std::vector<pid_t> made;
  for (int i = 0; i < 500 && made.size() < 2; ++i, std::this_thread::sleep_for(2ms)) made = spares_->waiting_pids();
  ASSERT_EQ(made.size(), 2u) << "two spares are made for the workspace";
  for (pid_t spare : made) EXPECT_TRUE(reaped(spare)) << "an idle spare was not ended";
  EXPECT_TRUE(spares_->waiting_pids().empty());
  EXPECT_TRUE(all_gone(root_.path.string()));

  spares_ = std::make_shared<JailSpares>();
  jail_.spares = spares_;
  ASSERT_TRUE(run("true"));
  ASSERT_NE(ready_spare(*spares_, root_.path.string()), 0);
  spares_.reset();
  jail_.spares.reset();
  EXPECT_TRUE(all_gone(root_.path.string())) << "a spare outlived its pool";
}

// A run's start asks for spares for its workspace before the first command is known: that command
// takes the oldest, made exactly as its own start would be; asking again while they wait starts
// no more than the workspace's two.
TEST_F(JailSparesTest, ASpareAskedForAheadServesTheWorkspacesFirstCommand) {
  prepare_workspace_jail(workspace(), jail_, context_);
  std::vector<pid_t> made;
  for (int i = 0; i < 1000 && made.size() < 2; ++i, std::this_thread::sleep_for(10ms)) made = spares_->waiting_pids();
  ASSERT_EQ(made.size(), 2u) << "no spares were made ahead of the first command";
  const pid_t spare = made.front();
  ASSERT_EQ(ready_spare(*spares_, root_.path.string()), spare);
  prepare_workspace_jail(workspace(), jail_, context_);  // another run in the same workspace
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(spares_->waiting_pids(), made) << "two spares are made ahead, not more";

  auto first = run("pwd; echo x > " + (home() / "escaped").string() + " || echo refused");
  ASSERT_TRUE(first) << first.error().display();
  // Refused, unless HOME lies under the jail's private /tmp (the file never lands here: below).
  EXPECT_EQ(first->stdout_text, workspace().string() + (in_private_tmp(home()) ? "\n" : "\nrefused\n"))
      << first->stderr_text;
  EXPECT_EQ(spares_->handed_over(), 1u) << "the first command started its own jail";
  EXPECT_TRUE(reaped(spare));
  EXPECT_FALSE(fs::exists(home() / "escaped"));
}

// Where no start would be the same as the ask's, or none can be made, nothing is started; a spare
// made ahead of a change is not what the command runs in.
TEST_F(JailSparesTest, ASpareAskedForAheadIsOnlyForTheStartItWasMadeFor) {
  struct Case {
    const char* what;
    fs::path where;
    std::function<void(AgentJail&)> ask_with;
  } nothing[] = {
      {"a relative folder", "project", [](AgentJail&) {}},
      {"no bubblewrap", workspace(), [&](AgentJail& jail) { jail.launcher = root_.path / "no-bwrap"; }},
      {"a cache folder that cannot be made", workspace(),
       [&](AgentJail&) {
         std::ofstream(root_.path / "a-file") << "";
         env_->set("XDG_CACHE_HOME", (root_.path / "a-file").string());
       }},
  };
  for (const Case& c : nothing) {
    SCOPED_TRACE(c.what);
    AgentJail asking = jail_;
    c.ask_with(asking);
    prepare_workspace_jail(c.where, asking, context_);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(spares_->waiting_pids().empty());
    EXPECT_EQ(process_scan::processes_naming(root_.path.string()), 0);
    env_->set("XDG_CACHE_HOME", (home() / "cache").string());
  }

  prepare_workspace_jail(workspace(), jail_, context_);
  std::vector<pid_t> made;
  for (int i = 0; i < 1000 && made.size() < 2; ++i, std::this_thread::sleep_for(10ms)) made = spares_->waiting_pids();
  ASSERT_EQ(made.size(), 2u);
  jail_.network = true;  // changed after the ask
  auto first = run("echo net");
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->stdout_text, "net\n");
  EXPECT_EQ(spares_->handed_over(), 0u) << "a spare made before the change took the command";
  for (pid_t spare : made) EXPECT_TRUE(reaped(spare)) << "an outdated spare was not ended";
}

// A spare made ahead for a workspace that runs no command ends at the idle limit, or with its pool,
// even when the pool goes before the spare is made.
TEST_F(JailSparesTest, ASpareAskedForAheadThatNoCommandTakesEnds) {
  spares_ = std::make_shared<JailSpares>(JailSpares::Limits{.idle = 1s});
  jail_.spares = spares_;
  prepare_workspace_jail(workspace(), jail_, context_);
  std::vector<pid_t> made;
  for (int i = 0; i < 500 && made.size() < 2; ++i, std::this_thread::sleep_for(2ms)) made = spares_->waiting_pids();
  ASSERT_EQ(made.size(), 2u);
  for (pid_t spare : made) EXPECT_TRUE(reaped(spare)) << "an idle spare was not ended";
  EXPECT_TRUE(spares_->waiting_pids().empty());
  EXPECT_TRUE(all_gone(root_.path.string()));

  for (auto made_first : {true, false}) {
    SCOPED_TRACE(made_first ? "made" : "still asked for");
    spares_ = std::make_shared<JailSpares>();
    jail_.spares = spares_;
    prepare_workspace_jail(workspace(), jail_, context_);
    if (made_first) {
      ASSERT_NE(ready_spare(*spares_, root_.path.string()), 0);
    }
    spares_.reset();
    jail_.spares.reset();
    EXPECT_TRUE(all_gone(root_.path.string())) << "a spare outlived its pool";
  }
}

// The hand-over itself: the caller's stdin reaches the command and both streams come back.
TEST_F(JailSparesTest, ASparesCommandReadsTheCallersStdinAndItsOutputIsCaptured) {
  auto launcher = resolve_jail_exec();
  ASSERT_TRUE(launcher) << launcher.error().display();
  spares_->prepare({"slot", "key",
                    {"/usr/bin/bwrap", "--ro-bind", "/", "/", "--unshare-pid", "--die-with-parent", "--",
                     launcher->string(), "--write", root_.path.string()},
                    {"PATH=/usr/bin:/bin"},
                    std::nullopt});
  ASSERT_NE(ready_spare(*spares_, root_.path.string()), 0);
  EXPECT_EQ(spares_->take("slot", "another key"), nullptr);  // and that one is ended
  EXPECT_TRUE(spares_->waiting_pids().empty());

  spares_->prepare({"slot", "key",
                    {"/usr/bin/bwrap", "--ro-bind", "/", "/", "--unshare-pid", "--die-with-parent", "--",
                     launcher->string(), "--write", root_.path.string()},
                    {"PATH=/usr/bin:/bin"},
                    std::nullopt});
  ASSERT_NE(ready_spare(*spares_, root_.path.string()), 0);
  auto spare = spares_->take("slot", "key");
  ASSERT_NE(spare, nullptr);
  ChildOptions options;
  options.stdin_bytes = "fed through\n";
  options.timeout = 30s;
  auto ran = run_started_child(
      "spare", [&](const SpawnStreams& streams) { return spare->hand_over({"/bin/sh", "-c", "cat; echo to-err >&2; exit 3"}, streams, 5s); },
      options);
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_EQ(ran->exit_code, 3);
  EXPECT_EQ(ran->stdout_text, "fed through\n");
  EXPECT_EQ(ran->stderr_text, "to-err\n");
  EXPECT_EQ(spare->command_end(), (jail_status::CommandEnd{false, 3}));
}

// What makes a spare outdated, and what does not.
TEST(SpareKey, FollowsWhatABindOrAMaskWouldShow) {
  TreeDir dir;
  const fs::path bound = dir.path / "bound", masked = dir.path / "masked", profile = dir.path / "profile";
  fs::create_directories(bound);
  std::ofstream(masked) << "secret";
  const std::vector<std::string> masks = {"--ro-bind", "/dev/null", masked.string()};
  std::vector<std::string> argv = {"/usr/bin/bwrap", "--bind", bound.string(), bound.string()};
  argv.insert(argv.end(), masks.begin(), masks.end());
  const std::vector<std::string> env = {"HOME=/tmp"};
  const fs::path launcher = "/bin/true";
  auto key = [&] { return spare_key({argv, env, profile, launcher, masks}); };

  const std::string first = key();
  EXPECT_EQ(key(), first);
  std::ofstream(bound / "new-file") << "x";  // what a bind shows live
  EXPECT_EQ(key(), first);

  fs::rename(bound, dir.path / "bound.old");  // a folder put in the bound one's place
  fs::create_directories(bound);
  const std::string rebound = key();
  EXPECT_NE(rebound, first);

  std::ofstream(dir.path / "masked.new") << "new secret";  // a mask's file replaced
  fs::rename(dir.path / "masked.new", masked);
  const std::string remasked = key();
  EXPECT_NE(remasked, rebound);
  fs::permissions(masked, fs::perms::owner_read);  // or its permissions changed
  EXPECT_NE(key(), remasked);

  const std::string now = key();
  const std::vector<std::string> other_env = {"HOME=/home"};
  EXPECT_NE(spare_key({argv, other_env, profile, launcher, masks}), now);
  argv.push_back("--share-net");
  EXPECT_NE(key(), now);
}

}  // namespace
}  // namespace velmoria::shell
