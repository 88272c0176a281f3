#include "core/lock_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class LockFileTest : public ::testing::Test {
 protected:
  testing::TempDir tmp_{"velmoria-lock"};
  void SetUp() override {
    dir_ = tmp_.path();
    target_ = dir_ / "state.json";
  }

  fs::path dir_, target_;
};

// A lock held by a forked process, which releases it when told to (or when it exits).
class LockInChild {
 public:
  explicit LockInChild(const fs::path& target) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      auto lock = LockFile::acquire(target, 0ms);
      char status = lock ? 'y' : 'n';
      [[maybe_unused]] auto w = ::write(ready[1], &status, 1);
      char go;
      [[maybe_unused]] auto r = ::read(release[0], &go, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_fd_ = release[1];
    char status = 'n';
    held_ = ::read(ready[0], &status, 1) == 1 && status == 'y';
    ::close(ready[0]);
  }
  ~LockInChild() {
    release();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool held() const { return held_; }
  void release() {
    if (release_fd_ >= 0) ::close(release_fd_);
    release_fd_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool held_ = false;
};

TEST_F(LockFileTest, SecondHolderInTheSameProcessTimesOutWithinTheBound) {
  auto first = LockFile::acquire(target_, 0ms);
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_EQ(first->lock_path(), dir_ / "state.json.lock");

  const auto start = Clock::now();
  auto second = LockFile::acquire(target_, 200ms);
  const auto waited = Clock::now() - start;
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(second.error().timed_out());
  EXPECT_EQ(second.error().display(), "timed out after 200 ms waiting for lock " + (dir_ / "state.json.lock").string());
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 2s);

  first->release();
  EXPECT_FALSE(first->held());
  auto third = LockFile::acquire(target_, 0ms);
  EXPECT_TRUE(third.has_value());
}

TEST_F(LockFileTest, DestructionReleases) {
  { auto scoped = LockFile::acquire(target_, 0ms); ASSERT_TRUE(scoped.has_value()); }
  EXPECT_TRUE(LockFile::acquire(target_, 0ms).has_value());
}

TEST_F(LockFileTest, ExcludesAnotherProcessUntilItReleases) {
  LockInChild other(target_);
  ASSERT_TRUE(other.held());

  auto blocked = LockFile::acquire(target_, 100ms);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(blocked.error().timed_out());

  // Released while we wait: the waiter gets it well before its own deadline.
  std::thread releaser([&] {
    std::this_thread::sleep_for(150ms);
    other.release();
  });
  const auto start = Clock::now();
  auto acquired = LockFile::acquire(target_, 10s);
  const auto waited = Clock::now() - start;
  releaser.join();
  ASSERT_TRUE(acquired.has_value()) << acquired.error().display();
  EXPECT_LT(waited, 5s);
}

TEST_F(LockFileTest, WaitingThreadGetsTheLockWhenTheHolderReleases) {
  auto holder = LockFile::acquire(target_, 0ms);
  ASSERT_TRUE(holder.has_value());
  std::optional<Expected<LockFile, LockError>> waiter_result;
  std::thread waiter([&] { waiter_result = LockFile::acquire(target_, 10s); });
  std::this_thread::sleep_for(100ms);
  holder->release();
  waiter.join();
  ASSERT_TRUE(waiter_result.has_value());
  EXPECT_TRUE(waiter_result->has_value());
}

TEST_F(LockFileTest, MissingFolderIsAnIoErrorNotATimeout) {
  auto result = LockFile::acquire(dir_ / "absent" / "state.json", 1s);
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().timed_out());
  EXPECT_EQ(result.error().io.code, ENOENT);
  EXPECT_THAT(result.error().display(), ::testing::HasSubstr("absent/state.json.lock"));
}

}  // namespace
}  // namespace velmoria
