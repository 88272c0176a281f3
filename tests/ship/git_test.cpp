// The git runner and the repository-config check, with real git on scratch repositories.
#include "ship/git.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/channel.h"
#include "ship/legible_slug.h"
#include "support/temp_dir.h"

namespace velmoria::ship {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kRefusalTail =
    ", which makes git run a command. Shipping is blocked until you review that config — an agent working in this "
    "folder can write it, and anything it names would run as you, outside the agent's sandbox.";

std::string refusal(std::string_view findings) {
  return "shell error: this repository's own git config sets " + std::string(findings) + std::string(kRefusalTail);
}

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

void write_script(const fs::path& path, std::string_view text) {
  write_file(path, text);
  fs::permissions(path, fs::perms::owner_all);
}

// Scratch folders outside the temporary folders, which are themselves roots an agent can write.
std::string scratch(std::string_view name) { return (fs::current_path() / name).string(); }

// Whether the process is gone (or only a zombie waiting for its parent).
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string pid_text, name, state;
  stat >> pid_text >> name >> state;
  return state == "Z";
}

class GitRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(repo());
    ASSERT_TRUE(git(setting_, repo(), {"init", "-q", "-b", "main"}));
  }
  fs::path repo() const { return dir_ / "repo"; }
  void set(const fs::path& where, const std::string& key, const std::string& value, bool add = false) {
    std::vector<std::string> args = {"config"};
    if (add) args.push_back("--add");
    args.insert(args.end(), {key, value});
    ASSERT_TRUE(git(setting_, where, args)) << key;
  }
  void commit_once() {
    ASSERT_TRUE(git(setting_, repo(), {"-c", "user.name=a", "-c", "user.email=a@b", "commit", "-q", "--allow-empty", "-m", "x"}));
  }

  testing::TempDir dir_{scratch("velmoria-git")};
  GitSetting setting_{dir_ / "app-data", "/usr/bin:/bin", dir_ / "cache" / "Velmoria" / "agent-jail", std::chrono::seconds(20)};
};

TEST_F(GitRunner, RunsWithHooksOffAndReportsFailures) {
  // The empty hooks folder is in the product's data folder beside the application data folder.
  const fs::path hooks = dir_ / channel::tagged("Velmoria Studio", channel::suffix()) / "ship-nohooks";
  EXPECT_TRUE(fs::is_directory(hooks));
  EXPECT_TRUE(fs::is_empty(hooks));
  EXPECT_FALSE(fs::exists(dir_ / "app-data" / "ship-nohooks"));
  EXPECT_EQ(git(setting_, repo(), {"config", "core.hooksPath"}).value(), hooks.string());
  // A hook the repository installs never runs.
  write_script(repo() / ".git" / "hooks" / "post-checkout", "#!/bin/sh\ntouch " + (dir_ / "hook-ran").string() + "\n");
  write_script(repo() / ".git" / "hooks" / "pre-commit", "#!/bin/sh\ntouch " + (dir_ / "hook-ran").string() + "\nexit 1\n");
  commit_once();
  ASSERT_TRUE(git(setting_, repo(), {"checkout", "-q", "-b", "other"}));
  EXPECT_FALSE(fs::exists(dir_ / "hook-ran"));

  // The bare name, whatever white space git put around it.
  EXPECT_EQ(git(setting_, repo(), {"rev-parse", "--abbrev-ref", "HEAD"}).value(), "other");
  auto failed = git(setting_, repo(), {"rev-parse", "--verify", "no-such-ref"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "shell error: git rev-parse failed: fatal: Needed a single revision");
  // The label skips the settings put before the command.
  EXPECT_THAT(git(setting_, repo(), {"-c", "a.b=c", "no-such-command"}).error().display(),
              StartsWith("shell error: git no-such-command failed: "));
  auto run = git_output(setting_, dir_ / "missing", {"status"});
  ASSERT_TRUE(run);
  EXPECT_NE(run->exit_code, 0);
  EXPECT_EQ(git_output(GitSetting{{}, "/usr/bin", std::nullopt, kGitDeadline}, repo(), {"status"}).error().display(),
            "shell error: no application data directory");
  auto not_found = git_output(GitSetting{dir_ / "app-data", (dir_ / "empty").string(), std::nullopt, kGitDeadline}, repo(), {"status"});
  ASSERT_FALSE(not_found);
  EXPECT_THAT(not_found.error().display(), StartsWith("shell error: git status: "));
}

TEST_F(GitRunner, FailureDetailFallsBackToStandardOutput) {
  // A stand-in git that says what the table asks on the stream it asks, then fails.
  struct Case {
    const char* script;
    const char* display;
  } cases[] = {
      {"echo '  out  '; exit 3", "shell error: git commit failed: out"},
      {"echo out; echo '  err ' >&2; exit 3", "shell error: git commit failed: err"},
      {"echo '  '; echo ' ' >&2; exit 3", "shell error: git commit failed: "},
  };
  for (const Case& c : cases) {
    write_script(dir_ / "fake" / "git", std::string("#!/bin/sh\n") + c.script + "\n");
    GitSetting fake = setting_;
    fake.path = (dir_ / "fake").string();
    EXPECT_EQ(git(fake, repo(), {"commit"}).error().display(), c.display) << c.script;
  }
  write_script(dir_ / "fake" / "git", "#!/bin/sh\necho \"$@\"\n");
  GitSetting fake = setting_;
  fake.path = (dir_ / "fake").string();
  // An empty list runs the fixed prefix alone.
  EXPECT_EQ(git(fake, repo(), {}).value(),
            "-C " + repo().string() + " --no-pager --literal-pathspecs -c core.hooksPath=" +
                (dir_ / channel::tagged("Velmoria Studio", channel::suffix()) / "ship-nohooks").string());
  EXPECT_EQ(git_failure({}, GitRun{1, "", ""}).display(), "shell error: git git failed: ");
}

TEST_F(GitRunner, HungGitIsKilledWithEverythingItStartedAtTheLimit) {
  write_script(dir_ / "fake" / "git", "#!/bin/sh\necho $$ > " + (dir_ / "git.pid").string() + "\n/bin/sleep 60 &\necho $! > " +
                                          (dir_ / "child.pid").string() + "\nwait\n");
  GitSetting fake = setting_;
  fake.path = (dir_ / "fake").string();
  fake.limit = std::chrono::milliseconds(400);
  const auto start = std::chrono::steady_clock::now();
  auto hung = git_output(fake, repo(), {"fetch"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().display(), "shell error: git fetch did not finish within 1s and was abandoned");
  pid_t git_pid = 0, child_pid = 0;
  std::ifstream(dir_ / "git.pid") >> git_pid;
  std::ifstream(dir_ / "child.pid") >> child_pid;
  ASSERT_GT(git_pid, 0);
  ASSERT_GT(child_pid, 0);
  for (int i = 0; i < 100 && !(gone(git_pid) && gone(child_pid)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(gone(git_pid));
  EXPECT_TRUE(gone(child_pid));
  if (!gone(child_pid)) ::kill(child_pid, SIGKILL);
}

TEST_F(GitRunner, AConfigListingCutAtTheCapFailsClosed) {
  // git itself for everything but the listing, which runs one byte past the cap.
  write_script(dir_ / "fake" / "git", "#!/bin/sh\ncase \"$*\" in *\"config --list\"*) /usr/bin/head -c " +
                                          std::to_string(kGitOutputCap + 1) + " /dev/zero; exit 0;; esac\nexec /usr/bin/git \"$@\"\n");
  GitSetting fake = setting_;
  fake.path = (dir_ / "fake").string() + ":/usr/bin:/bin";
  auto cut = assert_safe_repo_config(fake, repo());
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().display(), "shell error: cannot read this repository's git config, so it cannot be checked");
  // An odd listing (an origin without its entry) fails the same way.
  write_script(dir_ / "fake" / "git", "#!/bin/sh\ncase \"$*\" in *\"config --list\"*) printf 'file:.git/config\\0'; exit 0;; esac\n"
                                      "exec /usr/bin/git \"$@\"\n");
  EXPECT_EQ(assert_safe_repo_config(fake, repo()).error().display(),
            "shell error: cannot read this repository's git config, so it cannot be checked");
}

TEST_F(GitRunner, RepositoryConfigIsJudgedByKeyValueAndWhereItLives) {
  commit_once();
  ASSERT_TRUE(git(setting_, repo(), {"worktree", "add", "-q", (dir_ / "second").string(), "-b", "second"}));
  const std::string cache = setting_.agent_cache_base->string();
  struct Case {
    std::vector<std::pair<std::string, std::string>> entries;
    std::string findings;  // empty: accepted
  } cases[] = {
      {{}, ""},
      {{{"core.fsmonitor", "true"}}, "core.fsmonitor (from .git/config)"},
      {{{"core.fsmonitor", "/usr/local/bin/watcher"}}, ""},
      {{{"core.fsmonitor", "/tmp/watcher"}}, "core.fsmonitor (from .git/config)"},
      {{{"core.fsmonitor", "/var/tmp/watcher"}}, "core.fsmonitor (from .git/config)"},
      {{{"core.fsmonitor", "/dev/shm/watcher"}}, "core.fsmonitor (from .git/config)"},
      {{{"core.fsmonitor", (repo() / "tool").string()}}, "core.fsmonitor (from .git/config)"},
      {{{"core.fsmonitor", (dir_ / "second" / "tool").string()}}, "core.fsmonitor (from .git/config)"},
      {{{"core.fsmonitor", cache + "/0123456789abcdef/tool"}}, "core.fsmonitor (from .git/config)"},
      {{{"core.fsmonitor", (dir_ / "app-data" / "thread-worktrees" / "x" / "tool").string()}},
       "core.fsmonitor (from .git/config)"},
      {{{"core.fsmonitor", "/usr/bin/less -R"}}, "core.fsmonitor (from .git/config)"},
      {{{"core.fsmonitor", "/usr/bin/$TOOL"}}, "core.fsmonitor (from .git/config)"},
      {{{"core.fsmonitor", "/usr/bin/a;b"}}, "core.fsmonitor (from .git/config)"},
      {{{"include.path", "extra.cfg"}}, "include.path (from .git/config)"},
      {{{"filter.LFS.Smudge", "git-lfs smudge"}}, "filter.LFS.smudge (from .git/config)"},
      {{{"core.hooksPath", "/tmp/hooks"}, {"user.name", "Ada"}, {"alias.boom", "!touch /tmp/boom"}}, ""},
      {{{"core.pager", "less"}, {"core.pager", "more"}}, "core.pager (from .git/config)"},
      {{{"core.pager", "less"}, {"core.editor", "vim"}},
       "core.editor (from .git/config), core.pager (from .git/config)"},
      {{{"protocol.ext.allow", "always"}, {"remote.origin.receivepack", "/usr/bin/git-receive-pack"}},
       "protocol.ext.allow (from .git/config)"},
  };
  for (const Case& c : cases) {
    const fs::path config = repo() / ".git" / "config";
    const std::string before = [&] {
      std::ifstream in(config);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    for (const auto& [key, value] : c.entries) set(repo(), key, value, true);
    auto checked = assert_safe_repo_config(setting_, repo());
    const std::string label = c.entries.empty() ? "(none)" : c.entries.front().first + "=" + c.entries.front().second;
    if (c.findings.empty()) {
      EXPECT_TRUE(checked) << label << ": " << (checked ? "" : checked.error().display());
    } else {
      ASSERT_FALSE(checked) << label;
      EXPECT_EQ(checked.error().display(), refusal(c.findings)) << label;
    }
    // Also from the second checkout: its own git folder is one of the repository's.
    EXPECT_EQ(bool(assert_safe_repo_config(setting_, dir_ / "second")), c.findings.empty()) << label;
    std::ofstream(config, std::ios::trunc) << before;
  }
}

TEST_F(GitRunner, OnlyTheRepositorysOwnFilesCount) {
  // The member's own global settings are theirs to keep.
  testing::TempDir home(scratch("velmoria-git-home"));
  write_file(home / ".gitconfig", "[core]\n\tpager = less\n");
  const char* old_home = std::getenv("HOME");
  const std::string kept = old_home ? old_home : "";
  ::setenv("HOME", home.path().c_str(), 1);
  auto global_only = assert_safe_repo_config(setting_, repo());
  if (old_home) ::setenv("HOME", kept.c_str(), 1); else ::unsetenv("HOME");
  EXPECT_TRUE(global_only) << (global_only ? "" : global_only.error().display());

  // An include the repository names: the include itself (reachable) and what a file inside the
  // repository's git folder sets are both findings.
  write_file(repo() / ".git" / "extra.cfg", "[core]\n\tsshCommand = ssh -i key\n");
  set(repo(), "include.path", (repo() / ".git" / "extra.cfg").string());
  auto included = assert_safe_repo_config(setting_, repo());
  ASSERT_FALSE(included);
  EXPECT_EQ(included.error().display(),
            refusal("core.sshcommand (from " + (repo() / ".git" / "extra.cfg").string() + "), include.path (from .git/config)"));

  // Outside every repository (the build tree is inside one).
  testing::TempDir plain("velmoria-git-plain");
  EXPECT_EQ(assert_safe_repo_config(setting_, plain.path()).error().display(),
            "shell error: cannot determine this repository's git directories, so its config cannot be checked");
}

TEST(GitConfigKeys, ExecutingKeysFollowTheThreeTables) {
  struct Case {
    const char* key;
    bool executing;
  } cases[] = {
      {"core.fsmonitor", true},        {"core.sshCommand", true},       {"core.askpass", true},
      {"core.editor", true},           {"core.pager", true},            {"core.gitProxy", true},
      {"commit.gpgSign", true},        {"tag.gpgsign", true},           {"sequence.editor", true},
      {"diff.external", true},         {"include.path", true},          {"uploadpack.packObjectsHook", true},
      {" CORE.PAGER ", true},          {"filter.lfs.smudge", true},     {"filter.lfs.clean", true},
      {"filter.lfs.process", true},    {"credential.helper", true},     {"credential.https://x.helper", true},
      {"gpg.program", true},           {"gpg.ssh.program", true},       {"diff.pdf.textconv", true},
      {"diff.tool.command", true},     {"remote.origin.uploadpack", true}, {"remote.origin.receivepack", true},
      {"remote.origin.proxy", true},   {"protocol.ext.allow", true},    {"protocol.allow", true},
      {"includeIf.gitdir:/x.path", true}, {"alias.co", false},          {"alias.x.path", true},
      {"core.hooksPath", false},       {"remote.origin.url", false},    {"user.name", false},
      {"merge.ours.driver", false},    {"filter.lfs.required", false},  {"http.proxy", false},
      {"core.bare", false},            {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_executing_config_key(c.key), c.executing) << c.key;
}

TEST(GitConfigListing, PairsUpOrFailsClosed) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view listing;
    std::optional<std::size_t> pairs;
  } cases[] = {
      {""sv, 0},
      {"file:.git/config\0core.bare\nfalse\0"sv, 1},
      {"file:.git/config\0core.bare\0"sv, 1},  // a bare boolean has no line feed
      {"file:.git/config\0core.bare\nfalse"sv, 1},
      {"file:.git/config\0core.bare\nfalse\0file:x\0"sv, std::nullopt},
      {"\0"sv, std::nullopt},
      {"\0\0"sv, 1},
      {"file:\xff\0k\n\xfe\0"sv, 1},
  };
  for (const Case& c : cases) {
    auto pairs = config_pairs(c.listing);
    ASSERT_EQ(pairs.has_value(), c.pairs.has_value()) << c.listing.size();
    if (pairs) {
      EXPECT_EQ(pairs->size(), *c.pairs);
    }
  }
  auto two = config_pairs("command line:\0a.b\nc\0file:/x\0d.e\0"sv);
  ASSERT_TRUE(two);
  EXPECT_EQ((*two)[0].origin, "command line:");
  EXPECT_EQ((*two)[0].entry, "a.b\nc");
  EXPECT_EQ((*two)[1].entry, "d.e");
}

TEST(GitReachableRoots, EachRootAndTheRepositoryCount) {
  testing::TempDir dir(scratch("velmoria-roots"));
  fs::create_directories(dir / "repo" / ".git");
  fs::create_directories(dir / "repo" / "bin");
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "repo" / "bin", dir / "elsewhere" / "link");
  GitSetting setting{dir / "app-data", "", fs::path("/nonexistent-cache/Velmoria/agent-jail"), std::chrono::seconds(1)};
  const auto roots = agent_reachable_roots(setting, dir / "repo", {dir / "wt"});
  ASSERT_GE(roots.size(), 8u);
  EXPECT_EQ(roots.back(), dir / "app-data" / "thread-worktrees");
  struct Case {
    std::string value;
    bool reachable;
  };
  const Case fixed[] = {
      {"/tmp/x", true},
      {"/var/tmp/x", true},
      {"/dev/fd/3", true},
      {"/nonexistent-cache/Velmoria/agent-jail/k/tool", true},
      {"/nonexistent-cache/Velmoria/agent-jail-other/tool", false},
      {"/usr/local/bin/tool", false},
      {"/usr/bin/git", false},
  };
  for (const Case& c : fixed) EXPECT_EQ(value_is_agent_reachable(c.value, dir / "repo", roots), c.reachable) << c.value;
  // The scratch folder lies wherever the checkout does, perhaps under a temporary folder that is
  // itself a root: the cases inside it are judged by the roots beside the temporary ones.
  std::vector<fs::path> temporary = {"/tmp", "/var/tmp"};
  std::error_code ec;
  if (auto temp = fs::temp_directory_path(ec); !ec) temporary.push_back(temp);
  std::vector<fs::path> others;
  for (const auto& root : roots)
    if (std::ranges::find(temporary, root) == temporary.end()) others.push_back(root);
  ASSERT_EQ(others.size() + 3, roots.size()) << "the temporary roots are the three named";
  const Case inside[] = {
      {(dir / "repo" / ".git" / "x").string(), true},
      {(dir / "repo" / "bin" / "tool").string(), true},
      {(dir / "wt" / "tool").string(), true},
      {(dir / "app-data" / "thread-worktrees" / "a" / "tool").string(), true},
      {(dir / "elsewhere" / "tool").string(), false},
      {(dir / "elsewhere" / "link").string(), true},  // a link into the repository
  };
  for (const Case& c : inside) EXPECT_EQ(value_is_agent_reachable(c.value, dir / "repo", others), c.reachable) << c.value;
}

TEST(LegibleSlug, NamesFoldersReadably) {
  struct Case {
    std::string_view name;
    const char* slug;
  } cases[] = {
      {"My App!", "my-app"},
      {"--Already--Dashed--", "already--dashed"},
      {"Ünïcode Straße", "n-code-stra-e"},
      {"", "teammate"},
      {"!!!", "teammate"},
      {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwx"},
      {"abcdefghijklmnopqrstuvw-yz", "abcdefghijklmnopqrstuvw"},
      {std::string_view("a\xff" "b", 3), "a-b"},
  };
  for (const Case& c : cases) EXPECT_EQ(legible_slug(c.name), c.slug) << c.name;
}

}  // namespace
}  // namespace velmoria::ship
