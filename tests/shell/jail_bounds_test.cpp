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

#include "agent_jail_fixture.h"
#include "shell/sandbox/jail_limits.h"
#include "shell/sandbox/pids_cgroup.h"
#include "support/temp_dir.h"

namespace velmoria::shell {
namespace {

using ::testing::AnyOf;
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
  auto probe = PidsCgroup::make(1);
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
      {"a fork bomb in a user namespace of its own", "unshare -U sh -c '" + bomb + "'; " + busy, 60s, false},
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
      if (as_nobody::process_bound_told_exactly()) {
        EXPECT_THAT(output->error().notes(), ElementsAre(sentence));
      } else {
        EXPECT_THAT(output->error().notes(), AnyOf(IsEmpty(), ElementsAre(sentence)));
      }
      EXPECT_LT(took, c.deadline + 3s);
    } else {
      ASSERT_TRUE(*output) << output->error().display();
      if (as_nobody::process_bound_told_exactly()) {
        EXPECT_THAT((*output)->notes, ElementsAre(sentence)) << (*output)->stderr_text.substr(0, 500);
      } else {
        EXPECT_THAT((*output)->notes, AnyOf(IsEmpty(), ElementsAre(sentence)));
      }
    }
    EXPECT_TRUE(all_gone(root_.path().string()));
    // bubblewrap outside the jail's process space and the launcher inside name the command too.
    EXPECT_LE(peak.stop(), static_cast<int>(jail_.processes) + 2);
    EXPECT_THAT(our_cgroups_left(), ::testing::IsEmpty());
  }
}

TEST_F(JailBoundsTest, ABuildThatForksAFewHundredTimesRuns) {
  struct Case {
    const char* what;
    std::string command;
  } cases[] = {
      {"three hundred at once", "for i in $(seq 300); do sleep 1 & done; wait; echo built"},
      {"four hundred in turn", "for i in $(seq 400); do /bin/true; done; echo built"},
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
  auto sized = run("df -k /tmp | tail -n 1 | awk '{print $2}'");
  ASSERT_TRUE(sized) << sized.error().display();
  EXPECT_EQ(sized->stdout_text, std::to_string(jail_.tmp_bytes / 1024) + "\n");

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
                                      "i=$((i+1)); done; echo wrote $i", "wrote 3\n", true},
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
  EXPECT_THAT(tmp_full_sentence(kJailTmpBytes), HasSubstr("holds 2 GiB"));
}

// A pids cgroup made for a jail bounds what joins it and goes when it is dropped.
TEST(PidsCgroup, BoundsWhatJoinsItAndGoesAfterward) {
  auto cgroup = PidsCgroup::make(6);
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
