#include "core/child_process.h"

#include "core/call_cancel.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

ChildResult run_ok(const std::vector<std::string>& argv, const ChildOptions& options = {}) {
  auto result = run_child(argv, options);
  EXPECT_TRUE(result.has_value()) << result.error().display();
  return result ? *result : ChildResult{};
}

template <class T>
int error_code(const Expected<T, IoError>& result) {
  return result ? 0 : result.error().code;
}

// True once `pid` is gone or a zombie: killed, merely not yet reaped by its new parent.
bool process_ended(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {  // up to 10 s: a killed process is torn down slowly on a loaded machine
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    auto close_paren = line.rfind(')');
    if (close_paren != std::string::npos && close_paren + 2 < line.size() && line[close_paren + 2] == 'Z') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(ChildProcess, ReportsExitStatusAndSignal) {
  struct Case {
    std::vector<std::string> argv;
    std::optional<int> exit_code;
    std::optional<int> signal;
  };
  for (const auto& c : {Case{{"true"}, 0, std::nullopt},  // found through PATH
                        Case{{"/bin/sh", "-c", "exit 3"}, 3, std::nullopt},
                        Case{{"/bin/sh", "-c", "kill -TERM $$"}, std::nullopt, SIGTERM}}) {
    SCOPED_TRACE(c.argv.back());
    ChildResult r = run_ok(c.argv);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.succeeded(), c.exit_code == 0);
  }
}

TEST(ChildProcess, CapturesStdoutAndStderrSeparately) {
  ChildResult r = run_ok({"/bin/sh", "-c", "printf 'to out'; printf 'to err' >&2; printf ' more'"});
  EXPECT_EQ(r.stdout_text, "to out more");
  EXPECT_EQ(r.stderr_text, "to err");
  EXPECT_EQ(r.stdout_dropped, 0u);
  EXPECT_EQ(r.stderr_dropped, 0u);
}

TEST(ChildProcess, AStreamCanGoToTheNullDevice) {
  const std::string script =
      "for s in 1 2; do if [ /proc/self/fd/$s -ef /dev/null ]; then printf \"$s:null \" >&$s; "
      "else printf \"$s:pipe \" >&$s; fi; done";
  struct Case {
    bool out_null, err_null;
    std::string out, err;
  };
  for (const auto& c : {Case{false, true, "1:pipe ", ""}, Case{true, false, "", "2:pipe "},
                        Case{true, true, "", ""}}) {
    ChildOptions options;
    options.stdout_to_null = c.out_null;
    options.stderr_to_null = c.err_null;
    ChildResult r = run_ok({"/bin/sh", "-c", script}, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.stdout_text, c.out) << c.out_null << c.err_null;
    EXPECT_EQ(r.stderr_text, c.err) << c.out_null << c.err_null;
  }
}

TEST(ChildProcess, FeedsStdinWhileReadingOutput) {
  // Larger than a pipe buffer both ways: writing everything before reading would deadlock.
  std::string input(1 << 20, 'x');
  input.replace(0, 6, std::string("a\0b\nc\xff", 6));
  ChildOptions options;
  options.stdin_bytes = input;
  options.head_bytes = 2 << 20;
  ChildResult r = run_ok({"cat"}, options);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stdout_text, input);

  // Without stdin_bytes the program reads an empty stdin instead of waiting on ours.
  ChildOptions quick;
  quick.timeout = 5s;
  ChildResult empty = run_ok({"cat"}, quick);
  EXPECT_FALSE(empty.timed_out);
  EXPECT_EQ(empty.stdout_text, "");
}

TEST(ChildProcess, ProgramThatIgnoresStdinDoesNotKillUs) {
  // The pipe closes under our write (EPIPE); SIGPIPE must not take this process down.
  ChildOptions options;
  options.stdin_bytes = std::string(4 << 20, 'x');
  ChildResult r = run_ok({"/bin/sh", "-c", "exec 0<&-; echo closed"}, options);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stdout_text, "closed\n");
}

TEST(ChildProcess, DeadlineKillsTheWholeProcessGroup) {
  ChildOptions options;
  options.timeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  ChildResult r = run_ok({"/bin/sh", "-c", "sleep 100 & echo $!; sleep 100"}, options);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_FALSE(r.exit_code.has_value());
  EXPECT_FALSE(r.succeeded());
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 5s);
  const pid_t grandchild = std::stoi(r.stdout_text);
  EXPECT_TRUE(process_ended(grandchild)) << "grandchild " << grandchild << " survived";
}

TEST(ChildProcess, ANewSessionLeavesTheTerminalBehindAndStillEndsTheGroup) {
  // /proc/self/stat: pid, (name), state, ppid, pgrp, session.
  auto ids = [](const ChildResult& r) {
    std::istringstream fields(r.stdout_text.substr(r.stdout_text.rfind(')') + 2));
    std::string state;
    long ppid = 0, group = 0, session = 0;
    fields >> state >> ppid >> group >> session;
    return std::pair{group, session};
  };
  const long own_session = ::getsid(0);
  ChildOptions options;
  options.new_session = true;
  ChildResult leader = run_ok({"/bin/sh", "-c", "echo $$; exec cat /proc/self/stat"}, options);
  const long pid = std::stol(leader.stdout_text);
  EXPECT_EQ(ids(leader), (std::pair{pid, pid}));
  EXPECT_NE(pid, own_session);
  ChildResult plain = run_ok({"/bin/sh", "-c", "echo $$; exec cat /proc/self/stat"});
  const long plain_pid = std::stol(plain.stdout_text);
  EXPECT_EQ(ids(plain), (std::pair{plain_pid, own_session}));

  options.timeout = 300ms;
  ChildResult r = run_ok({"/bin/sh", "-c", "sleep 100 & echo $!; sleep 100"}, options);
  EXPECT_TRUE(r.timed_out);
  const pid_t grandchild = std::stoi(r.stdout_text);
  EXPECT_TRUE(process_ended(grandchild)) << "grandchild " << grandchild << " survived";
}

TEST(ChildProcess, StopProbeEndsTheWholeGroupOrPreventsTheStart) {
  // Stop once the program has told us its grandchild: the probe is asked while it runs.
  const fs::path marker = fs::temp_directory_path() / ("velmoria-stop-probe-" + std::to_string(::getpid()));
  fs::remove(marker);
  int asked = 0;
  ChildOptions options;
  options.timeout = 30s;
  options.stop_poll = 20ms;
  options.stop_requested = [&] {
    ++asked;
    return fs::exists(marker);
  };
  const auto start = std::chrono::steady_clock::now();
  ChildResult r = run_ok({"/bin/sh", "-c", "sleep 100 & echo $!; : > '" + marker.string() + "'; sleep 100"}, options);
  fs::remove(marker);
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(r.timed_out);
  EXPECT_FALSE(r.succeeded());
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_GE(asked, 2);
  const pid_t grandchild = std::stoi(r.stdout_text);
  EXPECT_TRUE(process_ended(grandchild)) << "grandchild " << grandchild << " survived";

  // Already stopped: nothing is started.
  const fs::path never = fs::temp_directory_path() / ("velmoria-never-started-" + std::to_string(::getpid()));
  ChildOptions stopped;
  stopped.stop_requested = [] { return true; };
  ChildResult none = run_ok({"/bin/sh", "-c", ": > '" + never.string() + "'"}, stopped);
  EXPECT_TRUE(none.stopped);
  EXPECT_FALSE(none.exit_code.has_value());
  EXPECT_FALSE(fs::exists(never));

  // A probe that never stops changes nothing.
  ChildOptions never_stops;
  never_stops.stop_requested = [] { return false; };
  ChildResult done = run_ok({"/bin/sh", "-c", "echo ok"}, never_stops);
  EXPECT_TRUE(done.succeeded());
  EXPECT_EQ(done.stdout_text, "ok\n");
}

// A program answering for a run (the member's own model program) started inside the run's
// call-cancel scope: the run's Stop ends its whole group, TERM first so it can end cleanly, KILL
// after a short grace for one that does not.
TEST(ChildProcess, ARunsStopEndsItsProgramTermFirstThenKill) {
  struct Case {
    const char* what;
    std::string script;  // prints its background child's pid, then marks that it runs
    std::optional<int> exit_code;
    std::optional<int> signal;
    std::string says;
  };
  const Case cases[] = {
      {"ends on TERM", "trap 'echo ended-cleanly; exit 3' TERM; sleep 30 & echo $!; : > \"$1\"; wait", 3,
       std::nullopt, "ended-cleanly"},
      {"ignores TERM, so is killed", "trap '' TERM; sleep 30 & echo $!; : > \"$1\"; wait; wait", std::nullopt,
       SIGKILL, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path marker = fs::temp_directory_path() / ("velmoria-cancel-" + std::to_string(::getpid()));
    fs::remove(marker);
    std::optional<std::chrono::steady_clock::time_point> stopped_at;
    // The member presses Stop once the program is running.
    const std::function<bool()> stopped = [&] {
      if (!stopped_at && fs::exists(marker)) stopped_at = std::chrono::steady_clock::now();
      return stopped_at.has_value();
    };
    ChildOptions options;
    options.timeout = 60s;
    ChildResult r;
    {
      const CallCancelScope scope(stopped);
      r = run_ok({"/bin/sh", "-c", c.script, "sh", marker.string()}, options);
    }
    const auto ended = std::chrono::steady_clock::now();
    fs::remove(marker);
    ASSERT_TRUE(stopped_at.has_value());
    EXPECT_LT(ended - *stopped_at, 2s);
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_THAT(r.stdout_text, HasSubstr(c.says));
    const pid_t grandchild = std::stoi(r.stdout_text);
    EXPECT_TRUE(process_ended(grandchild)) << "grandchild " << grandchild << " survived";
  }
  // Outside the scope the same program is not stopped: it ends by its deadline.
  ChildOptions options;
  options.timeout = 300ms;
  ChildResult r = run_ok({"/bin/sh", "-c", "sleep 30"}, options);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.stopped);
}

// A program starts two descendants that leave its process group: one in a session of its own
// (setsid), one that also lost its parent at once (a double fork). However the run ends (the
// run's Stop, the stop probe, the deadline, the program's own exit), neither outlives it.
TEST(ChildProcess, EveryDescendantEndsWithTheRunThoseInSessionsOfTheirOwnIncluded) {
  enum class End { run_stopped, probe, deadline, program_exits };
  struct Case {
    const char* what;
    End end;
  } cases[] = {
      {"the run's Stop", End::run_stopped},
      {"the stop probe", End::probe},
      {"the deadline", End::deadline},
      {"the program's own exit", End::program_exits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path marker = fs::temp_directory_path() / ("velmoria-kept-" + std::to_string(::getpid()));
    const std::string m = marker.string();
    auto clear = [&] {
      for (const char* suffix : {"", "a", "b"}) fs::remove(m + suffix);
    };
    clear();
    // Each descendant prints its pid and marks that it runs; the program then marks that both do.
    const std::string script =
        "setsid sh -c 'echo $$; : > \"$0\"a; exec sleep 1000' \"$1\" &\n"
        "(setsid sh -c 'echo $$; : > \"$0\"b; exec sleep 1000' \"$1\" &)\n"
        "while [ ! -e \"$1\"a ] || [ ! -e \"$1\"b ]; do sleep 0.02; done\n"
        ": > \"$1\"\n" +
        std::string(c.end == End::program_exits ? "exit 0\n" : "sleep 1000\n");
    ChildOptions options;
    options.timeout = c.end == End::deadline ? 2s : 30s;
    const std::function<bool()> stopped = [&] { return fs::exists(marker); };
    if (c.end == End::probe) {
      options.stop_requested = stopped;
      options.stop_poll = 20ms;
    }
    const auto start = std::chrono::steady_clock::now();
    ChildResult r;
    if (c.end == End::run_stopped) {
      const CallCancelScope scope(stopped);
      r = run_ok({"/bin/sh", "-c", script, "sh", m}, options);
    } else {
      r = run_ok({"/bin/sh", "-c", script, "sh", m}, options);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    const bool both_ran = fs::exists(m + "a") && fs::exists(m + "b");
    clear();
    std::vector<pid_t> descendants;
    std::istringstream pids(r.stdout_text);
    for (pid_t pid = 0; pids >> pid;) descendants.push_back(pid);
    // Whatever the outcome, nothing this case started is left behind.
    struct Ended {
      const std::vector<pid_t>& pids;
      ~Ended() {
        for (pid_t pid : pids)
          if (pid > 1) ::kill(pid, SIGKILL);
      }
    } ended{descendants};
    ASSERT_TRUE(both_ran);
    ASSERT_EQ(descendants.size(), 2u) << r.stdout_text;
    EXPECT_EQ(r.stopped, c.end == End::run_stopped || c.end == End::probe);
    EXPECT_EQ(r.timed_out, c.end == End::deadline);
    // The program ends as it would alone: TERM ends it cleanly at a run's Stop, KILL otherwise.
    if (c.end == End::program_exits) EXPECT_EQ(r.exit_code, 0);
    else EXPECT_EQ(r.signal, c.end == End::run_stopped ? SIGTERM : SIGKILL);
    EXPECT_LT(took, 15s) << "the run waited on what its program left behind";
    for (pid_t pid : descendants) EXPECT_TRUE(process_ended(pid)) << "descendant " << pid << " survived";
  }
}

TEST(CallCancel, ScopesNestAndCloseWithTheirBlock) {
  const std::function<bool()> yes = [] { return true; };
  const std::function<bool()> no = [] { return false; };
  const std::function<bool()> none;
  EXPECT_FALSE(call_cancel_watched());
  EXPECT_FALSE(call_cancelled());
  {
    const CallCancelScope outer(yes);
    EXPECT_TRUE(call_cancelled());
    {
      const CallCancelScope inner(no);
      EXPECT_FALSE(call_cancelled());
      // An empty check leaves the scope outside it in charge.
      const CallCancelScope empty(none);
      EXPECT_FALSE(call_cancelled());
      EXPECT_TRUE(call_cancel_watched());
    }
    EXPECT_TRUE(call_cancelled());
    // Another thread has scopes of its own.
    bool elsewhere = true;
    std::thread([&] { elsewhere = call_cancel_watched(); }).join();
    EXPECT_FALSE(elsewhere);
  }
  EXPECT_FALSE(call_cancel_watched());
  EXPECT_FALSE(call_cancelled());
}

TEST(ChildProcess, NormalExitEndsWhatTheProgramLeftRunning) {
  struct Case {
    const char* script;
    int runs;
  };
  // The first program's pipes close with it, so its exit and their end often arrive in the same
  // wake-up: run it enough times to meet that.
  for (const Case& c : {Case{"sleep 100 >/dev/null 2>&1 & echo $!", 20},
                        // The leftover still holds stdout: its end must not wait for the deadline.
                        Case{"sleep 100 & echo $!", 3}}) {
    SCOPED_TRACE(c.script);
    for (int run = 0; run < c.runs; ++run) {
      ChildOptions options;
      options.timeout = 20s;
      const auto start = std::chrono::steady_clock::now();
      ChildResult r = run_ok({"/bin/sh", "-c", c.script}, options);
      EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.exit_code, 0);
      const pid_t leftover = std::stoi(r.stdout_text);
      ASSERT_TRUE(process_ended(leftover)) << "background process " << leftover << " survived, run " << run;
    }
  }
}

// The keeper is a program of its own, not a fork of this process: a fork copies the caller's whole
// address space's tables, which for a large back end cost tens of milliseconds a program.
TEST(ChildProcess, TheKeeperIsAProgramOfItsOwn) {
  ChildResult r = run_ok({"/bin/sh", "-c", "readlink /proc/$PPID/exe"}, {});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_TRUE(r.stdout_text.ends_with("/velmoria-keeper\n")) << r.stdout_text;
}

TEST(ChildProcess, BoundsEachStreamToHeadAndTail) {
  struct Case {
    std::size_t head, tail;
    std::string expected;  // of "HEAD" + 200000 'z' + "TAIL"
  };
  const std::uint64_t total = 4 + 200000 + 4;
  for (const auto& c : {Case{16, 16, "HEAD" + std::string(24, 'z') + "TAIL"},
                        Case{4, 0, "HEAD"},
                        Case{0, 4, "TAIL"},
                        Case{0, 0, ""},
                        Case{1 << 20, 16, "HEAD" + std::string(200000, 'z') + "TAIL"}}) {
    SCOPED_TRACE(testing::Message() << c.head << "+" << c.tail);
    ChildOptions options;
    options.head_bytes = c.head;
    options.tail_bytes = c.tail;
    const char* script = "printf HEAD; head -c 200000 /dev/zero | tr '\\0' z; printf TAIL";
    ChildResult r = run_ok({"/bin/sh", "-c", std::string(script) + "; (" + script + ") >&2"}, options);
    EXPECT_EQ(r.stdout_text, c.expected);
    EXPECT_EQ(r.stderr_text, c.expected);
    EXPECT_EQ(r.stdout_dropped, total - c.expected.size());
    EXPECT_EQ(r.stderr_dropped, total - c.expected.size());
  }
}

TEST(ChildProcess, HonoursEnvironmentAndWorkingFolder) {
  ChildOptions options;
  options.env = std::vector<std::string>{"ONLY=this", "PATH=/usr/bin:/bin"};
  EXPECT_EQ(run_ok({"env"}, options).stdout_text, "ONLY=this\nPATH=/usr/bin:/bin\n");

  // PATH lookup uses the child's PATH, not ours.
  options.env = std::vector<std::string>{"PATH=/nonexistent"};
  EXPECT_EQ(error_code(run_child({"env"}, options)), ENOENT);

  const fs::path folder = fs::canonical(fs::temp_directory_path());
  ChildOptions in_folder;
  in_folder.cwd = folder;
  EXPECT_EQ(run_ok({"/bin/pwd", "-P"}, in_folder).stdout_text, folder.string() + "\n");
}

TEST(ChildProcess, DoesNotLeakOurDescriptors) {
  // Deliberately without FD_CLOEXEC, like a descriptor some library opened carelessly.
  int leaked = ::fcntl(STDERR_FILENO, F_DUPFD, 50);
  ASSERT_GE(leaked, 50);
  ChildResult r = run_ok({"ls", "/proc/self/fd"});
  ::close(leaked);
  EXPECT_EQ(r.exit_code, 0);
  // ls itself has 0, 1, 2 and the folder it lists.
  EXPECT_THAT(r.stdout_text, Not(HasSubstr(std::to_string(leaked))));
  EXPECT_THAT(r.stdout_text, HasSubstr("2\n"));
}

// The descriptors a program is started to report on arrive as 3 and 4, whatever their numbers here,
// and no other. Answers what went wrong, or nothing.
std::string extra_descriptors_fault(bool second_at_three) {
  int first[2], second[2];
  if (::pipe2(first, O_CLOEXEC) != 0 || ::pipe2(second, O_CLOEXEC) != 0) return "no pipes";
  // Numbered well above 3 and 4, so that placing one there below replaces nothing of ours.
  for (int* fd : {&first[0], &first[1], &second[0], &second[1]}) {
    const int high = ::fcntl(*fd, F_DUPFD_CLOEXEC, 10);
    ::close(*fd);
    *fd = high;
  }
  // One numbered 3 here must not be overwritten by the first before it is placed. Only ever in a
  // process of its own: whatever held 3 is gone.
  if (second_at_three) {
    if (::dup3(second[1], 3, O_CLOEXEC) != 3) return "no descriptor 3";
    ::close(second[1]);
    second[1] = 3;
  }
  ChildOptions options;
  options.extra_fd = first[1];
  options.second_extra_fd = second[1];
  auto r = run_child({"/bin/sh", "-c", "echo one >&3; echo two >&4; ls /proc/$$/fd"}, options);
  ::close(first[1]);
  ::close(second[1]);
  auto drained = [](int fd) {
    char bytes[16];
    const ssize_t n = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    return std::string(bytes, n > 0 ? static_cast<std::size_t>(n) : 0);
  };
  const std::string got_first = drained(first[0]), got_second = drained(second[0]);
  if (!r) return r.error().display();
  if (r->exit_code != 0)
    return "exit " + std::to_string(r->exit_code.value_or(-1)) + " signal " + std::to_string(r->signal.value_or(0)) + (r->timed_out ? " timed out " : " ") + r->stdout_text + r->stderr_text;
  if (got_first != "one\n" || got_second != "two\n") return "3 said '" + got_first + "', 4 said '" + got_second + "'";
  if (r->stdout_text != "0\n1\n2\n3\n4\n") return "the program holds " + r->stdout_text;
  return {};
}

TEST(ChildProcess, HandsTheExtraDescriptorsOnAsThreeAndFour) {
  EXPECT_EQ(extra_descriptors_fault(false), "");
  EXPECT_EXIT(
      {
        const std::string fault = extra_descriptors_fault(true);
        std::fprintf(stderr, "%s", fault.c_str());
        std::_Exit(fault.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
}

TEST(ChildProcess, RefusesBadRequests) {
  struct Case {
    std::vector<std::string> argv;
    ChildOptions options;
    int expected_errno;
  };
  ChildOptions bad_cwd;
  bad_cwd.cwd = "/nonexistent/folder";
  ChildOptions file_cwd;
  file_cwd.cwd = "/bin/sh";
  ChildOptions bad_env;
  bad_env.env = std::vector<std::string>{"NO_EQUALS_SIGN"};
  const std::vector<Case> cases = {
      {{"/nonexistent/program"}, {}, ENOENT},
      {{"velmoria-no-such-program"}, {}, ENOENT},
      {{}, {}, EINVAL},
      {{"/bin/echo", std::string("a\0b", 3)}, {}, EINVAL},
      {{"/bin/true"}, bad_cwd, ENOENT},
      {{"/bin/true"}, file_cwd, ENOTDIR},
      {{"/bin/true"}, bad_env, EINVAL},
      {{"/etc/passwd"}, {}, EACCES},  // not executable
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.empty() ? "(empty)" : c.argv[0]);
    auto result = run_child(c.argv, c.options);
    EXPECT_EQ(error_code(result), c.expected_errno) << (result ? "" : result.error().display());
  }
}

// One line of the child's output, read from the descriptor byte by byte (tests only).
std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

TEST(PipedChild, TalksOverItsStreamsAndKeepsOnlyTheTailOfItsErrors) {
  PipedChildOptions options;
  options.stderr_keep = 100;
  auto child = PipedChild::spawn(
      {"/bin/sh", "-c", "head -c 5000 /dev/zero | tr '\\0' e >&2; echo tail-end >&2; "
                        "while read line; do echo \"got $line\"; done"},
      options);
  ASSERT_TRUE(child) << child.error().display();
  UniqueFd out = (*child)->take_stdout();
  ASSERT_TRUE(out);
  EXPECT_FALSE((*child)->take_stdout()) << "handed over once";
  ASSERT_TRUE((*child)->write_stdin("one\n"));
  EXPECT_EQ(read_line(out.get()), "got one");
  EXPECT_TRUE((*child)->running());
  (*child)->close_stdin();
  EXPECT_TRUE((*child)->wait_exit(10s));
  EXPECT_EQ((*child)->exit_status(), 0);
  ASSERT_TRUE((*child)->wait_stderr_closed(10s));
  const std::string tail = (*child)->stderr_tail();
  EXPECT_EQ(tail.size(), 100u);
  EXPECT_TRUE(tail.ends_with("tail-end\n")) << tail;
  auto late = (*child)->write_stdin("x\n");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().code, EPIPE);
}

TEST(PipedChild, DroppingItEndsTheWholeGroup) {
  auto child = PipedChild::spawn({"/bin/sh", "-c", "sleep 300 & echo $!; wait"});
  ASSERT_TRUE(child) << child.error().display();
  UniqueFd out = (*child)->take_stdout();
  const pid_t leader = (*child)->pid();
  const pid_t left_behind = std::stoi(read_line(out.get()));
  EXPECT_EQ(::getpgid(left_behind), leader) << "the server's helpers share its group";
  child->reset();
  EXPECT_EQ(::kill(leader, 0), -1) << "the leader is reaped";
  EXPECT_TRUE(process_ended(left_behind));
}

TEST(PipedChild, ALeaderThatExitsTakesItsGroupWithIt) {
  auto child = PipedChild::spawn({"/bin/sh", "-c", "sleep 300 >/dev/null 2>&1 & echo $!"});
  ASSERT_TRUE(child);
  UniqueFd out = (*child)->take_stdout();
  const pid_t left_behind = std::stoi(read_line(out.get()));
  ASSERT_TRUE((*child)->wait_exit(10s));
  EXPECT_EQ((*child)->exit_status(), 0);
  EXPECT_TRUE(process_ended(left_behind));
}

TEST(PipedChild, AProgramThatIsNotThereIsAnError) {
  auto missing = PipedChild::spawn({"velmoria-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_EQ(PipedChild::spawn({}).error().code, EINVAL);
}

TEST(SanitizeForLog, EscapesControlsAndReplacesInvalidUtf8) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string input, expected;
  };
  const std::vector<Case> cases = {
      {"plain line\n\tindented", "plain line\n\tindented"},
      {"h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\x1B[31mred", "\\x1b[31mred"},
      {"over\rwrite", "over\\x0dwrite"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7F", "del\\x7f"},
      {"next\xC2\x85line", "next\\u{0085}line"},           // C1 control
      {"abc\xE2\x80\xAE" "cba", "abc\\u{202e}cba"},         // right-to-left override
      {"cut \xFF here", "cut " + fffd + " here"},
      {"\xC0\xAF", fffd + fffd},                            // overlong '/'
      {"\xED\xA0\x80", fffd + fffd + fffd},                 // UTF-16 surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},      // past U+10FFFF
      {"end \xE2\x82", "end " + fffd + fffd},               // truncated sequence
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_for_log(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace velmoria
