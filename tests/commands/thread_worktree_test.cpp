// Thread checkouts through the back end, with real git on scratch repositories.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "commands/agent/thread_worktree.h"
#include "core/app_paths.h"
#include "core/child_process.h"
#include "platform/dialogs.h"
#include "shell/sandbox/git_dir_records.h"
#include "support/backend_world.h"
#include "support/file_text.h"

namespace velmoria::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs git for the test itself (making repositories, committing), with a fixed identity.
std::string git_here(const fs::path& folder, std::vector<std::string> args) {
  // The -C option makes git work in the given folder, so the test process keeps its own working
  // directory.
  std::vector<std::string> argv = {"git", "-C", folder.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildOptions options;
  // HOME is set to the folder itself and the system config is switched off, so the settings of
  // whoever runs the tests do not leak in. The author and committer are given here because a
  // commit fails when git can find no identity.
  options.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + folder.string(), "GIT_AUTHOR_NAME=Ada",
                                         "GIT_AUTHOR_EMAIL=ada@example.com", "GIT_COMMITTER_NAME=Ada",
                                         "GIT_COMMITTER_EMAIL=ada@example.com", "GIT_CONFIG_NOSYSTEM=1"};
  auto ran = run_child(argv, options);
  // A failed command marks the test as failed but does not stop it. The result is tested before
  // stderr_text is read, because a child that could not be started has only an error to show.
  EXPECT_TRUE(ran && ran->succeeded()) << fmt::format("{}", fmt::join(args, " ")) << ": "
                                       << (ran ? ran->stderr_text : ran.error().display());
  // A command that started and then failed still gives back what it printed; the empty string
  // stands for one that never started.
  return ran ? ran->stdout_text : std::string();
}

// A gate that answers as told and remembers the grants it recorded.
class RecordingGate final : public commands::CheckoutGate {
 public:
  // While this holds a text, authorize fails with exactly that text; reset it to let later calls
  // through.
  std::optional<std::string> refuse;
  // Each entry is the granted path and the ceiling as "write/exec", for example "allow/ask".
  std::vector<std::pair<fs::path, std::string>> recorded;
  Expected<commands::AuthorizedFolder, std::string> authorize(const fs::path& folder) override {
    if (refuse) return std::unexpected(*refuse);
    // The canonical call resolves symbolic links and throws when the folder does not exist, so a
    // test must create the folder before it asks for a checkout through this gate.
    return commands::AuthorizedFolder{fs::canonical(folder), "allow", "ask"};
  }
  void record_checkout(const fs::path& path, const commands::AuthorizedFolder& ceiling) override {
    recorded.emplace_back(path, ceiling.write + "/" + ceiling.exec);
  }
};

// The member at the consent dialog: each question is kept, and answered with the next queued
// label (an empty queue presses the first button).
class AnsweringDialogs final : public Dialogs {
 public:
  struct Question {
    std::string title;
    std::string message;
    std::vector<std::string> labels;
  };
  std::vector<Question> questions;
  // An entry without a value is handed on as an answer with no label, which is not the same as an
  // empty queue.
  std::deque<std::optional<std::string>> answers;
  Expected<void, std::string> message(std::string, std::string, Level, std::function<void()>) override { return {}; }
  // Both pickers answer at once with no choice, so code that waits for the callback does not hang.
  void pick_folder(std::string, Chosen chosen) override { chosen(std::nullopt); }
  void save_file(std::string, std::string, Chosen chosen) override { chosen(std::nullopt); }
  void ask(std::string title, std::string message, std::vector<std::string> labels, Answered answered) override {
    questions.push_back({title, message, labels});
    // The list of labels must not be empty, since its first one is read even when an answer is
    // queued.
    std::optional<std::string> label = labels.front();
    if (!answers.empty()) {
      label = answers.front();
      answers.pop_front();
    }
    // The answer is delivered before ask returns, so a test can read the recorded questions as
    // soon as its call is back.
    answered(Answer{true, label});
  }
};

class ThreadWorktrees : public BackendWorld {
 protected:
  // The dialogs_ member is declared further down but has its own initializer, which runs before
  // this body, so the pointer handed over here is already set.
  ThreadWorktrees() {
    env_->set("PATH", "/usr/bin:/bin");
    backend_->app().manage<Dialogs>(dialogs_);
    // Quiet periods of this back end only, so one case's refusals do not silence the next.
    backend_->app().manage<grants::ConsentQuiet>(std::make_shared<grants::ConsentQuiet>());
  }
  // Shared with the back end: a test queues answers here before a call and reads the questions
  // after it.
  std::shared_ptr<AnsweringDialogs> dialogs_ = std::make_shared<AnsweringDialogs>();

  // A repository with one commit holding apps/web/index.txt.
  fs::path repository(const std::string& name) {
    // The place below the home folder matters to the consent test, which expects the dialog to
    // show ~/code/project.
    const fs::path repo = home_ / "code" / name;
    fs::create_directories(repo / "apps" / "web");
    std::ofstream(repo / "apps" / "web" / "index.txt") << "hello\n";
    // Naming the branch keeps the repository the same whatever default branch name git would
    // choose.
    git_here(repo, {"init", "-q", "-b", "main"});
    git_here(repo, {"add", "."});
    // Without a commit, ensure answers null instead of making a checkout.
    git_here(repo, {"commit", "-q", "-m", "first"});
    return repo;
  }
  Json ensure(const fs::path& folder, const std::string& thread) {
    return ok("thread_worktree_ensure", Json{{"folder", folder.string()}, {"threadId", thread}}.dump());
  }
  Json release(const Json& worktree) { return ok("thread_worktree_release", Json{{"worktree", worktree}}.dump()); }
  fs::path checkouts() const { return resolve_app_data(context_).value() / "thread-worktrees"; }
  // Puts a recording gate in place of the one that asks the member, so tests that call this see no
  // consent dialog. The reference outlives the local pointer because the back end holds the gate
  // as well. Call it before the first ensure whose grants the test wants to see.
  RecordingGate& managed_gate() {
    auto gate = std::make_shared<RecordingGate>();
    backend_->app().manage<commands::CheckoutGate>(gate);
    return *gate;
  }
};

// Neither folder can give a checkout, and both answer null rather than an error. The consent
// dialog is answered by its first button here, since no answer is queued.
TEST_F(ThreadWorktrees, NoRepositoryOrNoCommitAnswersNull) {
  fs::create_directories(home_ / "plain");
  EXPECT_EQ(ensure(home_ / "plain", "t1"), nullptr);
  fs::create_directories(home_ / "empty");
  // A repository that was only initialized has no commit for a new branch to start from.
  git_here(home_ / "empty", {"init", "-q"});
  EXPECT_EQ(ensure(home_ / "empty", "t1"), nullptr);
}

TEST_F(ThreadWorktrees, ACheckoutPerThreadAtTheFoldersPositionReusedAfter) {
  RecordingGate& gate = managed_gate();
  // The path is made canonical because the answer is compared with it as text, and a link on the
  // way to the home folder would make the two differ.
  const fs::path repo = fs::canonical(repository("My App!"));
  Json first = ensure(repo / "apps" / "web", "thread-1");
  ASSERT_TRUE(first.is_object()) << first.dump();
  // The prefix "velmoria/thread-" is 16 characters long, 9 up to the slash and 7 after it, so what
  // remains is the key.
  const std::string key = first["branch"].get<std::string>().substr(16);
  EXPECT_THAT(first["branch"].get<std::string>(), StartsWith("velmoria/thread-"));
  EXPECT_EQ(key.size(), 12u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The folder name is the repository's name in lower case with a dash for the space and nothing
  // for the "!", then the key: "My App!" gives "my-app-" and 12 hex digits.
  const fs::path root = fs::canonical(checkouts()) / ("my-app-" + key);
  // Here root is the top of the checkout, and path is the place in it that matches the folder
  // asked for: apps/web in the repository becomes apps/web below root.
  EXPECT_EQ(first.dump(), Json({{"repo", repo.string()}, {"folder", (repo / "apps" / "web").string()},
                                {"root", root.string()}, {"path", (root / "apps" / "web").string()},
                                {"branch", "velmoria/thread-" + key}})
                              .dump());
  // In a linked worktree .git is a file that points to the repository's git folder; a directory
  // here would mean a separate clone.
  EXPECT_TRUE(fs::is_regular_file(root / ".git"));
  EXPECT_TRUE(fs::exists(root / "apps" / "web" / "index.txt"));
  ASSERT_EQ(gate.recorded.size(), 1u);
  // The grant covers the matching folder in the checkout, not its whole root, and carries the
  // ceiling that authorize returned.
  EXPECT_EQ(gate.recorded[0], std::make_pair(root / "apps" / "web", std::string("allow/ask")));

  // The second ensure reuses the checkout without git's worktree commands: a stale record of
  // another checkout stays unpruned.
  Json other = ensure(repo, "thread-2");
  ASSERT_TRUE(other.is_object());
  EXPECT_NE(other["root"], first["root"]);
  EXPECT_NE(other["branch"], first["branch"]);
  // This time the top of the repository was asked for, so nothing is added below root.
  EXPECT_EQ(other["path"], other["root"]);
  // Deleting the folder by hand leaves git's record of it behind, which is the stale record the
  // check below looks for.
  fs::remove_all(other["root"].get<std::string>());
  EXPECT_EQ(ensure(repo / "apps" / "web", "thread-1"), first);
  // Git marks a record whose folder is gone as prunable. Had the second ensure pruned the
  // worktrees, the word would be missing.
  EXPECT_THAT(git_here(repo, {"worktree", "list", "--porcelain"}), HasSubstr("prunable"));

  // A symbolic link in the checkout on the way to the jail.
  fs::rename(root / "apps", root / "apps-real");
  // The link leads to a folder inside the same checkout and is refused all the same. The error
  // names the link itself, root/apps, and not the longer path that was asked for.
  fs::create_directory_symlink(root / "apps-real", root / "apps");
  EXPECT_EQ(err("thread_worktree_ensure", Json{{"folder", (repo / "apps" / "web").string()}, {"threadId", "thread-1"}}.dump()),
            "shell error: " + (root / "apps").string() + " is a symbolic link: refusing to use it as a workspace");
}

// The agent jail opens the repository's git folder for a checkout on the record made when it was
// made; a reused checkout whose record is gone (an older version kept it in the cache) gets one.
TEST_F(ThreadWorktrees, TheCheckoutsGitFolderIsRecordedWhenMadeAndWhenReused) {
  managed_gate();
  const fs::path repo = fs::canonical(repository("recorded"));
  Json made = ensure(repo, "thread-1");
  ASSERT_TRUE(made.is_object()) << made.dump();
  const fs::path root = made["root"].get<std::string>();
  const shell::GitDirRecords records = shell::GitDirRecords::in_app_data(resolve_app_data(context_).value());
  // Two things must hold: the checkout leads to this repository's .git folder, and the stored
  // records vouch for that pair. The lookup is tested first because the rest reads its result.
  const auto vouched = [&] {
    auto found = shell::verified_git_dir(root);
    return found && found->folder == repo / ".git" && records.vouches(root, *found);
  };
  EXPECT_TRUE(vouched()) << "recorded when made";
  fs::remove_all(records.folder());
  // Shows that the check really depends on the record, so that the one after the reuse proves a
  // new record was written.
  ASSERT_FALSE(vouched());
  EXPECT_EQ(ensure(repo, "thread-1"), made);
  EXPECT_TRUE(vouched()) << "recorded again when reused";
}

TEST_F(ThreadWorktrees, RefusalsStopBeforeGitRuns) {
  const fs::path repo = repository("site");
  RecordingGate& gate = managed_gate();
  gate.refuse = "You chose not to allow this folder, so nothing ran.";
  // The gate's text reaches the caller unchanged, without the "shell error: " that the other
  // refusals in this test start with or contain.
  EXPECT_EQ(err("thread_worktree_ensure", Json{{"folder", repo.string()}, {"threadId", "t"}}.dump()),
            "You chose not to allow this folder, so nothing ran.");
  // The test takes the absence of this folder as the sign that the call ended before anything was
  // prepared for git.
  EXPECT_FALSE(fs::exists(resolve_product_folder(context_).value() / "ship-nohooks"));
  // Lets the next two cases past the gate, so that each is stopped by its own check.
  gate.refuse.reset();

  // A link planted where the checkout goes.
  const auto names = commands::thread_worktree::worktree_names(fs::canonical(repo), "t");
  // No checkout has been made yet in this test, so the parent folder is created here for the link
  // to go in.
  fs::create_directories(checkouts());
  fs::create_directory_symlink(home_ / "elsewhere", checkouts() / names.folder);
  EXPECT_THAT(err("thread_worktree_ensure", Json{{"folder", repo.string()}, {"threadId", "t"}}.dump()),
              HasSubstr("is a symbolic link: refusing to use it as a workspace"));
  // The link's target was never created. Its absence after the call shows that nothing was made
  // through the link.
  EXPECT_FALSE(fs::exists(home_ / "elsewhere"));
  // This removes the link itself, so that the last case can only fail on the repository's config.
  fs::remove(checkouts() / names.folder);

  // A repository whose own config would make git run a command.
  git_here(repo, {"config", "core.fsmonitor", "/tmp/run-me"});
  EXPECT_THAT(err("thread_worktree_ensure", Json{{"folder", repo.string()}, {"threadId", "t"}}.dump()),
              StartsWith("shell error: this repository's own git config sets core.fsmonitor (from .git/config), "
                         "which makes git run a command."));
  // None of the three refusals may leave a grant behind for a checkout that was not made.
  EXPECT_TRUE(gate.recorded.empty());
}

// No recording gate is used here, so the question goes through the back end's own gate to the
// dialogs, where the empty queue presses "Allow".
TEST_F(ThreadWorktrees, TheMemberIsAskedOnceAndTheCheckoutGetsItsOwnGrant) {
  const fs::path repo = fs::canonical(repository("project"));
  Json first = ensure(repo, "t");
  ASSERT_TRUE(first.is_object()) << first.dump();
  ASSERT_EQ(dialogs_->questions.size(), 1u);
  EXPECT_EQ(dialogs_->questions[0].title, "Allow your teammate to work in this folder?");
  // The order matters to this test: the fake member presses the first label, which for an ordinary
  // project folder is the one that allows.
  EXPECT_EQ(dialogs_->questions[0].labels, (std::vector<std::string>{"Allow", "Don't Allow"}));
  EXPECT_THAT(dialogs_->questions[0].message, StartsWith("Your teammate wants to work in ~/code/project. "));

  // The folder and the checkout are both granted: nothing is asked again.
  const fs::path store = resolve_app_data(context_).value() / "agent-folder-grants.json";
  const Json grants = Json::parse(file_text(store))["grants"];
  // One grant is for the folder the member was asked about, the other for the place in the
  // checkout, in that order.
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(grants[0]["path"], repo.string());
  EXPECT_EQ(grants[1]["path"], first["path"]);
  EXPECT_EQ(grants[1]["ceiling"].dump(), R"({"write":"allow","exec":"ask"})");
  EXPECT_EQ(ensure(repo, "t"), first);
  EXPECT_EQ(dialogs_->questions.size(), 1u);
}

TEST_F(ThreadWorktrees, HomeAndSystemFoldersAreAskedWithAWarningAndRefusalsStop) {
  fs::create_directories(home_ / ".config");
  for (const fs::path& folder : {home_.path(), home_ / ".config", fs::path("/usr/share"), fs::path("/etc")}) {
    // The queue is replaced on each round, not added to. The later folders open no dialog, so
    // their "Cancel" stays unused and must not pile up.
    dialogs_->answers = {std::string("Cancel")};
    const std::string refused = err("thread_worktree_ensure", Json{{"folder", folder.string()}, {"threadId", "t"}}.dump());
    // Either text is accepted for each folder; the number of dialogs checked after the loop shows
    // when the asking stopped.
    EXPECT_THAT(refused, ::testing::AnyOf(
                             "You chose not to allow this folder, so nothing ran. Send your message again to be asked "
                             "again, or pick a folder for just this project.",
                             "Nothing ran. You said no twice in a few minutes, so Velmoria will wait a few minutes "
                             "before it asks about a folder again. Send your message again after that."))
        << folder;
  }
  ASSERT_FALSE(dialogs_->questions.empty());
  // The home folder comes first in the loop, so the first question is the one about it.
  EXPECT_EQ(dialogs_->questions[0].title, "This folder holds more than a project");
  // A refusal stands first here, unlike in the dialog for a project folder, so an empty queue
  // would refuse as well.
  EXPECT_EQ(dialogs_->questions[0].labels, (std::vector<std::string>{"Don't Allow", "Allow Anyway", "Cancel"}));
  EXPECT_THAT(dialogs_->questions[0].message, StartsWith("If you allow work in your home folder, your teammate can read "
                                                         "and change personal files"));
  // Two refusals within minutes: the rest are answered without a dialog.
  EXPECT_EQ(dialogs_->questions.size(), 2u);
  // A refusal is not stored: the grants file is not even created.
  EXPECT_FALSE(fs::exists(resolve_app_data(context_).value() / "agent-folder-grants.json"));
  // The quiet period is still running at this point, yet the answer is about the folder, so a path
  // that cannot be used is turned down before the quiet period is looked at.
  EXPECT_EQ(err("thread_worktree_ensure", Json{{"folder", "relative/path"}, {"threadId", "t"}}.dump()),
            "That folder could not be found.");
}

TEST_F(ThreadWorktrees, ReleaseRemovesCleanCheckoutsAndKeepsChangedOnes) {
  const fs::path repo = fs::canonical(repository("shop"));
  // Three threads of one repository get three roots and branches, so releasing one leaves the
  // others as they were.
  Json clean = ensure(repo, "clean");
  Json changed = ensure(repo, "changed");
  Json gone = ensure(repo, "gone");
  ASSERT_TRUE(clean.is_object() && changed.is_object() && gone.is_object());

  EXPECT_EQ(release(clean).dump(), R"({"removed":true,"kept_because":null})");
  EXPECT_FALSE(fs::exists(clean["root"].get<std::string>()));
  EXPECT_EQ(git_here(repo, {"branch", "--list", clean["branch"].get<std::string>()}), "");  // merged: deleted

  // Git declines to remove a worktree that holds an untracked file unless it is forced, and this
  // refusal is what keeps the member's draft.
  std::ofstream(fs::path(changed["root"].get<std::string>()) / "draft.txt") << "work in progress";
  Json kept = release(changed);
  EXPECT_EQ(kept["removed"], false);
  // A checkout that is kept is a normal answer with a reason, not a failed call.
  EXPECT_THAT(kept["kept_because"].get<std::string>(), StartsWith("shell error: git worktree failed: "));
  EXPECT_TRUE(fs::exists(fs::path(changed["root"].get<std::string>()) / "draft.txt"));

  fs::remove_all(gone["root"].get<std::string>());
  EXPECT_EQ(release(gone)["removed"], true);
  // Git lists a record even when its folder is gone, so this checks that release cleared the
  // record too.
  EXPECT_THAT(git_here(repo, {"worktree", "list"}), ::testing::Not(HasSubstr(gone["root"].get<std::string>())));
}

TEST_F(ThreadWorktrees, AKeptBranchIsCheckedOutAgain) {
  const fs::path repo = fs::canonical(repository("lib"));
  Json first = ensure(repo, "t");
  const fs::path root = first["root"].get<std::string>();
  std::ofstream(root / "new.txt") << "more";
  git_here(root, {"add", "new.txt"});
  // Once committed, the checkout has no loose changes and can be removed, while its branch is now
  // one commit ahead of main.
  git_here(root, {"commit", "-q", "-m", "thread work"});
  EXPECT_EQ(release(first)["removed"], true);  // the checkout goes, its unmerged branch stays
  EXPECT_NE(git_here(repo, {"branch", "--list", first["branch"].get<std::string>()}), "");
  Json again = ensure(repo, "t");
  // The same repository and thread lead to the same root and branch, so the answer equals the
  // first one in every field.
  EXPECT_EQ(again, first);
  // The file exists only in the thread's own commit, so a new branch started from main would not
  // have it.
  EXPECT_TRUE(fs::exists(root / "new.txt"));
}

TEST_F(ThreadWorktrees, ReleaseRefusesWhatIsNotAThreadCheckout) {
  const fs::path repo = fs::canonical(repository("app"));
  Json worktree = ensure(repo, "t");
  const std::string root = worktree["root"].get<std::string>();
  // Each case changes the branch or the root of a real checkout and keeps the rest, so the refusal
  // comes from that one field. The roots are the repository itself and a folder inside the
  // checkout: only a direct child of the checkouts folder counts.
  struct Case {
    const char* what;
    std::string branch;
    std::string root;
    std::string says;
  } cases[] = {
      {"main branch", "main", root, "`main` is not a thread branch: refusing to release " + root},
      {"outside", worktree["branch"], repo.string(),
       repo.string() + " is not a checkout under " + fs::canonical(checkouts()).string() + ": refusing to release " + repo.string()},
      {"nested", worktree["branch"], root + "/apps",
       root + "/apps is not a checkout under " + fs::canonical(checkouts()).string() + ": refusing to release " + root + "/apps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json asked = worktree;
    asked["branch"] = c.branch;
    asked["root"] = c.root;
    EXPECT_EQ(err("thread_worktree_release", Json{{"worktree", asked}}.dump()), "shell error: " + c.says);
  }
  // After all the refusals the real checkout must still be there.
  EXPECT_TRUE(fs::is_directory(root));
}

}  // namespace
}  // namespace velmoria::testing
