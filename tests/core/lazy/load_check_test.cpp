// The loader asked in a process of its own before a library is first opened (core/lazy/load_check.h):
// a damaged file wherever the loader finds it (its hardware-capability folders, a library it
// needs), a FIFO under the name, a missing file or function end or stall that process, and the
// call answers the reinstall sentence with nothing mapped here; whole libraries load as before.
#include "core/lazy/load_check.h"

#include <signal.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/call_cancel.h"
#include "core/lazy/lazy_binding.h"
#include "first_call.h"
#include "support/library_worlds.h"
#include "support/temp_dir.h"

namespace velmoria::lazy {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Static storage matters as well as the name: the slot test further down hands this string's
// c_str() to a velmoria_lazy_library, which holds a bare pointer.
const std::string kSqlite = "libsqlite3.so.0";

// Builds the sentence whole, because the tests compare it with EXPECT_EQ: a changed comma or space
// in the product's wording fails them. The package appears twice, once in words and once in the
// apt-get command.
std::string reinstall(const std::string& file, const std::string& why, const std::string& package) {
  return file + " could not be loaded (" + why + "), so this cannot be done. Reinstall the " + package +
         " package (sudo apt-get install --reinstall " + package + "), then start Velmoria Studio again.";
}

// One folder and the call made with it. make fills a new, empty folder, then file and why have
// their "{}" replaced by that folder's path. The worlds that must pass leave why empty, as no
// sentence is compared there.
struct World {
  std::string what;
  std::function<void(const fs::path& dir)> make;
  std::string file;  // soname, or a path under the folder ("{}" stands for it)
  const char* function;
  // The parenthesis of the sentence, with "{}" for the folder.
  std::string why;
};

// Turns "{}/libsqlite3.so.0" with the folder /tmp/a into "/tmp/a/libsqlite3.so.0", and leaves a
// text without "{}" as it is. Each search starts again from the beginning of the text, so the
// folder's own path must not contain "{}", or the loop would find what it just put in.
std::string under(std::string text, const fs::path& dir) {
  for (auto at = text.find("{}"); at != std::string::npos; at = text.find("{}"))
    text.replace(at, 2, dir.string());
  return text;
}

// What must be refused: each world through LD_LIBRARY_PATH, as a member's or an installer's
// folder is, and the first call answers the sentence naming the package.
TEST(LoadCheck, WhatTheLoaderWouldMeetDamagedIsRefusedWithTheReinstallSentence) {
  std::vector<World> worlds;
  // One world for each level the helper returns, so how many run depends on the machine. Each
  // lambda takes its level by value, because it runs in the loop further down, after this loop's
  // variable is gone.
  for (const auto& level : testing::searched_hwcaps_levels())
    worlds.push_back({"a cut copy in glibc-hwcaps/" + level,
                      [level](const fs::path& dir) {
                        // The last argument says whether the copy is whole; false leaves it cut
                        // short.
                        testing::copy_library(testing::system_library(kSqlite), dir / "glibc-hwcaps" / level / kSqlite, false);
                        // The whole copy beside it must not rescue the call. The loader looks in
                        // the glibc-hwcaps folders before the plain one and takes the cut file, so
                        // a check that looked only at the plain folder would pass this world.
                        testing::copy_library(testing::system_library(kSqlite), dir / kSqlite, true);
                      },
                      kSqlite, "sqlite3_open",
                      "its file {}/glibc-hwcaps/" + level + "/" + kSqlite +
                          " is damaged, shorter than the library it should hold"});
  // The library asked for is the system's whole libzip; the damage is in libbz2, which the loader
  // finds in the folder while it loads libzip. The reason therefore starts with the path of the
  // needed file and not with "its file".
  worlds.push_back({"a cut library it needs",
                    [](const fs::path& dir) {
                      testing::copy_library(testing::system_library("libbz2.so.1.0"), dir / "libbz2.so.1.0", false);
                    },
                    "libzip.so.4", "zip_open_from_source",
                    "{}/libbz2.so.1.0: the file is damaged, shorter than the library it should hold"});
  // A name with a slash is opened as it stands, without a search. The sentence then opens with the
  // full path too, since file is what the caller gave.
  worlds.push_back({"a cut copy named by its path",
                    [](const fs::path& dir) { testing::copy_library(testing::system_library(kSqlite), dir / kSqlite, false); },
                    "{}/" + kSqlite, "sqlite3_open",
                    "its file {}/" + kSqlite + " is damaged, shorter than the library it should hold"});
  // A harder cut than the others: even the table that says how long the file should be is
  // incomplete, yet the answer must still be the damage sentence and not a loader message.
  worlds.push_back({"a copy cut inside its program headers",
                    [](const fs::path& dir) {
                      testing::copy_library(testing::system_library(kSqlite), dir / kSqlite, false);
                      // 100 bytes hold the 64-byte ELF header and, where the program headers
                      // follow it directly, 36 of the 56 bytes of the first one.
                      fs::resize_file(dir / kSqlite, 100);
                    },
                    kSqlite, "sqlite3_open",
                    "its file {}/" + kSqlite + " is damaged, shorter than the library it should hold"});
  // Opening a FIFO to read waits until somebody opens it to write, and nobody does here. Only the
  // deadline ends this world, so it takes the full 10 seconds and is the slowest of the list.
  worlds.push_back({"a FIFO under its name", [](const fs::path& dir) { testing::make_fifo(dir / kSqlite); }, kSqlite,
                    "sqlite3_open", "it or a library it needs is damaged: loading it did not end within 10 seconds"});
  // The link opens and reads without end, but gives zeros where the ELF magic should be. The
  // loader refuses it itself, and its words are passed on as the reason.
  worlds.push_back({"/dev/zero under its name",
                    [](const fs::path& dir) { fs::create_symlink("/dev/zero", dir / kSqlite); }, kSqlite,
                    "sqlite3_open", "{}/" + kSqlite + ": invalid ELF header"});
  // A folder can be opened for reading, but the read that follows fails, so the loader's message
  // speaks of file data and not of a missing file.
  worlds.push_back({"a folder under its name", [](const fs::path& dir) { fs::create_directories(dir / kSqlite); },
                    kSqlite, "sqlite3_open", "{}/" + kSqlite + ": cannot read file data: Is a directory"});
  // Nothing is put in the folder, so the system's own whole copy loads and only the lookup of the
  // function fails. The expected path is the one the loader reports, which ties this world to an
  // x86-64 system with the Debian library layout.
  worlds.push_back({"a function it lacks", [](const fs::path&) {}, kSqlite, "velmoria_no_such_function",
                    "/lib/x86_64-linux-gnu/" + kSqlite + ": undefined symbol: velmoria_no_such_function"});
  // With no file found there is no path to report, so the loader's message starts with the bare
  // soname. The function name does not matter, as the load fails before any lookup.
  worlds.push_back({"a file found nowhere", [](const fs::path&) {}, "libvelmoria-not-there.so.1", "f",
                    "libvelmoria-not-there.so.1: cannot open shared object file: No such file or directory"});
  // Each world gets a folder and a library path of its own, so one world's damaged file cannot be
  // found by the next.
  for (const auto& world : worlds) {
    SCOPED_TRACE(world.what);
    testing::TempDir dir("velmoria-load-check");
    world.make(dir.path());
    // Set after the folder is filled and before the first call. glibc reads LD_LIBRARY_PATH when a
    // process starts, so it steers the process the check starts. Declared after dir, it is also
    // put back before the folder is removed.
    testing::ScopedLibraryPath path(dir.path().string());
    const std::string file = under(world.file, dir.path());
    const auto started = std::chrono::steady_clock::now();
    // The package is the one the caller names, whatever file is damaged, which is why the libzip
    // world expects libsqlite3-0 in its sentence as well.
    const std::string thrown = first_call(file, world.function, "libsqlite3-0");
    EXPECT_EQ(thrown, reinstall(file, under(world.why, dir.path()), "libsqlite3-0"));
    // The five seconds on top leave room to start the check, end it and read its result when the
    // whole deadline is used up, as in the FIFO world. A check that hung would be noticed here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kLoadCheckDeadline + std::chrono::seconds(5));
    // The point of asking in another process: after the refusal, no file of the folder is mapped
    // into this one, where touching a page past the end of a cut file would raise SIGBUS.
    EXPECT_FALSE(testing::maps_from("self", dir.path()));
  }
}

// What must pass: whole libraries wherever the loader finds them, and one loaded here already.
TEST(LoadCheck, WholeLibrariesWhereverTheLoaderFindsThemPass) {
  const auto levels = testing::searched_hwcaps_levels();
  // The same kinds of place as in the refused worlds, now with whole files, so that a check which
  // refuses too much fails here. The expected verdict is the same for all, so why stays empty.
  std::vector<World> worlds = {
      {"the system's own", [](const fs::path&) {}, kSqlite, "sqlite3_open", ""},
      {"a whole copy beside", [](const fs::path& dir) {
         // The folder is searched before the system's own, so this copy is the one judged,
         // although no package installed it.
         testing::copy_library(testing::system_library(kSqlite), dir / kSqlite, true);
       }, kSqlite, "sqlite3_open", ""},
      {"a whole library it needs beside", [](const fs::path& dir) {
         // The counterpart of the cut libbz2 above: a needed library taken from the folder does
         // not count against libzip when it is whole.
         testing::copy_library(testing::system_library("libbz2.so.1.0"), dir / "libbz2.so.1.0", true);
       }, "libzip.so.4", "zip_open_from_source", ""},
      {"a whole copy named by its path", [](const fs::path& dir) {
         // As in the cut world named by its path, but nothing is missing from the file.
         testing::copy_library(testing::system_library(kSqlite), dir / kSqlite, true);
       }, "{}/" + kSqlite, "sqlite3_open", ""},
      {"a cut copy of a library it does not need, in a folder searched first", [](const fs::path& dir) {
         // The cut file lies in the searched folder, but SQLite does not need it, so the loader
         // does not open it. The verdict must follow what the loader uses and not whatever lies in
         // the folder.
         testing::copy_library(testing::system_library("libbz2.so.1.0"), dir / "libbz2.so.1.0", false);
       }, kSqlite, "sqlite3_close", ""},
      {"one this process has loaded already", [](const fs::path&) {}, "libm.so.6", "fma", ""},
  };
  for (const auto& level : levels)
    worlds.push_back({"a whole copy in glibc-hwcaps/" + level, [level](const fs::path& dir) {
                        // No plain copy is put beside it here, so the hardware-capability folder
                        // is the only place in the temporary folder that can supply the library.
                        testing::copy_library(testing::system_library(kSqlite), dir / "glibc-hwcaps" / level / kSqlite, true);
                      }, kSqlite, "sqlite3_open", ""});
  for (const auto& world : worlds) {
    SCOPED_TRACE(world.what);
    testing::TempDir dir("velmoria-load-check");
    world.make(dir.path());
    testing::ScopedLibraryPath path(dir.path().string());
    // Asks the check directly and not through first_call, so the verdict is seen on its own,
    // before any binding. No value means the library may be opened.
    EXPECT_EQ(load_fault(under(world.file, dir.path()).c_str(), {world.function}), std::nullopt);
  }
  // And a library that passes binds here: its function answers.
  velmoria_lazy_slot slots[1] = {{nullptr, "sqlite3_libversion", nullptr}};
  // The two slot pointers are a range: slots is the first and slots + 1 the end. Library and slot
  // point at each other, so the slot's pointer is filled in on the next line, before the bind that
  // reads it.
  velmoria_lazy_library library{kSqlite.c_str(), nullptr, slots, slots + 1, "libsqlite3-0", nullptr, nullptr};
  slots[0].library = &library;
  void* function = velmoria_lazy_bind(&slots[0]);
  ASSERT_NE(function, nullptr);
  // Calling through the bound address shows it is the right function and not merely a non-null
  // pointer; SQLite 3 answers with a version such as "3.x".
  EXPECT_THAT(reinterpret_cast<const char* (*)()>(function)(), StartsWith("3."));
  EXPECT_EQ(library.failure, nullptr);
}

// A run's Stop pressed while the call that first needs a library waits on its check ends the call,
// not the check: a whole copy still passes and a cut one is still refused, by what they are.
TEST(LoadCheck, ARunsStopDuringTheCheckLeavesTheVerdictToTheFile) {
  // Stop counts as pressed from the start and stays pressed, so it is in effect through the whole
  // of both checks below.
  const std::function<bool()> stopped = [] { return true; };
  CallCancelScope stop_pressed(stopped);
  // Without this the test could pass with no Stop in effect and prove nothing.
  ASSERT_TRUE(call_cancelled());
  // Both copies are needed. If a Stop were read as a pass, the cut copy would get through; if it
  // were read as a failed check, the whole copy would be called damaged.
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "a whole copy" : "a cut copy");
    testing::TempDir dir("velmoria-load-check-stop");
    testing::copy_library(testing::system_library(kSqlite), dir.path() / kSqlite, whole);
    testing::ScopedLibraryPath path(dir.path().string());
    // No value is the pass. For the cut copy, value_or("") turns a wrongly missing fault into a
    // failed match and not into a read of an empty optional.
    const auto fault = load_fault(kSqlite.c_str(), {"sqlite3_open"});
    if (whole) EXPECT_EQ(fault, std::nullopt);
    else EXPECT_THAT(fault.value_or(""), HasSubstr("damaged"));
  }
}

// A library whose start ends the check program with status 0, or faults in its own whole file, is
// refused in the sentence that says so; one whose start does nothing amiss passes and binds.
TEST(LoadCheck, AStartThatEndsTheProcessOrFaultsIsNeverAPass) {
  // The sentence when the package is given as "-": it names the file in place of the package and
  // offers no apt-get command.
  const auto unknown = [](const std::string& file, const std::string& why) {
    return file + " could not be loaded (" + why + "), so this cannot be done. Reinstall the package that installs " +
           file + ", then start Velmoria Studio again.";
  };
  // The files are the libraries built from misbehaving_start.cpp. The forging one writes a last
  // word with a fixed nonce and leaves with status 0; it is refused because the nonce of the real
  // run is another. The harmless one writes its mark only when the environment names a file for
  // it.
  const struct {
    const char* what;
    std::string file;
    std::string why;  // empty: it binds
  } worlds[] = {
      {"a start that exits with status 0", VELMORIA_TEST_START_EXIT,
       "it or a library it needs is damaged: loading it ended the process that tried before it was done"},
      {"a start that faults in its own whole file", VELMORIA_TEST_START_FAULT,
       "its file " + std::string(VELMORIA_TEST_START_FAULT) + " is damaged, its code fails when it is loaded"},
      {"a start that writes the check's last word, then exits with status 0", VELMORIA_TEST_START_FORGE,
       "it or a library it needs is damaged: loading it ended the process that tried before it was done"},
      {"a start that does nothing amiss", VELMORIA_TEST_START_MARK, ""},
  };
  for (const auto& world : worlds) {
    SCOPED_TRACE(world.what);
    const std::string thrown = first_call(world.file, "velmoria_test_start_function", "-");
    // first_call gives an empty string when nothing was thrown, so an empty why asks for a
    // successful bind.
    EXPECT_EQ(thrown, world.why.empty() ? "" : unknown(world.file, world.why));
  }
}

// Fixed here so the output of a run can be written by hand. One case below differs from it in the
// last digit alone, so the comparison has to cover the whole nonce.
constexpr const char* kNonce = "0123456789abcdef0123456789abcdef";

// How the check program's run ended, read: every end that is not a clean exit with the program's
// own last word is a sentence, and only that lets the library be opened.
TEST(LoadCheck, EveryEndOfTheCheckOtherThanACleanExitIsASentence) {
  // Builds the result of a run by hand and starts no process, so ends that are hard to bring
  // about, such as a bus error, can be tested exactly. The library asked for is always libx.so.1:
  // a path ending in liby.so.2 is therefore a library it needs, and the reason is worded for that.
  // Only the reason is returned; the copy to remove is looked at further down.
  const auto ended = [](std::optional<int> code, std::optional<int> signal, bool timed_out, std::string out) {
    ChildResult run;
    run.exit_code = code;
    run.signal = signal;
    run.timed_out = timed_out;
    run.stdout_text = std::move(out);
    const auto verdict = load_verdict(run, "libx.so.1", kNonce);
    return verdict ? std::optional<std::string>(verdict->why) : std::nullopt;
  };
  // Each run ends with a status or a signal, and its output is a keyword, a tab and the detail.
  // The deadline is named before the signal that enforced it, but "probing" outweighs both, since
  // the copy's own code was running by then. Earlier lines are skipped, so a constructor's words
  // do not hide a refusal. The escape byte in a path must come out as the four characters \x1b, so
  // that a terminal showing the sentence does not act on it.
  const struct {
    const char* what;
    // Filled while the table is built, by calling ended in each row. No value here means the
    // library would have been opened, which fails the row.
    std::optional<std::string> verdict;
    std::string why;
  } refused[] = {
      {"past its deadline", ended(std::nullopt, SIGKILL, true, ""),
       "it or a library it needs is damaged: loading it did not end within 10 seconds"},
      {"a bus error", ended(std::nullopt, SIGBUS, false, ""),
       "it or a library it needs is damaged: loading it ended the process that tried (Bus error)"},
      {"a segmentation fault", ended(std::nullopt, SIGSEGV, false, ""),
       "it or a library it needs is damaged: loading it ended the process that tried (Segmentation fault)"},
      {"a refusal in the loader's words", ended(1, std::nullopt, false, "refused\tlibx.so.1: file too short\n"),
       "libx.so.1: file too short"},
      {"a function not there", ended(1, std::nullopt, false, "function\tlibx.so.1: undefined symbol: f\n"),
       "libx.so.1: undefined symbol: f"},
      {"the file cut short", ended(1, std::nullopt, false, "cut\t/l/libx.so.1\n"),
       "its file /l/libx.so.1 is damaged, shorter than the library it should hold"},
      {"a library it needs cut short", ended(1, std::nullopt, false, "cut-needed\t/l/liby.so.2\n"),
       "/l/liby.so.2: the file is damaged, shorter than the library it should hold"},
      {"a fault in its own file, cut short",
       ended(1, std::nullopt, false, "fault-cut\t/l/glibc-hwcaps/x86-64-v3/libx.so.1\n"),
       "its file /l/glibc-hwcaps/x86-64-v3/libx.so.1 is damaged, shorter than the library it should hold"},
      {"a fault in a library it needs, cut short", ended(1, std::nullopt, false, "fault-cut\t/l/liby.so.2\n"),
       "/l/liby.so.2: the file is damaged, shorter than the library it should hold"},
      {"a fault in its own file at full length", ended(1, std::nullopt, false, "fault\t/l/libx.so.1\n"),
       "its file /l/libx.so.1 is damaged, its code fails when it is loaded"},
      {"a fault in a library it needs at full length", ended(1, std::nullopt, false, "fault\t/l/liby.so.2\n"),
       "/l/liby.so.2: the file is damaged, its code fails when it is loaded"},
      {"a file its package's sum does not match", ended(1, std::nullopt, false, "altered\t/l/libx.so.1.2.3\n"),
       "its file /l/libx.so.1.2.3 is damaged, its content is not what its package installed"},
      {"words a library's start printed before a refusal",
       ended(1, std::nullopt, false, "hello from a constructor\nfunction\tlibx.so.1: undefined symbol: f\n"),
       "libx.so.1: undefined symbol: f"},
      {"a clean exit without the program's last word", ended(0, std::nullopt, false, ""),
       "it or a library it needs is damaged: loading it ended the process that tried before it was done"},
      {"a clean exit after a constructor's words alone",
       ended(0, std::nullopt, false, "stray words a constructor printed\n"),
       "it or a library it needs is damaged: loading it ended the process that tried before it was done"},
      {"the last word without the nonce a library's start cannot know", ended(0, std::nullopt, false, "whole\t0\n"),
       "it or a library it needs is damaged: loading it ended the process that tried before it was done"},
      {"the last word with another nonce",
       ended(0, std::nullopt, false, "whole\t0123456789abcdef0123456789abcdee\t0\n"),
       "it or a library it needs is damaged: loading it ended the process that tried before it was done"},
      {"the last word with no nonce at all", ended(0, std::nullopt, false, "whole\n"),
       "it or a library it needs is damaged: loading it ended the process that tried before it was done"},
      {"a call of a copy no package lists that faulted", ended(1, std::nullopt, false, "copy-fault\t/l/libx.so.1\n"),
       "its file /l/libx.so.1 is damaged, its code fails when it is called"},
      {"a call of a copy that never returned", ended(std::nullopt, SIGKILL, true, "probing\t/l/libx.so.1\n"),
       "its file /l/libx.so.1 is damaged, its code fails when it is called"},
      {"a call of a copy that ended the process",
       ended(std::nullopt, SIGSEGV, false, "probing\t/l/glibc-hwcaps/x86-64-v2/libx.so.1\n"),
       "its file /l/glibc-hwcaps/x86-64-v2/libx.so.1 is damaged, its code fails when it is called"},
      {"the last word, then more", ended(0, std::nullopt, false, "whole\t" + std::string(kNonce) + "\t0\nmore\n"),
       "it or a library it needs is damaged: loading it ended the process that tried before it was done"},
      {"the last word with a failing status", ended(1, std::nullopt, false, "whole\t" + std::string(kNonce) + "\t0\n"),
       "it or a library it needs is damaged: loading it ended the process that tried before it was done"},
      {"a refusal of its own file cut short", ended(1, std::nullopt, false, "refused-cut\t/l/libx.so.1\n"),
       "its file /l/libx.so.1 is damaged, shorter than the library it should hold"},
      {"a refusal of a library it needs cut short", ended(1, std::nullopt, false, "refused-cut\t/l/liby.so.2\n"),
       "/l/liby.so.2: the file is damaged, shorter than the library it should hold"},
      {"a control character in the path", ended(1, std::nullopt, false, "cut\t/l/\x1b[2Jlibx.so.1\n"),
       "its file /l/\\x1b[2Jlibx.so.1 is damaged, shorter than the library it should hold"},
      {"an exit its constructor chose", ended(3, std::nullopt, false, ""),
       "it or a library it needs is damaged: loading it ended the process that tried before it was done"},
      {"a failure with no words", ended(1, std::nullopt, false, ""),
       "it or a library it needs is damaged: loading it ended the process that tried before it was done"},
  };
  // Compared as optionals, so a run wrongly let through is reported with its row's name and
  // nothing empty is read.
  for (const auto& c : refused) EXPECT_EQ(c.verdict, std::optional<std::string>(c.why)) << c.what;
  const std::string word = "whole\t" + std::string(kNonce);
  // Status 0 with the right nonce on the last line passes, whether files, a count of 0 or nothing
  // follows the nonce. In the last row a forged "whole" comes first and the true word still
  // decides, because it is the last line.
  const std::string passes[] = {word + "\t1\t/l/libx.so.1\t2049\t77\t4096\t1767225600.000000001\n", word + "\n",
                                "stray words a constructor printed\n" + word + "\t0\n",
                                "whole\t0\nwords a constructor printed after a forged word\n" + word + "\t0\n"};
  for (const auto& out : passes) EXPECT_EQ(ended(0, std::nullopt, false, out), std::nullopt) << out;
  // The copy to remove is named only where no package vouches for the file.
  ChildResult run;
  // Status 1 stays set for both outputs below, as only the text is replaced.
  run.exit_code = 1;
  run.stdout_text = "copy-fault\t/l/liby.so.2\n";
  // The second member is the path to remove. "copy-fault" fills it, and the sentence can then say
  // to remove that copy in place of reinstalling a package.
  EXPECT_EQ(load_verdict(run, "libx.so.1", kNonce),
            std::optional<LoadRefusal>({"/l/liby.so.2: the file is damaged, its code fails when it is called", "/l/liby.so.2"}));
  // The same kind of failure reported as "fault" leaves copy empty. The table above already
  // expects a refusal for this very output, so the verdict has a value to read.
  run.stdout_text = "fault\t/l/libx.so.1\n";
  EXPECT_EQ(load_verdict(run, "libx.so.1", kNonce)->copy, "");
}

}  // namespace
}  // namespace velmoria::lazy
