// What bounds an agent jail besides its folders, through the real launcher: its processes (a fork
// bomb ends at its bound and leaves nothing, a build that forks a few hundred times runs) and its
// /tmp (sized, and the answer says when it filled); and the sentences that say why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "agent_jail_fixture.h"
#include "shell/sandbox/jail_limits.h"
#include "shell/sandbox/jail_cgroup.h"
#include "shell/sandbox/status_pipe.h"
#include "support/temp_dir.h"

namespace velmoria::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::HasSubstr;
using ::testing::Not;

// The most processes naming `marker` seen at once while it lives.
class ProcessPeak {
 public:
  explicit ProcessPeak(std::string marker)
      : marker_(std::move(marker)), thread_([this] {
          while (!done_) {
            peak_ = std::max(peak_.load(), process_scan::processes_naming(marker_));
            std::this_thread::sleep_for(20ms);
          }
        }) {}
  ~ProcessPeak() { stop(); }
  int stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::string marker_;
  std::atomic<bool> done_ = false;
  std::atomic<int> peak_ = 0;
  std::thread thread_;
};

// Our own cgroups for jails that are still there (none where this session makes none).
std::vector<std::string> our_cgroups_left() {
  auto probe = JailCgroup::make(1);
  if (!probe) return {};
  const std::string ours = "velmoria-jail-" + std::to_string(::getpid()) + "-";
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(probe->folder().parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(ours) && entry.path() != probe->folder()) left.push_back(name);
  }
  return left;
}

class JailBoundsTest : public AgentJailTest {
 protected:
  std::string marker() const { return ": " + root_.path().string() + "; "; }
};

TEST_F(JailBoundsTest, AForkBombEndsAtItsBoundAndLeavesNothing) {
  const std::string bomb = "f(){ f|f& }; f; ";
  // Keeps the shell busy without a fork of its own, which its bound would refuse.
  const std::string busy = "i=0; while [ $i -lt 100000 ]; do i=$((i+1)); done; echo outlived";
  struct Case {
    const char* what;
    std::string command;
    std::chrono::seconds deadline;
    bool times_out;
  } cases[] = {
      {"a fork bomb beside a shell that goes on", bomb + busy, 60s, false},
      {"a fork bomb until the deadline", bomb + "while :; do :; done", 3s, true},
      {"sleepers started until none more may be", "while :; do sleep 60 & done", 60s, false},
      // The jail's filter refuses the namespace; the bomb then runs beside it all the same.
      {"a fork bomb after a user namespace of its own is refused",
       "unshare -U sh -c '" + bomb + "' 2>/dev/null || sh -c '" + bomb + "'; " + busy, 60s, false},
  };
  const std::string sentence = process_limit_sentence(jail_.processes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessPeak peak(root_.path().string());
    const auto start = std::chrono::steady_clock::now();
    std::optional<Expected<ShellOutput, ShellError>> output;
    std::thread command([&] { output = run(marker() + c.command, c.deadline); });
    std::this_thread::sleep_for(500ms);
    auto host = run_child({"/bin/true"});  // the member's own processes still start meanwhile
    command.join();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(host && host->succeeded());
    ASSERT_TRUE(output);
    if (c.times_out) {
      ASSERT_FALSE(*output);
      EXPECT_EQ(output->error().kind(), ShellError::Kind::TimedOut);
      // As root the pids cgroup counts every refused start; as a member the launcher's looks and
      // the process ids given out between them see every burst.
      EXPECT_THAT(output->error().notes(), ElementsAre(sentence));
      EXPECT_LT(took, c.deadline + 3s);
    } else {
      ASSERT_TRUE(*output) << output->error().display();
      EXPECT_THAT((*output)->notes, ElementsAre(sentence)) << (*output)->stderr_text.substr(0, 500);
    }
    EXPECT_TRUE(all_gone(root_.path().string()));
    // bubblewrap outside the jail's process space and the launcher inside name the command too.
    EXPECT_LE(peak.stop(), static_cast<int>(jail_.processes) + 2);
    EXPECT_THAT(our_cgroups_left(), ::testing::IsEmpty());
  }
}

// A program whose threads fill its bound (each waits until the program has tried them all, so they
// are there together whatever the machine's load) and then end at once: told every time, by the
// pids cgroup as root and by the launcher's own looks as a member.
TEST_F(JailBoundsTest, AThreadedCommandAtItsBoundIsToldEveryTime) {
  const std::string sentence = process_limit_sentence(jail_.processes);
  const std::string command = fmt::format(
      "python3 -c \"\nimport threading\ngo = threading.Event()\nrefused = 0\nfor i in range({}):\n  try:\n"
      "    threading.Thread(target=go.wait).start()\n  except RuntimeError: refused += 1\ngo.set()\n"
      "print('refused' if refused else 'all started')\n\"",
      jail_.processes + 8);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    auto output = run(marker() + command);
    ASSERT_TRUE(output) << output.error().display();
    EXPECT_EQ(output->stdout_text, "refused\n") << output->stderr_text.substr(0, 300);
    EXPECT_THAT(output->notes, ElementsAre(sentence));
  }
}

TEST_F(JailBoundsTest, ABuildThatForksAFewHundredTimesRuns) {
  struct Case {
    const char* what;
    std::string command;
  } cases[] = {
      {"three hundred at once", "for i in $(seq 300); do sleep 1 & done; wait; echo built"},
      {"four hundred in turn", "for i in $(seq 400); do /bin/true; done; echo built"},
      // More starts than the bound, never many at once.
      {"fifteen hundred in turn", "for i in $(seq 1500); do /bin/true; done; echo built"},
      {"two thousand threads in turn",
       "python3 -c \"\nimport threading\nfor i in range(2000):\n  t = threading.Thread(target=int); t.start(); "
       "t.join()\nprint('built')\n\""},
      {"a pipeline of many", "seq 200 | while read i; do echo $i | cat >/dev/null & done; wait; echo built"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto output = run(marker() + c.command);
    ASSERT_TRUE(output) << output.error().display();
    EXPECT_EQ(output->exit_code, 0) << output->stderr_text;
    EXPECT_EQ(output->stdout_text, "built\n");
    EXPECT_TRUE(output->notes.empty()) << output->notes.front();
  }
}

TEST_F(JailBoundsTest, TheTmpHasItsSizeAndTheAnswerSaysWhenItFilled) {
  EXPECT_EQ(jail_.tmp_bytes, default_jail_tmp_bytes());
  EXPECT_LE(jail_.tmp_bytes, kJailTmpBytes);
  // /dev/shm holds an eighth of the bound (a process pool's shared memory), /tmp the rest.
  auto sized = run("df -k /tmp /dev/shm | tail -n 2 | awk '{print $2}'; "
                   "python3 -c 'import multiprocessing as mp; print(mp.Pool(2).map(abs, [-1]))'");
  ASSERT_TRUE(sized) << sized.error().display();
  const std::uint64_t shm = jail_shm_bytes(jail_.tmp_bytes);
  EXPECT_EQ(sized->stdout_text, std::to_string((jail_.tmp_bytes - shm) / 1024) + "\n" + std::to_string(shm / 1024) +
                                    "\n[1]\n")
      << sized->stderr_text;

  jail_.tmp_bytes = 16u << 20;
  struct Case {
    const char* what;
    std::string command;
    std::string out;
    bool full;
  } cases[] = {
      {"half of it", "head -c 8M /dev/zero > /tmp/half && echo fits", "fits\n", false},
      {"more than it holds", "head -c 32M /dev/zero > /tmp/fill; echo status=$?", "status=1\n", true},
      {"its files, too many to hold", "i=0; while [ $i -lt 5 ]; do head -c 5M /dev/zero > /tmp/f$i || break; "
                                      "i=$((i+1)); done; echo wrote $i", "wrote 2\n", true},
      {"/dev/shm, within the bound", "head -c 4M /dev/zero > /dev/shm/big; echo status=$?", "status=1\n", true},
      {"the workspace, which is not the jail's /tmp", "head -c 32M /dev/zero > big && rm big && echo fits", "fits\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto output = run(c.command);
    ASSERT_TRUE(output) << output.error().display();
    EXPECT_EQ(output->stdout_text, c.out) << output->stderr_text;
    if (c.full)
      EXPECT_THAT(output->notes, ElementsAre(tmp_full_sentence(16u << 20)));
    else
      EXPECT_TRUE(output->notes.empty());
  }
  EXPECT_THAT(tmp_full_sentence(16u << 20), HasSubstr("holds 16 MiB"));

  // Files cost the kernel memory the bound of bytes does not count: at one for each 16 KiB of it,
  // the command is ended.
  ASSERT_EQ(jail_scratch_files(16u << 20), 1024u);
  for (const char* folder : {"/tmp", "/dev/shm"}) {
    SCOPED_TRACE(folder);
    auto many = run(std::string("i=0; while [ $i -lt 4000 ]; do : > ") + folder + "/f$i || break; i=$((i+1)); done; "
                    "echo made $i");
    ASSERT_TRUE(many) << many.error().display();
    EXPECT_EQ(many->exit_code, -1) << many->stdout_text << many->stderr_text;
    EXPECT_THAT(many->notes, ElementsAre(scratch_files_sentence(1024)));
  }
  auto few = run("i=0; while [ $i -lt 500 ]; do : > /tmp/f$i; : > /dev/shm/f$i; i=$((i+1)); done; echo made $i");
  ASSERT_TRUE(few) << few.error().display();
  EXPECT_EQ(few->stdout_text, "made 500\n");
  EXPECT_THAT(few->notes, IsEmpty());
  EXPECT_THAT(tmp_full_sentence(kJailTmpBytes), HasSubstr("holds 2 GiB"));
}

// A pids cgroup made for a jail bounds what joins it and goes when it is dropped.
TEST(JailCgroup, BoundsWhatJoinsItAndGoesAfterward) {
  auto cgroup = JailCgroup::make(6);
  if (!cgroup) GTEST_SKIP() << "this session cannot make a pids cgroup (no pids controller it may write)";
  auto launcher = resolve_jail_exec();
  ASSERT_TRUE(launcher) << launcher.error().display();
  const fs::path folder = cgroup->folder();
  EXPECT_FALSE(cgroup->reached_limit());
  ChildOptions options;
  options.env = std::vector<std::string>{"PATH=/usr/bin:/bin"};
  auto few = run_child({launcher->string(), "--join-cgroup", cgroup->procs().string(), "--", "/bin/sh", "-c",
                        "sleep 0.2 & sleep 0.2 & wait; echo ran"},
                       options);
  ASSERT_TRUE(few) << few.error().display();
  EXPECT_EQ(few->stdout_text, "ran\n");
  EXPECT_FALSE(cgroup->reached_limit());
  // Five sleepers and the shell make six: the seventh start is refused (and ends the shell).
  ChildOptions in_folder = options;
  in_folder.cwd = folder;
  auto many = run_child({launcher->string(), "--join-cgroup", cgroup->procs().string(), "--", "/bin/sh", "-c",
                         "for i in 1 2 3 4 5; do sleep 1 & done; read n < pids.current; echo $n; sleep 1 & wait"},
                        in_folder);
  ASSERT_TRUE(many) << many.error().display();
  EXPECT_EQ(many->stdout_text, "6\n");
  EXPECT_NE(many->exit_code, 0) << "the seventh was refused";
  EXPECT_TRUE(cgroup->reached_limit());
  auto refused = run_child({launcher->string(), "--join-cgroup", (folder / "nowhere").string(), "--", "/bin/true"}, options);
  ASSERT_TRUE(refused) << refused.error().display();
  EXPECT_EQ(refused->exit_code, 125);
  EXPECT_THAT(refused->stderr_text, HasSubstr("velmoria-jail-exec: " + (folder / "nowhere").string()));
  cgroup.reset();
  EXPECT_FALSE(fs::exists(folder));
}

// A fork the system refused is told as that, not as missing user namespaces; a probe it refused
// is asked again.
TEST(JailRefusals, ARefusedProcessIsToldAsSuch) {
  const std::string refused = std::string("Creating new namespace failed: ") + std::strerror(EAGAIN);
  struct Case {
    std::string said;
    bool process;
  } cases[] = {
      {"bwrap: " + refused, true},
      {"bwrap: " + refused + "\n", true},
      {std::string("start bubblewrap: ") + std::strerror(EAGAIN), true},
      {"bwrap: No permissions to creating new namespace", false},
      {"bwrap: Can't find source path /nowhere: No such file or directory", false},
      {std::string(std::strerror(EAGAIN)) + " while mounting", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    EXPECT_EQ(process_refused(c.said), c.process);
    const std::string display = no_jail("/usr/bin/bwrap", c.said).display();
    EXPECT_EQ(display.find("user namespaces may be unavailable") == std::string::npos, c.process) << display;
    EXPECT_EQ(display.find("limit of processes") != std::string::npos, c.process) << display;
  }
  ChildResult failed;
  failed.exit_code = 1;
  failed.stderr_text = "bwrap: " + refused + "\n";
  ASSERT_TRUE(launcher_failure(failed));
  EXPECT_THAT(launcher_failure(failed)->display(), HasSubstr("limit of processes"));

  // A bubblewrap the system refused once: its probe is not kept, so the next command finds it working.
  ::velmoria::testing::TempDir root("velmoria-refused");
  const fs::path fake = root / "bwrap";
  std::ofstream(fake) << "#!/bin/sh\nif [ ! -e '" << (root / "refused").string() << "' ]; then touch '"
                      << (root / "refused").string() << "'; echo 'bwrap: " << refused
                      << "' >&2; exit 1; fi\nexec /usr/bin/bwrap \"$@\"\n";
  fs::permissions(fake, fs::perms::owner_all);
  const JailProbe first = probe_jail(fake);
  EXPECT_FALSE(first.available);
  EXPECT_THAT(no_jail(fake, first.reason).display(), HasSubstr("limit of processes"));
  EXPECT_TRUE(probe_jail(fake).available);
}

}  // namespace
}  // namespace velmoria::shell

namespace velmoria::shell {
namespace {

// The machine's jails share its pseudo-terminals: one command holds at most its own share.
TEST_F(JailBoundsTest, TerminalsAreBoundedPerJail) {
  const std::string open_terminals = "python3 -c 'import os, sys, time; t = [os.openpty() for _ in range({})]; "
                                     "print(len(t)); sys.stdout.flush(); time.sleep(0.3)'";
  auto few = run(fmt::format(fmt::runtime(open_terminals), 8));
  ASSERT_TRUE(few) << few.error().display();
  EXPECT_EQ(few->stdout_text, "8\n") << few->stderr_text;
  EXPECT_THAT(few->notes, IsEmpty());
  auto many = run(fmt::format(fmt::runtime(open_terminals), 500) + "; echo after");
  ASSERT_TRUE(many) << many.error().display();
  EXPECT_EQ(many->exit_code, -1) << many->stdout_text << many->stderr_text;
  EXPECT_THAT(many->stdout_text, Not(HasSubstr("after")));
  EXPECT_THAT(many->notes, ElementsAre(terminals_sentence(kJailTerminals)));
}

// Every jailed process is the first the kernel ends when memory runs out, and none can change it.
TEST_F(JailBoundsTest, JailedProcessesAreTheFirstToEndWhenMemoryRunsOut) {
  auto output = run("cat /proc/self/oom_score_adj; sh -c 'cat /proc/$$/oom_score_adj'; "
                    "(echo 0 > /proc/self/oom_score_adj) 2>/dev/null && echo lowered; "
                    "(echo 999 > /proc/self/oom_score_adj) 2>/dev/null && echo lowered; cat /proc/self/oom_score_adj");
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->stdout_text, "1000\n1000\n1000\n") << output->stderr_text;
}

// Where this session can make a memory cgroup, a command's processes hold at most their bound
// together, and the answer says when the kernel ended one of them for it.
TEST_F(JailBoundsTest, MemoryIsBoundedWhereACgroupCanBeMadeAndTheAnswerSaysSo) {
  // Pages written, so they are held, 8 MiB at a time.
  auto grow = [](int chunks) {
    return fmt::format("python3 -c 'x = [bytearray(b\"x\" * (8 << 20)) for _ in range({})]; print(\"held\")'", chunks);
  };
  jail_.memory_bytes = 64u << 20;
  auto probe = JailCgroup::make(1, 64u << 20);
  if (!probe || !probe->bounds_memory()) {
    // No memory cgroup for this session (an unprivileged member's, here): only the order in which
    // the kernel ends processes holds, and nothing is said that did not happen.
    auto output = run(grow(4));
    ASSERT_TRUE(output) << output.error().display();
    EXPECT_EQ(output->stdout_text, "held\n") << output->stderr_text;
    EXPECT_THAT(output->notes, IsEmpty());
    return;
  }
  probe.reset();
  struct Case {
    const char* what;
    std::string command;
    bool out_of_memory;
  } cases[] = {
      {"16 MiB in one process", grow(2), false},
      {"256 MiB in one process", grow(32), true},
      {"8 processes of 16 MiB", "for i in 1 2 3 4 5 6 7 8; do " + grow(2) + " & done; wait", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto output = run(c.command);
    ASSERT_TRUE(output) << output.error().display();
    if (c.out_of_memory) {
      EXPECT_THAT(output->notes, ElementsAre(out_of_memory_sentence(64u << 20)));
    } else {
      EXPECT_EQ(output->stdout_text, "held\n") << output->stderr_text;
      EXPECT_THAT(output->notes, IsEmpty());
    }
  }
  EXPECT_THAT(out_of_memory_sentence(8ull << 30), HasSubstr("may hold 8 GiB together"));
  EXPECT_THAT(our_cgroups_left(), IsEmpty());
}

// In a memory cgroup of the test's own of 256 MiB, a back end's stand-in of 96 MiB beside a jailed
// command spread over ten processes of 16 MiB: the kernel ends jailed processes, never the
// stand-in, though each of them is smaller.
TEST(JailMemoryOrder, AJailedCommandSpreadOverProcessesIsEndedBeforeTheBackEnd) {
  auto cgroup = JailCgroup::make(4096, 256u << 20);
  if (!cgroup || !cgroup->bounds_memory())
    GTEST_SKIP() << "this session cannot make a memory cgroup of its own to run out of memory in";
  auto launcher = resolve_jail_exec();
  ASSERT_TRUE(launcher) << launcher.error().display();
  ::velmoria::testing::TempDir scripts("velmoria-memory-order");
  std::ofstream(scripts / "hold.py") << "import sys, time\nx = bytearray(b'x' * (int(sys.argv[1]) << 20))\n"
                                        "time.sleep(float(sys.argv[2]))\nprint(sys.argv[3] if len(sys.argv) > 3 else '')\n";
  const std::string hold = "python3 " + (scripts / "hold.py").string();
  std::ofstream(scripts / "spread.sh") << "for i in 1 2 3 4 5 6 7 8 9 10; do " << hold << " 16 6 & done; wait\n";
  // The command holds its memory first; the stand-in's growth then meets the bound (without the
  // order, the kernel ends the stand-in, the largest).
  std::string script;
  for (const fs::path& procs : cgroup->joins()) script += "echo $$ > " + procs.string() + " || exit 1; ";
  script += launcher->string() + " --unconfined -- /bin/sh " + (scripts / "spread.sh").string() + " & sleep 1.5; " +
            hold + " 96 1 'stand-in lived'; wait";
  ChildOptions options;
  options.env = std::vector<std::string>{"PATH=/usr/bin:/bin"};
  options.timeout = std::chrono::seconds(60);
  auto ran = run_child({"/bin/sh", "-c", script}, options);
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_THAT(ran->stdout_text, HasSubstr("stand-in lived")) << ran->stderr_text;
  EXPECT_TRUE(cgroup->ran_out_of_memory()) << "the command was to run out of memory: " << ran->stdout_text << ran->stderr_text;
}

}  // namespace
}  // namespace velmoria::shell

namespace velmoria::shell {
namespace {

// The launcher tells when a disk its command writes has no space left, and only then; a small
// tmpfs of a mount namespace of the test's own stands for the workspace's disk.
TEST(JailDisks, AFullDiskIsTold) {
  auto launcher = resolve_jail_exec();
  ASSERT_TRUE(launcher) << launcher.error().display();
  ::velmoria::testing::TempDir disk("velmoria-full-disk");
  struct Case {
    const char* what;
    const char* size;
    bool full;
  } cases[] = {{"a write that fits", "4M", false}, {"a write past the disk's end", "2M", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto status = StatusPipe::open();
    ASSERT_TRUE(status) << status.error().display();
    ChildOptions options;
    options.env = std::vector<std::string>{"PATH=/usr/bin:/bin"};
    options.extra_fd = status->write.get();
    const std::string inner = std::string("mount -t tmpfs -o size=") + c.size +
                              " velmoria-test \"$0\" && exec \"$1\" --unconfined --disk \"$0\" --status-fd " +
                              std::to_string(kStatusFd) + " -- /bin/sh -c 'head -c 3M /dev/zero > \"$0\"/fill' \"$0\"";
    std::vector<std::string> argv = {"unshare", ::geteuid() == 0 ? "-m" : "-rm", "--propagation", "private",
                                     "/bin/sh", "-c", inner, disk.path().string(), launcher->string()};
    auto ran = run_child(argv, options);
    status->write.reset();
    ASSERT_TRUE(ran) << ran.error().display();
    const jail_status::Report report = read_report(status->read.get());
    if (!report.end && ran->stderr_text.find("mount") != std::string::npos)
      GTEST_SKIP() << "no tmpfs can be mounted in a namespace of this test's own: " << ran->stderr_text;
    EXPECT_EQ(report.disk_full, c.full) << ran->stderr_text;
    ASSERT_TRUE(report.end) << ran->stderr_text;
    EXPECT_EQ(report.end->value, c.full ? 1 : 0);
  }
  EXPECT_THAT(disk_full_sentence(), HasSubstr("filled the disk that holds its workspace"));
}

}  // namespace
}  // namespace velmoria::shell
