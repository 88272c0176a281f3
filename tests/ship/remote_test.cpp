// The pure rules of the ship flow: branch and path checks, masked and judged push destinations,
// the GitHub repository of an address and the pull-request link in gh's output.
#include <gtest/gtest.h>

#include "ship/remote.h"
#include "ship/ship_checks.h"
#include "ship/ship_flow.h"

namespace velmoria::ship {
namespace {

TEST(ShipBranch, RefusedWithTheFirstSentenceThatApplies) {
  struct Case {
    std::string_view branch;
    std::string answer;  // the trimmed branch, or the sentence
    bool valid;
  } cases[] = {
      {"   ", "branch name is empty", false},
      {" feature/x\n", "feature/x", true},
      {"a@{b", "a@{b", true},
      {"-x", "branch name cannot start with `-`", false},
      {"-/x", "branch name cannot start with `-`", false},
      {"/x", "branch name cannot start, end, or double up on `/`", false},
      {"x/", "branch name cannot start, end, or double up on `/`", false},
      {"a//b", "branch name cannot start, end, or double up on `/`", false},
      {"x.", "branch name cannot contain `..` or end with `.` or `.lock`", false},
      {"x.lock", "branch name cannot contain `..` or end with `.` or `.lock`", false},
      {"a..b", "branch name cannot contain `..` or end with `.` or `.lock`", false},
      {"+x", "branch name cannot start with `+`", false},
      {"a b", "branch name cannot contain ` `", false},
      {"a\xc2\xa0" "b", "branch name cannot contain `\xc2\xa0`", false},
      {"a~b", "branch name cannot contain `~`", false},
      {"a^b", "branch name cannot contain `^`", false},
      {"a:b", "branch name cannot contain `:`", false},
      {"a?b", "branch name cannot contain `?`", false},
      {"a*b", "branch name cannot contain `*`", false},
      {"a[b", "branch name cannot contain `[`", false},
      {"a\\b", "branch name cannot contain `\\`", false},
      {std::string_view("a\0b", 3), std::string("branch name cannot contain `") + '\0' + "`", false},
      {"a\x7f" "b", "branch name cannot contain `\x7f`", false},
      {":refs/heads/x", "branch name cannot contain `:`", false},
  };
  for (const Case& c : cases) {
    auto checked = validate_branch(c.branch);
    ASSERT_EQ(checked.has_value(), c.valid) << c.branch;
    EXPECT_EQ(c.valid ? *checked : checked.error(), c.answer) << c.branch;
  }
  EXPECT_TRUE(validate_branch(std::string(1 << 20, 'a')));  // git decides on very long names
}

TEST(ShipPaths, StayInsideTheFolderAndAreNeverOptions) {
  struct Case {
    std::string_view path;
    std::string answer;
    bool valid;
  } cases[] = {
      {"  ", "empty path", false},
      {" src/a.txt ", "src/a.txt", true},
      {"a..b/c", "a..b/c", true},
      {"-rf", "path cannot start with `-`: -rf", false},
      {"/etc/passwd", "path must be workspace-relative: /etc/passwd", false},
      {":(glob)*", "path cannot start with `:`: :(glob)*", false},
      {"..", "path escapes the workspace: ..", false},
      {"../x", "path escapes the workspace: ../x", false},
      {"a/../b", "path escapes the workspace: a/../b", false},
      {"a/..", "path escapes the workspace: a/..", false},
  };
  for (const Case& c : cases) {
    auto checked = validate_commit_path(c.path);
    ASSERT_EQ(checked.has_value(), c.valid) << c.path;
    EXPECT_EQ(c.valid ? *checked : checked.error(), c.answer) << c.path;
  }
}

TEST(ShipRemote, UserInformationIsMasked) {
  struct Case {
    std::string_view address, shown;
  } cases[] = {
      {"https://user:secret@example.com/a/b.git", "https://***@example.com/a/b.git"},
      {"https://a@b@example.com:8443/x", "https://***@example.com:8443/x"},
      {"https://example.com/a@b", "https://example.com/a@b"},
      {"ssh://git@github.com/a/b", "ssh://***@github.com/a/b"},
      {"https://token@example.com", "https://***@example.com"},
      {"git@github.com:a/b.git", "git@github.com:a/b.git"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_remote(c.address), c.shown) << c.address;
}

TEST(ShipRemote, GithubRepositoryAndItsComparePage) {
  struct Case {
    std::string_view address;
    std::optional<std::string_view> slug;
  } cases[] = {
      {"git@github.com:acme/widgets.git", "acme/widgets"},
      {"ssh://git@github.com/acme/widgets", "acme/widgets"},
      {" https://github.com/acme/widgets/// ", "acme/widgets"},
      {"http://github.com/acme/widgets.git", "acme/widgets"},
      {"https://github.com/a//b/", "a//b"},
      {"https://github.com/a/b/c", std::nullopt},
      {"https://github.com/a", std::nullopt},
      {"https://GitHub.com/a/b", std::nullopt},
      {"https://gitlab.com/a/b", std::nullopt},
      {"https://user@github.com/a/b", std::nullopt},
      {"git@github.com:", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(github_repo_slug(c.address), c.slug) << c.address;
  EXPECT_EQ(compare_url("git@github.com:acme/widgets.git", "feature/x"),
            "https://github.com/acme/widgets/compare/feature/x?expand=1");
  EXPECT_EQ(compare_url("https://example.com/acme/widgets.git", "x"), std::nullopt);
}

TEST(ShipRemote, DestinationsThatRunAProgramOrLocalHooksAreRefused) {
  const std::string folder =
      "this repository's remote is the folder `{}` on this computer, which makes git run that repository's hooks as you "
      "to receive the push. Shipping is blocked until you review the remote — an agent working in this folder can set "
      "it.";
  auto local = [&](std::string_view shown) {
    std::string text = folder;
    text.replace(text.find("{}"), 2, shown);
    return text;
  };
  struct Case {
    std::string_view destination;
    std::optional<std::string> refusal;
  } cases[] = {
      {"https://github.com/a/b", std::nullopt},
      {"git://127.0.0.1:9418/x.git", std::nullopt},
      {"ssh://git@host/x", std::nullopt},
      {"git@host:x.git", std::nullopt},
      {"host:x", std::nullopt},
      {"ext::sh -c evil", "this repository's remote uses the `ext::` transport, which makes git run a program to reach "
                          "it. Shipping is blocked until you review the remote — an agent working in this folder can "
                          "set it."},
      {"fd::3/x", "this repository's remote uses the `fd::` transport, which makes git run a program to reach it. "
                  "Shipping is blocked until you review the remote — an agent working in this folder can set it."},
      {"/srv/repo.git", local("/srv/repo.git")},
      {"../repo.git", local("../repo.git")},
      {"repo", local("repo")},
      {"./a:b", local("./a:b")},
      {"./x://y", local("./x://y")},
      {"file:///srv/repo.git", local("file:///srv/repo.git")},
      {"file://user:pw@host/srv/repo.git", local("file://***@host/srv/repo.git")},
  };
  for (const Case& c : cases) EXPECT_EQ(refused_destination(c.destination), c.refusal) << c.destination;
}

TEST(ShipPullRequest, TheLinkIsTheFirstPullAddress) {
  struct Case {
    std::string_view output;
    std::optional<std::string> link;
  } cases[] = {
      {"Creating pull request for x into main in acme/w\n\nhttps://github.com/acme/w/pull/7.\n",
       "https://github.com/acme/w/pull/7"},
      {"https://github.com/acme/w/compare https://github.com/acme/w/pull/8,., https://x/pull/9",
       "https://github.com/acme/w/pull/8"},
      {"see http://github.com/acme/w/pull/7", std::nullopt},
      {"done", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pull_request_link(c.output), c.link) << c.output;
}

}  // namespace
}  // namespace velmoria::ship
