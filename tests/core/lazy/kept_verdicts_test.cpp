// A passing check kept by the identity of its files (core/lazy/kept_verdicts.h): asked once per
// installed file, asked again when a file, the question or the record changes, and never reused for
// a file whose identity differs in any part, whatever the record says.
#include "core/lazy/kept_verdicts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "core/atomic_file.h"
#include "core/lazy/load_check.h"
#include "support/library_worlds.h"
#include "support/temp_dir.h"

namespace velmoria::lazy {
namespace {

namespace fs = std::filesystem;

const std::string kQuestion(32, 'a');
const std::string kFile = "/l/libx.so.1\t2049\t77\t4096\t1767225600.000000001";

TEST(KeptVerdicts, OnlyLinesThatReadWholeAreKept) {
  const std::string good = "1\t" + kQuestion + "\t1\t" + kFile + "\n";
  const auto read = read_kept_verdicts(good);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].question, kQuestion);
  EXPECT_EQ(read[0].files, (std::vector<KeptFile>{{"/l/libx.so.1", 2049, 77, 4096, 1767225600, 1}}));
  EXPECT_EQ(kept_verdicts_text(read), good);  // written as read
  const std::string two_files = "1\t" + kQuestion + "\t2\t" + kFile + "\t/l/liby.so.2\t1\t2\t3\t0.999999999\n";
  EXPECT_EQ(read_kept_verdicts(two_files).size(), 1u);

  const struct {
    const char* what;
    std::string line;
  } skipped[] = {
      {"no newline (a writer that died)", "1\t" + kQuestion + "\t1\t" + kFile},
      {"another version", "2\t" + kQuestion + "\t1\t" + kFile + "\n"},
      {"a short question", "1\t" + kQuestion.substr(1) + "\t1\t" + kFile + "\n"},
      {"an upper-case question", "1\t" + std::string(32, 'A') + "\t1\t" + kFile + "\n"},
      {"no file", "1\t" + kQuestion + "\t0\n"},
      {"more files counted than named", "1\t" + kQuestion + "\t2\t" + kFile + "\n"},
      {"fewer files counted than named", "1\t" + kQuestion + "\t1\t" + kFile + "\t" + kFile + "\n"},
      {"more files than any library maps", "1\t" + kQuestion + "\t65\t" + kFile + "\n"},
      {"a relative path", "1\t" + kQuestion + "\t1\tl/libx.so.1\t2049\t77\t4096\t1767225600.000000001\n"},
      {"a control character in the path", "1\t" + kQuestion + "\t1\t/l/\x1b" "x\t2049\t77\t4096\t1767225600.000000001\n"},
      {"a signed number", "1\t" + kQuestion + "\t1\t/l/x\t+2049\t77\t4096\t1767225600.000000001\n"},
      {"a leading zero", "1\t" + kQuestion + "\t1\t/l/x\t02049\t77\t4096\t1767225600.000000001\n"},
      {"a negative size", "1\t" + kQuestion + "\t1\t/l/x\t2049\t77\t-4096\t1767225600.000000001\n"},
      {"a number past 64 bits", "1\t" + kQuestion + "\t1\t/l/x\t99999999999999999999\t77\t4096\t1.000000001\n"},
      {"a change time without nanoseconds", "1\t" + kQuestion + "\t1\t/l/x\t2049\t77\t4096\t1767225600\n"},
      {"eight digits of nanoseconds", "1\t" + kQuestion + "\t1\t/l/x\t2049\t77\t4096\t1767225600.00000001\n"},
      {"a field more", "1\t" + kQuestion + "\t1\t" + kFile + "\tmore\n"},
      {"an empty line", "\n"},
  };
  for (const auto& c : skipped) {
    EXPECT_TRUE(read_kept_verdicts(c.line).empty()) << c.what;
    // A line that does not read costs only itself: the one beside it is kept.
    EXPECT_EQ(read_kept_verdicts(good + c.line).size(), 1u) << c.what;
    if (c.line.ends_with('\n')) {
      EXPECT_EQ(read_kept_verdicts(c.line + good).size(), 1u) << c.what;
    }
  }
  // The program's own last word: its files, or nothing to keep.
  EXPECT_EQ(read_whole_files("1\t" + kFile).value().size(), 1u);
  EXPECT_FALSE(read_whole_files(""));
  EXPECT_FALSE(read_whole_files("0"));
}

std::size_t marks(const fs::path& mark) {
  std::error_code ec;
  const auto size = fs::file_size(mark, ec);
  return ec ? 0 : static_cast<std::size_t>(size);
}

// Each load of the library in the check program leaves a mark; a kept pass leaves none.
TEST(KeptVerdicts, APassIsAskedOncePerInstalledFileAndAgainWhenAFileChanges) {
  testing::TempDir cache("velmoria-kept-checks");
  testing::TempDir dir("velmoria-kept-library");
  const fs::path library = dir.path() / "libvelmoria-start-mark.so";
  fs::copy_file(VELMORIA_TEST_START_MARK, library);
  const fs::path mark = dir.path() / "marks";
  ::setenv("VELMORIA_TEST_START_MARK", mark.c_str(), 1);
  keep_verdicts_in(cache.path());
  const auto check = [&](std::vector<const char*> functions = {"velmoria_test_start_function"}) {
    return load_fault(library.c_str(), functions);
  };

  EXPECT_EQ(check(), std::nullopt);
  EXPECT_EQ(marks(mark), 1u);
  EXPECT_EQ(check(), std::nullopt);
  EXPECT_EQ(marks(mark), 1u) << "an unchanged file is not checked again";
  EXPECT_EQ(check({"velmoria_test_start_function", "velmoria_test_start_kept"}), std::nullopt);
  EXPECT_EQ(marks(mark), 2u) << "other functions are another question";
  ::chmod(library.c_str(), 0755);  // its change time moves
  EXPECT_EQ(check(), std::nullopt);
  EXPECT_EQ(marks(mark), 3u) << "a changed file is checked again";
  EXPECT_EQ(check(), std::nullopt);
  EXPECT_EQ(marks(mark), 3u);
  {
    testing::ScopedLibraryPath path(dir.path().string());
    EXPECT_EQ(check(), std::nullopt);
    EXPECT_EQ(marks(mark), 4u) << "another search of the loader is another question";
  }
  const fs::path record = cache.path() / "library-checks";
  ASSERT_TRUE(write_file_atomic(record, "not a record\n\x01\x02"));
  EXPECT_EQ(check(), std::nullopt);
  EXPECT_EQ(marks(mark), 5u) << "a damaged record is a new check";
  EXPECT_EQ(check(), std::nullopt);
  EXPECT_EQ(marks(mark), 5u) << "and the record is whole again";
  keep_verdicts_in({});
  EXPECT_EQ(check(), std::nullopt);
  EXPECT_EQ(marks(mark), 6u) << "without a record every check is asked";
  ::unsetenv("VELMORIA_TEST_START_MARK");
}

// A whole copy passes and is kept; the same path then holds a cut copy. Neither the kept pass nor
// any planted record that differs from the cut file's identity in one part lets it through.
TEST(KeptVerdicts, ADamagedFileNeverPassesOnAVerdictKeptForAnotherIdentity) {
  const std::string soname = "libsqlite3.so.0";
  testing::TempDir cache("velmoria-kept-checks");
  testing::TempDir dir("velmoria-kept-library");
  const fs::path library = dir.path() / soname;
  testing::copy_library(testing::system_library(soname), library, true);
  keep_verdicts_in(cache.path());
  const std::vector<const char*> functions = {"sqlite3_open"};
  ASSERT_EQ(load_fault(library.c_str(), functions), std::nullopt);
  const fs::path record = cache.path() / "library-checks";
  const auto kept = read_kept_verdicts(read_file(record).value());
  ASSERT_EQ(kept.size(), 1u);
  ASSERT_EQ(kept[0].files.front().path, library.string());

  fs::remove(library);
  testing::copy_library(testing::system_library(soname), library, false);
  const std::string cut = "its file " + library.string() + " is damaged, shorter than the library it should hold";
  EXPECT_EQ(load_fault(library.c_str(), functions), cut) << "the kept pass was for the whole copy";

  struct stat now {};
  ASSERT_EQ(::stat(library.c_str(), &now), 0);
  const KeptFile exact{library.string(), now.st_dev, now.st_ino, now.st_size, now.st_ctim.tv_sec, now.st_ctim.tv_nsec};
  const struct {
    const char* what;
    std::function<void(KeptFile&)> change;
  } planted[] = {
      {"another device", [](KeptFile& f) { ++f.device; }},
      {"another inode", [](KeptFile& f) { ++f.inode; }},
      {"another size", [](KeptFile& f) { f.size *= 3; }},
      {"another second", [](KeptFile& f) { --f.changed_s; }},
      {"another nanosecond", [](KeptFile& f) { f.changed_ns = (f.changed_ns + 1) % 1'000'000'000; }},
      {"another path", [&](KeptFile& f) { f.path = (dir.path() / "elsewhere.so").string(); }},
  };
  for (const auto& p : planted) {
    auto verdicts = kept;
    verdicts[0].files.front() = exact;
    p.change(verdicts[0].files.front());
    ASSERT_TRUE(write_file_atomic(record, kept_verdicts_text(verdicts)));
    EXPECT_EQ(load_fault(library.c_str(), functions), cut) << p.what;
  }
  keep_verdicts_in({});
}

// After the library is opened here, the files the loader mapped are compared with those judged:
// a file this process saw judged whole (by a check or a kept verdict) is not judged again; one the
// loader chose here that no check judged (another copy, a file it needs) is judged now, by its
// path, and a damaged one is the refusal, naming the copy to remove where no package vouches.
TEST(KeptVerdicts, WhatTheLoaderMappedHereIsJudgedWhereNoCheckJudgedIt) {
  testing::TempDir cache("velmoria-kept-checks");
  testing::TempDir dir("velmoria-mapped-library");
  const fs::path judged = dir / "a" / "libvelmoria-start-mark.so";
  const fs::path other = dir / "b" / "libvelmoria-start-mark.so";
  fs::create_directories(judged.parent_path());
  fs::create_directories(other.parent_path());
  fs::copy_file(VELMORIA_TEST_START_MARK, judged);
  fs::copy_file(VELMORIA_TEST_START_MARK, other);
  const fs::path mark = dir / "marks";
  ::setenv("VELMORIA_TEST_START_MARK", mark.c_str(), 1);
  keep_verdicts_in(cache.path());
  const std::vector<const char*> functions = {"velmoria_test_start_function"};
  ASSERT_EQ(library_fault(judged.c_str(), functions), std::nullopt);
  EXPECT_EQ(marks(mark), 1u);
  EXPECT_EQ(mapped_fault(judged.c_str(), "-", functions, {judged.string()}), std::nullopt);
  EXPECT_EQ(marks(mark), 1u) << "the file judged is not judged again";
  EXPECT_EQ(mapped_fault(judged.c_str(), "-", functions, {other.string()}), std::nullopt);
  EXPECT_EQ(marks(mark), 2u) << "another file the loader chose is judged";
  EXPECT_EQ(mapped_fault(judged.c_str(), "-", functions, {other.string()}), std::nullopt);
  EXPECT_EQ(marks(mark), 2u) << "and then known";
  ::unsetenv("VELMORIA_TEST_START_MARK");

  const fs::path rotted = dir / "c" / "libsqlite3.so.0";
  ASSERT_TRUE(testing::rotted_copy(testing::system_library("libsqlite3.so.0"), rotted));
  EXPECT_EQ(mapped_fault("libsqlite3.so.0", "libsqlite3-0", {"sqlite3_open"}, {rotted.string()}),
            std::optional<LoadRefusal>(
                {"its file " + rotted.string() + " is damaged, its code fails when it is called", rotted.string()}));
  const fs::path cut = dir / "d" / "libbz2.so.1.0";
  testing::copy_library(testing::system_library("libbz2.so.1.0"), cut, false);
  EXPECT_EQ(mapped_fault("libzip.so.4", "libzip4", {"zip_open_from_source"},
                         {testing::system_library("libzip.so.4").string(), cut.string()}),
            std::optional<LoadRefusal>(
                {cut.string() + ": the file is damaged, shorter than the library it should hold", ""}));
  keep_verdicts_in({});
}

}  // namespace
}  // namespace velmoria::lazy
