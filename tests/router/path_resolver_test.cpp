// The effective PATH: the marker reading, the merge, the cache's rules over a scripted shell, and
// the real probe with bash and a shell script standing in for the member's shell.
#include "router/path_resolver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "support/temp_dir.h"

namespace velmoria::router {
namespace {

using namespace std::chrono_literals;

TEST(PathText, ExtractAndMerge) {
  EXPECT_EQ(extract_path("banner\nVMA_PATH_BEGIN/a:/bVMA_PATH_END"), "/a:/b");
  EXPECT_EQ(extract_path("VMA_PATH_BEGINoldVMA_PATH_END VMA_PATH_BEGIN/new VMA_PATH_END x VMA_PATH_END"), "/new ");
  EXPECT_EQ(extract_path("VMA_PATH_BEGIN/a"), std::nullopt);
  EXPECT_EQ(extract_path("VMA_PATH_BEGINVMA_PATH_END"), std::nullopt);
  EXPECT_EQ(extract_path("/a:/b"), std::nullopt);

  EXPECT_EQ(merge_paths("/opt/homebrew/bin:/usr/bin:relative::/usr/bin", "/usr/bin:/bin"), "/opt/homebrew/bin:/usr/bin:/bin");
  EXPECT_EQ(merge_paths("", "/usr/bin:/usr/bin/:./x"), "/usr/bin:/usr/bin/");
  EXPECT_EQ(merge_paths("", ""), "");
}

// A shell that answers each run from a script, counting the runs.
class ScriptedShell final : public ShellProbe {
 public:
  std::function<std::optional<std::string>(std::string_view flags)> answer;
  std::vector<std::string> runs;
  std::optional<std::string> run_login_shell(const std::string& shell, std::string_view flags,
                                             const std::string& start_folder) override {
    runs.push_back(shell + " " + std::string(flags) + " " + start_folder);
    return answer(flags);
  }
};

Context context_with(std::vector<std::pair<std::string, std::string>> vars) {
  auto env = std::make_shared<MapEnvironment>();
  for (auto& [k, v] : vars) env->set(k, v);
  return Context(env, std::make_shared<SystemClock>());
}

TEST(PathCache, RunsAndRanks) {
  ScriptedShell shell;
  PathResolver resolver(shell);
  // No SHELL: no run; the process PATH cleaned.
  shell.answer = [](std::string_view) { return std::optional<std::string>("/never"); };
  EXPECT_EQ(resolver.effective_path(context_with({{"PATH", "/usr/bin:rel::/usr/bin:/bin"}})), "/usr/bin:/bin");
  EXPECT_TRUE(shell.runs.empty());
  // Cached from then on.
  EXPECT_EQ(resolver.effective_path(context_with({{"SHELL", "/bin/zsh"}, {"PATH", "/x"}})), "/usr/bin:/bin");

  resolver.invalidate();
  shell.answer = [](std::string_view flags) {
    return flags == "-ilc" ? std::optional<std::string>("/opt/homebrew/bin:/usr/bin") : std::nullopt;
  };
  const Context ctx = context_with({{"SHELL", "/bin/zsh"}, {"PATH", "/usr/bin:/bin"}, {"HOME", "/home/m"}});
  EXPECT_EQ(resolver.effective_path(ctx), "/opt/homebrew/bin:/usr/bin:/bin");
  EXPECT_EQ(shell.runs, std::vector<std::string>{"/bin/zsh -ilc /home/m"});

  // A later, lower-ranked run keeps the earlier folders in front.
  resolver.invalidate();
  shell.runs.clear();
  shell.answer = [](std::string_view flags) {
    return flags == "-lc" ? std::optional<std::string>("/new/bin:/usr/bin") : std::nullopt;
  };
  EXPECT_EQ(resolver.effective_path(ctx), "/opt/homebrew/bin:/usr/bin:/bin:/new/bin");
  EXPECT_EQ(shell.runs, (std::vector<std::string>{"/bin/zsh -ilc /home/m", "/bin/zsh -lc /home/m"}));

  // An invalidation while the shell runs: that answer is not kept.
  resolver.invalidate();
  shell.runs.clear();
  shell.answer = [&](std::string_view) {
    resolver.invalidate();
    return std::optional<std::string>("/during");
  };
  EXPECT_EQ(resolver.effective_path(ctx), "/during:/usr/bin:/bin");
  shell.answer = [](std::string_view) { return std::optional<std::string>("/after"); };
  EXPECT_EQ(resolver.effective_path(ctx).substr(0, 6), "/after");
  EXPECT_EQ(shell.runs.size(), 2u);
}

void write_shell(const std::filesystem::path& file, const std::string& body) {
  std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(file, std::filesystem::perms(0755));
}

TEST(LoginShell, RealShellsPrintTheirPath) {
  testing::TempDir dir("login-shell");
  DefaultShellProbe probe;
  // A stand-in login shell: a banner, a PATH of its own, then the command it was given.
  write_shell(dir / "member-shell", "echo 'Welcome back'\nPATH=/opt/member/bin:/usr/bin\nexport PATH\nshift\neval \"$1\"");
  EXPECT_EQ(probe.run_login_shell((dir / "member-shell").string(), "-ilc", dir.path().string()), "/opt/member/bin:/usr/bin");
  // Starts in the start folder, or in "/" when that cannot be entered.
  write_shell(dir / "pwd-shell", "PATH=\"$(pwd)\"\nexport PATH\nshift\neval \"$1\"");
  EXPECT_EQ(probe.run_login_shell((dir / "pwd-shell").string(), "-lc", dir.path().string()), dir.path().string());
  EXPECT_EQ(probe.run_login_shell((dir / "pwd-shell").string(), "-lc", "relative/home"), "/");
  // A shell that prints the markers and then fails gives nothing.
  write_shell(dir / "failing-shell", "shift\neval \"$1\"\nexit 1");
  EXPECT_EQ(probe.run_login_shell((dir / "failing-shell").string(), "-ilc", "/"), std::nullopt);
  // bash itself.
  if (std::filesystem::exists("/bin/bash")) {
    auto path = probe.run_login_shell("/bin/bash", "-lc", "/");
    ASSERT_TRUE(path.has_value());
    EXPECT_FALSE(path->empty());
  }
  // A shell hanging in its start-up files is ended at the deadline.
  write_shell(dir / "hanging-shell", "sleep 30");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(probe.run_login_shell((dir / "hanging-shell").string(), "-ilc", "/"), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

}  // namespace
}  // namespace velmoria::router
