/*
 * Checks, on real files in temporary folders, how state is written whole, read back, set aside
 * when unusable and appended to line by line. A write goes to a hidden temporary beside the target
 * and is then renamed over it, so the tests look at the folder's full listing as well as at the
 * content. The temporary's name carries the writer's pid, which a later write to the same target
 * uses, together with a file lock, to tell abandoned files from those in use. The append test
 * covers the one path that changes a file in place.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include "core/unique_fd.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Each test gets its own folder. `dir_` is taken from `tmp_` and so has to be declared after it.
class AtomicFileTest : public ::testing::Test {
 protected:
  testing::TempDir tmp_{"velmoria-atomic"};

  // Hidden files are listed too, so a temporary left behind shows up in every comparison. Sorting
  // is needed because a folder is read in no fixed order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_ = tmp_.path();
};

// The mask drops the file type and keeps the permission bits together with setuid, setgid and
// sticky.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST_F(AtomicFileTest, WritesExactBytesAndModeWhateverTheUmask) {
  // The length is given because the text has a NUL inside: 6 + 1 + 4 + 1 + 3 = 15 bytes. Without
  // it the string would end after `binary`.
  const std::string bytes("binary\0with\xffnul", 15);
  // Under this umask a file merely created with 0644 or 0640 would end up as 0600, so the writer
  // has to set the mode itself.
  const mode_t old_umask = ::umask(077);
  // The second and third rounds replace an existing file, so they also show that the new mode wins
  // over the old one.
  for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0644}}) {
    SCOPED_TRACE(mode);
    fs::path path = dir_ / "state.json";
    ASSERT_TRUE(write_file_atomic(path, bytes, mode).has_value());
    EXPECT_EQ(mode_of(path), mode);
    auto read = read_file(path);
    ASSERT_TRUE(read.has_value()) << read.error().display();
    EXPECT_EQ(*read, bytes);
  }
  ::umask(old_umask);
  EXPECT_THAT(names(), ElementsAre("state.json"));
}

TEST_F(AtomicFileTest, ReplacesByRenameSoAnOpenReaderKeepsTheOldWholeFile) {
  fs::path path = dir_ / "state.json";
  ASSERT_TRUE(write_file_atomic(path, std::string(100000, 'o')).has_value());
  // Opened before the second write, this descriptor stays on the old file even after the name
  // leads to the new one.
  UniqueFd reader(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(reader.valid());

  ASSERT_TRUE(write_file_atomic(path, "new").has_value());

  // An in-place rewrite would show the reader a truncated or mixed file here.
  std::string seen(200000, '\0');
  // The buffer is twice the size of the old file, so a count of exactly 100000 shows that it
  // neither shrank nor grew.
  ssize_t n = ::pread(reader.get(), seen.data(), seen.size(), 0);
  ASSERT_EQ(n, 100000);
  EXPECT_EQ(seen.substr(0, 100000), std::string(100000, 'o'));
  EXPECT_EQ(read_file(path).value(), "new");
  EXPECT_THAT(names(), ElementsAre("state.json"));
}

TEST_F(AtomicFileTest, EmptyContentIsAValidFile) {
  fs::path path = dir_ / "empty";
  ASSERT_TRUE(write_file_atomic(path, "").has_value());
  EXPECT_EQ(read_file(path).value(), "");
}

TEST_F(AtomicFileTest, FailedWriteLeavesNoTemporaryAndNamesThePath) {
  // The target is a non-empty folder: everything succeeds up to the rename, which must fail.
  fs::create_directories(dir_ / "occupied" / "child");
  auto result = write_file_atomic(dir_ / "occupied", "data");
  ASSERT_FALSE(result.has_value());
  // Systems differ in which of the two errors they give for renaming a file onto a folder that is
  // not empty.
  EXPECT_TRUE(result.error().code == EISDIR || result.error().code == ENOTEMPTY) << result.error().display();
  EXPECT_THAT(result.error().display(), HasSubstr("occupied"));
  EXPECT_THAT(names(), ElementsAre("occupied"));

  // This failure comes earlier than the one above: without the parent folder not even the
  // temporary can be made.
  auto missing_folder = write_file_atomic(dir_ / "no-such-folder" / "state.json", "data");
  ASSERT_FALSE(missing_folder.has_value());
  EXPECT_EQ(missing_folder.error().code, ENOENT);
  EXPECT_THAT(missing_folder.error().display(), HasSubstr("no-such-folder"));
}

TEST_F(AtomicFileTest, RemovesTemporariesOfDeadWritersOnly) {
  // A child that has ended supplies a pid that belonged to a real process. It leaves through
  // `_exit`, so it does not run the test program's own exit steps.
  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  // The pid counts as existing until the child has been waited for, so the stale file would look
  // alive without this.
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);

  const std::string stale = ".state.json.tmp-" + std::to_string(dead) + "-00000000000000aa";
  // A writer in another pid namespace: its pid looks dead from here, but it holds the flock.
  const std::string held = ".state.json.tmp-" + std::to_string(dead) + "-00000000000000bb";
  // A live writer: pid 1 always exists.
  const std::string live = ".state.json.tmp-1-00000000000000cc";
  // The writer is dead here too, but the file belongs to another target, and a write cleans up
  // only after its own.
  const std::string other_target = ".other.json.tmp-" + std::to_string(dead) + "-00000000000000dd";
  for (const auto& name : {stale, held, live, other_target}) std::ofstream(dir_ / name) << "partial";
  // Such a lock belongs to the open file and not to the process, so it holds off a second open of
  // the file even from this same test.
  UniqueFd holder(::open((dir_ / held).c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);

  ASSERT_TRUE(write_file_atomic(dir_ / "state.json", "data").has_value());
  // Of the four leftovers only `stale` is gone: it alone has the right target, a dead writer and
  // no lock.
  EXPECT_THAT(names(), UnorderedElementsAre(held, live, other_target, "state.json"));
}

TEST(AtomicWriteTemporaryName, RecognisesOnlyTheWritersOwnNames) {
  struct Case {
    const char* name;
    bool expected;
  };
  // In the second name the target is itself called `a.tmp-b`, so the first `.tmp-` is not the one
  // that counts; the pid and the 16 hex digits follow the last.
  for (const auto& c : {Case{".state.json.tmp-123-0123456789abcdef", true},
                        Case{".a.tmp-b.tmp-7-0123456789abcdef", true},
                        Case{"state.json.tmp-123-0123456789abcdef", false},   // not hidden
                        Case{".state.json.tmp-123-0123456789abcde", false},   // 15 hex digits
                        Case{".state.json.tmp-12x-0123456789abcdef", false},  // pid not a number
                        Case{".state.json.tmp--0123456789abcdef", false},     // no pid
                        Case{".state.json.tmp-0-0123456789abcdef", false},    // pid 0
                        Case{".state.json.tmp-1-0123456789abcdeg", false},    // not hex
                        Case{".state.json", false}}) {
    EXPECT_EQ(is_atomic_write_temporary(c.name), c.expected) << c.name;
  }
}

TEST_F(AtomicFileTest, ReadFileReportsAMissingFile) {
  auto result = read_file(dir_ / "absent");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, ENOENT);
  EXPECT_THAT(result.error().display(), HasSubstr("absent"));
}

TEST_F(AtomicFileTest, SetAsideKeepsEveryUnusableCopy) {
  using namespace std::chrono;
  // The 750 milliseconds must vanish from the name: the time is cut to 07:08:09 and not rounded
  // up.
  const auto when = sys_days{year{2024} / 3 / 5} + hours{7} + minutes{8} + seconds{9} + milliseconds{750};
  const fs::path path = dir_ / "state.json";

  ASSERT_TRUE(write_file_atomic(path, "{broken").has_value());
  auto first = set_aside_unusable(path, when);
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_EQ(*first, dir_ / "state.json.unusable-20240305T070809Z");

  // A second failure within the same second must not overwrite the first copy.
  ASSERT_TRUE(write_file_atomic(path, "{also broken").has_value());
  // The same `when` is passed on purpose, which makes the plain name taken and forces the `-2`.
  auto second = set_aside_unusable(path, when);
  ASSERT_TRUE(second.has_value()) << second.error().display();
  EXPECT_EQ(*second, dir_ / "state.json.unusable-20240305T070809Z-2");

  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(read_file(*first).value(), "{broken");
  EXPECT_EQ(read_file(*second).value(), "{also broken");

  // Both copies were moved and not duplicated, so nothing is left at the path to set aside a third
  // time.
  auto missing = set_aside_unusable(path, when);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ENOENT);
}

// A last line without its newline is what an interrupted append leaves. The next append ends it
// first, so only the torn line is lost and the new one stands on its own.
TEST(AppendLine, ClosesOffATornTailInsteadOfMergingWithIt) {
  testing::TempDir dir("velmoria-append");
  const fs::path file = dir / "journal.jsonl";
  struct Case {
    std::string before;  // empty: no file yet
    bool torn;
    std::string after;
  };
  const Case cases[] = {
      {"", false, "{\"n\":2}\n"},
      {"{\"n\":1}\n", false, "{\"n\":1}\n{\"n\":2}\n"},
      {"{\"n\":1}\n{\"n\":", true, "{\"n\":1}\n{\"n\":\n{\"n\":2}\n"},
      {"{\"n", true, "{\"n\n{\"n\":2}\n"},
  };
  for (const auto& c : cases) {
    fs::remove(file);
    if (!c.before.empty()) std::ofstream(file, std::ios::binary) << c.before;
    // The result tells whether a torn tail was found: true for the content ending in `{"n":`,
    // false for a missing file or one that ends in a newline.
    auto appended = append_line(file, "{\"n\":2}\n", 0600);
    ASSERT_TRUE(appended) << appended.error().display();
    EXPECT_EQ(*appended, c.torn) << c.before;
    EXPECT_EQ(read_file(file).value(), c.after);
  }
  // The file is created when missing, but its folder is not.
  EXPECT_FALSE(append_line(dir / "missing-folder" / "x", "y\n", 0600));
}

}  // namespace
}  // namespace velmoria
