// The copy of git settings judged by what each entry holds: a table the copy must leave out and a
// table of the member's ordinary settings it must keep as they are, each under the keys the
// installed git documents and under the shorter list kept where git cannot say; a repository's own
// config with its remotes' credentials taken out; how git's list of keys is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/sandbox/git_config_filter.h"
#include "shell/sandbox/installed_git_keys.h"

namespace velmoria::shell {
namespace {

constexpr std::string_view kCanary = "canary-7f3a9";
// A token of the shape a clone's URL carries (the redactor knows it by its shape alone).
const std::string kToken = "ghp_" + std::string("Zq8mK2vX9pL4nR7tW1yB3cF6hJ0dG5sA8eQ2");

struct KeySet {
  const char* name;
  const GitConfigKeys* keys;
};

std::vector<KeySet> key_sets() {
  static const GitConfigKeys without_git = git_keys_from(std::nullopt);
  return {{"the installed git's keys", &installed_git_keys()}, {"the keys kept without git", &without_git}};
}

TEST(GitConfigCopy, WhatHoldsASecretIsLeftOutWhateverItIsCalled) {
  struct Case {
    const char* what;
    std::string config;
    std::string secret;
  } cases[] = {
      {"a proxy's password with no scheme", "[http]\n\tproxy = ada:canary-7f3a9@proxy.example.com:3128\n", ""},
      {"a proxy's password for one URL", "[http \"https://example.com/\"]\n\tproxy = ada:canary-7f3a9@proxy:3128\n", ""},
      {"a remote's proxy naming only a user", "[remote \"origin\"]\n\tproxy = canary-7f3a9@proxy:3128\n", ""},
      {"a socks proxy naming a user", "[http]\n\tproxy = socks5://canary-7f3a9@proxy:1080\n", ""},
      {"a password holding an apostrophe", "[remote \"origin\"]\n\turl = https://ada:it's-canary-7f3a9@example.com/x.git\n",
       ""},
      {"a password holding a blank, as git reads a URL whole",
       "[remote \"origin\"]\n\turl = \"https://ada:two canary-7f3a9@example.com/x.git\"\n", ""},
      {"a password with an apostrophe inside an alias",
       "[alias]\n\tpub = !git push https://ada:x'canary-7f3a9@example.com/x.git main\n", ""},
      {"a password in a URL of a section with sub-delimiters",
       "[url \"https://ada:(canary-7f3a9)!$@example.com/\"]\n\tinsteadOf = https://example.com/\n", ""},
      {"a key git does not document in its user section", "[user]\n\tpassword = canary-7f3a9\n", ""},
      {"a token beside the user's name", "[user]\n\ttoken = canary-7f3a9\n", ""},
      {"a key git does not document in its core section", "[core]\n\tgithubToken = canary-7f3a9\n", ""},
      {"a key under a section git only heads with a star", "[feature]\n\ttoken = canary-7f3a9\n", ""},
      {"a key under one URL that http does not document", "[http \"https://example.com/\"]\n\ttoken = canary-7f3a9\n", ""},
      {"another program's section", "[github]\n\toauth-token = canary-7f3a9\n", ""},
      {"a token in an alias", "[alias]\n\tapi = !curl -H 'Authorization: token " + kToken + "' https://api.example.com\n",
       kToken},
      {"sshpass in the ssh command", "[core]\n\tsshCommand = sshpass -p canary-7f3a9 ssh -o StrictHostKeyChecking=no\n",
       ""},
      {"a password handed to a filter driver",
       "[filter \"crypt\"]\n\tsmudge = openssl enc -d -aes-256-cbc -pass pass:canary-7f3a9\n", ""},
      {"curl's user and password in an alias", "[alias]\n\tship = !curl -u ada:canary-7f3a9 https://example.com/hook\n",
       ""},
      {"entries after a line git refuses are not the alias section's",
       "[alias]\n\tst = status\n\"credential\"]\n\thelper = store --file ~/canary-7f3a9\n", ""},
      {"entries after an open quote", "[alias]\n\tx = \"open\n\ty = canary-7f3a9\n", ""},
  };
  for (const KeySet& set : key_sets()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(set.name) + ": " + c.what);
      const std::string secret = c.secret.empty() ? std::string(kCanary) : c.secret;
      const std::string kept = filtered_git_config("[user]\n\tname = Ada\n" + c.config, *set.keys);
      EXPECT_EQ(kept.find(secret), std::string::npos) << kept;
      EXPECT_TRUE(kept.starts_with("[user]\n\tname = Ada\n")) << kept;
    }
  }
}

TEST(GitConfigCopy, TheMembersOrdinarySettingsAreKeptAsTheyAre) {
  struct Case {
    const char* what;
    std::string config;
    std::string kept;
  } cases[] = {
      {"a name, an address and a signing key",
       "[user]\n\tname = Ada Lovelace\n\temail = ada@example.com\n\tsigningKey = ~/.ssh/id_ed25519.pub\n",
       "[user]\n\tname = Ada Lovelace\n\temail = ada@example.com\n\tsigningkey = ~/.ssh/id_ed25519.pub\n"},
      {"aliases without secrets",
       "[alias]\n\tco = checkout\n\tlast = log -1 HEAD\n\tamend = commit --amend --no-edit\n"
       "\tsync = !git fetch origin && git rebase origin/main\n\tmine = log --author=ada@example.com\n"
       "\tsite = !xdg-open https://example.com/docs && echo ada@example.com\n",
       "[alias]\n\tco = checkout\n\tlast = log -1 HEAD\n\tamend = commit --amend --no-edit\n"
       "\tsync = !git fetch origin && git rebase origin/main\n\tmine = log --author=ada@example.com\n"
       "\tsite = !xdg-open https://example.com/docs && echo ada@example.com\n"},
      {"an alias with a format of its own", "[alias]\n\tlg = log --graph --pretty=format:'%h %an %s'\n",
       "[alias]\n\tlg = log --graph --pretty=format:'%h %an %s'\n"},
      {"git-lfs's filter",
       "[filter \"lfs\"]\n\tclean = git-lfs clean -- %f\n\tsmudge = git-lfs smudge -- %f\n"
       "\tprocess = git-lfs filter-process\n\trequired = true\n",
       "[filter \"lfs\"]\n\tclean = git-lfs clean -- %f\n\tsmudge = git-lfs smudge -- %f\n"
       "\tprocess = git-lfs filter-process\n\trequired = true\n"},
      {"the editor and line ends", "[core]\n\teditor = code --wait\n\tautocrlf = input\n\texcludesFile = ~/.gitignore_global\n",
       "[core]\n\teditor = code --wait\n\tautocrlf = input\n\texcludesfile = ~/.gitignore_global\n"},
      {"an ssh command with a key of its own", "[core]\n\tsshCommand = ssh -i ~/.ssh/id_work -o IdentitiesOnly=yes\n",
       "[core]\n\tsshcommand = ssh -i ~/.ssh/id_work -o IdentitiesOnly=yes\n"},
      {"pull, push and the first branch",
       "[pull]\n\trebase = true\n[push]\n\tautoSetupRemote = true\n[init]\n\tdefaultBranch = main\n",
       "[pull]\n\trebase = true\n[push]\n\tautosetupremote = true\n[init]\n\tdefaultbranch = main\n"},
      {"rewrites to ssh, with ssh's user", "[url \"git@github.com:\"]\n\tinsteadOf = https://github.com/\n",
       "[url \"git@github.com:\"]\n\tinsteadof = https://github.com/\n"},
      {"a rewrite without credentials", "[url \"https://mirror.example.com/\"]\n\tinsteadOf = https://example.com/\n",
       "[url \"https://mirror.example.com/\"]\n\tinsteadof = https://example.com/\n"},
      {"a remote by ssh with its refs",
       "[remote \"origin\"]\n\turl = ssh://git@example.com/team/app.git\n\tfetch = +refs/heads/*:refs/remotes/origin/*\n",
       "[remote \"origin\"]\n\turl = ssh://git@example.com/team/app.git\n\tfetch = +refs/heads/*:refs/remotes/origin/*\n"},
      {"a branch's upstream", "[branch \"main\"]\n\tremote = origin\n\tmerge = refs/heads/main\n",
       "[branch \"main\"]\n\tremote = origin\n\tmerge = refs/heads/main\n"},
      {"a proxy without a user", "[http]\n\tproxy = proxy.example.com:3128\n", "[http]\n\tproxy = proxy.example.com:3128\n"},
      {"a package path with an @ after the host", "[remote \"npm\"]\n\turl = https://example.com/@scope/pkg.git\n",
       "[remote \"npm\"]\n\turl = https://example.com/@scope/pkg.git\n"},
      {"signing with ssh", "[commit]\n\tgpgSign = true\n[gpg]\n\tformat = ssh\n[gpg \"ssh\"]\n\tallowedSignersFile = ~/.ssh/allowed\n",
       "[commit]\n\tgpgsign = true\n[gpg]\n\tformat = ssh\n[gpg \"ssh\"]\n\tallowedsignersfile = ~/.ssh/allowed\n"},
      {"a safe folder and a merge style", "[safe]\n\tdirectory = /srv/shared\n[merge]\n\tconflictStyle = diff3\n",
       "[safe]\n\tdirectory = /srv/shared\n[merge]\n\tconflictstyle = diff3\n"},
      {"a good header after a refused line opens its section again",
       "[alias]\n\tst = status\n\t0bad line\n[alias]\n\tco = checkout\n", "[alias]\n\tst = status\n\tco = checkout\n"},
  };
  for (const KeySet& set : key_sets()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(set.name) + ": " + c.what);
      EXPECT_EQ(filtered_git_config(c.config, *set.keys), c.kept);
    }
  }
}

TEST(GitConfigCopy, ARepositorysRemotesAnswerWithoutTheirCredentials) {
  struct Case {
    const char* what;
    std::string config;
    std::string kept;
  } cases[] = {
      {"a clone's token as user and password",
       "[remote \"origin\"]\n\turl = https://x-access-token:" + kToken + "@github.com/team/app.git\n",
       "[remote \"origin\"]\n\turl = https://github.com/team/app.git\n"},
      {"a token as the user", "[remote \"origin\"]\n\tpushurl = https://" + kToken + "@github.com/team/app.git\n",
       "[remote \"origin\"]\n\tpushurl = https://github.com/team/app.git\n"},
      {"a password with an apostrophe", "[remote \"up\"]\n\turl = https://ada:it's-canary-7f3a9@example.com/x.git\n",
       "[remote \"up\"]\n\turl = https://example.com/x.git\n"},
      {"a proxy's user and password without a scheme", "[http]\n\tproxy = ada:canary-7f3a9@proxy:3128\n",
       "[http]\n\tproxy = proxy:3128\n"},
      {"a proxy's user with a scheme", "[remote \"origin\"]\n\tproxy = http://canary-7f3a9@proxy:3128\n",
       "[remote \"origin\"]\n\tproxy = http://proxy:3128\n"},
      {"a section named by a URL with a password", "[http \"https://ada:canary-7f3a9@example.com/\"]\n\tsslVerify = false\n",
       ""},
      {"a credential section", "[credential]\n\thelper = store --file ~/canary-7f3a9\n", ""},
      {"a repository's own settings",
       "[core]\n\trepositoryformatversion = 1\n\tfilemode = true\n\tbare = false\n\tlogallrefupdates = true\n"
       "[extensions]\n\tobjectFormat = sha256\n\tpartialClone = origin\n",
       "[core]\n\trepositoryformatversion = 1\n\tfilemode = true\n\tbare = false\n\tlogallrefupdates = true\n"
       "[extensions]\n\tobjectformat = sha256\n\tpartialclone = origin\n"},
      {"an ssh remote and its branch",
       "[remote \"origin\"]\n\turl = git@github.com:team/app.git\n\tfetch = +refs/heads/*:refs/remotes/origin/*\n"
       "[branch \"main\"]\n\tremote = origin\n\tmerge = refs/heads/main\n",
       "[remote \"origin\"]\n\turl = git@github.com:team/app.git\n\tfetch = +refs/heads/*:refs/remotes/origin/*\n"
       "[branch \"main\"]\n\tremote = origin\n\tmerge = refs/heads/main\n"},
      {"git-lfs's settings of a repository",
       "[lfs]\n\trepositoryformatversion = 0\n[lfs \"https://example.com/x.git/info/lfs\"]\n\taccess = basic\n",
       "[lfs]\n\trepositoryformatversion = 0\n[lfs \"https://example.com/x.git/info/lfs\"]\n\taccess = basic\n"},
  };
  for (const KeySet& set : key_sets()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(set.name) + ": " + c.what);
      EXPECT_EQ(filtered_repository_config(c.config, *set.keys), c.kept);
    }
  }
  // The member's own settings leave such a remote out rather than rewrite it.
  EXPECT_EQ(filtered_git_config("[remote \"origin\"]\n\turl = https://" + kToken + "@github.com/x.git\n"), "");
}

TEST(GitConfigCopy, UrlsAreReadAsGitReadsTheirUserinfo) {
  for (const char* secret : {"https://a:b@h/", "https://token@h", "ftp://u@h/x", "ssh://git:pw@h/x", "x HTTPS://t@h y",
                             "https://a:it's@h/", "https://a b:c@h/", "https://:tok@h/", "https://u@v@h/",
                             "!sh -c 'curl https://a:x'y@h/'"}) {
    SCOPED_TRACE(secret);
    EXPECT_TRUE(holds_secret_url(secret));
    EXPECT_FALSE(holds_secret_url(without_secret_userinfo(secret))) << without_secret_userinfo(secret);
  }
  for (const char* plain : {"ssh://git@h/x", "https://h/a@b", "https://h/?q=a:b@c", "https://h#a:b@c", "ada@example.com",
                            "git@h:x.git", "https://h:8443/x", "!open https://h && mail a@b.c", "https://@h/"}) {
    SCOPED_TRACE(plain);
    EXPECT_FALSE(holds_secret_url(plain));
    EXPECT_EQ(without_secret_userinfo(plain), plain);
  }
  EXPECT_EQ(without_secret_userinfo("git push https://a:b@h/x https://t@g/y"), "git push https://h/x https://g/y");
  struct Proxy {
    const char* value;
    bool names_user;
    const char* without;
  } proxies[] = {
      {"ada:pw@proxy:3128", true, "proxy:3128"},   {"ada@proxy", true, "proxy"},
      {"https://a:b@p:1/", true, "https://p:1/"},  {"socks5h://u@p", true, "socks5h://p"},
      {"proxy.example.com:3128", false, "proxy.example.com:3128"},
      {"http://proxy:3128/", false, "http://proxy:3128/"},
      {"", false, ""},
  };
  for (const Proxy& p : proxies) {
    SCOPED_TRACE(p.value);
    EXPECT_EQ(proxy_names_user(p.value), p.names_user);
    EXPECT_EQ(proxy_without_userinfo(p.value), p.without);
  }
}

TEST(GitConfigKeysList, WildcardsMeanWhatGitsDocumentationSays) {
  const GitConfigKeys keys = GitConfigKeys::from_listing(
      "alias.*\nfeature.*\nfeature.experimental\nremote.<name>.url\nhttp.<url>.*\nhttp.sslVerify\nbundle.<id>.*\n"
      "bundle.<id>.uri\ncolor.diff.meta\nfetch.fsck.<msg-id>\npager.<cmd>\nuser.name\r\n\n"
      "'git help config' for more information\n");
  using Sub = std::optional<std::string>;
  struct Case {
    const char* section;
    Sub sub;
    const char* key;
    bool documented;
  } cases[] = {
      {"alias", {}, "co", true},
      {"alias", Sub("x"), "co", false},
      {"feature", {}, "experimental", true},
      {"feature", {}, "token", false},
      {"remote", Sub("origin"), "url", true},
      {"remote", Sub("origin"), "token", false},
      {"remote", {}, "url", false},
      {"http", Sub("https://h/"), "sslverify", true},
      {"http", Sub("https://h/"), "token", false},
      {"http", {}, "sslverify", true},
      {"bundle", Sub("one"), "uri", true},
      {"bundle", Sub("one"), "token", false},
      {"color", Sub("diff"), "meta", true},
      {"color", Sub("Diff"), "meta", false},
      {"color", {}, "meta", false},
      {"fetch", Sub("fsck"), "badtimezone", true},
      {"fetch", Sub("other"), "badtimezone", false},
      {"pager", {}, "log", true},
      {"user", {}, "name", true},
      {"user", {}, "password", false},
      {"'git help config' for more information", {}, "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "." + c.sub.value_or("-") + "." + c.key);
    EXPECT_EQ(keys.documents(c.section, c.sub, c.key), c.documented);
  }
  EXPECT_EQ(keys.size(), 12u);
}

TEST(GitConfigKeysList, TheInstalledGitDecidesAndLessIsKeptWithoutIt) {
  const GitConfigKeys& installed = installed_git_keys();
  EXPECT_EQ(&installed, &installed_git_keys());  // asked once
  const GitConfigKeys without_git = git_keys_from(std::nullopt);
  for (const GitConfigKeys* keys : {&installed, &without_git}) {
    EXPECT_TRUE(keys->documents("user", std::nullopt, "email"));
    EXPECT_TRUE(keys->documents("filter", std::string("lfs"), "process"));
    EXPECT_FALSE(keys->documents("user", std::nullopt, "password"));
    EXPECT_FALSE(keys->documents("user", std::nullopt, "token"));
  }
  // An answer that is no list of git's keys gives the short list, not nothing and not everything.
  const GitConfigKeys unreadable = git_keys_from(std::string("usage: git help\n"));
  EXPECT_TRUE(unreadable.documents("user", std::nullopt, "name"));
  EXPECT_FALSE(unreadable.documents("usage", std::nullopt, "git"));
  EXPECT_EQ(unreadable.size(), git_keys_from(std::nullopt).size());
  EXPECT_GT(installed.size(), git_keys_from(std::nullopt).size()) << "git on PATH answered no list of its keys";
}

}  // namespace
}  // namespace velmoria::shell
