// A member's program that never started is told as that: the installation's missing launcher or
// profile, the program gone or not runnable, or the launcher's reason; never as a plan refusal or an
// answer that could not be read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/own_program.h"
#include "router_invoke/decision.h"
#include "router_invoke/program_start.h"
#include "router_invoke/sentences.h"
#include "router_invoke/subscription_drivers_codex.h"
#include "shell/sandbox/profile.h"
#include "support/temp_dir.h"

namespace velmoria::router_invoke {
namespace {

namespace fs = std::filesystem;
using shell::ShellError;
using Kind = ProviderError::Kind;

LauncherLookup launcher_found() {
  return []() -> Expected<fs::path, ShellError> { return fs::path("/opt/velmoria/libexec/velmoria-studio/velmoria-jail-exec"); };
}
// Fails whatever is installed on the machine running the tests. Its own text, with /somewhere,
// appears in none of the expected sentences: those name the path from installed_launcher().
LauncherLookup launcher_missing() {
  return []() -> Expected<fs::path, ShellError> {
    return std::unexpected(ShellError::spawn_failed("the jail's launcher is missing at /somewhere"));
  };
}

// Worked out from the running test program, because the path in the sentence depends on where that
// program stands. Both value() calls need a result; an error here fails the test.
std::string installed_launcher() {
  return shell::bundled_helper_path(own_program().value(), shell::kJailExecName).value().string();
}

// Puts a file with execute permission, one without it and a folder on disk. The program's own path
// has to be examined, since the cases for the last two carry the same launcher error.
class ProgramStart : public ::testing::Test {
 protected:
  void SetUp() override {
    write(runnable_, 0755);
    write(not_runnable_, 0644);
    fs::create_directories(folder_);
  }
  // The stream is a temporary, so the file is closed by the end of its statement, before the mode
  // is set. The chmod is needed because a file created this way gets no execute permission.
  static void write(const fs::path& path, mode_t mode) {
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
  }
  // Declared before the paths because members are initialised in this order and each path is built
  // from dir_.
  testing::TempDir dir_;
  fs::path runnable_ = dir_.path() / "codex";
  fs::path not_runnable_ = dir_.path() / "codex-plain";
  fs::path folder_ = dir_.path() / "codex-folder";
};

// Compares whole sentences, so a change of wording has to be made here as well. The program named
// is the path handed in, not the x in the launcher's error.
TEST_F(ProgramStart, EachWayAProgramFailsToStartSaysWhatFailedAndWhatToDo) {
  struct Case {
    std::string name;
    fs::path program;
    ShellError error;
    LauncherLookup launcher;
    std::string said;
  };
  const std::string reinstall = " is missing from Velmoria's installation. Reinstall Velmoria Studio, then try again.";
  // The last case shows two edits to the launcher's reason: the home folder becomes ~, and the
  // full stop that ends the reason is not doubled before "Try again". That sentence is left for
  // when the launcher is found, the error is not a missing profile, and the program exists and may
  // be run; otherwise one of the sentences above it applies.
  const std::vector<Case> cases{
      {"the launcher missing at its path", runnable_, ShellError::spawn_failed("the jail's launcher is missing at x"),
       launcher_missing(), "Codex could not start: " + installed_launcher() + reinstall},
      {"the profile missing", runnable_, ShellError::profile_not_found("/opt/v/share/velmoria-studio/sandbox/h.sb"),
       launcher_found(), "Codex could not start: /opt/v/share/velmoria-studio/sandbox/h.sb" + reinstall},
      {"the program gone from its place", dir_.path() / "gone", ShellError::spawn_failed("velmoria-jail-exec: x: gone"),
       launcher_found(),
       "Codex could not start: " + (dir_.path() / "gone").string() +
           " is not on this computer any more. Install it again, or choose another model, then try again."},
      {"the program not executable", not_runnable_, ShellError::spawn_failed("velmoria-jail-exec: x: Permission denied"),
       launcher_found(),
       "Codex could not start: " + not_runnable_.string() +
           " is not a program this computer may run. Install it again, or choose another model, then try again."},
      {"a folder where the program was", folder_, ShellError::spawn_failed("velmoria-jail-exec: x: Permission denied"),
       launcher_found(),
       "Codex could not start: " + folder_.string() +
           " is not a program this computer may run. Install it again, or choose another model, then try again."},
      {"the launcher's own reason, masked", runnable_,
       ShellError::spawn_failed("velmoria-jail-exec: /home/ann/bin/codex: No such file or directory."), launcher_found(),
       "Codex could not start on this computer: velmoria-jail-exec: ~/bin/codex: No such file or directory. Try again; "
       "if it keeps happening, choose another model."},
  };
  for (const Case& c : cases) {
    auto told = program_start_refusal("Codex", c.program, c.error, c.launcher);
    ASSERT_TRUE(told) << c.name;
    EXPECT_EQ(told->kind(), Kind::MachineProviderDenied) << c.name;
    EXPECT_EQ(told->text(), c.said) << c.name;
    // Recognition works from the text alone, so the wording that program_start_refusal builds and
    // the wording this function accepts must change together.
    EXPECT_TRUE(is_program_start_sentence(told->text())) << c.name;
    // The route passes it on over another route's generic failure.
    const IpcError as_said = IpcError::shell(told->text());
    EXPECT_EQ(honest_route_failure(IpcError::shell("transport error: refused"), as_said), as_said) << c.name;
  }
}

// The lookup given here fails, yet a time-out, a stop or an unavailable cache still yields no
// refusal: the kind of error outweighs a missing launcher.
TEST_F(ProgramStart, AProgramThatStartedIsNotToldAsNeverStarted) {
  for (const ShellError& ran : {ShellError::timed_out(std::chrono::seconds(30)), ShellError::stopped(),
                                ShellError::cache_unavailable("full")})
    EXPECT_FALSE(program_start_refusal("Codex", runnable_, ran, launcher_missing())) << ran.display();
  // Its failure stays the transport failure it was.
  EXPECT_EQ(run_failure("Codex", runnable_, ShellError::timed_out(std::chrono::seconds(30))),
            ProviderError::transport("exec timed out after 30s"));
}

// The outcome of the login check is handed over whole. An error saying it did not start becomes
// the start sentence; one saying it ran too long becomes the plan sentence. Confusing the two
// would point the user at the account when the installation is at fault.
TEST_F(ProgramStart, TheCodexLoginCheckThatNeverRanIsNotAPlanRefusal) {
  const Expected<shell::ShellOutput, ShellError> never =
      std::unexpected(ShellError::spawn_failed("the jail's launcher is missing at x"));
  auto refusal = codex_login_refusal(never, runnable_, launcher_missing());
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->text(), "Codex could not start: " + installed_launcher() +
                                 " is missing from Velmoria's installation. Reinstall Velmoria Studio, then try again.");
  // A check that ran out of time did run: the plan could not be confirmed.
  refusal = codex_login_refusal(std::unexpected(ShellError::timed_out(std::chrono::seconds(30))), runnable_,
                                launcher_missing());
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->text(), kCodexNotChatGptSentence);
}

TEST(ProgramStartSentence, KnowsItsOwnSentencesAndNoOthers) {
  const std::vector<std::string> its_own{
      "Claude Code could not start: /usr/libexec/velmoria-studio/velmoria-jail-exec is missing from Velmoria's "
      "installation. Reinstall Velmoria Studio, then try again.",
      "Gemini CLI could not start on this computer: bubblewrap cannot build a jail. Try again; if it keeps happening, "
      "choose another model.",
  };
  for (const auto& text : its_own) EXPECT_TRUE(is_program_start_sentence(text)) << text;
  // Near misses mark the limits: no reason between the colon and the full stop, no program name in
  // front, or an ending cut short before the advice. Finished sentences on other matters are
  // turned down too.
  const std::vector<std::string> others{
      std::string(kCodexPlanUnconfirmed),
      "Claude answered in a form Velmoria could not read. Try again, or choose another model.",
      std::string(kClaudeNotInstalled),
      "Codex could not start on this computer: . Try again; if it keeps happening, choose another model.",
      "could not start on this computer: a reason. Try again; if it keeps happening, choose another model.",
      "Codex could not start: the program is missing from Velmoria's installation.",
      "Codex could not start",
      "",
  };
  for (const auto& text : others) EXPECT_FALSE(is_program_start_sentence(text)) << text;
}

// A program the member relies on that no folder of the PATH holds runnable is said as what it is:
// gone, there but not runnable, or a script whose interpreter is gone, each naming the program and
// the way forward.
class ProgramGone : public ::testing::Test {
 protected:
  // Creates the folder first, since opening a file does not. An existing file is emptied and
  // rewritten, which lets a loop replace the program from case to case.
  static void write(const fs::path& path, const std::string& text, mode_t mode) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
  }
  testing::TempDir dir_;
  fs::path empty_ = dir_.path() / "empty";
  // The space in the name checks that the PATH is split at colons only and that the folder appears
  // whole in the sentence.
  fs::path bin_ = dir_.path() / "my bin";
};

TEST_F(ProgramGone, SaysWhichProgramWhatIsWrongAndHowToPutItRight) {
  struct Case {
    std::string name;
    std::string file;  // the codex program's text; empty: none is written
    // Applied only when a file is written, so the 0 in two of the cases has no effect.
    mode_t mode;
    bool folder;       // a folder stands where the program was
    std::string said;
  };
  const std::string again = "Install it again, or choose another model, then try again.";
  const std::string codex = (dir_.path() / "my bin" / "codex").string();
  // In the last two cases the file itself may be executed, so the fault lies in its first line.
  // From "#!/opt/gone/node --flag" the sentence takes /opt/gone/node without the flag; from
  // "#!/usr/bin/env -S nodegone-velmoria --x" it takes nodegone-velmoria, passing over env and -S,
  // because that is the program the user lacks.
  const std::vector<Case> cases{
      {"gone from every folder", "", 0, false, "Codex could not start: no program named codex is on this computer now. " + again},
      {"there but not runnable", "#!/bin/sh\n", 0644, false,
       "Codex could not start: " + codex + " is not a program this computer may run. " + again},
      {"a folder of its name", "", 0, true,
       "Codex could not start: " + codex + " is not a program this computer may run. " + again},
      {"its interpreter gone", "#!/opt/gone/node --flag\nconsole.log(1)\n", 0755, false,
       "Codex could not start: " + codex +
           " runs with /opt/gone/node, which is not on this computer any more. Install the program again, or choose "
           "another model, then try again."},
      {"the program env runs gone", "#!/usr/bin/env -S nodegone-velmoria --x\n", 0755, false,
       "Codex could not start: " + codex +
           " runs with nodegone-velmoria, which is not on this computer any more. Install the program again, or "
           "choose another model, then try again."},
  };
  for (const Case& c : cases) {
    // Clears what the case before left: a folder named codex would stop a file of that name from
    // being written, and a leftover file would spoil the folder case.
    fs::remove_all(bin_);
    fs::create_directories(empty_);
    if (c.folder) fs::create_directories(bin_ / "codex");
    if (!c.file.empty()) write(bin_ / "codex", c.file, c.mode);
    fs::create_directories(bin_);
    // The search meets a folder without codex and then an empty entry before it reaches bin_.
    // Stopping at either would report codex as gone in the four cases where it stands in bin_.
    const std::string path_list = empty_.string() + "::" + bin_.string() + ":/usr/bin:/bin";
    const ProviderError told = program_not_found("Codex", "codex", path_list);
    EXPECT_EQ(told.kind(), Kind::MachineProviderDenied) << c.name;
    EXPECT_EQ(told.text(), c.said) << c.name;
    EXPECT_TRUE(is_program_start_sentence(told.text())) << c.name;
    // A finished sentence: the route says it rather than another route's failure or "no account".
    const IpcError as_said = IpcError::shell(told.text());
    EXPECT_EQ(honest_route_failure(IpcError::shell("transport error: refused"), as_said), as_said) << c.name;
  }
}

TEST_F(ProgramGone, AScriptWhoseInterpreterIsThereIsLetThrough) {
  struct Case {
    std::string name;
    std::string file;
  };
  // LANG=C is a setting for env, not a program, so taking it for one would report it missing
  // instead of finding sh. The compiled program's text is split after \x7f because E is a
  // hexadecimal digit and would join the escape.
  const std::vector<Case> cases{
      {"a shell script", "#!/bin/sh\necho hi\n"},
      {"env and a program on the PATH", "#!/usr/bin/env sh\n"},
      {"env with its options and settings", "#!/usr/bin/env -S LANG=C sh -e\n"},
      {"a space after the marks", "#! /bin/sh\n"},
      {"no marks: a compiled program", std::string("\x7f" "ELF\x02\x01\x01", 7)},
      {"an empty file", ""},
      {"a first line of words", "codex is a program\n"},
  };
  const std::string path_list = bin_.string() + ":/usr/bin:/bin";
  for (const Case& c : cases) {
    write(bin_ / "codex", c.file, 0755);
    EXPECT_EQ(missing_interpreter(bin_ / "codex", path_list), std::nullopt) << c.name;
  }
  // A program whose name is not a name alone is never looked up along the PATH.
  EXPECT_EQ(program_not_found("Codex", "../codex", path_list).text(),
            "Codex could not start: no program named ../codex is on this computer now. Install it again, or choose "
            "another model, then try again.");
}

// The launcher's words blame claude although the file is there: the system gives the same error
// when a script's interpreter is missing. The refusal names the interpreter from the first line
// instead. In the earlier table runnable_ starts with /bin/sh, so there the launcher's reason is
// kept.
TEST_F(ProgramGone, ARunWhoseInterpreterIsGoneSaysSoRatherThanTheSystemsWords) {
  write(bin_ / "claude", "#!/opt/velmoria-gone/node\n", 0755);
  auto told = program_start_refusal("Claude Code", bin_ / "claude",
                                    ShellError::spawn_failed("velmoria-jail-exec: claude: No such file or directory"),
                                    launcher_found());
  ASSERT_TRUE(told);
  EXPECT_EQ(told->text(), "Claude Code could not start: " + (bin_ / "claude").string() +
                              " runs with /opt/velmoria-gone/node, which is not on this computer any more. Install the "
                              "program again, or choose another model, then try again.");
}

}  // namespace
}  // namespace velmoria::router_invoke
