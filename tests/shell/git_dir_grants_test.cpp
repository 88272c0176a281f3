// A linked worktree's git folder opens in the jail however its folder came to be allowed, through
// the real launcher: each way a folder is allowed is a row, run as the application runs it (the
// record made as the grant, the run start or the thread checkout makes it) and then a command's git
// in the worktree. Where the folder stays closed, the answer says why and how to allow it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "agent_jail_fixture.h"
#include "core/app_paths.h"
#include "git_repos.h"

namespace velmoria::shell {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::ElementsAre;

class GitDirGrantsTest : public AgentJailTest {
 protected:
  fs::path repo() const { return home() / "repo"; }
  fs::path worktree() const { return home() / "feat"; }
  fs::path app_data() const { return *resolve_app_data(context_); }
  GitDirRecords records() const { return GitDirRecords::in_app_data(app_data(), agent_cache_base(context_)); }
  // What an older version kept beside the build caches.
  GitDirRecords earlier_records() const { return GitDirRecords(agent_cache_base(context_)->parent_path() / "jail-git" / "records"); }
};

TEST_F(GitDirGrantsTest, AWorktreesGitFolderOpensHoweverItsFolderWasAllowed) {
  struct Way {
    const char* what;
    // Allows the worktree as the application would; answers the folders the member let agents change.
    std::function<std::vector<fs::path>()> allow;
    bool opens;
    const char* closed_because = "";  // part of the sentence when it stays closed
  } ways[] = {
      {"granted in this call", [&] { records().remember(worktree()); return std::vector<fs::path>{}; }, true},
      {"granted before, then the member cleared the cache",
       [&] {
         records().remember(worktree());
         fs::remove_all(home() / "cache");
         return std::vector<fs::path>{};
       },
       true},
      {"granted before by an older version, its record in the cache",
       [&] { earlier_records().remember(worktree()); return std::vector<fs::path>{}; }, true},
      {"covered by a parent grant with writes that holds the repository too, no record at all",
       [&] { return std::vector<fs::path>{fs::canonical(home())}; }, true},
      {"covered by a parent grant that does not hold the repository: recorded at the run's start",
       [&] { records().remember_unless_recorded(worktree()); return std::vector<fs::path>{fs::canonical(worktree())}; },
       true},
      {"a reused thread checkout whose record is gone: recorded when it is reused",
       [&] { records().remember_unless_recorded(worktree()); return std::vector<fs::path>{}; }, true},
      {"widened: granted again, over the record of what it was before",
       [&] {
         records().remember(worktree());
         records().remember(worktree());
         return std::vector<fs::path>{};
       },
       true},
      {"never allowed: no record and no grant", [&] { return std::vector<fs::path>{}; }, false, "you have not allowed"},
      {"granted while still a plain folder, a checkout since",
       [&] {
         fs::remove_all(worktree());
         fs::create_directories(worktree());
         records().remember(worktree());
         git_repos::git(repo(), {"worktree", "prune"});
         git_repos::add_worktree(repo(), "../feat", "feat-again");
         records().remember_unless_recorded(worktree());  // a later run keeps the record of the grant
         return std::vector<fs::path>{};
       },
       false, "you have not allowed"},
      {"the records kept inside a folder agents may change",
       [&] {
         records().remember(worktree());
         return std::vector<fs::path>{fs::canonical(home() / "data"), fs::canonical(worktree())};
       },
       false, "lies inside a folder agents may change"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    fs::remove_all(repo());
    fs::remove_all(worktree());
    fs::remove_all(app_data());
    fs::remove_all(home() / "cache" / "Velmoria" / "jail-git");
    git_repos::make_repo(repo());
    git_repos::add_worktree(repo(), "../feat");
    AgentJail run = new_run();
    run.write_grants = way.allow();
    auto ran = run_in(worktree(), run, "git -c user.name=A -c user.email=a@example.org commit -q --allow-empty -m in && echo opened");
    ASSERT_TRUE(ran) << ran.error().display();
    if (way.opens) {
      EXPECT_EQ(ran->stdout_text, "opened\n") << ran->stderr_text;
      EXPECT_THAT(ran->notes, ElementsAre(HasSubstr("changed the repository's git folder")))
          << "only the commit's own changes are told";
    } else {
      EXPECT_THAT(ran->stderr_text, HasSubstr("not a git repository"));
      EXPECT_THAT(ran->notes, Contains(HasSubstr(way.closed_because)));
      EXPECT_THAT(ran->notes, Contains(HasSubstr("Allow agents to change files in " + fs::canonical(repo()).string())))
          << "the way forward names the repository's folder";
    }
  }
}

// The records lie with the application's data, and an older version's are moved there when met.
TEST_F(GitDirGrantsTest, RecordsLieWithTheApplicationsData) {
  git_repos::make_repo(repo());
  git_repos::add_worktree(repo(), "../feat");
  ASSERT_TRUE(earlier_records().remember(worktree()));
  const fs::path key = agent_cache_key(worktree());
  EXPECT_TRUE(records().remember_unless_recorded(worktree())) << "the older record stands for the grant it records";
  EXPECT_TRUE(fs::exists(app_data() / "jail-git-records" / key));
  EXPECT_FALSE(fs::exists(earlier_records().folder() / key)) << "moved out of the cache";
  // A folder whose files verify nothing is recorded as such, and a later pointer does not replace it.
  const fs::path plain = home() / "plain";
  fs::create_directories(plain);
  EXPECT_FALSE(records().remember(plain));
  EXPECT_TRUE(fs::exists(app_data() / "jail-git-records" / agent_cache_key(plain)));
}

}  // namespace
}  // namespace velmoria::shell
