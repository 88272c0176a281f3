// The agent jail's tests' world: a home, a workspace in it and a sibling folder beside that, in
// the build tree (outside /tmp, which the jail replaces with a private scratch folder), and a jail
// for one agent run in it. Each test's folder goes when it ends, after a check that nothing a
// jailed command started outlived it.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "as_nobody.h"
#include "process_scan.h"
#include "shell/sandbox/agent_cache.h"
#include "core/app_paths.h"
#include "shell/sandbox/git_dir_records.h"
#include "shell/sandbox/profile.h"
#include "shell/sandbox/workspace_jail.h"
#include "support/app_home.h"

namespace velmoria::shell {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using process_scan::all_gone;

inline const StopProbe kNeverStop = [] { return false; };

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fresh folder in the build tree, removed with everything in it at scope exit.
class BuildTreeDir {
 public:
  BuildTreeDir() {
    path_ = as_nobody::fresh_folder(fs::path(VELMORIA_BINARY_DIR) / "tests" / "shell", "jail");
    if (path_.empty()) std::abort();
  }
  ~BuildTreeDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& child) const { return path_ / child; }

 private:
  fs::path path_;
};

// A workspace with a sibling folder beside it and a home above both.
class AgentJailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto probe = probe_jail(); !probe.available) {
      GTEST_SKIP() << "no bubblewrap jail on this machine: " << probe.reason;
    }
    fs::create_directories(workspace());
    fs::create_directories(sibling());
    fs::create_directories(home() / ".cargo" / "bin");
    jail_ = AgentJail::from(context_, "");
    jail_.home = home().string();
  }
  void TearDown() override {
    if (!IsSkipped()) {
      EXPECT_TRUE(all_gone(root_.path().string())) << "a jailed command outlived its run";
    }
  }

  fs::path home() const { return root_ / "home"; }
  fs::path workspace() const { return home() / "project"; }
  fs::path sibling() const { return home() / "sibling"; }

  Expected<ShellOutput, ShellError> run(const std::string& command, std::chrono::seconds timeout = 30s,
                                        const StopProbe& stop = kNeverStop) {
    return exec_in_workspace_jail(command, workspace(), timeout, stop, jail_, context_);
  }
  // One command of the run `jail` in another workspace.
  Expected<ShellOutput, ShellError> run_in(const fs::path& workspace_root, const AgentJail& jail,
                                           const std::string& command, std::chrono::seconds timeout = 30s) {
    return exec_in_workspace_jail(command, workspace_root, timeout, kNeverStop, jail, context_);
  }
  // The settings of a new agent run (its own git folder decisions).
  AgentJail new_run() const {
    AgentJail jail = jail_;
    jail.git_dirs = std::make_shared<GitDirPins>();
    return jail;
  }

  // What the member's grant of `workspace_root` records: the git folder its files verify now.
  bool grant(const fs::path& workspace_root) const {
    return GitDirRecords::in_app_data(*resolve_app_data(context_)).remember(workspace_root);
  }

  // Outside /tmp, which the jail replaces with a private scratch folder: a write to HOME or next to
  // the workspace then fails rather than landing in that scratch folder.
  BuildTreeDir root_;
  std::shared_ptr<MapEnvironment> env_ = ::velmoria::testing::home_environment(root_ / "home");
  Context context_{env_, std::make_shared<SystemClock>()};
  AgentJail jail_;
};

}  // namespace velmoria::shell
