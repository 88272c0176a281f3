// The headless driver over a damaged install, as a member runs it: the loader meets a cut library
// in its hardware-capability folders, a cut library a deferred one needs, or a FIFO under a
// library's name in a process of its own. The driver answers every command (the one that needs the
// library with the reinstall sentence naming its package), binds the rest after its start, never
// maps the damaged file, and exits cleanly; over a whole install the loader's own choice is mapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/lazy/kept_verdicts.h"
#include "core/lazy/package_sums.h"
#include "support/clean_exit.h"
#include "support/app_home.h"
#include "support/headless_process.h"
#include "support/library_worlds.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;

const std::string kSqlite = "libsqlite3.so.0";
const std::string kBz2 = "libbz2.so.1.0";

std::string text_of(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits up to `limit` for `ready`, looking again every 100 ms.
bool within(std::chrono::seconds limit, const std::function<bool()>& ready) {
  for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ready();
}

std::vector<std::string> with(std::vector<std::string> env, const std::vector<std::string>& more) {
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

std::vector<std::string> environment(const fs::path& home, const fs::path& libraries, const std::vector<std::string>& more) {
  return with(testing::child_environment(home, {"LD_LIBRARY_PATH=" + libraries.string(),
                                                "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/velmoria-test-bus"}),
              more);
}

struct Driver {
  testing::TempDir own_home{"velmoria-headless-libraries"};
  fs::path home;
  std::optional<testing::HeadlessProcess> process;
  int id = 0;

  // In a home of its own, or in `shared` (a second start of the same member's); as nobody when
  // `as_nobody` (the home is then given to nobody).
  explicit Driver(const fs::path& libraries, const std::vector<std::string>& more_env = {},
                  std::optional<fs::path> shared = std::nullopt, bool as_nobody = false)
      : home(shared ? *shared : own_home.path()),
        process(testing::HeadlessProcess::start(
            as_nobody ? std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                                 "--", VELMORIA_HEADLESS_PATH}
                      : std::vector<std::string>{VELMORIA_HEADLESS_PATH},
            environment(home, libraries, more_env), given(home, as_nobody) / "stderr.txt")) {}
  static const fs::path& given(const fs::path& home, bool as_nobody) {
    if (as_nobody) {
      std::error_code ec;
      ::chown(home.c_str(), 65534, 65534);
      for (const auto& entry : fs::recursive_directory_iterator(home, ec)) ::lchown(entry.path().c_str(), 65534, 65534);
    }
    return home;
  }
  Json ask(const std::string& cmd) {
    const Json line = {{"id", ++id}, {"cmd", cmd}, {"args", Json::object()}};
    EXPECT_TRUE(process->send(line.dump() + "\n"));
    auto reply = process->next_line(std::chrono::seconds(60));
    EXPECT_TRUE(reply) << cmd << " unanswered; " << text_of(home / "stderr.txt");
    return reply ? Json::parse(*reply) : Json();
  }
  std::string stderr_text() { return text_of(home / "stderr.txt"); }
  // Closes the input and answers the driver's exit status (nothing: a signal ended it, or it stalled).
  // A leak check whose own tracer died at the exit counts as the clean exit it followed
  // (support/clean_exit.h).
  std::optional<int> end() {
    process->close_input();
    auto status = process->wait(std::chrono::seconds(60));
    if (status && *status != 0 && testing::only_the_leak_checks_tracer_died(stderr_text())) return 0;
    return status;
  }
};

std::string reinstall_sqlite(const std::string& why) {
  return "libsqlite3.so.0 could not be loaded (" + why +
         "), so this cannot be done. Reinstall the libsqlite3-0 package (sudo apt-get install --reinstall "
         "libsqlite3-0), then start Velmoria Studio again.";
}

// What must be survived: the command that needs the damaged library answers its sentence, the
// others answer, the background binding tells of it once on standard error, and nothing of the
// folder is ever mapped.
TEST(HeadlessLibraryCheck, ADamagedInstallAnswersTheReinstallSentenceAndTheDriverGoesOn) {
  struct World {
    std::string what;
    std::function<void(const fs::path&)> make;
    std::string file;  // the library that cannot be bound
    std::string why;   // the parenthesis, "{}" for the folder
  };
  std::vector<World> worlds;
  for (const auto& level : testing::searched_hwcaps_levels())
    worlds.push_back({"a cut copy in glibc-hwcaps/" + level,
                      [level](const fs::path& dir) {
                        testing::copy_library(testing::system_library(kSqlite), dir / "glibc-hwcaps" / level / kSqlite,
                                              false);
                      },
                      kSqlite,
                      "its file {}/glibc-hwcaps/" + level + "/" + kSqlite +
                          " is damaged, shorter than the library it should hold"});
  worlds.push_back({"a library whose start ends the process with status 0, under its name",
                    [](const fs::path& dir) { fs::copy_file(VELMORIA_TEST_START_EXIT, dir / kSqlite); }, kSqlite,
                    "it or a library it needs is damaged: loading it ended the process that tried before it was done"});
  worlds.push_back({"a whole-length library whose start faults in its own file, under its name",
                    [](const fs::path& dir) { fs::copy_file(VELMORIA_TEST_START_FAULT, dir / kSqlite); }, kSqlite,
                    "its file {}/" + kSqlite + " is damaged, its code fails when it is loaded"});
  worlds.push_back({"a copy damaged inside at full length that its package's sums name",
                    [](const fs::path& dir) {
                      std::string bytes = text_of(testing::system_library(kSqlite));
                      const std::string sum = lazy::md5_hex(bytes.data(), bytes.size());
                      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), 4096, '\0');
                      std::ofstream(dir / kSqlite, std::ios::binary)
                          .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                      fs::create_directories(dir / "dpkg" / "info");
                      std::ofstream(dir / "dpkg" / "info" / "libsqlite3-0.md5sums")
                          << sum << "  " << fs::canonical(dir / kSqlite).string().substr(1) << "\n";
                    },
                    kSqlite, "its file {}/" + kSqlite + " is damaged, its content is not what its package installed"});
  worlds.push_back({"a FIFO under its name", [](const fs::path& dir) { testing::make_fifo(dir / kSqlite); }, kSqlite,
                    "it or a library it needs is damaged: loading it did not end within 10 seconds"});
  worlds.push_back({"a cut library that libzip needs",
                    [](const fs::path& dir) { testing::copy_library(testing::system_library(kBz2), dir / kBz2, false); },
                    "libzip.so.4",
                    "{}/" + kBz2 + ": the file is damaged, shorter than the library it should hold"});
  for (const auto& world : worlds) {
    SCOPED_TRACE(world.what);
    testing::TempDir libraries("velmoria-damaged-install");
    world.make(libraries.path());
    std::string why = world.why;
    if (const auto at = why.find("{}"); at != std::string::npos) why.replace(at, 2, libraries.path().string());
    Driver driver(libraries.path(), {"DPKG_ADMINDIR=" + (libraries.path() / "dpkg").string()});
    ASSERT_TRUE(driver.process);
    const Json verified = driver.ask("audit_verify_chain");
    if (world.file == kSqlite) {
      EXPECT_EQ(verified["err"], "runtime error: " + reinstall_sqlite(why)) << verified.dump();
    } else {
      EXPECT_TRUE(verified.contains("ok")) << verified.dump();
    }
    // The binding after the start meets it too, and says so once.
    const std::string told = "velmoria: error while loading shared libraries: " + world.file + " (for ";
    EXPECT_TRUE(within(std::chrono::seconds(40), [&] { return driver.stderr_text().find(told) != std::string::npos; }))
        << driver.stderr_text();
    EXPECT_NE(driver.stderr_text().find("): " + why + "\n"), std::string::npos) << driver.stderr_text();
    EXPECT_TRUE(driver.ask("audit_verify_chain").contains(world.file == kSqlite ? "err" : "ok"));
    EXPECT_FALSE(testing::maps_from(std::to_string(driver.process->pid()), libraries.path()));
    EXPECT_EQ(driver.end(), std::optional<int>(0)) << driver.stderr_text();
  }
}

// What must pass: whole copies where the loader looks first are what it maps, with no sentence.
TEST(HeadlessLibraryCheck, AWholeInstallIsBoundFromWhereTheLoaderLooks) {
  const auto levels = testing::searched_hwcaps_levels();
  testing::TempDir libraries("velmoria-whole-install");
  const fs::path sqlite = levels.empty() ? libraries / kSqlite : libraries / "glibc-hwcaps" / levels.back() / kSqlite;
  testing::copy_library(testing::system_library(kSqlite), sqlite, true);
  testing::copy_library(testing::system_library(kBz2), libraries / kBz2, true);
  Driver driver(libraries.path());
  ASSERT_TRUE(driver.process);
  const Json verified = driver.ask("audit_verify_chain");
  EXPECT_TRUE(verified.contains("ok")) << verified.dump();
  // After the start every deferred library is bound: both copies are mapped from the folder.
  const std::string pid = std::to_string(driver.process->pid());
  const auto mapped = [&](const fs::path& file) { return text_of("/proc/" + pid + "/maps").find(file.string()) != std::string::npos; };
  EXPECT_TRUE(within(std::chrono::seconds(40), [&] { return mapped(sqlite) && mapped(libraries / kBz2); }))
      << text_of("/proc/" + pid + "/maps");
  EXPECT_EQ(driver.stderr_text().find("error while loading shared libraries"), std::string::npos) << driver.stderr_text();
  EXPECT_EQ(driver.end(), std::optional<int>(0)) << driver.stderr_text();
}

// A start after the first finds its libraries judged: the verdict is kept in the member's cache
// folder by the identity of the files, and a file changed since is judged again, never passed.
TEST(HeadlessLibraryCheck, AVerdictIsKeptAcrossStartsAndAChangedFileIsJudgedAgain) {
  testing::TempDir libraries("velmoria-kept-install");
  testing::TempDir home("velmoria-headless-kept");
  testing::copy_library(testing::system_library(kSqlite), libraries / kSqlite, true);
  const auto record = [&]() -> std::string {
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
      if (entry.path().filename() == "library-checks") return text_of(entry.path());
    return "";
  };
  {
    Driver driver(libraries.path(), {}, home.path());
    ASSERT_TRUE(driver.process);
    EXPECT_TRUE(driver.ask("audit_verify_chain").contains("ok"));
    EXPECT_TRUE(within(std::chrono::seconds(40), [&] { return record().find((libraries / kSqlite).string()) != std::string::npos; }))
        << record();
    EXPECT_EQ(driver.end(), std::optional<int>(0)) << driver.stderr_text();
  }
  EXPECT_EQ(lazy::read_kept_verdicts(record()).empty(), false) << record();
  fs::remove(libraries / kSqlite);
  testing::copy_library(testing::system_library(kSqlite), libraries / kSqlite, false);
  Driver driver(libraries.path(), {}, home.path());
  ASSERT_TRUE(driver.process);
  const Json verified = driver.ask("audit_verify_chain");
  EXPECT_EQ(verified["err"], "runtime error: " + reinstall_sqlite("its file " + (libraries / kSqlite).string() +
                                                                  " is damaged, shorter than the library it should hold"))
      << verified.dump();
  EXPECT_FALSE(testing::maps_from(std::to_string(driver.process->pid()), libraries.path()));
  EXPECT_EQ(driver.end(), std::optional<int>(0)) << driver.stderr_text();
}

std::string remove_copy(const std::string& file, const fs::path& copy) {
  return file + " could not be loaded (its file " + copy.string() +
         " is damaged, its code fails when it is called), so this cannot be done. Remove the copy " + copy.string() +
         ", which no package installed, then start Velmoria Studio again.";
}

// The identities the driver runs as: root's own where the tests run as root, and nobody's then too.
std::vector<bool> identities() {
  if (::geteuid() != 0) return {false};
  return {false, true};
}

// A folder of libraries nobody can read too.
void open_to_all(const fs::path& folder) {
  ::chmod(folder.c_str(), 0755);
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
}

// A kept verdict answers only the question it was kept for: a good copy in glibc-hwcaps/x86-64-v2
// judged and kept, then a start whose tunables mask that level, so the loader takes the damaged
// plain copy, is judged again and answers the sentence; the damaged copy is never mapped, and the
// start without the tunables still passes on what was kept.
TEST(HeadlessLibraryCheck, AVerdictKeptForOneChoiceOfTheLoaderIsNotUsedForAnother) {
  const auto levels = testing::searched_hwcaps_levels();
  if (std::find(levels.begin(), levels.end(), "x86-64-v2") == levels.end())
    GTEST_SKIP() << "this processor's loader does not search glibc-hwcaps/x86-64-v2";
  const struct {
    const char* what;
    std::function<void(const fs::path&)> damage;
    std::function<std::string(const fs::path&)> sentence;
  } plains[] = {
      {"a plain copy cut short",
       [](const fs::path& at) { testing::copy_library(testing::system_library(kSqlite), at, false); },
       [](const fs::path& at) {
         return reinstall_sqlite("its file " + at.string() + " is damaged, shorter than the library it should hold");
       }},
      {"a plain copy whose code rotted at full length",
       [](const fs::path& at) { ASSERT_TRUE(testing::rotted_copy(testing::system_library(kSqlite), at)); },
       [](const fs::path& at) { return remove_copy(kSqlite, at); }},
  };
  for (const auto& plain : plains)
    for (const bool as_nobody : identities()) {
      SCOPED_TRACE(std::string(plain.what) + (as_nobody ? ", as nobody" : ", as this user"));
      testing::TempDir libraries("velmoria-hwcaps-choice");
      testing::TempDir home("velmoria-headless-hwcaps");
      const fs::path good = libraries / "glibc-hwcaps" / "x86-64-v2" / kSqlite;
      testing::copy_library(testing::system_library(kSqlite), good, true);
      plain.damage(libraries / kSqlite);
      open_to_all(libraries.path());
      const auto record = [&]() -> std::string {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(home.path(), ec))
          if (entry.path().filename() == "library-checks") return text_of(entry.path());
        return "";
      };
      {
        Driver driver(libraries.path(), {}, home.path(), as_nobody);
        ASSERT_TRUE(driver.process);
        EXPECT_TRUE(driver.ask("audit_verify_chain").contains("ok")) << driver.stderr_text();
        EXPECT_TRUE(within(std::chrono::seconds(40), [&] { return record().find(good.string()) != std::string::npos; }))
            << record();
        EXPECT_EQ(driver.end(), std::optional<int>(0)) << driver.stderr_text();
      }
      {
        Driver driver(libraries.path(), {"GLIBC_TUNABLES=glibc.cpu.hwcaps=-SSE4_2"}, home.path(), as_nobody);
        ASSERT_TRUE(driver.process);
        const Json verified = driver.ask("audit_verify_chain");
        EXPECT_EQ(verified["err"], "runtime error: " + plain.sentence(libraries / kSqlite)) << verified.dump();
        EXPECT_FALSE(testing::maps_from(std::to_string(driver.process->pid()), libraries.path()));
        EXPECT_EQ(driver.end(), std::optional<int>(0)) << driver.stderr_text();
      }
      Driver driver(libraries.path(), {}, home.path(), as_nobody);
      ASSERT_TRUE(driver.process);
      EXPECT_TRUE(driver.ask("audit_verify_chain").contains("ok")) << driver.stderr_text();
      EXPECT_EQ(driver.end(), std::optional<int>(0)) << driver.stderr_text();
    }
}

// A copy no package lists is judged by running it: a libsqlite3 whose code rotted at full length
// (same size, same headers) on LD_LIBRARY_PATH loads and binds, and only its first call fails, in
// the check's process; the driver answers the sentence naming the copy to remove and goes on. A
// whole copy there passes and is bound, as nobody too.
TEST(HeadlessLibraryCheck, ACopyNoPackageListsIsCalledInTheCheckBeforeTheDriverUsesIt) {
  for (const bool as_nobody : identities())
    for (const bool rotted : {true, false}) {
      SCOPED_TRACE(std::string(rotted ? "a rotted copy" : "a whole copy") + (as_nobody ? ", as nobody" : ""));
      testing::TempDir libraries("velmoria-rotted-copy");
      if (rotted) ASSERT_TRUE(testing::rotted_copy(testing::system_library(kSqlite), libraries / kSqlite));
      else testing::copy_library(testing::system_library(kSqlite), libraries / kSqlite, true);
      ASSERT_EQ(fs::file_size(libraries / kSqlite), fs::file_size(testing::system_library(kSqlite)));
      open_to_all(libraries.path());
      Driver driver(libraries.path(), {}, std::nullopt, as_nobody);
      ASSERT_TRUE(driver.process);
      const Json verified = driver.ask("audit_verify_chain");
      if (rotted) {
        EXPECT_EQ(verified["err"], "runtime error: " + remove_copy(kSqlite, libraries / kSqlite)) << verified.dump();
        EXPECT_FALSE(testing::maps_from(std::to_string(driver.process->pid()), libraries.path()));
      } else {
        EXPECT_TRUE(verified.contains("ok")) << verified.dump();
      }
      EXPECT_TRUE(driver.ask("audit_verify_chain").contains(rotted ? "err" : "ok"));
      EXPECT_EQ(driver.end(), std::optional<int>(0)) << driver.stderr_text();
    }
}

// A library whose start writes the check's own last word and exits 0 is refused: the word it
// wrote carries no nonce of this run's.
TEST(HeadlessLibraryCheck, AStartThatWritesTheChecksLastWordIsRefused) {
  testing::TempDir libraries("velmoria-forged-word");
  fs::copy_file(VELMORIA_TEST_START_FORGE, libraries / kSqlite);
  Driver driver(libraries.path());
  ASSERT_TRUE(driver.process);
  const Json verified = driver.ask("audit_verify_chain");
  EXPECT_EQ(verified["err"],
            "runtime error: " + reinstall_sqlite("it or a library it needs is damaged: loading it ended the process "
                                                 "that tried before it was done"))
      << verified.dump();
  EXPECT_EQ(driver.end(), std::optional<int>(0)) << driver.stderr_text();
}

// What stands in the kept record's place and is no record (a folder, a link to something else) is
// set aside with a log line, and the verdicts are kept again.
TEST(HeadlessLibraryCheck, ARecordThatIsAFolderOrALinkIsSetAsideAndVerdictsAreKeptAgain) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
  } places[] = {
      {"a folder", [](const fs::path& at) { fs::create_directories(at / "inside"); }},
      {"a link to a folder", [](const fs::path& at) { fs::create_directory_symlink("/usr", at); }},
      {"a link to nothing", [](const fs::path& at) { fs::create_symlink("/nonexistent/velmoria-record", at); }},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.what);
    testing::TempDir libraries("velmoria-record-place");
    testing::TempDir home("velmoria-headless-record");
    testing::copy_library(testing::system_library(kSqlite), libraries / kSqlite, true);
    const fs::path cache = home / "cache";
    // The record's folder, as the driver names it: the first start shows where.
    {
      Driver driver(libraries.path(), {}, home.path());
      ASSERT_TRUE(driver.process);
      EXPECT_TRUE(driver.ask("audit_verify_chain").contains("ok"));
      EXPECT_EQ(driver.end(), std::optional<int>(0)) << driver.stderr_text();
    }
    fs::path record;
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
      if (entry.path().filename() == "library-checks") record = entry.path();
    ASSERT_FALSE(record.empty());
    fs::remove(record);
    place.make(record);
    {
      Driver driver(libraries.path(), {}, home.path());
      ASSERT_TRUE(driver.process);
      EXPECT_TRUE(driver.ask("audit_verify_chain").contains("ok"));
      EXPECT_TRUE(within(std::chrono::seconds(40), [&] {
        return fs::is_regular_file(fs::symlink_status(record)) && text_of(record).find(kSqlite) != std::string::npos;
      })) << driver.stderr_text();
      EXPECT_NE(driver.stderr_text().find("could not be read as a state file, so it was kept as " + record.string() +
                                          ".unusable-"),
                std::string::npos)
          << driver.stderr_text();
      EXPECT_EQ(driver.end(), std::optional<int>(0)) << driver.stderr_text();
    }
    std::size_t aside = 0;
    for (const auto& entry : fs::directory_iterator(record.parent_path()))
      if (entry.path().filename().string().starts_with("library-checks.unusable-")) ++aside;
    EXPECT_EQ(aside, 1u);
    EXPECT_FALSE(lazy::read_kept_verdicts(text_of(record)).empty()) << text_of(record);
  }
}

}  // namespace
}  // namespace velmoria
