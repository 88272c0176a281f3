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

  // In a home of its own, or in `shared` (a second start of the same member's).
  explicit Driver(const fs::path& libraries, const std::vector<std::string>& more_env = {},
                  std::optional<fs::path> shared = std::nullopt)
      : home(shared ? *shared : own_home.path()),
        process(testing::HeadlessProcess::start(
            {VELMORIA_HEADLESS_PATH},
            environment(home, libraries, more_env),
            home / "stderr.txt")) {}
  Json ask(const std::string& cmd) {
    const Json line = {{"id", ++id}, {"cmd", cmd}, {"args", Json::object()}};
    EXPECT_TRUE(process->send(line.dump() + "\n"));
    auto reply = process->next_line(std::chrono::seconds(60));
    EXPECT_TRUE(reply) << cmd << " unanswered; " << text_of(home / "stderr.txt");
    return reply ? Json::parse(*reply) : Json();
  }
  std::string stderr_text() { return text_of(home / "stderr.txt"); }
  // Closes the input and answers the driver's exit status (nothing: a signal ended it, or it stalled).
  std::optional<int> end() {
    process->close_input();
    return process->wait(std::chrono::seconds(60));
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

}  // namespace
}  // namespace velmoria
