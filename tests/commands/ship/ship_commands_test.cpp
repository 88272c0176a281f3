// The three ship commands as the interface calls them: only folders the member allowed, status,
// a commit, and a publish to a served repository whose audit row lands in the audit log.
#include <gtest/gtest.h>

#include <fstream>

#include "agent_grants/run_root.h"
#include "audit/audit_store.h"
#include "git_daemon.h"
#include "ship/git.h"
#include "support/backend_world.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::trunc) << text;
}

class ShipCommands : public testing::BackendWorld {
 protected:
  ShipCommands()
      : BackendWorld([](const fs::path& home, MapEnvironment& env) {
          env.set("PATH", (home / "bin").string() + ":/usr/bin:/bin");
        }) {}
  void SetUp() override {
    auto facts = grants::RootFacts::for_app(context_, false);
    ASSERT_TRUE(facts);
    project_ = facts->teammate_workspaces / "project";
    fs::create_directories(project_);
    git_ = ship::GitSetting{home_ / "git-app-data", "/usr/bin:/bin", std::nullopt, std::chrono::seconds(20)};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"init", "-q", "-b", "main"}, {"config", "user.name", "Ada"},
          {"config", "user.email", "ada@example.com"}, {"commit", "-q", "--allow-empty", "-m", "start"}})
      ASSERT_TRUE(ship::git(git_, project_, args));
  }
  Json args_for(const fs::path& folder, Json more = Json::object()) {
    Json args{{"workspaceRoot", folder.string()}};
    args.update(more);
    return args;
  }

  fs::path project_;
  ship::GitSetting git_;
};

TEST_F(ShipCommands, OnlyAllowedFoldersAreShipped) {
  fs::create_directories(home_ / "elsewhere");
  const std::string not_held =
      "That folder is not one you have allowed, so nothing was committed or pushed. Send your teammate a message there "
      "first, and allow the folder when asked.";
  struct Case {
    std::string folder, error;
  } cases[] = {
      {"", "That folder could not be found."},
      {"relative/folder", "That folder could not be found."},
      {(home_ / "missing").string(), "That folder could not be found."},
      {(home_ / "elsewhere").string(), not_held},
  };
  for (const Case& c : cases) {
    const Json folder{{"workspaceRoot", c.folder}};
    EXPECT_EQ(err("ship_status", folder.dump()), c.error) << c.folder;
    EXPECT_EQ(err("ship_commit", Json{{"workspaceRoot", c.folder}, {"branch", "b"}, {"message", "m"}, {"paths", {"a"}}}.dump()),
              c.error);
    EXPECT_EQ(err("ship_publish", Json{{"workspaceRoot", c.folder}, {"branch", "b"}, {"title", "t"}, {"body", ""}}.dump()),
              c.error);
  }
}

TEST_F(ShipCommands, StatusCommitAndAuditedPublish) {
  testing::GitDaemon daemon(home_ / "served");
  ASSERT_TRUE(daemon.running());
  ASSERT_TRUE(ship::git(git_, home_ / "served", {"init", "-q", "--bare", "remote.git"}));
  ASSERT_TRUE(ship::git(git_, project_, {"remote", "add", "origin", daemon.url("remote.git")}));
  write_file(home_ / "bin" / "gh", "#!/bin/sh\necho 'Creating pull request'\necho https://github.com/acme/widgets/pull/3.\n");
  fs::permissions(home_ / "bin" / "gh", fs::perms::owner_all);

  EXPECT_EQ(ok("ship_status", args_for(project_).dump()),
            (Json{{"is_repo", true}, {"branch", "main"}, {"remote_url", daemon.url("remote.git")},
                  {"repo_root", fs::canonical(project_).string()}, {"ahead", nullptr}, {"behind", nullptr}}));

  write_file(project_ / "notes.md", "shipped\n");
  Json committed = ok("ship_commit", args_for(project_, {{"branch", "teammate/notes"}, {"message", "Add notes"},
                                                         {"paths", {"notes.md"}}})
                                         .dump());
  EXPECT_EQ(committed["branch"], "teammate/notes");
  EXPECT_EQ(committed["sha"], ship::git(git_, project_, {"rev-parse", "--short", "HEAD"}).value());

  Json published = ok("ship_publish", args_for(project_, {{"branch", "teammate/notes"}, {"title", "Notes"},
                                                          {"body", "Body"}})
                                          .dump());
  EXPECT_EQ(published, (Json{{"branch", "teammate/notes"}, {"pushed", true},
                             {"pr_url", "https://github.com/acme/widgets/pull/3"}, {"compare_url", nullptr},
                             {"note", nullptr}}));
  EXPECT_TRUE(ship::git(git_, home_ / "served" / "remote.git", {"rev-parse", "--verify", "refs/heads/teammate/notes"}));

  auto store = audit::AuditStore::open(audit::audit_db_path(context_).value());
  ASSERT_TRUE(store);
  auto rows = store->list_raw();
  ASSERT_TRUE(rows);
  std::vector<audit::RawAuditRow> ships;
  for (auto& row : *rows)
    if (row.action_type == "ship") ships.push_back(row);
  ASSERT_EQ(ships.size(), 1u);
  EXPECT_EQ(ships[0].source_workflow, "ship");
  EXPECT_TRUE(ships[0].user_confirmed);
  // The log keeps a payload's members in its own (sorted) order.
  EXPECT_EQ(ships[0].payload.size(), 3u);
  EXPECT_EQ(ships[0].payload["operation"], "push_and_pr");
  EXPECT_EQ(ships[0].payload["branch"], "teammate/notes");
  EXPECT_EQ(ships[0].payload["remote"], daemon.url("remote.git"));
}

}  // namespace
}  // namespace velmoria
