// The effective PATH: merging, the marked output, the cache rules with a substitute shell, and the
// real probe with bash, zsh (when installed) and the stand-in login shell.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "reliability/hang_watchdog.h"
#include "router/path_resolver.h"
#include "standins/clis/cli_standins.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria::router {
namespace {

using testing::TempDir;

TEST(MergePaths, KeepsAbsoluteEntriesOnceInOrder) {
  struct Case {
    std::string first, second, merged;
  };
  // Entries of the first list come before those of the second, and a repeat keeps its earliest
  // place. Empty and relative entries are dropped. Comparison is on the text, so /usr/bin/ and
  // /usr/bin count as two folders.
  const std::vector<Case> cases = {
      {"/opt/homebrew/bin:/usr/bin:relative::/usr/bin", "/usr/bin:/bin", "/opt/homebrew/bin:/usr/bin:/bin"},
      {"", "relative::/usr/bin:/usr/bin:/bin", "/usr/bin:/bin"},
      {"/usr/bin/", "/usr/bin", "/usr/bin/:/usr/bin"},  // no normalisation
      {"", "", ""},
      {":::", "bin", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_paths(c.first, c.second), c.merged) << c.first << " + " << c.second;
}

TEST(ExtractPath, TakesTheTextAfterTheLastBeginMarker) {
  struct Case {
    std::string output;
    std::optional<std::string> path;
  };
  // Exactly as long as the read bound, so markers appended to it lie wholly outside. Cutting 40
  // characters makes room for the 28 of the last case: 14 for the begin marker, 2 for "/a" and 12
  // for the end marker.
  const std::string noise(kShellOutputLimit, 'x');
  // Taking the last begin marker passes over an earlier faked pair. An end marker counts only
  // after that begin marker, and nothing between the two is treated as no answer, not as an empty
  // PATH.
  const std::vector<Case> cases = {
      {"Welcome back\nVMA_PATH_BEGIN/a:/bVMA_PATH_END", "/a:/b"},
      {"VMA_PATH_BEGINfakeVMA_PATH_END banner VMA_PATH_BEGIN/real VMA_PATH_END", "/real "},  // not trimmed
      {"VMA_PATH_BEGIN/a:/b", std::nullopt},
      {"VMA_PATH_BEGINVMA_PATH_END", std::nullopt},
      {"VMA_PATH_END/aVMA_PATH_BEGIN", std::nullopt},
      {"/usr/bin", std::nullopt},
      {noise + "VMA_PATH_BEGIN/aVMA_PATH_END", std::nullopt},  // past the read bound
      {noise.substr(40) + "VMA_PATH_BEGIN/aVMA_PATH_END", "/a"},
  };
  // The message is cut to 80 characters because two of the outputs are about as long as the whole
  // read bound.
  for (const auto& c : cases) EXPECT_EQ(extract_path(c.output), c.path) << c.output.substr(0, 80);
}

// A login shell that answers from a table, counting its runs.
class FakeShell final : public ShellProbe {
 public:
  // The answers for the interactive login run and the plain login run. Left at nullopt, the run
  // counts as failed.
  std::optional<std::string> ilc, lc;
  std::vector<std::string> runs;
  // Called in the middle of a run, after it is recorded and before it answers, so a test can act
  // on the resolver while effective_path is waiting for the shell.
  std::function<void()> during_run;
  std::optional<std::string> run_login_shell(const std::string& shell, std::string_view flags) override {
    runs.push_back(shell + " " + std::string(flags));
    if (during_run) during_run();
    return flags == "-ilc" ? ilc : lc;
  }
};

class Resolver : public ::testing::Test {
 protected:
  Resolver() {
    env_->set("SHELL", "/bin/fake-shell");
    // The relative entry is there to be dropped: in the merged results this PATH contributes just
    // /usr/bin:/bin.
    env_->set("PATH", "/usr/bin:relative:/bin");
  }
  std::shared_ptr<MapEnvironment> env_ = std::make_shared<MapEnvironment>();
  Context context_{env_, std::make_shared<SystemClock>()};
  PathResolver resolver_;
  FakeShell shell_;
};

TEST_F(Resolver, NoShellMeansTheProcessPathAlone) {
  env_->unset("SHELL");
  EXPECT_EQ(resolver_.effective_path(context_, shell_), "/usr/bin:/bin");
  // An empty SHELL must behave like an unset one, and neither may start a shell.
  env_->set("SHELL", "");
  EXPECT_EQ(resolver_.effective_path(context_, shell_), "/usr/bin:/bin");
  EXPECT_TRUE(shell_.runs.empty());
}

TEST_F(Resolver, TheInteractiveRunComesFirstAndIsCached) {
  shell_.ilc = "/opt/homebrew/bin:/usr/bin:relative::/usr/bin";
  // Would show up in the result if the plain run were used even though the interactive one
  // succeeded.
  shell_.lc = "/never";
  EXPECT_EQ(resolver_.effective_path(context_, shell_), "/opt/homebrew/bin:/usr/bin:/bin");
  EXPECT_EQ(resolver_.effective_path(context_, shell_), "/opt/homebrew/bin:/usr/bin:/bin");
  // One recorded run for two calls shows that the second answer came from the cache.
  EXPECT_EQ(shell_.runs, std::vector<std::string>{"/bin/fake-shell -ilc"});
  // Rank 2 stands for the interactive run and rank 1 for the plain login run, so a higher rank is
  // the better source.
  EXPECT_EQ(resolver_.snapshot().source_rank, 2);
}

TEST_F(Resolver, ThePlainLoginRunFollowsAFailedInteractiveOne) {
  // ilc stays unset, so the interactive run fails and the resolver has to try the second set of
  // flags.
  shell_.lc = "/opt/tools/bin";
  EXPECT_EQ(resolver_.effective_path(context_, shell_), "/opt/tools/bin:/usr/bin:/bin");
  EXPECT_EQ(shell_.runs, (std::vector<std::string>{"/bin/fake-shell -ilc", "/bin/fake-shell -lc"}));
  EXPECT_EQ(resolver_.snapshot().source_rank, 1);
}

TEST_F(Resolver, AWorseRunAfterAnInvalidationKeepsTheEarlierFoldersInFront) {
  shell_.ilc = "/opt/a:/usr/bin";
  EXPECT_EQ(resolver_.effective_path(context_, shell_), "/opt/a:/usr/bin:/bin");
  // Invalidating does not forget the old result: it moves to last_good and the generation goes up
  // by one.
  resolver_.invalidate();
  EXPECT_EQ(resolver_.snapshot().last_good, "/opt/a:/usr/bin:/bin");
  EXPECT_EQ(resolver_.snapshot().generation, 1u);
  shell_.ilc.reset();
  shell_.lc = "/opt/b";
  // The rank 1 result, /opt/b:/usr/bin:/bin, is worse than the remembered rank 2 one, so the old
  // folders stay in front and /opt/b is the one new entry added behind them.
  EXPECT_EQ(resolver_.effective_path(context_, shell_), "/opt/a:/usr/bin:/bin:/opt/b");
  auto after = resolver_.snapshot();
  // The merged value keeps the better rank of the folders it preserved, and last_good is cleared
  // once it has been used.
  EXPECT_EQ(after.source_rank, 2);
  EXPECT_EQ(after.last_good, std::nullopt);
  EXPECT_EQ(after.resolved, "/opt/a:/usr/bin:/bin:/opt/b");
}

TEST_F(Resolver, AnInvalidationDuringTheRunKeepsItsResultOutOfTheCache) {
  shell_.ilc = "/opt/a";
  // Runs inside effective_path, so invalidate must be callable while a resolution is under way,
  // without blocking on it.
  shell_.during_run = [&] { resolver_.invalidate(); };
  // The caller still receives the path it waited for; what the invalidation prevents is storing
  // it.
  EXPECT_EQ(resolver_.effective_path(context_, shell_), "/opt/a:/usr/bin:/bin");
  EXPECT_EQ(resolver_.snapshot().resolved, std::nullopt);
  // Without this the second run would be invalidated too, and nothing would ever reach the cache.
  shell_.during_run = nullptr;
  EXPECT_EQ(resolver_.effective_path(context_, shell_), "/opt/a:/usr/bin:/bin");
  EXPECT_EQ(shell_.runs.size(), 2u);
  EXPECT_EQ(resolver_.snapshot().resolved, "/opt/a:/usr/bin:/bin");
}

TEST_F(Resolver, AnotherEnvironmentResolvesAfresh) {
  shell_.ilc = "/opt/a";
  EXPECT_EQ(resolver_.effective_path(context_, shell_), "/opt/a:/usr/bin:/bin");
  // The cached value belongs to the environment it was resolved from. A changed PATH must start a
  // new shell run, and /usr/bin:/bin must not survive in the result.
  env_->set("PATH", "/elsewhere");
  EXPECT_EQ(resolver_.effective_path(context_, shell_), "/opt/a:/elsewhere");
  EXPECT_EQ(shell_.runs.size(), 2u);
}

// ---- the real login shell ------------------------------------------------------------------------

class LoginShell : public ::testing::Test {
 protected:
  TempDir home_{"velmoria-login-shell"};
  std::shared_ptr<MapEnvironment> env_ = testing::home_environment(home_.path());
  Context context_{env_, std::make_shared<SystemClock>()};
};

TEST_F(LoginShell, BashReadsItsStartUpFilesInTheHomeFolder) {
  // The profile prints text before and after it sets PATH, so the probe has to find the marked
  // part among ordinary start-up output.
  std::ofstream(home_ / ".bash_profile") << "echo 'Good morning'\nexport PATH=\"/opt/from-profile/bin:$PATH\"\n"
                                            "echo \"started in $(pwd)\"\n";
  env_->set("PATH", "/usr/bin:/bin");
  DefaultShellProbe probe(context_);
  auto path = probe.run_login_shell("/bin/bash", "-ilc");
  ASSERT_TRUE(path);
  // Just the front is checked, because the system-wide start-up files may add folders of their own
  // behind it.
  EXPECT_TRUE(path->starts_with("/opt/from-profile/bin:")) << *path;
  EXPECT_EQ(probe.run_login_shell("/bin/bash", "-lc"), path);

  env_->set("SHELL", "/bin/bash");
  PathResolver resolver;
  // The expected value is built from what the probe returned, since the rest of bash's PATH
  // depends on the machine.
  EXPECT_EQ(resolver.effective_path(context_, probe), merge_paths(*path, "/usr/bin:/bin"));
  EXPECT_EQ(resolver.snapshot().source_rank, 2);
}

TEST_F(LoginShell, ZshWhenInstalled) {
  if (!std::filesystem::exists("/bin/zsh") && !std::filesystem::exists("/usr/bin/zsh")) GTEST_SKIP() << "no zsh";
  const std::string zsh = std::filesystem::exists("/bin/zsh") ? "/bin/zsh" : "/usr/bin/zsh";
  std::ofstream(home_ / ".zprofile") << "export PATH=\"/opt/from-zprofile/bin:$PATH\"\n";
  // zsh looks for the user's start-up files in ZDOTDIR when it is set, so this points it at the
  // .zprofile written above.
  env_->set("ZDOTDIR", home_.path().string());
  DefaultShellProbe probe(context_);
  auto path = probe.run_login_shell(zsh, "-ilc");
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->starts_with("/opt/from-zprofile/bin:")) << *path;
}

TEST_F(LoginShell, TheShellStartsInTheHomeFolderOrElseTheRoot) {
  // A "shell" that answers the folder it was started in as its PATH.
  const auto shell = home_ / "where-shell";
  // Printing the working folder between the markers makes run_login_shell return it as if it were
  // a PATH. The stream closes at the end of the statement, which matters because Linux refuses to
  // execute a file still open for writing.
  std::ofstream(shell) << "#!/bin/sh\nprintf 'VMA_PATH_BEGIN%sVMA_PATH_END' \"$(pwd)\"\n";
  std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
  struct Case {
    std::optional<std::string> home, userprofile;
    std::string started_in;
  };
  // Made canonical so that a temporary folder reached through a symbolic link compares equal to
  // what pwd prints.
  const std::string real_home = std::filesystem::canonical(home_.path()).string();
  // A relative or missing HOME leads to the root. USERPROFILE is used when HOME is unset.
  const std::vector<Case> cases = {
      {real_home, std::nullopt, real_home},
      {"relative/home", std::nullopt, "/"},
      {(home_ / "missing").string(), std::nullopt, "/"},
      {std::nullopt, real_home, real_home},
      {"", std::nullopt, "/"},
  };
  for (const auto& c : cases) {
    // Both variables are set or removed for each case, so no value is left over from the one
    // before.
    if (c.home) env_->set("HOME", *c.home); else env_->unset("HOME");
    if (c.userprofile) env_->set("USERPROFILE", *c.userprofile); else env_->unset("USERPROFILE");
    DefaultShellProbe probe(context_);
    EXPECT_EQ(probe.run_login_shell(shell.string(), "-lc"), c.started_in) << c.home.value_or("(unset)");
  }
}

TEST_F(LoginShell, ItsErrorStreamIsTheNullDevice) {
  // A "shell" that answers whether its standard error is the null device, after a burst on it.
  const auto shell = home_ / "stderr-shell";
  // The 300000 bytes exceed the usual 64 KiB of a Linux pipe, so a script writing to an unread
  // pipe would block here and never print its markers. The -ef test then compares the actual files
  // behind the two names.
  std::ofstream(shell) << "#!/bin/sh\nhead -c 300000 /dev/zero >&2\n"
                          "if [ /dev/stderr -ef /dev/null ]; then r=/null; else r=/other; fi\n"
                          "printf 'VMA_PATH_BEGIN%sVMA_PATH_END' \"$r\"\n";
  std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
  DefaultShellProbe probe(context_);
  EXPECT_EQ(probe.run_login_shell(shell.string(), "-lc"), "/null");
}

class StandinLoginShell : public LoginShell {
 protected:
  StandinLoginShell() {
    auto installed = clis_.install(home_ / "bin");
    EXPECT_TRUE(installed) << (installed ? "" : installed.error());
    env_->set("PATH", "/usr/bin:/bin");
    env_->set("SHELL", shell_);
  }
  // A short limit keeps the hanging case quick; the rule is the same.
  std::string resolve() {
    DefaultShellProbe probe(context_, std::chrono::milliseconds(800));
    return resolver_.effective_path(context_, probe);
  }
  std::vector<std::string> flags_run() {
    std::vector<std::string> out;
    // Other programs' runs are left out, and of each shell run the first argument is kept, which
    // is its flag word.
    for (const auto& run : clis_.invocations())
      if (run.program == "login-shell" && !run.args().empty()) out.push_back(run.args().front());
    return out;
  }

  standin::clis::CliStandins clis_{home_.path()};
  std::string shell_ = (home_ / "bin/login-shell").string();
  PathResolver resolver_;
};

TEST_F(StandinLoginShell, ABannerBeforeTheMarkersIsPassedOver) {
  ASSERT_TRUE(clis_.scenario({{"programs", {{"login-shell", {{"path", "/opt/tools/bin:/usr/bin"}, {"banner", "Welcome back"}}}}}}));
  EXPECT_EQ(resolve(), "/opt/tools/bin:/usr/bin:/bin");
  EXPECT_EQ(flags_run(), std::vector<std::string>{"-ilc"});
  auto runs = clis_.invocations();
  ASSERT_FALSE(runs.empty());
  // The probe adds this variable itself; the fixture never sets it.
  EXPECT_EQ(runs.front().env.at("SHELL_SESSIONS_DISABLE"), "1");
  EXPECT_EQ(runs.front().cwd, home_.path().string());
}

struct FailingRun {
  std::string name;
  // The steps played for the -ilc run alone; the -lc run keeps its built-in behaviour.
  Json play;
};

TEST_F(StandinLoginShell, AFailedInteractiveRunFallsBackToThePlainOne) {
  // Three of these print a complete marked path before or while failing, and it must still be
  // refused: a non-zero exit, a timeout or a signal outweighs good output. In the noise case the
  // markers come after 71680 bytes, past the read bound.
  const std::vector<FailingRun> cases = {
      {"exit 1 after the markers", Json::array({{{"builtin", true}}, {{"exit", 1}}})},
      {"output past the read bound", Json::array({{{"noise", 71680}}, {{"builtin", true}}})},
      {"hangs in its start-up files", Json::array({{{"out", "VMA_PATH_BEGIN/wrongVMA_PATH_END"}}, {{"hang", true}}})},
      {"killed by a signal", Json::array({{{"builtin", true}}, {{"signal", "KILL"}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's cached answer, which would otherwise be returned without a shell
    // run. It lives on as last_good, but holds the same folders, so the expected path does not
    // change.
    resolver_.invalidate();
    // Makes flags_run report the two runs of this case alone.
    clis_.clear_invocations();
    ASSERT_TRUE(clis_.scenario({{"programs", {{"login-shell", {{"path", "/opt/plain/bin"}}}}},
                                {"rules", {{{"program", "login-shell"}, {"args", {"-ilc"}}, {"play", c.play}}}}}));
    EXPECT_EQ(resolve(), "/opt/plain/bin:/usr/bin:/bin");
    EXPECT_EQ(flags_run(), (std::vector<std::string>{"-ilc", "-lc"}));
    EXPECT_EQ(resolver_.snapshot().source_rank, 1);
  }
  bool timeout_seen = false;
  for (const auto& event : reliability::recent_probe_events())
    timeout_seen |= event.executable_class == "login-shell-path" && event.phase == "end" && event.outcome == "timeout";
  EXPECT_TRUE(timeout_seen);
}

}  // namespace
}  // namespace velmoria::router
