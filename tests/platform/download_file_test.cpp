// A saved copy's name and file: the page's suggested name kept as the member reads it, never a path
// elsewhere, and never a file written over.
#include "platform/download_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each name must come back byte for byte: spaces, quotes, a dollar sign, accented letters, a
// leading dot and a double extension are all kept.
TEST(DownloadName, KeepsTheNamesMembersAndPagesGive) {
  for (const char* name : {"velmoria-activity-log-2027-01-01.csv", "informe de gastos (final).json", "café.txt",
                           "notes", "archive.tar.gz", "a name with 'quotes' & $signs.md", ".hidden-looking"})
    EXPECT_EQ(download_name(name), name) << name;
}

// Only the part after the last slash counts, and control characters are dropped from it. If that
// leaves nothing, or just "." or "..", the name becomes "download": "folder/" has an empty last
// part, and "\x01\x02" is empty once stripped.
TEST(DownloadName, NeverNamesAnotherFolderOrAControlCharacter) {
  struct Case {
    const char* suggested;
    const char* name;
  } cases[] = {
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"reports/2027/log.csv", "log.csv"},
      {"log\n.csv", "log.csv"},
      {"tab\there.csv", "tabhere.csv"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"folder/", "download"},
      {"\x01\x02", "download"},
  };
  for (const auto& c : cases) EXPECT_EQ(download_name(c.suggested), c.name) << c.suggested;
}

// Each call creates the file it names, which is what pushes the next call to another number.
// Copies count from 2, and the number goes before the extension.
TEST(CreateDownloadFile, TakesTheNameThenNumbersCopiesAndWritesOverNothing) {
  testing::TempDir dir{"velmoria-downloads"};
  const fs::path folder = dir / "Downloads";  // made on the first copy
  auto first = create_download_file(folder, "log.csv");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, folder / "log.csv");
  std::ofstream(*first) << "the member's file\n";
  auto second = create_download_file(folder, "log.csv");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, folder / "log (2).csv");
  auto third = create_download_file(folder, "log.csv");
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(*third, folder / "log (3).csv");
  EXPECT_EQ(read(folder / "log.csv"), "the member's file\n");
  // The second copy exists though nothing was written to it; that empty file is why the third call
  // moved on to (3).
  EXPECT_EQ(fs::file_size(*second), 0u);
  // No extension, and a name whose plain form is a link to elsewhere: never followed.
  auto plain = create_download_file(folder, "notes");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, folder / "notes");
  // The link's target does not exist, so a check that follows links would call the name free, and
  // opening it would create outside.txt.
  fs::create_symlink(dir / "outside.txt", folder / "linked.txt");
  auto linked = create_download_file(folder, "linked.txt");
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_EQ(*linked, folder / "linked (2).txt");
  EXPECT_FALSE(fs::exists(dir / "outside.txt"));
}

TEST(CreateDownloadFile, SaysWhyWhenTheFolderTakesNoFile) {
  testing::TempDir dir{"velmoria-downloads"};
  std::ofstream(dir / "Downloads") << "a file where the folder should be\n";
  auto refused = create_download_file(dir / "Downloads", "log.csv");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("Downloads"), std::string::npos) << refused.error();
  // Root ignores permission bits, so the locked folder would accept the file. The skip comes after
  // the first half so that half still runs for root.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  fs::create_directories(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  auto locked = create_download_file(dir / "locked", "log.csv");
  // Restored before the assertions, because a failed ASSERT returns at once and would leave the
  // folder locked.
  fs::permissions(dir / "locked", fs::perms::owner_all);
  ASSERT_FALSE(locked);
  EXPECT_NE(locked.error().find("log.csv"), std::string::npos) << locked.error();
}

TEST(CreateDownloadFile, SaysWhenNoFolderIsNamedOrEveryNumberedNameIsTaken) {
  auto nowhere = create_download_file(fs::path(), "log.csv");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), "this computer names no Downloads folder");
  testing::TempDir dir{"velmoria-downloads"};
  const fs::path folder = dir / "Downloads";
  fs::create_directories(folder);
  // Fills the plain name and then "log (2).csv" to "log (1000).csv", a thousand files in all.
  // There is no "log (1).csv", since numbering starts at 2.
  for (int n = 1; n <= 1000; ++n) std::ofstream(folder / (n == 1 ? std::string("log.csv") : "log (" + std::to_string(n) + ").csv"));
  auto full = create_download_file(folder, "log.csv");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), folder.string() + " already holds a thousand files named like log.csv");
  // Still a thousand entries, so the refused call left no extra file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1000);
}

}  // namespace
}  // namespace velmoria
