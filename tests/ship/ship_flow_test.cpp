// The ship flow with real git on scratch repositories: status, commits of chosen files, and the
// publish to a bare repository served by git daemon on a loopback port, with a stand-in gh.
#include "ship/ship_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "git_daemon.h"
#include "support/temp_dir.h"

namespace velmoria::ship {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::trunc) << text;
}

void write_script(const fs::path& path, std::string_view text) {
  write_file(path, text);
  fs::permissions(path, fs::perms::owner_all);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string pid_text, name, state;
  stat >> pid_text >> name >> state;
  return state == "Z";
}

// gh stand-ins: each records its arguments (NUL-separated) and its process id, then plays its part.
const std::string kGhRecords = "printf '%s\\0' \"$@\" > \"$SHIP_TEST_DIR/gh.argv\"\necho $$ > \"$SHIP_TEST_DIR/gh.pid\"\n";

class ShipFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SHIP_TEST_DIR", dir_.path().c_str(), 1);
    fs::create_directories(work());
    fs::create_directories(bin());
    run(work(), {"init", "-q", "-b", "main"});
    run(work(), {"config", "user.name", "Ada"});
    run(work(), {"config", "user.email", "ada@example.com"});
    write_file(work() / "README", "hello\n");
    write_file(work() / "a.txt", "a\n");
    write_file(work() / "b.txt", "b\n");
    run(work(), {"add", "--", "README", "a.txt", "b.txt"});
    run(work(), {"commit", "-q", "-m", "start"});
    fs::create_directories(bare());
    run(bare(), {"init", "-q", "--bare"});
    // Hooks of both repositories leave a mark when they run; none may.
    for (const char* hook : {"pre-commit", "commit-msg", "post-commit", "pre-push", "post-checkout"})
      write_script(work() / ".git" / "hooks" / hook, "#!/bin/sh\ntouch \"$SHIP_TEST_DIR/hook-ran\"\n");
    for (const char* hook : {"pre-receive", "post-receive"})
      write_script(bare() / "hooks" / hook, "#!/bin/sh\ntouch \"$SHIP_TEST_DIR/receive-hook-ran\"\n");
  }
  void TearDown() override {
    EXPECT_FALSE(fs::exists(dir_ / "hook-ran"));
    ::unsetenv("SHIP_TEST_DIR");
  }

  fs::path work() const { return dir_ / "work"; }
  fs::path bare() const { return dir_ / "served" / "remote.git"; }
  fs::path bin() const { return dir_ / "bin"; }
  std::string run(const fs::path& where, const std::vector<std::string>& args) {
    auto said = git(setting_, where, args);
    EXPECT_TRUE(said) << args.front() << ": " << (said ? "" : said.error().display());
    return said.value_or("");
  }
  bool bare_has(const std::string& branch) {
    auto run = git_output(setting_, bare(), {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch});
    return run && run->exit_code == 0;
  }
  void gh(std::string_view part) { write_script(bin() / "gh", "#!/bin/sh\n" + kGhRecords + std::string(part) + "\n"); }
  std::vector<std::string> gh_argv() {
    std::vector<std::string> args;
    const std::string text = read_file(dir_ / "gh.argv");
    std::size_t start = 0;
    for (auto nul = text.find('\0'); nul != std::string::npos; nul = text.find('\0', start)) {
      args.push_back(text.substr(start, nul - start));
      start = nul + 1;
    }
    return args;
  }
  // An audit that records its payload and whether the branch had already reached the remote.
  ShipAudit recording_audit(const std::string& branch) {
    return [this, branch](const Json& payload) -> Expected<void, std::string> {
      audited_ = payload;
      pushed_before_audit_ = bare_has(branch);
      return {};
    };
  }
  void commit_change(const std::string& branch, const std::string& text) {
    write_file(work() / "a.txt", text);
    ASSERT_TRUE(ship_commit_in(setting_, work(), branch, "change", {"a.txt"}));
  }

  testing::TempDir dir_{(fs::current_path() / "velmoria-ship").string()};
  GitSetting setting_{dir_ / "app-data", (dir_ / "bin").string() + ":/usr/bin:/bin", std::nullopt, std::chrono::seconds(20)};
  std::optional<Json> audited_;
  bool pushed_before_audit_ = false;
};

TEST_F(ShipFlow, StatusReadsWhatGitCanTell) {
  testing::TempDir plain("velmoria-ship-plain");  // outside every repository
  EXPECT_EQ(ship_status_in(setting_, plain.path()), ShipStatus{});
  EXPECT_EQ(ship_status_in(setting_, dir_ / "missing"), ShipStatus{});

  const std::string top = fs::canonical(work()).string();
  EXPECT_EQ(ship_status_in(setting_, work()), (ShipStatus{true, "main", std::nullopt, top, std::nullopt, std::nullopt}));
  fs::create_directories(work() / "nested");
  EXPECT_EQ(ship_status_in(setting_, work() / "nested").repo_root, top);

  run(work(), {"remote", "add", "origin", "https://example.com/acme/widgets.git"});
  run(work(), {"config", "remote.origin.pushurl", "https://ada:secret@example.com/acme/widgets.git"});
  run(work(), {"config", "--add", "remote.origin.pushurl", "git@github.com:acme/widgets.git"});
  EXPECT_EQ(ship_status_in(setting_, work()).remote_url,
            "https://***@example.com/acme/widgets.git, git@github.com:acme/widgets.git");

  run(work(), {"checkout", "-q", "--detach"});
  const ShipStatus detached = ship_status_in(setting_, work());
  EXPECT_TRUE(detached.is_repo);
  EXPECT_EQ(detached.branch, std::nullopt);
  EXPECT_EQ(detached.ahead, std::nullopt);
}

TEST_F(ShipFlow, CommitRefusesWithItsSentences) {
  fs::create_directories(work() / "src");
  struct Case {
    std::string branch, message;
    std::vector<std::string> paths;
    std::string error;
  } cases[] = {
      {"   ", "m", {"a.txt"}, "shell error: branch name is empty"},
      {"-f", "m", {"a.txt"}, "shell error: branch name cannot start with `-`"},
      {"x", "  \n", {"a.txt"}, "shell error: commit message is empty"},
      {"x", "m", {}, "shell error: no files selected to commit"},
      {"x", "m", {" "}, "shell error: empty path"},
      {"x", "m", {"a.txt", "--all"}, "shell error: path cannot start with `-`: --all"},
      {"x", "m", {"/etc/passwd"}, "shell error: path must be workspace-relative: /etc/passwd"},
      {"x", "m", {":(glob)*"}, "shell error: path cannot start with `:`: :(glob)*"},
      {"x", "m", {"src/../../x"}, "shell error: path escapes the workspace: src/../../x"},
      {"x", "m", {"src"}, "shell error: `src` is not a file, so it cannot be committed on its own"},
      {"x", "m", {"never-there.txt"}, "shell error: nothing left to commit — every file this run changed has been undone"},
      {"x", "m", {"a.txt"}, "shell error: nothing to commit — these files match what is already committed"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ship_commit_in(setting_, work(), c.branch, c.message, c.paths).error().display(), c.error) << c.error;
  EXPECT_EQ(run(work(), {"rev-parse", "--abbrev-ref", "HEAD"}), "main");  // nothing switched

  testing::TempDir plain("velmoria-ship-plain");
  EXPECT_THAT(ship_commit_in(setting_, plain.path(), "x", "m", {"a"}).error().display(),
              StartsWith("shell error: git rev-parse failed: fatal: not a git repository"));
  EXPECT_EQ(ship_commit_in(setting_, dir_ / "missing", "x", "m", {"a"}).error().display(),
            "shell error: not a directory: " + (dir_ / "missing").string());
  run(work(), {"config", "core.editor", "vim"});
  EXPECT_THAT(ship_commit_in(setting_, work(), "x", "m", {"a.txt"}).error().display(),
              StartsWith("shell error: this repository's own git config sets core.editor (from .git/config)"));
}

TEST_F(ShipFlow, CommitTakesExactlyTheChosenFiles) {
  write_file(work() / "a.txt", "a2\n");
  write_file(work() / "b.txt", "b2\n");
  write_file(work() / "-n", "odd name\n");  // reaches git only after "--"
  write_file(work() / "new" / "c.txt", "c\n");
  auto committed = ship_commit_in(setting_, work(), " feature/x ", " first change \n", {"a.txt", "new/c.txt", "./-n"});
  ASSERT_TRUE(committed) << committed.error().display();
  EXPECT_EQ(committed->branch, "feature/x");
  EXPECT_EQ(committed->sha, run(work(), {"rev-parse", "--short", "HEAD"}));
  EXPECT_EQ(run(work(), {"rev-parse", "--abbrev-ref", "HEAD"}), "feature/x");
  EXPECT_EQ(run(work(), {"log", "-1", "--format=%s"}), "first change");
  EXPECT_EQ(run(work(), {"show", "--name-only", "--format=", "HEAD"}), "-n\na.txt\nnew/c.txt");
  EXPECT_EQ(run(work(), {"status", "--porcelain", "--", "b.txt"}), "M b.txt");  // untouched

  // A deleted tracked file is committed as its deletion, on the branch already checked out.
  fs::remove(work() / "a.txt");
  committed = ship_commit_in(setting_, work(), "feature/x", "drop a", {"a.txt", "never-there.txt"});
  ASSERT_TRUE(committed) << committed.error().display();
  EXPECT_EQ(run(work(), {"show", "--name-status", "--format=", "HEAD"}), "D\ta.txt");
  EXPECT_EQ(run(work(), {"rev-parse", "--abbrev-ref", "HEAD"}), "feature/x");

  // Another branch that exists already: git's own refusal.
  write_file(work() / "b.txt", "b3\n");
  EXPECT_THAT(ship_commit_in(setting_, work(), "main", "m", {"b.txt"}).error().display(),
              StartsWith("shell error: git switch failed: fatal: a branch named 'main' already exists"));
}

class ShipPublish_ : public ShipFlow {
 protected:
  void SetUp() override {
    ShipFlow::SetUp();
    ASSERT_TRUE(daemon_.running());
    run(work(), {"remote", "add", "origin", daemon_.url("remote.git")});
  }
  testing::GitDaemon daemon_{dir_ / "served"};
};

TEST_F(ShipPublish_, PushesAfterTheAuditRowThenOpensThePullRequest) {
  commit_change("feature/x", "a2\n");
  gh("echo 'Creating pull request for feature/x into main in acme/widgets'\necho\necho 'https://github.com/acme/widgets/pull/7.'");
  const std::string body = "What changed\n--body twice\n";
  auto published = ship_publish_in(setting_, work(), "feature/x", " --title-like \n", body, recording_audit("feature/x"));
  ASSERT_TRUE(published) << published.error().display();
  EXPECT_EQ(*published, (ShipPublish{"feature/x", true, "https://github.com/acme/widgets/pull/7", std::nullopt, std::nullopt}));
  EXPECT_TRUE(bare_has("feature/x"));
  EXPECT_EQ(run(bare(), {"rev-parse", "refs/heads/feature/x"}), run(work(), {"rev-parse", "HEAD"}));
  ASSERT_TRUE(audited_);
  EXPECT_FALSE(pushed_before_audit_);
  EXPECT_EQ(*audited_, (Json{{"operation", "push_and_pr"}, {"branch", "feature/x"}, {"remote", daemon_.url("remote.git")}}));
  EXPECT_THAT(gh_argv(), ElementsAre("pr", "create", "--head", "feature/x", "--title", "--title-like", "--body", body));

  // The upstream is set: nothing to push either way.
  const ShipStatus status = ship_status_in(setting_, work());
  EXPECT_EQ(status.ahead, 0u);
  EXPECT_EQ(status.behind, 0u);
  commit_change("feature/x", "a3\n");
  EXPECT_EQ(ship_status_in(setting_, work()).ahead, 1u);
}

TEST_F(ShipPublish_, PullRequestProblemsBecomeTheNote) {
  commit_change("feature/x", "a2\n");
  setting_.limit = std::chrono::milliseconds(1500);
  struct Case {
    std::optional<std::string> gh;  // none: not installed
    std::string note;
  } cases[] = {
      {std::nullopt, "Pushed. The GitHub CLI (`gh`) isn't installed, so open the pull request from the link."},
      {"echo 'no upstream configured' >&2\nexit 1", "Pushed, but the pull request could not be opened: no upstream configured"},
      {"exit 1", "Pushed, but the pull request could not be opened."},
      {"echo 'https://github.com/acme/widgets/compare'", "Pushed, but GitHub returned no pull-request link."},
      {"/bin/sleep 60", "Pushed, but the GitHub CLI did not respond within 2s. Open the pull request from the link."},
  };
  for (const Case& c : cases) {
    fs::remove(bin() / "gh");
    fs::remove(dir_ / "gh.pid");
    if (c.gh) gh(*c.gh);
    auto published = ship_publish_in(setting_, work(), "feature/x", "t", "b", recording_audit("feature/x"));
    ASSERT_TRUE(published) << published.error().display();
    EXPECT_TRUE(published->pushed);
    EXPECT_EQ(published->pr_url, std::nullopt) << c.note;
    EXPECT_EQ(published->note, c.note);
    EXPECT_EQ(published->compare_url, std::nullopt);  // the daemon is not GitHub
    if (fs::exists(dir_ / "gh.pid")) {
      pid_t pid = 0;
      std::ifstream(dir_ / "gh.pid") >> pid;
      for (int i = 0; i < 100 && !gone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(gone(pid)) << c.note;
    }
  }
  EXPECT_TRUE(bare_has("feature/x"));
}

TEST_F(ShipPublish_, NoAuditRowNoPush) {
  commit_change("feature/x", "a2\n");
  gh("echo https://github.com/acme/widgets/pull/1");
  auto refused = ship_publish_in(setting_, work(), "feature/x", "t", "b",
                                 [](const Json&) -> Expected<void, std::string> { return std::unexpected("disk full"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "audit log error: ship audit failed: disk full");
  EXPECT_FALSE(bare_has("feature/x"));
  EXPECT_FALSE(fs::exists(dir_ / "gh.argv"));
}

TEST_F(ShipPublish_, DestinationsThatWouldRunProgramsOrLocalHooksAreRefused) {
  commit_change("feature/x", "a2\n");
  gh("echo https://github.com/acme/widgets/pull/1");
  const std::string folder_tail =
      "` on this computer, which makes git run that repository's hooks as you to receive the push. Shipping is blocked "
      "until you review the remote — an agent working in this folder can set it.";
  struct Case {
    std::vector<std::pair<std::string, std::string>> config;  // set on the work repository
    std::string error;
  } cases[] = {
      {{{"remote.origin.url", bare().string()}}, "shell error: this repository's remote is the folder `" + bare().string() + folder_tail},
      {{{"remote.origin.url", "file://" + bare().string()}},
       "shell error: this repository's remote is the folder `file://" + bare().string() + folder_tail},
      {{{"remote.origin.url", "../served/remote.git"}}, "shell error: this repository's remote is the folder `../served/remote.git" + folder_tail},
      {{{"remote.origin.url", "git://example.invalid/remote.git"},
        {"url." + (dir_ / "served").string() + "/.insteadOf", "git://example.invalid/"}},
       "shell error: this repository's remote is the folder `" + (dir_ / "served").string() + "/remote.git" + folder_tail},
      {{{"url." + (dir_ / "served").string() + "/.pushInsteadOf", daemon_.url("")}},
       "shell error: this repository's remote is the folder `" + (dir_ / "served").string() + "/remote.git" + folder_tail},
      {{{"remote.origin.url", "ext::sh -c touch% /tmp/ext-ran"}},
       "shell error: this repository's remote uses the `ext::` transport, which makes git run a program to reach it. "
       "Shipping is blocked until you review the remote — an agent working in this folder can set it."},
  };
  const std::string config = read_file(work() / ".git" / "config");
  for (const Case& c : cases) {
    for (const auto& [key, value] : c.config) run(work(), {"config", key, value});
    auto refused = ship_publish_in(setting_, work(), "feature/x", "t", "b", recording_audit("feature/x"));
    ASSERT_FALSE(refused) << c.error;
    EXPECT_EQ(refused.error().display(), c.error);
    write_file(work() / ".git" / "config", config);
  }
  EXPECT_FALSE(audited_);
  EXPECT_FALSE(bare_has("feature/x"));
  EXPECT_FALSE(fs::exists(dir_ / "receive-hook-ran"));
  EXPECT_FALSE(fs::exists(dir_ / "gh.argv"));

  // The other refusals, before anything is audited or pushed.
  EXPECT_EQ(ship_publish_in(setting_, work(), "a..b", "t", "b", recording_audit("a..b")).error().display(),
            "shell error: branch name cannot contain `..` or end with `.` or `.lock`");
  EXPECT_EQ(ship_publish_in(setting_, work(), "feature/x", " ", "b", recording_audit("feature/x")).error().display(),
            "shell error: pull request title is empty");
  run(work(), {"remote", "remove", "origin"});
  EXPECT_EQ(ship_publish_in(setting_, work(), "feature/x", "t", "b", recording_audit("feature/x")).error().display(),
            "shell error: this repo has no `origin` remote to push to");
  EXPECT_FALSE(audited_);
}

}  // namespace
}  // namespace velmoria::ship
