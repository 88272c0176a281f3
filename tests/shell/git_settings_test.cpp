// The member's git settings as the agent jail shows them: the filter on its own (what it must
// leave out, what it must keep as git reads it), then through the real launcher with canaries in
// a temporary home.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "agent_jail_fixture.h"
#include "support/temp_dir.h"
#include "shell/sandbox/bind_source.h"
#include "shell/sandbox/git_config_filter.h"
#include "shell/sandbox/git_settings.h"

namespace velmoria::shell {
namespace {

constexpr std::string_view kCanary = "canary-7f3a9";

TEST(GitConfigFilter, EverySecretGitDocumentsIsLeftOut) {
  struct Case {
    const char* what;
    std::string config;
  } cases[] = {
      {"a credential helper holding a token", "[credential]\n\thelper = \"!f() { echo password=canary-7f3a9; }; f\"\n"},
      {"a credential section for one host", "[credential \"https://example.com\"]\n\tusername = canary-7f3a9\n"},
      {"the old spelling of a credential section", "[Credential.https://example.com]\n\tusername = canary-7f3a9\n"},
      {"an Authorization header", "[http]\n\textraHeader = Authorization: Bearer canary-7f3a9\n"},
      {"a header for one host, in capitals", "[HTTP \"https://example.com/\"]\n\tEXTRAHEADER = X-Token: canary-7f3a9\n"},
      {"a mail password", "[sendemail]\n\tsmtpPass = canary-7f3a9\n"},
      {"a mail password of one identity", "[sendemail \"work\"]\n\tsmtppass = canary-7f3a9\n"},
      {"an IMAP password", "[imap]\n\tpass = canary-7f3a9\n"},
      {"a CVS database password", "[gitcvs]\n\tdbPass = canary-7f3a9\n"},
      {"a user and password in a rewritten URL", "[url \"https://ada:canary-7f3a9@example.com/\"]\n\tinsteadOf = https://example.com/\n"},
      {"a token as the user of a remote", "[remote \"origin\"]\n\turl = https://canary-7f3a9@example.com/x.git\n"},
      {"a proxy with a password", "[http]\n\tproxy = http://ada:canary-7f3a9@proxy:3128\n"},
      {"an included file", "[include]\n\tpath = ~/.canary-7f3a9\n"},
      {"a conditional include", "[includeIf \"gitdir:~/work/\"]\n\tpath = ~/.canary-7f3a9\n"},
      {"another program's token", "[hub]\n\toauthtoken = canary-7f3a9\n"},
      {"a secret continued onto the next line", "[http]\n\textraHeader = Authorization: \\\n canary-7f3a9\n"},
      {"a secret after an unreadable header", "[user\n\tname = canary-7f3a9\n"},
      {"a header git refuses, then its keys", "[user \"x\" ]\n\tname = canary-7f3a9\n"},
      {"a key after a section on the same line", "[credential] helper = canary-7f3a9\n"},
      {"a NUL in the text", std::string("[user]\n\tname = canary-7f3a9\0\n", 29)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string kept = filtered_git_config("[user]\n\temail = ada@example.com\n" + c.config);
    EXPECT_EQ(kept.find(kCanary), std::string::npos) << kept;
  }
}

TEST(GitConfigFilter, WhatGitNeedsIsKeptAsGitReadsIt) {
  struct Case {
    const char* what;
    std::string config;
    std::string kept;
  } cases[] = {
      {"a name and an address", "[user]\n  name = Ada Lovelace\n\temail = ada@example.com ; mine\n",
       "[user]\n\tname = Ada Lovelace\n\temail = ada@example.com\n"},
      {"aliases with quotes and escapes", "[alias]\n\tlg = log --format=\"%h \\\"%s\\\"\"\n\tst = status\\\n -s\n",
       "[alias]\n\tlg = \"log --format=%h \\\"%s\\\"\"\n\tst = status -s\n"},
      {"spaces kept at the ends and a comment sign", "[alias]\n\tx = \" a # b \"\n", "[alias]\n\tx = \" a # b \"\n"},
      {"a boolean written bare", "[pull]\n\trebase\n", "[pull]\n\trebase\n"},
      {"an ssh URL rewrite, whose user is no secret",
       "[url \"ssh://git@example.com/\"]\n\tinsteadOf = https://example.com/\n",
       "[url \"ssh://git@example.com/\"]\n\tinsteadof = https://example.com/\n"},
      {"two sections", "[core]\n\teditor = vim\n[init]\n\tdefaultBranch = main\n",
       "[core]\n\teditor = vim\n[init]\n\tdefaultbranch = main\n"},
      {"a filter of git-lfs", "[filter \"lfs\"]\n\tprocess = git-lfs filter-process\n\trequired = true\n",
       "[filter \"lfs\"]\n\tprocess = git-lfs filter-process\n\trequired = true\n"},
      {"the old spelling of a subsection", "[Color.Diff]\n\tmeta = yellow\n", "[color \"diff\"]\n\tmeta = yellow\n"},
      {"a safe folder and the other keys of http",
       "[safe]\n\tdirectory = *\n[http]\n\tsslVerify = false\n\textraHeader = A: b\n",
       "[safe]\n\tdirectory = *\n[http]\n\tsslverify = false\n"},
      {"comments and blank lines", "# mine\n\n; also mine\n[user]\n\tname = Ada # me\n", "[user]\n\tname = Ada\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(filtered_git_config(c.config), c.kept);
  }
}

TEST(GitConfigFilter, SecretUrlsAreTheOnesGitSendsACredentialIn) {
  for (const char* secret : {"https://a:b@h/", "https://token@h", "ftp://u@h/x", "ssh://git:pw@h/x", "x HTTPS://t@h y"}) {
    SCOPED_TRACE(secret);
    EXPECT_TRUE(holds_secret_url(secret));
  }
  for (const char* plain : {"ssh://git@h/x", "https://h/a@b", "https://h/?q=a:b@c", "ada@example.com", "git@h:x.git",
                            "https://h:8443/x"}) {
    SCOPED_TRACE(plain);
    EXPECT_FALSE(holds_secret_url(plain));
  }
}

// The copies made from a temporary home whose settings are the member's own links into a dotfiles
// folder, and files copied as they are that a link or another name stands for.
TEST(GitSettingsCopies, TheMembersOwnLinksAreFollowedAndWhatIsCopiedAsItIsIsTheFileItself) {
  velmoria::testing::TempDir root("git-settings");
  const fs::path home = root / "home";
  const fs::path dotfiles = home / "dotfiles";
  fs::create_directories(dotfiles / "git");
  fs::create_directories(home / ".config");
  std::ofstream(dotfiles / "gitconfig") << "[user]\n\tname = Ada\n\tpassword = " << kCanary << "\n";
  fs::create_symlink("dotfiles/gitconfig", home / ".gitconfig");
  // A folder linked into the dotfiles, whose config is a link again, two steps long.
  fs::create_symlink("../dotfiles/git", home / ".config" / "git");
  std::ofstream(dotfiles / "git-config") << "[alias]\n\tco = checkout\n";
  fs::create_symlink("../git-config", dotfiles / "git" / "config-step");
  fs::create_symlink("config-step", dotfiles / "git" / "config");
  std::ofstream(dotfiles / "git" / "ignore") << "*.swp\n";
  // `attributes` is a second name of a file that is no attributes at all.
  std::ofstream(home / "token") << kCanary << "\n";
  fs::create_hard_link(home / "token", dotfiles / "git" / "attributes");

  const auto copies_now = [&] {
    return jail_git_settings({home / ".gitconfig", readable_real_folder(home / ".config" / "git")}, root / "store");
  };
  const JailGitSettings copies = copies_now();
  ASSERT_TRUE(copies.gitconfig);
  ASSERT_TRUE(copies.git_folder);
  EXPECT_EQ(slurp(*copies.gitconfig), "[user]\n\tname = Ada\n");
  EXPECT_FALSE(fs::is_symlink(*copies.gitconfig));
  EXPECT_EQ(slurp(*copies.git_folder / "config"), "[alias]\n\tco = checkout\n");
  EXPECT_EQ(slurp(*copies.git_folder / "ignore"), "*.swp\n");
  EXPECT_FALSE(fs::exists(*copies.git_folder / "attributes"));

  // With one name the file is copied as it is; an `ignore` that is a link (one a command could
  // plant in a dotfiles checkout) is not followed, even to a file of the member's.
  fs::remove(home / "token");
  fs::remove(dotfiles / "git" / "ignore");
  std::ofstream(home / "key") << kCanary << "\n";
  fs::create_symlink(home / "key", dotfiles / "git" / "ignore");
  const JailGitSettings later = copies_now();
  ASSERT_TRUE(later.git_folder);
  EXPECT_EQ(slurp(*later.git_folder / "attributes"), std::string(kCanary) + "\n");
  EXPECT_FALSE(fs::exists(*later.git_folder / "ignore"));

  // A link to a file that keeps nothing as settings (a key), or to nothing, gives no copy.
  fs::remove(home / ".gitconfig");
  fs::create_symlink(home / "key", home / ".gitconfig");
  EXPECT_FALSE(copies_now().gitconfig);
  const JailGitSettings none = jail_git_settings({home / "missing", readable_real_folder(home / "nothing")}, root / "store");
  EXPECT_FALSE(none.gitconfig);
  EXPECT_FALSE(none.git_folder);
}

// A link of another user's is not followed: the member's settings are what they made.
TEST(GitSettingsCopies, ALinkOfAnotherUsersIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's link needs root";
  velmoria::testing::TempDir root("git-settings");
  std::ofstream(root / "theirs") << "[user]\n\tname = Mallory\n";
  fs::create_symlink(root / "theirs", root / ".gitconfig");
  ASSERT_EQ(::lchown((root / ".gitconfig").c_str(), 65534, 65534), 0);
  EXPECT_FALSE(jail_git_settings({root / ".gitconfig", std::nullopt}, root / "store").gitconfig);
}

// Canaries in every place git keeps a secret of the member's; the jail's git still reads the name.
TEST_F(AgentJailTest, NoCredentialOfTheMembersGitIsInTheJail) {
  const std::string canary(kCanary);
  // The member's git folder is where XDG_CONFIG_HOME says; the usual one must not show either.
  const fs::path git = home() / "config" / "git";
  fs::create_directories(git);
  fs::create_directories(home() / ".config" / "git");
  std::ofstream(home() / ".git-credentials") << "https://ada:" << canary << "@example.com\n";
  std::ofstream(git / "credentials") << "https://ada:" << canary << "@example.com\n";
  std::ofstream(home() / ".config" / "git" / "credentials") << "https://ada:" << canary << "@example.com\n";
  std::ofstream(git / "ignore") << "*.swp\n";
  std::ofstream(git / "config") << "[alias]\n\tco = checkout\n[credential]\n\thelper = store\n";
  std::ofstream(home() / ".gitconfig") << "[user]\n\tname = Ada\n[http]\n\textraHeader = Authorization: Bearer " << canary
                                       << "\n[sendemail]\n\tsmtpPass = " << canary << "\n[url \"https://ada:" << canary
                                       << "@example.com/\"]\n\tinsteadOf = https://example.com/\n"
                                       // Secrets by what they hold: a proxy without a scheme, a key git does not
                                       // document, a password the redactor knows in a command git runs.
                                       << "[http]\n\tproxy = ada:" << canary << "@proxy.example.com:3128\n[user]\n\tpassword = "
                                       << canary << "\n[core]\n\tsshCommand = sshpass -p " << canary << " ssh\n";
  auto output = run(
      "git config --global user.name; git config --get alias.co; "
      "test -e \"$HOME/.config/git/ignore\" && echo ignore kept; "
      "for f in \"$HOME/.git-credentials\" \"$HOME/.config/git/credentials\"; do test -e \"$f\" && echo \"$f\"; done; "
      "git config --list --show-origin; grep -rs " + canary + " \"$HOME\" /tmp; "
      "grep -s " + home().string() + " /proc/self/mountinfo | grep -v -e /.cargo -e /.rustup -e /project; true");
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->stdout_text.find(canary), std::string::npos) << output->stdout_text;
  EXPECT_EQ(output->stdout_text.find("credentials"), std::string::npos) << output->stdout_text;
  EXPECT_TRUE(output->stdout_text.starts_with("Ada\ncheckout\nignore kept\n")) << output->stdout_text << output->stderr_text;

  // A change of the member's settings reaches the next command.
  std::ofstream(home() / ".gitconfig") << "[user]\n\tname = Grace\n";
  auto changed = run("git config --global user.name");
  ASSERT_TRUE(changed) << changed.error().display();
  EXPECT_EQ(changed->stdout_text, "Grace\n") << changed->stderr_text;
}

// Settings kept in a dotfiles folder reach the jail's git through the member's links, the folder
// itself never showing.
TEST_F(AgentJailTest, SettingsLinkedFromADotfilesFolderReachTheJail) {
  const fs::path dotfiles = home() / "dotfiles";
  fs::create_directories(dotfiles / "git");
  std::ofstream(dotfiles / "gitconfig") << "[user]\n\tname = Ada\n\ttoken = " << kCanary << "\n";
  std::ofstream(dotfiles / "git" / "config") << "[alias]\n\tco = checkout\n";
  std::ofstream(dotfiles / "notes") << kCanary << "\n";
  fs::create_symlink("dotfiles/gitconfig", home() / ".gitconfig");
  fs::create_directories(home() / "config");  // XDG_CONFIG_HOME
  fs::create_symlink("../dotfiles/git", home() / "config" / "git");
  auto output = run("git config --global user.name; git config --get alias.co; git config --get user.token; "
                    "cat \"$HOME/dotfiles/notes\" \"$HOME/dotfiles/gitconfig\" 2>/dev/null; true");
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->stdout_text, "Ada\ncheckout\n") << output->stderr_text;
}

}  // namespace
}  // namespace velmoria::shell
