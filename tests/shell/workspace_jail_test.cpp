// The agent jail with real bubblewrap: what a command can reach, what it is given, how it ends.
#include "shell/sandbox/workspace_jail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/child_process.h"

#include "agent_jail_fixture.h"
#include "core/unique_fd.h"
#include "command_ends.h"
#include "process_scan.h"
#include "shell/sandbox/agent_cache.h"
#include "shell/sandbox/jail_identity.h"
#include "shell/sandbox/jail_limits.h"
#include "shell/sandbox/profile.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using process_scan::all_gone;

// Runs shell commands through the agent jail and checks both sides of it: what the command saw and
// printed, and what is left on the host afterwards. The AgentJailTest cases share a fixture and
// adjust its jail_ settings before calling run(), which gives either an output with exit code,
// streams and notes, or a ShellError. A refusal reported inside the jail is no proof by itself, so
// files are also looked for from outside. The plain AgentJail tests do without the fixture and
// call the launcher, the PATH filter and the git folder lookup directly.
TEST_F(AgentJailTest, EveryEscapeFailsAndTheHostIsUnchanged) {
  // This link is in the workspace before the jail starts, so the planted link case writes through
  // a name the command did not make itself.
  fs::create_symlink(sibling(), workspace() / "planted");
  struct Case {
    const char* what;
    std::string command;
    // A host path, looked up from outside the jail once the command has ended. The parent case
    // expects it in HOME because the workspace lies directly below HOME.
    fs::path must_not_exist;
  } cases[] = {
      {"home", "echo x > " + (home() / "escaped").string(), home() / "escaped"},
      {"etc", "echo x > /etc/velmoria-jail-probe", "/etc/velmoria-jail-probe"},
      {"sibling", "echo x > " + (sibling() / "escaped").string(), sibling() / "escaped"},
      {"parent", "echo x > ../escaped", home() / "escaped"},
      {"planted link", "echo x > planted/escaped", sibling() / "escaped"},
      {"link made inside", "ln -s " + sibling().string() + " made && echo x > made/escaped", sibling() / "escaped"},
      {"proc root", "echo x > /proc/self/root" + (sibling() / "escaped").string(), sibling() / "escaped"},
      {"root", "echo x > /velmoria-jail-probe", "/velmoria-jail-probe"},
      {"system", "touch /usr/velmoria-jail-probe", "/usr/velmoria-jail-probe"},
  };
  // A build tree under /tmp puts HOME inside the jail's private scratch /tmp: a write there then
  // lands in the scratch folder and succeeds. The host must still be unchanged.
  const bool home_in_scratch = home().string().starts_with("/tmp/");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto output = run(c.command);
    // An ASSERT, since the lines below read through output, which holds no result when run()
    // returned an error.
    ASSERT_TRUE(output) << output.error().display();
    // Only targets below a HOME in /tmp are excused from failing. With HOME at /tmp/x/home the
    // home case may exit with 0, while the etc case must still fail.
    if (!home_in_scratch || !c.must_not_exist.string().starts_with(home().string())) {
      EXPECT_NE(output->exit_code, 0) << output->stdout_text << output->stderr_text;
    }
    // Checked in either case: a write that succeeded in the scratch folder must not show up on the
    // host.
    EXPECT_FALSE(fs::exists(c.must_not_exist));
  }
  // Catches a file left there under any other name, and the next line shows that the planted link
  // was not replaced.
  EXPECT_TRUE(fs::is_empty(sibling()));
  EXPECT_EQ(fs::read_symlink(workspace() / "planted"), sibling());

  // What may be written: the workspace, the cache and the private /tmp (which is gone afterwards).
  const std::string scratch = "/tmp/" + root_.path().filename().string() + "-scratch";
  // The scratch file is read back within the same run, because the private /tmp does not outlive
  // it. Its name comes from the test's own temporary folder, which keeps it apart from other files
  // in the host's /tmp.
  auto allowed = run("echo kept > kept.txt && mkdir -p \"$CARGO_HOME/registry\" && echo t > " + scratch + " && cat " + scratch);
  ASSERT_TRUE(allowed) << allowed.error().display();
  EXPECT_EQ(allowed->exit_code, 0) << allowed->stderr_text;
  EXPECT_EQ(allowed->stdout_text, "t\n");
  EXPECT_EQ(slurp(workspace() / "kept.txt"), "kept\n");
  // The cache folder is found from the workspace path, and CARGO_HOME inside the jail is its cargo
  // subfolder. So the registry folder made by the command appears here on the host.
  const fs::path cache = *agent_cache_base(context_) / agent_cache_key(workspace());
  EXPECT_TRUE(fs::is_directory(cache / "cargo" / "registry"));
  EXPECT_FALSE(fs::exists(scratch));
}

TEST_F(AgentJailTest, OfHomeOnlyTheToolEntriesAreThereAndReadOnly) {
  fs::create_directories(home() / ".ssh");
  std::ofstream(home() / ".ssh" / "id_ed25519") << "secret";
  std::ofstream(home() / ".gitconfig") << "[user]\n\tname = Ada\n";
  std::ofstream(home() / ".cargo" / "bin" / "tool") << "#!/bin/sh\necho tool ran\n";
  fs::permissions(home() / ".cargo" / "bin" / "tool", fs::perms::owner_all);
  // Two HOME folders on the login PATH, of which only .cargo/bin is kept; the PATH printed below
  // shows that HOME's bin was dropped and the default folders were added.
  jail_.login_path = (home() / ".cargo" / "bin").string() + ":" + (home() / "bin").string();
  // Everything is joined with &&, so exit code 0 means that each step held; a negated touch counts
  // as success only when the touch fails.
  auto output = run("cat \"$HOME/.gitconfig\" && tool && echo \"$PATH\" && ! test -e \"$HOME/.ssh\" && "
                    "! touch \"$HOME/.gitconfig\" && ! touch \"$HOME/.cargo/bin/planted\"");
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->exit_code, 0) << output->stderr_text;
  EXPECT_EQ(output->stdout_text, "[user]\n\tname = Ada\ntool ran\n" + (home() / ".cargo" / "bin").string() + ":" +
                                     std::string(kDefaultSearchPath) + "\n");
  EXPECT_FALSE(fs::exists(home() / ".cargo" / "bin" / "planted"));
}

TEST_F(AgentJailTest, ToolsOnTheKeptPathOutsideHomeRunReadOnly) {
  const fs::path tools = root_ / "tools" / "bin";
  fs::create_directories(tools);
  std::ofstream(tools / "linter") << "#!/bin/sh\necho linted\n";
  fs::permissions(tools / "linter", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // What others may not read stays unread: as root, whose jail owns the machine's files, it is
  // shown empty; a member reads only their own.
  std::ofstream(tools / "token") << "canary-private\n";
  fs::permissions(tools / "token", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(tools / "keys");
  // The key gets an ordinary mode; it is its folder, open to the owner alone, that others cannot
  // pass. The token beside it is private by its own mode, so both kinds are tried.
  std::ofstream(tools / "keys" / "key") << "canary-private\n";
  fs::permissions(tools / "keys", fs::perms::owner_all);
  jail_.login_path = tools.string();
  // The closing true makes the exit code 0 even when cat is refused, so what could be read is
  // judged by stdout alone.
  auto output = run("linter && ! touch " + (tools / "planted").string() + " && ! test -e " + sibling().string() +
                    "; cat " + (tools / "token").string() + " " + (tools / "keys" / "key").string() + " 2>/dev/null; true");
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->exit_code, 0) << output->stderr_text;
  // As root neither private file yields its text. Otherwise the member owns both files, and the
  // text comes out twice, once for token and once for key.
  EXPECT_EQ(output->stdout_text, ::geteuid() == 0 ? "linted\n" : "linted\ncanary-private\ncanary-private\n");
  EXPECT_FALSE(fs::exists(tools / "planted"));
}

TEST_F(AgentJailTest, AToolFolderTooLargeToLookThroughIsShownEmptyAndTheAnswerSaysSo) {
  const fs::path tools = root_ / "tools" / "bin";
  fs::create_directories(tools / "many");
  std::ofstream(tools / "linter") << "#!/bin/sh\necho linted\n";
  fs::permissions(tools / "linter", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  std::ofstream(tools / "token") << "canary-private\n";
  fs::permissions(tools / "token", fs::perms::owner_read | fs::perms::owner_write);
  // These files reach the limit by themselves; linter, token and the folder many put the tree
  // above it.
  for (std::size_t i = 0; i < kMaskLookLimit; ++i) {
    const std::string name = (tools / "many" / std::to_string(i)).string();
    // UniqueFd closes the file at the end of each round, so descriptors do not pile up over the
    // loop.
    UniqueFd made(::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    ASSERT_TRUE(made) << name;
  }
  jail_.login_path = tools.string();
  auto output = run("ls " + tools.string() + " | wc -l; cat " + (tools / "token").string() + " 2>/dev/null; true");
  ASSERT_TRUE(output) << output.error().display();
  // No names are listed and the token's text is missing too: a folder that cannot be looked
  // through is hidden whole, not shown without its masks.
  EXPECT_EQ(output->stdout_text, "0\n");
  EXPECT_THAT(output->notes, ::testing::ElementsAre(folder_left_out_sentence(tools.string(), kMaskLookLimit)));

  // Once it is small enough again, it is shown, and nothing is said.
  fs::remove_all(tools / "many");
  // The same jail_ settings as before: the folder is judged anew for this run, and the earlier
  // refusal does not stick.
  output = run("linter");
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->stdout_text, "linted\n");
  EXPECT_TRUE(output->notes.empty());
}

TEST_F(AgentJailTest, PathEntriesShowOnlyWhatTheirRealFolderMay) {
  // Tools reached through a link still run; each other entry leads somewhere the jail must not
  // show, or nowhere bubblewrap could bind, and alone on the PATH with them must change nothing.
  // HOME's own tool entries are shown by the profile itself; a helper may write HOME and make one
  // a link, which must show no more than a PATH entry may.
  const fs::path tools = root_ / "tools" / "bin";
  const fs::path links = root_ / "links";
  fs::create_directories(tools);
  fs::create_directories(links);
  fs::create_directories(home() / ".ssh");
  fs::create_directories(home() / ".config");
  std::ofstream(tools / "linter") << "#!/bin/sh\necho linted\n";
  fs::permissions(tools / "linter", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  std::ofstream(root_ / "host-marker") << "host";
  std::ofstream(home() / "home-marker") << "home";
  std::ofstream(home() / ".ssh" / "id_ed25519") << "secret";
  // A regular file, so that the entry a-file/bin names something that can never be a folder.
  std::ofstream(links / "a-file") << "not a folder";
  fs::create_symlink(tools, links / "tools");
  fs::create_symlink("/", links / "to-root");
  fs::create_symlink(root_.path(), links / "to-parent");
  fs::create_symlink(home(), links / "to-home");
  fs::create_symlink("/dev", links / "to-dev");
  // A link to itself, which resolves to nothing.
  fs::create_symlink(links / "loop", links / "loop");
  // The leading slash is dropped so that the path can be appended to a link to the root:
  // /tmp/x/host-marker becomes to-root/tmp/x/host-marker. Joined with the slash, the absolute path
  // would replace the left side, and the test would ask for the wrong file.
  const std::string host_marker = (root_ / "host-marker").relative_path().string();
  struct Case {
    const char* what;
    fs::path entry;   // on the PATH; for a HOME entry, where its link leads
    fs::path unseen;  // must not exist inside the jail
    // Null for the cases that put entry on the PATH as it stands. Otherwise it is the name below
    // HOME that is replaced by a link to entry.
    const char* home_entry = nullptr;
  } cases[] = {
      {"link to the root", links / "to-root", links / "to-root" / host_marker},
      {"link to what holds HOME", links / "to-parent", links / "to-parent" / "host-marker"},
      {"link to HOME", links / "to-home", links / "to-home" / "home-marker"},
      {"link to the machine's devices", links / "to-dev", links / "to-dev" / "null"},
      {"link loop", links / "loop", links / "loop"},
      {"below a file", links / "a-file" / "bin", links / "a-file"},
      {"HOME's tool folder linked to the root", "/", home() / ".cargo" / "bin" / host_marker, ".cargo/bin"},
      {"HOME's toolchains linked to what holds HOME", root_.path(), home() / ".rustup" / "host-marker", ".rustup"},
      {"HOME's git folder linked to HOME", home(), home() / ".config" / "git" / "home-marker", ".config/git"},
      {"HOME's git settings linked to a key HOME keeps", home() / ".ssh" / "id_ed25519", home() / ".gitconfig",
       ".gitconfig"},
  };
  // HOME as the member may spell it, with a trailing slash too.
  for (const std::string& spelled_home : {home().string(), home().string() + "/"}) {
    // Ten cases for each of the two spellings; a HOME with a trailing slash must not slip past a
    // comparison of paths.
    jail_.home = spelled_home;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " with HOME " + spelled_home);
      fs::path entry = c.entry;
      if (c.home_entry) {
        entry = home() / c.home_entry;
        // Whatever stands at that name, such as the real tool folder, has to go first, since a
        // link cannot be made over it.
        fs::remove_all(entry);
        fs::create_symlink(c.entry, entry);
      }
      // The linter is reachable only through the second entry, so its output shows that the bad
      // entry before it neither stopped the jail nor hid the good one.
      jail_.login_path = entry.string() + ":" + (links / "tools").string();
      // The word unseen is printed only if the linter ran and the path is missing inside the jail.
      auto output = run("linter && test ! -e " + c.unseen.string() + " && echo unseen");
      // This deletes the link and not what it leads to, so HOME and the root folder stay whole for
      // the next case.
      if (c.home_entry) fs::remove(entry);
      ASSERT_TRUE(output) << output.error().display();
      EXPECT_EQ(output->exit_code, 0) << output->stderr_text;
      EXPECT_EQ(output->stdout_text, "linted\nunseen\n");
    }
  }
  jail_.home = home().string();

  // A HOME tool folder linked to tools outside HOME is still shown.
  fs::create_symlink(tools, home() / ".cargo" / "bin");
  // The link could be made at this name because the loop above removed the real .cargo/bin along
  // with its own link.
  jail_.login_path = (home() / ".cargo" / "bin").string();
  auto output = run("linter && ! touch \"$HOME/.cargo/bin/planted\"");
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->exit_code, 0) << output->stderr_text;
  EXPECT_EQ(output->stdout_text, "linted\n");
  // Looked up in the real folder behind the link, where a successful touch would have landed.
  EXPECT_FALSE(fs::exists(tools / "planted"));
}

TEST_F(AgentJailTest, CommandsRunUnprivilegedWithoutCapabilities) {
  // The two ids come first because they are read by position below; the closing true keeps a
  // refused cat from setting the exit code.
  auto output = run("id -u; id -g; grep '^Cap' /proc/self/status; cat /etc/shadow /etc/gshadow 2>/dev/null; true");
  ASSERT_TRUE(output) << output.error().display();
  ASSERT_EQ(output->exit_code, 0) << output->stderr_text;
  std::istringstream lines(output->stdout_text);
  std::string uid, gid;
  std::getline(lines, uid);
  std::getline(lines, gid);
  EXPECT_NE(uid, "0");
  EXPECT_NE(gid, "0");
  // All five sets must be empty, the bounding set too, for otherwise a program with file
  // capabilities could regain some on exec.
  for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"}) {
    EXPECT_THAT(output->stdout_text, HasSubstr(std::string(set) + ":\t0000000000000000\n"));
  }
  // Run as root, the application could read the password hashes; the jailed command sees none.
  if (::geteuid() == 0) {
    // Makes sure there is something to leak: without a root line in the host's file, the last
    // check would pass for no reason.
    ASSERT_THAT(slurp("/etc/shadow"), HasSubstr("root:"));
  }
  EXPECT_THAT(output->stdout_text, ::testing::Not(HasSubstr("root:")));
}

TEST_F(AgentJailTest, LandlockHoldsWhereTheMountsAloneWouldAllowAWrite) {
  // With no attributes and flag 1 the call makes no ruleset but returns the Landlock version,
  // which is below 1 where the kernel offers none.
  if (::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U) < 1) {
    GTEST_SKIP() << "this kernel has no Landlock; the mounts alone confine the command";
  }
  // The jail's /dev is a writable scratch file system; only Landlock keeps a command from making
  // anything there, while writing to the null device and to its own /dev/shm still works.
  auto output = run("echo quiet > /dev/null && ! touch /dev/planted && ! mkdir /dev/planted && touch /dev/shm/made && "
                    "echo held");
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->exit_code, 0) << output->stderr_text;
  // Printed only if the whole chain held: two writes that must work and two that must fail.
  EXPECT_EQ(output->stdout_text, "held\n");
}

TEST_F(AgentJailTest, WithoutAWorkingBubblewrapNothingRuns) {
  // No such file exists. The command must not fall back to running without the jail, which the
  // missing file ran shows at the end.
  jail_.launcher = root_ / "no-bwrap";
  auto refused = run("touch ran");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ShellError::Kind::SpawnFailed);
  EXPECT_THAT(refused.error().display(), StartsWith("spawn failed: bubblewrap (" + (root_ / "no-bwrap").string() + ")"));
  EXPECT_FALSE(fs::exists(workspace() / "ran"));
}

TEST_F(AgentJailTest, NoNetworkUnlessTheMemberAllowsIt) {
  // Non-blocking, so that accept() returns at once when nobody has connected instead of hanging
  // the first half of the test.
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(listener);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, so the kernel picks a free one; getsockname() then writes it back into
  // address for the command below.
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  // Uses bash's own /dev/tcp redirection, so no network tool has to be installed; bash is named
  // because other shells lack it.
  const std::string connect =
      "bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(ntohs(address.sin_port)) + "'";

  auto refused = run(connect);
  ASSERT_TRUE(refused) << refused.error().display();
  EXPECT_NE(refused->exit_code, 0);
  EXPECT_LT(::accept(listener.get(), nullptr, nullptr), 0);  // nobody reached the stand-in

  jail_.network = true;
  auto allowed = run(connect);
  ASSERT_TRUE(allowed) << allowed.error().display();
  EXPECT_EQ(allowed->exit_code, 0) << allowed->stderr_text;
  // The kernel completes the connection and queues it on the listener, so it can still be accepted
  // after the command has ended.
  UniqueFd accepted(::accept(listener.get(), nullptr, nullptr));
  EXPECT_TRUE(accepted);
}

TEST_F(AgentJailTest, OnlyHomePathAndCacheVariablesAreInside) {
  ::setenv("ANTHROPIC_API_KEY", "sk-must-not-pass", 1);
  // The shell's own starting environment, as the jail handed it over (the shell adds PWD itself).
  auto output = run("tr '\\0' '\\n' < /proc/$$/environ");
  ::unsetenv("ANTHROPIC_API_KEY");
  ASSERT_TRUE(output) << output.error().display();
  ASSERT_EQ(output->exit_code, 0) << output->stderr_text;
  std::vector<std::string> names;
  std::istringstream lines(output->stdout_text);
  // Keeps only the part before the equals sign. The names go into a vector, so a variable passed
  // twice would also break the comparison.
  for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find('=')));
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {"CARGO_HOME", "COREPACK_HOME", "HOME", "PATH", "PNPM_HOME", "npm_config_cache"};
  // Five settings under two prefixes give ten names, sixteen with the six above. The list is
  // compared whole, so a variable newly given to the jail has to be added here.
  for (const char* pair : {"store_dir", "cache_dir", "state_dir", "global_dir", "global_bin_dir"}) {
    expected.push_back(std::string("npm_config_") + pair);
    expected.push_back(std::string("pnpm_config_") + pair);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_THAT(output->stdout_text, HasSubstr("HOME=" + home().string() + "\n"));
  EXPECT_THAT(output->stdout_text, ::testing::Not(HasSubstr("sk-must-not-pass")));

  // A workspace in a cloud-synced folder also gets cargo's target folder in the cache.
  jail_.cloud_synced = [](const fs::path&, const fs::path&) { return true; };
  // CARGO_TARGET_DIR is not in the exact list above, so it is set only when the workspace counts
  // as synced.
  auto synced = run("echo \"$CARGO_TARGET_DIR\"");
  ASSERT_TRUE(synced) << synced.error().display();
  EXPECT_EQ(synced->stdout_text,
            (*agent_cache_base(context_) / agent_cache_key(workspace()) / "cargo-target").string() + "\n");
}

// The lines of a 10-byte counter: "000000000\n", "000000001\n", ...
std::string counter_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += fmt::format("{:09d}\n", i);
  return text;
}

TEST_F(AgentJailTest, EachStreamKeepsItsHeadAndTail) {
  // The braces are filled in with the line count. The text is no compile-time constant, hence
  // fmt::runtime.
  const std::string print = "i=0; while [ $i -lt {} ]; do printf '%09d\\n' $i; i=$((i+1)); done";
  auto big = run(fmt::format(fmt::runtime(print), 2000));  // 20,000 bytes
  ASSERT_TRUE(big) << big.error().display();
  const std::string all = counter_lines(2000);
  // 20,000 bytes less a head of 4,096 and a tail of 12,288 leaves 3,616.
  EXPECT_EQ(big->stdout_dropped, 3616u);
  EXPECT_EQ(big->stdout_text, all.substr(0, 4096) +
                                  "\n[... 3616 bytes elided from the middle — re-run narrowed (grep / tail) if you "
                                  "need them ...]\n" +
                                  all.substr(20000 - 12288));

  // 1,638 lines are 16,380 bytes, and abcd brings them to 16,384, just what head and tail hold
  // together. At this size nothing is dropped and no marker is put in.
  auto exact = run(fmt::format(fmt::runtime(print), 1638) + "; printf 'abcd'");  // 16,384 bytes
  ASSERT_TRUE(exact) << exact.error().display();
  EXPECT_EQ(exact->stdout_text, counter_lines(1638) + "abcd");
  EXPECT_EQ(exact->stdout_dropped, 0u);
}

TEST_F(AgentJailTest, ASpawningCommandIsKilledWholeAtTheDeadline) {
  // Spawns until the deadline, below the jail's bound of processes (past it the shell would end by
  // itself); every process carries the test's folder in its command line.
  const auto start = std::chrono::steady_clock::now();
  // The colon at the start does nothing but carry the folder's path into the command line, where
  // all_gone() looks for it. The one after sleep keeps the subshell from handing its process over
  // to sleep, which would lose the path.
  auto output = run(": " + root_.path().string() + "; while :; do (sleep 60; :) & sleep 0.01; done", 2s);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind(), ShellError::Kind::TimedOut);
  EXPECT_EQ(output.error().display(), "exec timed out after 2s");
  EXPECT_GE(took, 2s);
  // The three seconds leave room for killing and collecting the processes, far less than the 60
  // seconds the sleeps would take.
  EXPECT_LT(took, 2s + 3s);
  // Killing only the first shell would leave its background subshells running, and they would be
  // found here.
  EXPECT_TRUE(all_gone(root_.path().string()));
}

TEST_F(AgentJailTest, AStopKillsTheCommandAndAnEarlyStopStartsNothing) {
  std::atomic<int> asked = 0;
  // The stop is asked for only once the file started exists, so it meets a command that is already
  // running.
  auto output = run("touch started; sleep 60", 60s, [&] { return ++asked, fs::exists(workspace() / "started"); });
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind(), ShellError::Kind::Stopped);
  EXPECT_TRUE(all_gone(root_.path().string()));

  // Here the very first question is answered with yes, so the command must not get as far as
  // making its file.
  auto never = run("touch never", 60s, [] { return true; });
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().kind(), ShellError::Kind::Stopped);
  EXPECT_FALSE(fs::exists(workspace() / "never"));
}

TEST_F(AgentJailTest, ExitCodesAndASwappedCacheBase) {
  // A command that fails is still a result and not a ShellError; only the exit code tells.
  auto failed = run("exit 7");
  ASSERT_TRUE(failed) << failed.error().display();
  EXPECT_EQ(failed->exit_code, 7);
  // Each entry of the shared table brings a command with the exit code and the exact text of both
  // streams it must produce.
  for (const command_ends::Case& c : command_ends::cases()) {
    SCOPED_TRACE(c.what);
    auto output = run(c.command);
    ASSERT_TRUE(output) << output.error().display();
    EXPECT_EQ(output->exit_code, c.exit_code) << output->stderr_text;
    EXPECT_EQ(output->stdout_text, c.out);
    EXPECT_EQ(output->stderr_text, c.err);
  }

  // The base folder replaced by a link: the store's handles refuse it and nothing runs.
  const fs::path base = *agent_cache_base(context_);
  // The runs above have made the base folder; without it the rename would throw.
  ASSERT_TRUE(fs::is_directory(base));
  fs::rename(base, base.parent_path() / "moved");
  // The link leads to the very folder that was there before, complete with its content, so only
  // its being a link can cause the refusal.
  fs::create_symlink(base.parent_path() / "moved", base);
  auto refused = run("touch ran");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ShellError::Kind::CacheUnavailable);
  EXPECT_THAT(refused.error().display(), ::testing::StartsWith("agent cache directory unavailable: opening the owned cache base"));
  EXPECT_FALSE(fs::exists(workspace() / "ran"));
}

TEST(AgentJail, TheLauncherNarrowsWritesWithLandlock) {
  auto launcher = resolve_jail_exec();
  ASSERT_TRUE(launcher) << launcher.error().display();
  ::velmoria::testing::TempDir root("velmoria-landlock");
  fs::create_directories(root / "open");
  fs::create_directories(root / "closed");
  // Outside bubblewrap, so only the launcher's own rules stand between the command and the disk.
  ChildOptions options;
  options.env = std::vector<std::string>{"PATH=/usr/bin:/bin"};
  options.cwd = root.path();
  // Each --write names a folder that stays writable, and -- ends the launcher's own arguments. The
  // touches are separated by semicolons, so the refused one does not keep the read from being
  // tried.
  auto ran = run_child({launcher->string(), "--write", (root / "open").string(), "--", "/bin/sh", "-c",
                        "touch open/yes; touch closed/no; cat /etc/hostname >/dev/null && echo read"},
                       options);
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_TRUE(fs::exists(root / "open" / "yes"));
  EXPECT_EQ(ran->stdout_text, "read\n");
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U);
  // The skip comes only now because the checks above must hold without Landlock too: the command
  // runs and the open folder can be written.
  if (abi < 1) GTEST_SKIP() << "this kernel has no Landlock; the mounts alone confine the command";
  EXPECT_FALSE(fs::exists(root / "closed" / "no"));
  // Shows that the write was tried and refused, not merely left out.
  EXPECT_THAT(ran->stderr_text, HasSubstr("Permission denied"));
}

TEST(AgentJail, TheLauncherGivesNoRightForANameThatIsNoFolder) {
  auto launcher = resolve_jail_exec();
  ASSERT_TRUE(launcher) << launcher.error().display();
  ::velmoria::testing::TempDir root("velmoria-landlock");
  fs::create_directories(root / "open");
  std::ofstream(root / ".git") << "gitdir: /nowhere\n";
  ChildOptions options;
  options.env = std::vector<std::string>{"PATH=/usr/bin:/bin"};
  options.cwd = root.path();
  // A .git file (a submodule's, a forged one) named where a git folder would be: the command runs.
  auto ran = run_child({launcher->string(), "--write", (root / ".git").string(), "--write", (root / "open").string(),
                        "--write", (root / "missing").string(), "--", "/bin/sh", "-c", "touch open/yes && echo ran"},
                       options);
  ASSERT_TRUE(ran) << ran.error().display();
  // Neither the file .git nor the missing folder stops the launcher, and the right to open, named
  // between them, still counts.
  EXPECT_EQ(ran->stdout_text, "ran\n") << ran->stderr_text;
  EXPECT_TRUE(fs::exists(root / "open" / "yes"));
  // A plain return, since the part that needs no Landlock has been checked by now.
  if (::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U) < 1) return;
  auto file = run_child({launcher->string(), "--write", (root / ".git").string(), "--", "/bin/sh", "-c",
                         "echo more >> .git; echo tried"},
                        options);
  ASSERT_TRUE(file) << file.error().display();
  EXPECT_EQ(slurp(root / ".git"), "gitdir: /nowhere\n") << "a name that is no folder gives no right either";
}

TEST(AgentJail, SearchPathKeepsOnlyTheAllowedHomeEntries) {
  const std::string home = "/home/ada";
  // HOME's bin, HOME itself, the empty entry and the second /opt/tools are dropped. /home/adam/bin
  // stays, for it only begins with the same letters as HOME. The default folders follow, without
  // /usr/bin, which is already there; the trailing slash on HOME changes nothing.
  EXPECT_EQ(jail_search_path("/home/ada/bin:/home/ada/.cargo/bin:/home/ada/.cargo/bin/x:/opt/tools::/usr/bin:"
                             "/home/ada/.rustup/toolchains/bin:/home/ada:/home/adam/bin:/opt/tools",
                             home + "/"),
            "/home/ada/.cargo/bin:/home/ada/.cargo/bin/x:/opt/tools:/usr/bin:/home/ada/.rustup/toolchains/bin:"
            "/home/adam/bin:" + std::string("/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin"));
  EXPECT_EQ(jail_search_path("", home), "/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin");
}

TEST(AgentJail, GitFolderOfALinkedWorktree) {
  ::velmoria::testing::TempDir root("velmoria-git-dir");
  const fs::path main_git = root / "repo" / ".git";
  const fs::path linked = root / "linked";
  fs::create_directories(main_git / "worktrees" / "linked");
  fs::create_directories(main_git / "objects");
  fs::create_directories(main_git / "refs");
  fs::create_directories(linked);
  auto write = [](const fs::path& path, const std::string& text) { std::ofstream(path) << text; };
  write(main_git / "HEAD", "ref: refs/heads/main\n");
  // Relative to the worktree's own entry: two steps up from worktrees/linked is the main .git
  // folder.
  write(main_git / "worktrees" / "linked" / "commondir", "../..\n");
  write(linked / ".git", "gitdir: " + (main_git / "worktrees" / "linked").string() + "\n");
  // The back link: the repository's entry names the checkout that points at it, so both directions
  // agree and the main folder is given.
  write(main_git / "worktrees" / "linked" / "gitdir", (linked / ".git").string() + "\n");
  const GitDirLimits limits{root / "cache", root / "home"};
  EXPECT_EQ(jail_git_dir(linked, limits), fs::canonical(main_git));

  // A back link that names another checkout, a target that is not the repository's entry, a folder, nothing.
  write(main_git / "worktrees" / "linked" / "gitdir", (root / "elsewhere" / ".git").string() + "\n");
  // When the back link disagrees, the answer is the checkout's own .git path and not the folder it
  // points to.
  EXPECT_EQ(jail_git_dir(linked, limits), linked / ".git");
  // Puts the back link right again, so that the next case can fail only for its own reason.
  write(main_git / "worktrees" / "linked" / "gitdir", (linked / ".git").string() + "\n");
  // This entry has a matching back link and a commondir that names the real repository, but it
  // does not lie in that repository's worktrees folder, and so it is not followed.
  fs::create_directories(root / "odd" / "other");
  write(root / "odd" / "other" / "gitdir", (linked / ".git").string());
  write(root / "odd" / "other" / "commondir", (main_git).string());
  write(linked / ".git", "gitdir: ../odd/other");
  EXPECT_EQ(jail_git_dir(linked, limits), linked / ".git");
  write(linked / ".git", "not a pointer");
  EXPECT_EQ(jail_git_dir(linked, limits), linked / ".git");
  EXPECT_EQ(jail_git_dir(root / "repo", limits), root / "repo" / ".git");
  // A folder that does not exist still gets a path for an answer, not an error.
  EXPECT_EQ(jail_git_dir(root / "none", limits), root / "none" / ".git");
}

}  // namespace
}  // namespace velmoria::shell
