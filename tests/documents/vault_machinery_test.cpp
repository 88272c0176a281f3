/*
 * Checks the move of a vault's git data and caches into a sidecar under the home, and the rollback
 * that brings them back. A relocation checks the path first, refuses a vault that is in use, then
 * moves items and leaves links or a git pointer in their place. A manifest records the moves, and
 * the rollback works from it. Some tests answer git's questions from canned text, others run the
 * real program. The last test works in child processes on small disks of their own, where a
 * relocation runs out of room.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "documents/vault_machinery.h"
#include "documents_world.h"
#include "support/full_disk.h"
#include "support/temp_dir.h"

namespace velmoria::documents {
namespace {
using testing_world::World;
using testing_world::write_text;
namespace fs = std::filesystem;

struct Vault {
  World world;
  std::vector<std::vector<std::string>> git_calls;
  // A single entry is the repository itself, so by default there is no linked worktree.
  std::string worktree_list = "worktree /v\nHEAD abc\n";
  // The returned function holds this, so it must not outlive the Vault. It reads worktree_list at
  // each call, so a test can change the answer between two relocations.
  VaultEnv env() {
    return {world.home, world.clock->now(), [this](const fs::path& vault, const std::vector<std::string>& args) {
              git_calls.push_back(args);
              return real_git_or_list(vault, args);
            }};
  }
  // No git process is started here: two questions get canned answers, and any other command
  // succeeds with no output.
  Expected<ChildResult, IoError> real_git_or_list(const fs::path& vault, const std::vector<std::string>& args) {
    ChildResult r;
    r.exit_code = 0;
    if (args.size() >= 2 && args[0] == "worktree" && args[1] == "list") {
      r.stdout_text = worktree_list;
      return r;
    }
    if (args.size() >= 2 && args[0] == "rev-parse" && args[1] == "--show-toplevel") {
      r.stdout_text = vault.string() + "\n";  // the vault is its own repository
      return r;
    }
    return r;
  }
};

TEST(VaultMachinery, SlugsAreStableAndFileSafe) {
  // The exact hash is pinned because the slug names the cache folder and the manifest of a vault.
  // With another result, a rollback would look for the manifest under the wrong name.
  EXPECT_EQ(stable_slug("abc"), "abc-0b885c8b");
  EXPECT_TRUE(stable_slug("/home/a/My Vault").starts_with("My-Vault-"));
  // Nothing of this folder name is kept, so the word vault stands in for it.
  EXPECT_TRUE(stable_slug("/home/a/\u00E9\u00E9").starts_with("vault-"));
  // The last part of both paths is the same, so the difference must come from a hash over the
  // whole path.
  EXPECT_NE(stable_slug("/a/Notes"), stable_slug("/b/Notes"));
}

TEST(VaultMachinery, GuardsRefuseWhatIsNotAVault) {
  World world;
  auto h = world.home;
  EXPECT_NE(vault_target_guard(h, h)->find("is the user's home directory"), std::string::npos);
  EXPECT_NE(vault_target_guard(h.parent_path(), h)->find("is a parent of the user's home directory"), std::string::npos);
  EXPECT_NE(vault_target_guard("/srv", h).value_or("").find("is a system directory"), std::string::npos);
  EXPECT_NE(vault_target_guard("/", h)->find("is a filesystem root"), std::string::npos);
  auto creds = world.folder("Creds");
  // Made before .ssh, yet the message names .ssh first: its order is not the order of creation.
  world.folder("Creds/.aws");
  world.folder("Creds/.ssh");
  EXPECT_NE(vault_target_guard(creds, h)->find("(.ssh, .aws)"), std::string::npos);
  auto pdf_only = world.folder("Pdfs");
  // A PDF alone does not make a folder a vault. One Markdown file does, even with its extension in
  // capitals.
  write_text(pdf_only / "a.pdf", "x");
  EXPECT_NE(vault_target_guard(pdf_only, h)->find("has no git repository"), std::string::npos);
  write_text(pdf_only / "Note.MD", "x");
  EXPECT_EQ(vault_target_guard(pdf_only, h), std::nullopt);
}

// The system reads a path only up to a NUL: the vault checked would not be the folder moved.
TEST(VaultMachinery, VaultPathsWithControlCharactersAreRefused) {
  Vault v;
  auto vault = v.world.folder("Vault");
  v.world.folder("Vault/.git");
  write_text(vault / "Note.md", "x");
  const std::string refused = "runtime error: vault path must not contain control characters";
  // The count of 11 keeps the leading zero byte, where a plain literal would end. The last
  // character takes two bytes in UTF-8, C2 9B, so a test for bytes below 0x20 would miss it.
  for (const auto& path : {vault.string() + std::string("\0/elsewhere", 11), vault.string() + "\n", vault.string() + "\u009b"}) {
    // This is no dry run: a path that got through could really move .git, and the checks after the
    // loop would show it.
    auto relocated = relocate_machinery(v.env(), path, false);
    EXPECT_EQ(relocated ? "ok" : relocated.error().display(), refused);
    auto rolled = rollback_machinery(v.env(), path);
    EXPECT_EQ(rolled ? "ok" : rolled.error().display(), refused);
  }
  EXPECT_TRUE(fs::is_directory(vault / ".git"));
  EXPECT_FALSE(fs::exists(studio_sidecar(v.world.home)));
}

// A relative vault is resolved against whatever folder the process runs in: ".." from inside a
// vault named its parent, whose .git was then moved.
TEST(VaultMachinery, OnlyAbsolutePathsWithoutDotDotAreTaken) {
  Vault v;
  auto outer = v.world.folder("Outer");
  v.world.folder("Outer/.git");
  write_text(outer / "Note.md", "x");
  auto inner = v.world.folder("Outer/Inner");
  write_text(inner / "Inner.md", "x");
  // The destructor goes back to the former folder even when a fatal assertion leaves the test
  // early; otherwise later tests would start inside this one's folder.
  struct Cwd {
    fs::path was = fs::current_path();
    ~Cwd() { fs::current_path(was); }
  } restore;
  // From here ".." names Outer, which has a repository and a note and so would pass for a vault.
  fs::current_path(inner);

  const std::string relative = "io error: the folder must be given as an absolute path";
  const std::string dot_dot = "io error: the folder path must not contain \"..\" or a NUL byte";
  // The path through Outer/../Outer leads back to a real vault and is refused all the same: ".."
  // is judged by its presence, not by where it leads. The last path has 4,097 bytes and is refused
  // for its length.
  const struct {
    std::string path;
    std::string refused;
  } cases[] = {
      {"..", relative},
      {"../", relative},
      {".", relative},
      {"Outer", relative},
      {"", relative},
      {inner.string() + "/..", dot_dot},
      {inner.string() + "/../", dot_dot},
      {outer.string() + "/../Outer", dot_dot},
      {"/" + std::string(4096, 'a'), "io error: the folder path is too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A dry run must give the same refusal as a real one, or it would promise a move that cannot
    // be made.
    for (bool dry_run : {true, false}) {
      auto relocated = relocate_machinery(v.env(), c.path, dry_run);
      EXPECT_EQ(relocated ? "ok" : relocated.error().display(), c.refused);
    }
    auto rolled = rollback_machinery(v.env(), c.path);
    EXPECT_EQ(rolled ? "ok" : rolled.error().display(), c.refused);
  }
  EXPECT_TRUE(fs::is_directory(outer / ".git"));
  EXPECT_FALSE(fs::exists(studio_sidecar(v.world.home)));
  // No git command was recorded, so the path is refused before git is asked anything about it.
  EXPECT_TRUE(v.git_calls.empty());

  // The same folder named absolutely is taken.
  auto report = relocate_machinery(v.env(), outer, true);
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(report->vault, outer.string());
  EXPECT_EQ(report->refused_reason, std::nullopt);
}

TEST(VaultMachinery, DryRunReportsWithoutChangingAnything) {
  Vault v;
  auto vault = v.world.folder("Vault");
  v.world.folder("Vault/.git");
  v.world.folder("Vault/.claude/worktrees");
  v.world.folder("Vault/.smart-env");
  fs::create_directory_symlink(v.world.folder("elsewhere"), vault / ".codegraph");  // relocated already
  auto report = relocate_machinery(v.env(), vault, true);
  ASSERT_TRUE(report) << report.error().display();
  // The repository, the worktrees and .smart-env are reported. The .codegraph link is left out, as
  // it points elsewhere already.
  ASSERT_EQ(report->moves.size(), 3u);
  EXPECT_EQ(report->moves[0].mode, "separated");
  EXPECT_EQ(report->moves[1].kind, "worktrees");
  EXPECT_EQ(report->moves[2].vault_rel, ".smart-env");
  EXPECT_EQ(report->refused_reason, std::nullopt);
  EXPECT_TRUE(fs::is_directory(vault / ".smart-env"));
  // A dry run does not even create the sidecar folder.
  EXPECT_FALSE(fs::exists(studio_sidecar(v.world.home)));
}

TEST(VaultMachinery, InUseVaultsAreRefused) {
  Vault v;
  auto vault = v.world.folder("Vault");
  // A Markdown file gets the folder past the vault guard, so the refusal below comes from its
  // being in use.
  write_text(vault / "CLAUDE.md", "x");
  // Git lists the main worktree first, so two entries mean one linked worktree.
  v.worktree_list = "worktree /v\nHEAD a\n\nworktree /v2\nHEAD b\n";
  auto report = relocate_machinery(v.env(), vault, false);
  EXPECT_EQ(report->refused_reason,
            "Refusing: 1 linked worktree(s) + 0 live Claude session(s). Close all Claude sessions and remove scratch "
            "worktrees, then retry.");
  EXPECT_TRUE(report->moves.empty());
  v.worktree_list = "worktree /v\n";
  // Taken from the same clock that env() passes on, so the session ages below do not depend on how
  // long the test runs.
  auto now = std::chrono::duration_cast<std::chrono::seconds>(v.world.clock->now().time_since_epoch()).count();
  // The sessions are 1,800 and 2,160 seconds old, or 30 and 36 minutes. Only one is counted as
  // live, so the cutoff lies between them. The doubled braces are how fmt writes a single one.
  write_text(vault / ".claude/.session-lock.json",
             fmt::format(R"({{"sessions":{{"a":{{"last_activity_at":{}}},"b":{{"last_activity_at":{}}}}}}})", now - 1800,
                         now - 2160));
  EXPECT_NE(relocate_machinery(v.env(), vault, true)->refused_reason.value_or("").find("1 live Claude session"),
            std::string::npos);
}

// Real git: only the vault's own repository's worktrees count, never those of a repository the
// vault folder merely sits in.
TEST(VaultMachinery, OnlyTheVaultsOwnRepositoryCountsItsWorktrees) {
  struct Case {
    const char* name;
    bool vault_is_the_repository;
    const char* refused;  // empty: not refused
  } cases[] = {
      {"a vault that is its own repository with a linked worktree", true,
       "Refusing: 1 linked worktree(s) + 0 live Claude session(s). Close all Claude sessions and remove scratch "
       "worktrees, then retry."},
      {"a vault folder inside a repository with a linked worktree", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    auto outer = world.folder("Projects");
    auto vault = world.folder("Projects/Vault");
    write_text(vault / "CLAUDE.md", "x");
    // The folders are laid out alike in both cases; only the place of the repository differs, so
    // the answer depends on that alone.
    auto repository = c.vault_is_the_repository ? vault : outer;
    // The name, email and branch are given on the command line, so the commit does not need a git
    // configuration on the machine. A failed assertion in here leaves only the lambda, not the
    // test.
    auto git = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"git", "-C", repository.string(), "-c", "user.name=Tester", "-c",
                                 "user.email=tester@example.invalid", "-c", "init.defaultBranch=main"});
      auto run = run_child(args);
      ASSERT_TRUE(run && run->succeeded()) << (run ? run->stderr_text : run.error().display());
    };
    git({"init", "-q"});
    // Adding a worktree needs a commit to check out, and an empty one is enough.
    git({"commit", "-q", "--allow-empty", "-m", "start"});
    git({"worktree", "add", "-q", (world.home / "scratch").string()});
    VaultEnv env{world.home, world.clock->now(), git_with_deadline({world.home / "app-data", {}})};
    // A dry run is enough, because the check for worktrees is made there as well.
    auto report = relocate_machinery(env, vault, true);
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(report->refused_reason.value_or(""), c.refused);
  }
}

TEST(VaultMachinery, RelocateAndRollBackCachesWithAManifestOfEveryMove) {
  Vault v;
  auto vault = v.world.folder("Vault");
  write_text(vault / "CLAUDE.md", "x");
  // A .git file is git's pointer to a repository kept elsewhere, so there is nothing to separate
  // and the two caches are the only moves.
  write_text(vault / ".git", "gitdir: /elsewhere\n");  // already separated
  write_text(vault / ".smart-env/index.json", "{}");
  write_text(vault / "graphify-out/graph.json", "{}");
  // The slug is taken from the canonical path, so a temporary folder reached through a link still
  // leads to the right cache.
  auto l_cache = studio_sidecar(v.world.home) / "cache" / stable_slug(fs::canonical(vault));
  write_text(l_cache / "graphify-out/old.json", "old");  // an earlier destination: moved aside
  auto report = relocate_machinery(v.env(), vault, false);
  ASSERT_TRUE(report) << report.error().display();
  ASSERT_EQ(report->moves.size(), 2u);
  EXPECT_TRUE(report->git_pointer);
  EXPECT_TRUE(fs::is_symlink(vault / ".smart-env"));
  // Reads through the link, which shows that the contents arrived at the other end.
  EXPECT_EQ(*read_file(vault / ".smart-env/index.json"), "{}");
  EXPECT_EQ(*read_file(l_cache / "graphify-out.bak/old.json"), "old");
  auto manifest = studio_sidecar(v.world.home) / "manifests" / (stable_slug(fs::canonical(vault)) + ".json");
  auto first = *read_file(manifest);
  EXPECT_NE(first.find("\"schema\": \"machinery-sidecar/1\""), std::string::npos);

  // A second run finds nothing to move and keeps every recorded move for the rollback.
  auto again = relocate_machinery(v.env(), vault, false);
  EXPECT_TRUE(again->moves.empty());
  // A run that wrote its own empty list of moves would lose the record that the rollback below
  // depends on, so the manifest must stay the same byte for byte.
  EXPECT_EQ(*read_file(manifest), first);

  auto back = rollback_machinery(v.env(), vault);
  ASSERT_TRUE(back) << back.error().display();
  ASSERT_EQ(back->moves.size(), 2u);
  EXPECT_EQ(back->moves[0].vault_rel, "graphify-out");  // last moved, first restored
  EXPECT_EQ(back->moves[0].mode, "rollback");
  EXPECT_FALSE(fs::is_symlink(vault / ".smart-env"));
  EXPECT_EQ(*read_file(vault / "graphify-out/graph.json"), "{}");
  // The manifest goes once everything is restored, so a second rollback finds none and answers
  // with the error below.
  EXPECT_FALSE(fs::exists(manifest));
  EXPECT_EQ(rollback_machinery(v.env(), vault).error().display(),
            "io error: no manifest at " + manifest.string() + " \u2014 nothing to roll back");
}

TEST(VaultMachinery, APartWayFailureKeepsTheMovesMadeInTheManifestAndNeverMergesIntoATarget) {
  Vault v;
  auto vault = v.world.folder("Vault");
  write_text(vault / "CLAUDE.md", "x");
  write_text(vault / ".git", "gitdir: /elsewhere\n");
  write_text(vault / ".smart-env/a", "mine");
  write_text(vault / ".codegraph/b", "mine");
  auto slug = stable_slug(fs::canonical(vault));
  auto cache = studio_sidecar(v.world.home) / "cache" / slug;
  // The second item's destination and its ".bak" both exist: it cannot be moved aside.
  write_text(cache / ".codegraph/old", "theirs");
  // With this name taken as well, the old destination has nowhere to go. The .smart-env cache is
  // handled before .codegraph, so one move is already complete when the failure comes.
  write_text(cache / ".codegraph.bak/older", "theirs");
  auto failed = relocate_machinery(v.env(), vault, false);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(fs::is_symlink(vault / ".smart-env"));  // the first move stays made
  EXPECT_EQ(*read_file(vault / ".codegraph/b"), "mine");  // the second item was not touched
  // The vault's file must not appear among the files of the existing destination, which would mix
  // two caches.
  EXPECT_FALSE(fs::exists(cache / ".codegraph/b"));
  // The manifest has to be on disk although the call failed; without it the rollback could not
  // know of the finished move.
  auto manifest = *read_file(studio_sidecar(v.world.home) / "manifests" / (slug + ".json"));
  EXPECT_NE(manifest.find("\".smart-env\""), std::string::npos);
  // The rollback restores what was recorded.
  ASSERT_TRUE(rollback_machinery(v.env(), vault));
  EXPECT_EQ(*read_file(vault / ".smart-env/a"), "mine");
}

TEST(VaultMachinery, RealGitSeparatesAndRollsBack) {
  World world;
  auto vault = world.folder("Notes Vault");
  write_text(vault / "note.md", "x");
  VaultEnv env{world.home, world.clock->now(), git_with_deadline({world.home / "app-data", {}})};
  auto report = relocate_machinery(env, vault, false);
  ASSERT_TRUE(report) << report.error().display();
  ASSERT_FALSE(report->moves.empty());
  // The vault had no repository, so a new one is made at the target and the vault receives only a
  // pointer to it.
  EXPECT_EQ(report->moves[0].mode, "fresh-init");
  EXPECT_TRUE(report->git_pointer);
  EXPECT_TRUE(fs::is_directory(report->moves[0].target));
  auto back = rollback_machinery(env, vault);
  ASSERT_TRUE(back);
  EXPECT_FALSE(fs::exists(vault / ".git"));  // a fresh repository's pointer is removed; the sidecar keeps it
  EXPECT_TRUE(fs::is_directory(report->moves[0].target));
}


// ---- On a full disk -------------------------------------------------------------------------

bool private_tmpfs(const fs::path& where) { return testing::private_small_tmpfs(where, "8m"); }

// Asks for the same size as the real mount, so the parent can skip the test before it starts a
// child.
bool private_tmpfs_here() { return testing::private_small_tmpfs_possible("8m"); }

// The path stands in single quotes for the shell, so it may hold spaces but not a single quote.
// The name and email let a commit work without any git configuration.
bool git(const fs::path& in, const std::string& args) {
  return std::system(("git -C '" + in.string() + "' -c user.name=t -c user.email=t@t.test " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// In a child of its own (its mounts go with it): the vault is made, the disk filled, the vault
// relocated; on failure what differs goes to standard error and the child exits 1.
void relocate_on_a_full_disk(const fs::path& mount, const std::string& kind) {
  // The exit codes tell the causes apart: 2 for a disk that could not be mounted, 3 for a
  // repository that could not be prepared, 1 for a relocation that misbehaved. _Exit ends the
  // child without running destructors or exit handlers.
  if (!private_tmpfs(mount)) {
    std::fprintf(stderr, "no private tmpfs\n");
    std::_Exit(2);
  }
  const fs::path home = mount / "home";
  // On a disk of its own the vault keeps room; the full one is the sidecar's, in the home.
  const bool elsewhere = kind.ends_with("on another disk");
  const fs::path vault = elsewhere ? mount / "other" / "Vault" : home / "Vault";
  fs::create_directories(home / "app-data");
  if (elsewhere) {
    fs::create_directories(vault.parent_path());
    // A true answer from this call means that the mount failed.
    if (testing::mount_small_tmpfs(vault.parent_path(), "8m")) std::_Exit(2);
  }
  write_text(vault / "CLAUDE.md", "notes\n");
  write_text(vault / "daily/2024-05-01.md", "a day\n");
  if (kind.starts_with("own repository")) {
    if (!git(vault, "init -q") || !git(vault, "add -A") || !git(vault, "commit -qm first")) std::_Exit(3);
  } else if (kind == "separated, with caches") {
    write_text(vault / ".git", "gitdir: /elsewhere\n");
    write_text(vault / ".smart-env/index.json", "{}");
  }
  // Taken once the vault is complete and before the disk is filled. Only the vault is read, so the
  // filler in the home does not show up as a change.
  const auto before = testing::every_byte(vault);
  testing::fill_disk(home / ".filler");
  VaultEnv env{home, std::chrono::system_clock::now(), git_with_deadline({home / "app-data", {}})};
  auto report = relocate_machinery(env, vault, false);
  // Faults are counted and the run goes on, so one failure prints everything that differs.
  int faults = 0;
  if (report) {
    std::fprintf(stderr, "the relocation answered as if it had worked\n");
    ++faults;
  } else if (report.error().display().find("because the disk is full") == std::string::npos) {
    std::fprintf(stderr, "the member reads: %s\n", report.error().display().c_str());
    ++faults;
  }
  // Anything a failed attempt left, removed or rewrote in the vault is printed and counted as a
  // fault of its own.
  for (const std::string& change : testing::byte_changes(before, testing::every_byte(vault))) {
    std::fprintf(stderr, "%s\n", change.c_str());
    ++faults;
  }
  // With room again the same relocation goes through: nothing left behind stands in its way.
  fs::remove(home / ".filler");
  auto again = relocate_machinery(env, vault, false);
  // Success alone is not enough: the vault must end up with a git pointer, whichever state it
  // started from.
  if (!again || !again->git_pointer) {
    std::fprintf(stderr, "with room again: %s\n", again ? "no git pointer" : again.error().display().c_str());
    ++faults;
  }
  // Reading the last commit through the pointer shows that the history came along with the move.
  if (kind.starts_with("own repository") && !git(vault, "log -1 --format=%s")) {
    std::fprintf(stderr, "git no longer works in the vault\n");
    ++faults;
  }
  std::_Exit(faults == 0 ? 0 : 1);
}

// GoogleTest runs suites whose names end in DeathTest before the others.
TEST(VaultMachineryDeathTest, ARelocationOnAFullDiskLeavesTheFolderByteForByteAsItWas) {
  if (!private_tmpfs_here()) GTEST_SKIP() << "no private tmpfs can be mounted here";
  // In this style the child starts the test program afresh instead of continuing from a fork, so
  // the lines before EXPECT_EXIT run again in it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const std::string kind :
       {"fresh", "own repository", "separated, with caches", "fresh, on another disk", "own repository, on another disk"}) {
    SCOPED_TRACE(kind);
    // Each kind gets a new mount point, so neither the filler nor a half-made sidecar of one kind
    // can reach the next.
    testing::TempDir mount("velmoria-full-disk");
    EXPECT_EXIT(relocate_on_a_full_disk(mount.path(), kind), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace velmoria::documents
