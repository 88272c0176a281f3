#include "core/safe_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;

// errno of a failed result; 0 when it succeeded.
template <class T>
int error_code(const Expected<T, IoError>& result) {
  return result ? 0 : result.error().code;
}

// root/
//   outside.txt          (beyond the base)
//   base/
//     top.txt
//     nested/dir/file.txt
//     link.txt -> nested/dir/file.txt
//     dir_link -> nested
//     escape_link -> ../outside.txt
//     fifo
class SafeOpenTest : public ::testing::Test {
 protected:
  testing::TempDir tmp_{"velmoria-safe-open"};
  void SetUp() override {
    root_ = tmp_.path();
    base_ = root_ / "base";
    fs::create_directories(base_ / "nested" / "dir");
    std::ofstream(root_ / "outside.txt") << "secret";
    std::ofstream(base_ / "top.txt") << "top";
    std::ofstream(base_ / "nested" / "dir" / "file.txt") << "nested content";
    fs::create_symlink("nested/dir/file.txt", base_ / "link.txt");
    fs::create_directory_symlink("nested", base_ / "dir_link");
    fs::create_symlink("../outside.txt", base_ / "escape_link");
    ASSERT_EQ(::mkfifo((base_ / "fifo").c_str(), 0600), 0);
  }

  fs::path root_, base_;
};

TEST_F(SafeOpenTest, ReadsOnlyPlainNamesBeneathTheBase) {
  struct Case {
    std::string relative;
    int expected_errno;  // 0: read succeeds
    std::string content;
  };
  const std::vector<Case> cases = {
      {"nested/dir/file.txt", 0, "nested content"},
      {"nested/../top.txt", 0, "top"},  // ".." that stays inside is fine
      {"./top.txt", 0, "top"},
      {"link.txt", ELOOP, ""},                    // the file itself is a link
      {"dir_link/dir/file.txt", ELOOP, ""},       // a link on the way
      {"escape_link", ELOOP, ""},
      {"../outside.txt", EXDEV, ""},
      {"nested/../../outside.txt", EXDEV, ""},
      {(root_ / "outside.txt").string(), EXDEV, ""},              // absolute, outside
      {(base_ / "top.txt").string(), EXDEV, ""},                  // absolute, even inside
      {"missing.txt", ENOENT, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    auto result = read_file_beneath(base_, c.relative, 1 << 20);
    if (c.expected_errno == 0) {
      ASSERT_TRUE(result.has_value()) << result.error().display();
      EXPECT_EQ(*result, c.content);
    } else {
      ASSERT_FALSE(result.has_value()) << "read " << *result;
      EXPECT_EQ(result.error().code, c.expected_errno) << result.error().display();
    }
  }
}

TEST_F(SafeOpenTest, ErrorNamesBothTheFileAndTheBase) {
  auto result = open_beneath(base_, "../outside.txt");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(),
            "open ../outside.txt beneath " + base_.string() + ": " + result.error().os_text());
}

TEST_F(SafeOpenTest, SizeCapIsInclusive) {
  const std::string ten = "0123456789";
  std::ofstream(base_ / "ten.txt") << ten;
  EXPECT_EQ(read_file_beneath(base_, "ten.txt", 10).value(), ten);
  EXPECT_EQ(read_file_beneath(base_, "ten.txt", std::numeric_limits<std::size_t>::max()).value(), ten);
  auto over = read_file_beneath(base_, "ten.txt", 9);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().code, EFBIG);
  EXPECT_EQ(error_code(read_file_beneath(base_, "top.txt", 0)), EFBIG);
}

TEST_F(SafeOpenTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
  // A FIFO with no writer would block a plain open() forever.
  EXPECT_EQ(error_code(read_file_beneath(base_, "fifo", 1024)), EINVAL);
  EXPECT_EQ(error_code(read_file_beneath(base_, "nested", 1024)), EINVAL);
}

TEST_F(SafeOpenTest, OpenedDescriptorReadsBlockingAndClosesOnExec) {
  auto fd = open_beneath(base_, "top.txt");
  ASSERT_TRUE(fd.has_value()) << fd.error().display();
  int flags = ::fcntl(fd->get(), F_GETFL);
  EXPECT_EQ(flags & O_NONBLOCK, 0);
  EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
  EXPECT_NE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(SafeOpenTest, BaseThatIsALinkIsFollowed) {
  fs::create_directory_symlink(base_, root_ / "base_link");
  EXPECT_EQ(read_file_beneath(root_ / "base_link", "top.txt", 100).value(), "top");
  EXPECT_EQ(error_code(read_file_beneath(root_ / "no-such-base", "top.txt", 100)), ENOENT);
}

// A file read only when its name is its one name: a hard link's bytes are whatever it was linked
// to. A link is refused as read_regular_file refuses it.
TEST_F(SafeOpenTest, ASoleFileIsReadAndAHardLinkedOneIsNot) {
  std::ofstream(root_ / "key") << "secret";
  fs::create_hard_link(root_ / "key", base_ / "second-name.txt");
  struct Case {
    const char* name;
    int code;
  } cases[] = {{"top.txt", 0}, {"second-name.txt", EMLINK}, {"link.txt", ELOOP}, {"fifo", EINVAL}, {"missing", ENOENT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_code(read_sole_regular_file(base_ / c.name, 1024)), c.code);
  }
  EXPECT_EQ(read_sole_regular_file(base_ / "top.txt", 1024).value(), "top");
  fs::remove(root_ / "key");
  EXPECT_EQ(read_sole_regular_file(base_ / "second-name.txt", 1024).value(), "secret");  // its one name now
}

// The kernel's own files are refused before a byte is read, directly and through a link of the
// member's; ordinary files on the ordinary file systems (the temporary folder, a tmpfs) are read.
TEST_F(SafeOpenTest, TheKernelsOwnFilesAreNeverReadAndOrdinaryOnesAre) {
  const struct {
    const char* path;
    int code;
  } cases[] = {
      {"/proc/self/status", EMEDIUMTYPE}, {"/proc/self/environ", EMEDIUMTYPE}, {"/proc/version", EMEDIUMTYPE},
      {"/sys/kernel/uevent_seqnum", EMEDIUMTYPE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(error_code(read_regular_file(c.path, 1 << 20)), c.code);
    const fs::path link = root_ / "kernel-link";
    fs::remove(link);
    fs::create_symlink(c.path, link);
    EXPECT_EQ(error_code(read_own_file(link, 1 << 20)), c.code);
    EXPECT_EQ(error_code(own_link_target(link)), c.code);
  }
  EXPECT_EQ(read_regular_file(base_ / "top.txt", 1024).value(), "top");
  fs::create_symlink(base_ / "top.txt", root_ / "own-link");
  EXPECT_EQ(read_own_file(root_ / "own-link", 1024).value(), "top");
  EXPECT_EQ(own_link_target(root_ / "own-link").value(), fs::canonical(base_ / "top.txt"));
  if (fs::is_directory("/dev/shm")) {
    testing::TempDir shm_folder("velmoria-safe-open-shm");
    const fs::path on_tmpfs = fs::path("/dev/shm") / shm_folder.path().filename();
    fs::create_directories(on_tmpfs);
    std::ofstream(on_tmpfs / "state.json") << "{}";
    EXPECT_EQ(read_regular_file(on_tmpfs / "state.json", 1024).value(), "{}");
    fs::remove_all(on_tmpfs);
  }
}

}  // namespace
}  // namespace velmoria
