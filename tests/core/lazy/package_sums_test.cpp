// dpkg's sums of a library file decide in the check (core/lazy/package_sums.h): where the package
// lists the file the loader chose, a copy damaged inside at full length is refused naming the
// package; where it does not list it, or lists another file, the loader's verdict stands.
#include "core/lazy/package_sums.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "core/lazy/lazy_binding.h"
#include "core/lazy/load_check.h"
#include "core/library_table.h"
#include "first_call.h"
#include "support/library_worlds.h"
#include "support/temp_dir.h"

namespace velmoria::lazy {
namespace {

namespace fs = std::filesystem;

// Binary mode and stream iterators keep every byte, line ends and zeros included. A file that
// cannot be opened gives an empty string and no error.
std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses the product's own md5_hex, which the first test below holds against known sums before the
// worlds rely on it.
std::string sum_of(const fs::path& file) {
  const std::string bytes = bytes_of(file);
  return md5_hex(bytes.data(), bytes.size());
}

// DPKG_ADMINDIR for the programs this process starts, put back at scope exit.
class ScopedAdminDir {
 public:
  // The old value is copied into a string before setenv runs, since the pointer getenv gave need
  // not stay valid after the variable changes.
  explicit ScopedAdminDir(const fs::path& folder) {
    if (const char* before = std::getenv("DPKG_ADMINDIR")) before_ = before;
    ::setenv("DPKG_ADMINDIR", folder.c_str(), 1);
  }
  // A variable that was not set before is removed again and not left empty, because an empty value
  // is still a value to the programs started later.
  ~ScopedAdminDir() {
    if (before_) ::setenv("DPKG_ADMINDIR", before_->c_str(), 1);
    else ::unsetenv("DPKG_ADMINDIR");
  }

 private:
  // No value means the variable was not set when the scope began.
  std::optional<std::string> before_;
};

TEST(PackageSums, TheSumIsMd5AndAListingIsReadByTheFileItResolvesTo) {
  // With no bytes at all, the sum comes from the padding block alone.
  EXPECT_EQ(md5_hex("", 0), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
  // 1000 bytes are 15 blocks of 64 with 40 left over; those 40, the padding byte and the 8-byte
  // length fit in a 16th block.
  const std::string long_text(1000, 'a');  // several blocks, a tail that needs a block of its own
  EXPECT_EQ(md5_hex(long_text.data(), long_text.size()), "cabe45dcc9ae5b66ba86600cca6b8ba8");
  // The system's own library and its package's listing agree.
  const fs::path installed = testing::system_library("libsqlite3.so.0");
  // The name used for a package that can be installed for several architectures at once. Where
  // dpkg has no such listing the comparison is skipped, so the test still runs on other systems.
  const fs::path listing = "/var/lib/dpkg/info/libsqlite3-0:" + std::string(dpkg_architecture()) + ".md5sums";
  if (fs::exists(listing)) {
    EXPECT_EQ(listed_sum(bytes_of(listing), installed.string()), sum_of(installed));
  }

  testing::TempDir dir("velmoria-sums");
  std::ofstream(dir.path() / "libx.so.1") << "x";
  // The link points back at the folder that holds it, so via/libx.so.1 is a second path to the
  // same file.
  fs::create_directory_symlink(dir.path(), dir.path() / "via");
  // Resolved first, because the temporary folder may itself be reached through a link and the
  // lookup is given the resolved path.
  const std::string real = fs::canonical(dir.path() / "libx.so.1").string();
  // An md5sums listing writes its paths without the leading slash, while a .list file, further
  // down, writes them with it.
  const std::string relative = real.substr(1);
  // Not the sum of the file, which holds just "x". listed_sum only reads what the listing says;
  // comparing it with the content is a separate step.
  const std::string sum(32, 'a');
  const struct {
    const char* what;
    std::string listing;
    std::optional<std::string> found;
  } cases[] = {
      {"its own line", sum + "  " + relative + "\n", sum},
      {"among others, last, with no newline", std::string(32, 'b') + "  usr/share/doc/x\n" + sum + "  " + relative, sum},
      {"through a linked folder", sum + "  " + (dir.path() / "via" / "libx.so.1").string().substr(1) + "\n", sum},
      {"not listed", sum + "  usr/lib/libx.so.1\n", std::nullopt},
      {"upper-case digits", std::string(32, 'A') + "  " + relative + "\n", std::nullopt},
      {"one space", sum + " " + relative + "\n", std::nullopt},
      {"a short sum", std::string(31, 'a') + "  " + relative + "\n", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  // A line counts only with 32 lower-case digits, two spaces and a path that leads to the file.
  // Anything else gives no sum, which means the package does not vouch for the file, not that the
  // file is damaged.
  for (const auto& c : cases) EXPECT_EQ(listed_sum(c.listing, real), c.found) << c.what;

  // A package's file listing: paths from /, links resolved, the library's own name only.
  const struct {
    const char* what;
    std::string listing;
    bool names_it;
  } lists[] = {
      {"its own line among folders", "/.\n/usr\n" + real + "\n/usr/share/doc/x\n", true},
      {"last, with no newline", "/usr\n" + real, true},
      {"through a linked folder", "/usr\n" + (dir.path() / "via" / "libx.so.1").string() + "\n", true},
      {"a longer name that ends with it", "/usr\n" + real + ".2\n", false},
      {"a name that ends with it", "/usr\n" + (dir.path() / "blibx.so.1").string() + "\n", false},
      {"the same name in another folder", "/usr/lib/libx.so.1\n", false},
      {"a path not from /", relative + "\n", false},
      {"nothing", "", false},
  };
  // The near misses, one name longer at the end and one at the front, fail a plain search for the
  // text; the whole path on the line has to lead to the file.
  for (const auto& c : lists) EXPECT_EQ(lists_file(c.listing, real), c.names_it) << c.what;
}

TEST(PackageSums, ACopyDamagedInsideAtFullLengthIsRefusedWhereItsPackageListsIt) {
  const std::string soname = "libsqlite3.so.0";
  const fs::path installed = testing::system_library(soname);
  const std::string whole_sum = sum_of(installed);
  const std::string arch(dpkg_architecture());
  // What one copy is and what dpkg knows of it. refused and called are never both true in a row: a
  // damaged copy has one of them, a whole copy neither, and then the call must bind.
  struct World {
    const char* what;
    bool damaged;
    std::string listing_name;  // under info/
    std::function<std::string(const fs::path& dir)> listing;
    const char* package;
    bool refused;  // by its package's sum
    bool in_file_list = false;  // info/<package>.list names the copy too
    // No package vouches for it: the check calls it, and its damage (in the code that call runs)
    // refuses it as a copy to remove.
    bool called = false;
  };
  // Lists the sum of the installed library against the path of the copy, so an exact copy agrees
  // and a damaged one does not. fs::canonical needs the file to exist, so this may run only once
  // the copy is written.
  const auto lists_copy = [&](const fs::path& dir) {
    return whole_sum + "  " + fs::canonical(dir / soname).string().substr(1) + "\n";
  };
  const World worlds[] = {
      {"damaged, listed as the package", true, "libsqlite3-0.md5sums", lists_copy, "libsqlite3-0", true},
      {"damaged, listed as the package of this architecture", true, "libsqlite3-0:" + arch + ".md5sums", lists_copy,
       "libsqlite3-0", true},
      {"damaged, listed through a linked folder", true, "libsqlite3-0.md5sums",
       [&](const fs::path& dir) {
         // The listing then names the copy through a link, and the package must still be found to
         // list it.
         fs::create_directory_symlink(dir, dir / "via");
         return whole_sum + "  " + (fs::canonical(dir) / "via" / soname).string().substr(1) + "\n";
       },
       "libsqlite3-0", true},
      {"whole, listed", false, "libsqlite3-0:" + arch + ".md5sums", lists_copy, "libsqlite3-0", false},
      {"damaged, but its package lists only other files", true, "libsqlite3-0.md5sums",
       [&](const fs::path&) { return whole_sum + "  usr/lib/x86_64-linux-gnu/libsqlite3.so.0.8.6\n"; }, "libsqlite3-0",
       false, false, true},
      {"damaged, listed by another package than its own", true, "libother.md5sums", lists_copy, "libsqlite3-0", false,
       false, true},
      {"damaged, its package not known", true, "libsqlite3-0.md5sums", lists_copy, "-", false, false, true},
      {"whole, its package not known", false, "libsqlite3-0.md5sums", lists_copy, "-", false},
      {"damaged, its package not given but dpkg's file listing names it", true, "libsqlite3-0:" + arch + ".md5sums",
       lists_copy, "-", true, true},
      {"whole, its package found by dpkg's file listing", false, "libsqlite3-0:" + arch + ".md5sums", lists_copy, "-",
       false, true},
      {"damaged, found by a file listing whose sums list only other files", true, "libsqlite3-0:" + arch + ".md5sums",
       [&](const fs::path&) { return whole_sum + "  usr/lib/x86_64-linux-gnu/libsqlite3.so.0.8.6\n"; }, "-", false,
       true, true},
  };
  for (const auto& world : worlds) {
    SCOPED_TRACE(world.what);
    testing::TempDir dir("velmoria-sums-copy");
    testing::TempDir admin("velmoria-dpkg");
    std::string bytes = bytes_of(installed);
    // Blanks 4096 bytes from the middle on and leaves the size as it was, so a check of the length
    // alone finds nothing wrong. The library must be at least 8192 bytes long for the range to
    // stay inside it.
    if (world.damaged) std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), 4096, '\0');
    // The stream is a temporary, flushed and closed at the end of the statement, so the check's
    // process reads a complete file.
    std::ofstream(dir.path() / soname, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    fs::create_directories(admin.path() / "info");
    std::ofstream(admin.path() / "info" / world.listing_name) << world.listing(dir.path());
    if (world.in_file_list) {
      // Cuts off ".md5sums", 8 characters, so libsqlite3-0.md5sums gives libsqlite3-0.list and an
      // architecture in the name is kept.
      const std::string list = world.listing_name.substr(0, world.listing_name.size() - 8) + ".list";
      std::ofstream(admin.path() / "info" / list) << "/.\n/usr\n" << fs::canonical(dir.path() / soname).string() << "\n";
      // A second package that does not name the copy, so the owner has to be found by what the
      // listings say and not by being the only one there.
      std::ofstream(admin.path() / "info" / "libother.list") << "/usr\n/usr/lib/libother.so.1\n";
    }
    // Declared after both folders, so the environment is put back before they are removed.
    ScopedAdminDir dpkg(admin.path());
    testing::ScopedLibraryPath path(dir.path().string());
    const std::string thrown = first_call(soname, "sqlite3_libversion", world.package);
    const std::string why = "its file " + (dir.path() / soname).string() +
                            " is damaged, its content is not what its package installed";
    // "-" stands for a package the caller does not know. The advice then names the library, even
    // where dpkg's listing led to the sum that refused it.
    const std::string mend = std::string(world.package) == "-"
                                 ? "Reinstall the package that installs " + soname
                                 : std::string("Reinstall the libsqlite3-0 package (sudo apt-get install --reinstall "
                                               "libsqlite3-0)");
    const std::string copy = (dir.path() / soname).string();
    const std::string called = "its file " + copy + " is damaged, its code fails when it is called";
    if (world.refused)
      EXPECT_EQ(thrown, soname + " could not be loaded (" + why + "), so this cannot be done. " + mend +
                            ", then start Velmoria Studio again.");
    else if (world.called)
      EXPECT_EQ(thrown, soname + " could not be loaded (" + called + "), so this cannot be done. Remove the copy " + copy +
                            ", which no package installed, then start Velmoria Studio again.");
    else
      EXPECT_EQ(thrown, "");
    // Asked only of refused copies; a whole one may rightly be mapped here.
    EXPECT_FALSE(testing::maps_from("self", dir.path()) && (world.refused || world.called));

    // A library opened to fill a table (curl, the glib stack) has no package named by its caller:
    // dpkg's file listing names it, and its sum decides the same way.
    if (!world.in_file_list) continue;
    std::string failure;
    // Opened by the copy's full path, so its failure text starts with that path and not with the
    // soname. It reports through the string and does not throw the reinstall sentence.
    LibraryTable table(copy.c_str(), failure);
    const char* (*version)() = nullptr;
    table.find("sqlite3_libversion", version);
    EXPECT_EQ(failure, world.refused  ? copy + " did not load: " + why
                       : world.called ? copy + " did not load: " + called
                                      : "");
    // The pointer starts null and must be filled exactly when the load was let through; a refused
    // table hands out no function.
    EXPECT_EQ(version == nullptr, world.refused || world.called);
    table.close();
  }
}

}  // namespace
}  // namespace velmoria::lazy
