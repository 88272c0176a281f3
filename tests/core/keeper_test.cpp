// A kept program and its keeper (core/kept_spawn.h): the program never outlives the keeper, a
// keeper killed outright ends the run at once, however it was to end; and a keeper file that is no
// longer a keeper is what the failure names. Beside those, what must still go through: runs that
// end by themselves, long ones, their exit codes and signals.
#include "core/kept_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/call_cancel.h"
#include "core/child_process.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;
using ::testing::Not;

// True once `pid` is gone or a zombie (left to its new parent to reap), within 10 s.
bool process_ended(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close_paren = line.rfind(')');
    if (close_paren != std::string::npos && close_paren + 2 < line.size() && line[close_paren + 2] == 'Z') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Every pid named in a file the program writes, once it is there (written whole by a rename).
std::vector<pid_t> wait_for_pids(const fs::path& file, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    std::ifstream in(file);
    std::vector<pid_t> pids;
    for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
    if (!pids.empty()) return pids;
    std::this_thread::sleep_for(5ms);
  }
  return {};
}

// SIGKILL to each pid at scope exit: nothing a case started outlives it, whatever it asserted.
struct KillAtEnd {
  std::vector<pid_t> pids;
  ~KillAtEnd() {
    for (pid_t pid : pids)
      if (pid > 1) ::kill(pid, SIGKILL);
  }
};

// The program writes "<background child> <itself> <keeper>" to $1 and sleeps; the keeper is then
// killed with SIGKILL from outside. However the run was to end (by itself, the stop probe, the
// run's Stop), it ends at once, and the program and what it started in its group are gone.
TEST(KeptProgram, AKeeperKilledOutrightEndsTheRunAndItsProgramAtOnce) {
  enum class Stop { none, probe, run_stop };
  struct Case {
    const char* what;
    Stop stop;
    // Started beside the group in a session of its own, holding the output open: out of anyone's
    // reach once its keeper is killed outright, so only a Stop ends the run before the deadline.
    bool holder_in_own_session;
  };
  const Case cases[] = {
      {"no stop asked", Stop::none, false},
      {"a stop probe", Stop::probe, false},
      {"the run's Stop", Stop::run_stop, false},
      {"a stop probe, output held outside the group", Stop::probe, true},
      {"the run's Stop, output held outside the group", Stop::run_stop, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir("velmoria-keeper-killed");
    const fs::path pids_file = dir / "pids";
    const std::string holder = c.holder_in_own_session ? "setsid sleep 1000 & echo $! > \"$1\".holder\n" : "";
    const std::string script = holder +
                               "sleep 1000 & echo $! $$ $PPID > \"$1\".tmp && mv \"$1\".tmp \"$1\"\n"
                               "wait\n";
    std::atomic<bool> stop_pressed{false};
    ChildOptions options;
    options.timeout = 30s;
    options.stop_poll = 20ms;

    if (c.stop == Stop::probe) options.stop_requested = [&] { return stop_pressed.load(); };
    std::optional<Clock::time_point> killed_at;
    std::vector<pid_t> pids;
    std::thread killer([&] {
      pids = wait_for_pids(pids_file, 10s);
      if (pids.size() != 3) return;
      ::kill(pids[2], SIGKILL);  // the keeper
      killed_at = Clock::now();
      // Pressed only where something holds the output: elsewhere the run must end by itself.
      if (c.holder_in_own_session) stop_pressed = true;
    });
    Expected<ChildResult, IoError> result = std::unexpected(IoError{"not run", 0});
    const std::function<bool()> pressed = [&] { return stop_pressed.load(); };
    if (c.stop == Stop::run_stop) {
      const CallCancelScope scope(pressed);
      result = run_child({"/bin/sh", "-c", script, "sh", pids_file.string()}, options);
    } else {
      result = run_child({"/bin/sh", "-c", script, "sh", pids_file.string()}, options);
    }
    const auto ended = Clock::now();
    killer.join();
    KillAtEnd cleanup{pids};
    if (c.holder_in_own_session) cleanup.pids.push_back(wait_for_pids(fs::path(pids_file.string() + ".holder"), 1s).at(0));
    ASSERT_TRUE(result.has_value()) << result.error().display();
    ASSERT_EQ(pids.size(), 3u);
    ASSERT_TRUE(killed_at.has_value());
    EXPECT_LT(ended - *killed_at, 3s) << "the run waited on after its keeper was killed";
    EXPECT_FALSE(result->timed_out);
    EXPECT_EQ(result->stopped, c.holder_in_own_session);
    EXPECT_EQ(result->signal, SIGKILL);
    EXPECT_FALSE(result->exit_code.has_value());
    EXPECT_TRUE(process_ended(pids[1])) << "the program " << pids[1] << " outlived its keeper";
    EXPECT_TRUE(process_ended(pids[0])) << "the program's child " << pids[0] << " outlived its keeper";
    // The keeper was reaped: no zombie of ours is left.
    EXPECT_EQ(::waitpid(pids[2], nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
}

// What the same runs must still do with their keeper alive: end by themselves with their own
// status, however long they take, and end what they left behind.
TEST(KeptProgram, RunsThatEndByThemselvesKeepTheirStatusAndOutput) {
  struct Case {
    const char* what;
    std::string script;
    std::optional<int> exit_code;
    std::optional<int> signal;
    std::string says;
  };
  const Case cases[] = {
      {"a quick run", "echo quick; exit 0", 0, std::nullopt, "quick\n"},
      {"a run longer than the keeper's tick", "sleep 1.2; echo late; exit 4", 4, std::nullopt, "late\n"},
      {"a program that kills itself", "echo gone; kill -KILL $$", std::nullopt, SIGKILL, "gone\n"},
      {"a program ended by TERM", "echo termed; kill -TERM $$", std::nullopt, SIGTERM, "termed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildOptions options;
    options.timeout = 20s;
    auto r = run_child({"/bin/sh", "-c", c.script}, options);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_FALSE(r->timed_out);
    EXPECT_FALSE(r->stopped);
    EXPECT_EQ(r->exit_code, c.exit_code);
    EXPECT_EQ(r->signal, c.signal);
    EXPECT_EQ(r->stdout_text, c.says);
  }
}

// The keeper this build runs programs under, as a kept program sees its parent.
std::string built_keeper() {
  auto r = run_child({"/bin/sh", "-c", "readlink /proc/$PPID/exe"});
  if (!r || r->exit_code != 0 || r->stdout_text.empty()) return {};
  return r->stdout_text.substr(0, r->stdout_text.size() - 1);
}

// Runs /bin/sh under the keeper file `keeper` and answers how it ended, or the failure's words.
std::string run_under(const std::string& keeper) {
  const int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto kept = spawn_kept_by(keeper, "/bin/sh", {"/bin/sh", "-c", "exit 5"}, std::nullopt, std::nullopt,
                            SpawnStreams{-1, null_out, null_out}, SpawnGroup::Own);
  ::close(null_out);
  if (!kept) return kept.error().display();
  int status = 0;
  while (::waitpid(kept->keeper, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "ended otherwise";
}

TEST(KeptProgram, AKeeperFileThatIsNoLongerAKeeperIsNamedByTheFailure) {
  const std::string keeper = built_keeper();
  ASSERT_TRUE(keeper.ends_with("/velmoria-keeper")) << keeper;
  testing::TempDir dir("velmoria-keeper-file");
  const fs::path copy = dir / "velmoria-keeper";
  auto fresh_copy = [&] {
    fs::remove(copy);
    fs::copy_file(keeper, copy);
    fs::permissions(copy, fs::perms::owner_all);
  };
  // Let through: the keeper as built runs the program, whose status comes back.
  fresh_copy();
  EXPECT_EQ(run_under(copy.string()), "exit 5");

  struct Case {
    const char* what;
    std::function<void()> spoil;
    const char* says;
  };
  const Case cases[] = {
      {"gone", [&] { fs::remove(copy); }, "No such file or directory"},
      {"not executable", [&] { fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write); },
       "Permission denied"},
      {"not a program", [&] { std::ofstream(copy, std::ios::trunc) << "garbage\n"; }, "Exec format error"},
      {"a program that never starts one",
       [&] { std::ofstream(copy, std::ios::trunc) << "#!/bin/sh\nexit 0\n"; }, "before it started the program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_copy();
    c.spoil();
    const std::string said = run_under(copy.string());
    EXPECT_THAT(said, HasSubstr(copy.string() + " (the keeper of /bin/sh)"));
    EXPECT_THAT(said, HasSubstr(c.says));
    EXPECT_THAT(said, Not(HasSubstr("run /bin/sh")));
  }
}

}  // namespace
}  // namespace velmoria
