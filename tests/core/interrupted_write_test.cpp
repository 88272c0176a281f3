// Kills a process in the middle of rewriting a file, many times, and checks that the file on disk
// is always one whole version: never torn, never missing, and that stray temporaries stay bounded.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include "core/atomic_file.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;

#ifndef ATOMIC_WRITER_PATH
#error "the build passes the path of the atomic_writer program"
#endif

// The two versions atomic_writer alternates between.
const std::string kVersionA = std::string(1 << 20, 'a') + "\nend of version A\n";
const std::string kVersionB = std::string(1 << 20, 'b') + "\nend of version B, which is longer\n";

pid_t start_writer(const fs::path& target) {
  std::string program = ATOMIC_WRITER_PATH;
  std::string path = target.string();
  char* argv[] = {program.data(), path.data(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  EXPECT_EQ(rc, 0) << "spawn " << program;
  return rc == 0 ? pid : -1;
}

class InterruptedWrite : public ::testing::Test {
 protected:
  testing::TempDir tmp_{"velmoria-interrupted"};
  fs::path dir_ = tmp_.path();
};

TEST_F(InterruptedWrite, KilledWriterLeavesOneWholeVersion) {
  const fs::path& dir = dir_;
  const fs::path target = dir / "state.bin";
  ASSERT_TRUE(write_file_atomic(target, kVersionA).has_value());

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 40'000);
  const auto budget_end = std::chrono::steady_clock::now() + std::chrono::seconds(20);

  std::string previous = kVersionA;
  int iterations = 0, completed_writes_seen = 0, killed_mid_write = 0;
  for (; iterations < 200 && std::chrono::steady_clock::now() < budget_end; ++iterations) {
    pid_t pid = start_writer(target);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer stopped by itself (status " << status << ") in iteration " << iterations;

    auto content = read_file(target);
    ASSERT_TRUE(content.has_value()) << "iteration " << iterations << ": " << content.error().display();
    ASSERT_TRUE(*content == kVersionA || *content == kVersionB)
        << "iteration " << iterations << ": torn file of " << content->size() << " bytes";
    if (*content != previous) ++completed_writes_seen;
    previous = std::move(*content);

    // Each writer removes what the previous one left, so at most the victim's own temporary remains.
    int temporaries = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      if (name == "state.bin") continue;
      ASSERT_TRUE(is_atomic_write_temporary(name)) << "unexpected file " << name;
      ++temporaries;
    }
    ASSERT_LE(temporaries, 1) << "iteration " << iterations;
    if (temporaries == 1) ++killed_mid_write;
  }

  // Guards against a run that never exercised what it claims to.
  EXPECT_GT(completed_writes_seen, 0) << "no write ever completed in " << iterations << " runs";
  EXPECT_GT(killed_mid_write, 0) << "no kill landed during a write in " << iterations << " runs";

  // The next ordinary write clears the last victim's leftovers.
  ASSERT_TRUE(write_file_atomic(target, kVersionB).has_value());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"state.bin"});
}

}  // namespace
}  // namespace velmoria
