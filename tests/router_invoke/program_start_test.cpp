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
LauncherLookup launcher_missing() {
  return []() -> Expected<fs::path, ShellError> {
    return std::unexpected(ShellError::spawn_failed("the jail's launcher is missing at /somewhere"));
  };
}

std::string installed_launcher() {
  return shell::bundled_helper_path(own_program().value(), shell::kJailExecName).value().string();
}

class ProgramStart : public ::testing::Test {
 protected:
  void SetUp() override {
    write(runnable_, 0755);
    write(not_runnable_, 0644);
    fs::create_directories(folder_);
  }
  static void write(const fs::path& path, mode_t mode) {
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
  }
  testing::TempDir dir_;
  fs::path runnable_ = dir_.path() / "codex";
  fs::path not_runnable_ = dir_.path() / "codex-plain";
  fs::path folder_ = dir_.path() / "codex-folder";
};

TEST_F(ProgramStart, EachWayAProgramFailsToStartSaysWhatFailedAndWhatToDo) {
  struct Case {
    std::string name;
    fs::path program;
    ShellError error;
    LauncherLookup launcher;
    std::string said;
  };
  const std::string reinstall = " is missing from Velmoria's installation. Reinstall Velmoria Studio, then try again.";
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
    EXPECT_TRUE(is_program_start_sentence(told->text())) << c.name;
    // The route passes it on over another route's generic failure.
    const IpcError as_said = IpcError::shell(told->text());
    EXPECT_EQ(honest_route_failure(IpcError::shell("transport error: refused"), as_said), as_said) << c.name;
  }
}

TEST_F(ProgramStart, AProgramThatStartedIsNotToldAsNeverStarted) {
  for (const ShellError& ran : {ShellError::timed_out(std::chrono::seconds(30)), ShellError::stopped(),
                                ShellError::cache_unavailable("full")})
    EXPECT_FALSE(program_start_refusal("Codex", runnable_, ran, launcher_missing())) << ran.display();
  // Its failure stays the transport failure it was.
  EXPECT_EQ(run_failure("Codex", runnable_, ShellError::timed_out(std::chrono::seconds(30))),
            ProviderError::transport("exec timed out after 30s"));
}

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

}  // namespace
}  // namespace velmoria::router_invoke
