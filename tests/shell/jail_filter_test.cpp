// The agent jail's system-call filter, keyring and Landlock scopes, from inside the jail through the
// real launcher, with and without the network: what desktop sandboxes refuse is refused (each probe
// is one whose answer without the filter differs: a bad address, a bad descriptor, a success), and
// what ordinary builds do still works.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <linux/keyctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "agent_jail_fixture.h"
#include "core/unique_fd.h"

namespace velmoria::shell {
namespace {

using ::testing::HasSubstr;

// Each probe a line "name answer": "ok" or the error's name. Run from the workspace.
constexpr const char* kProbe = R"PY(import ctypes, errno, os, sys
libc = ctypes.CDLL(None, use_errno=True)
def call(nr, *args):
    r = libc.syscall(ctypes.c_long(nr), *[ctypes.c_long(a) for a in args])
    return "ok" if r >= 0 else errno.errorcode.get(ctypes.get_errno(), "?")
def text(s):
    b = ctypes.create_string_buffer(s.encode())
    keep.append(b)
    return ctypes.addressof(b)
keep = []
open("plain", "w").close()
fd = os.open("plain", os.O_RDONLY)
null = os.open("/dev/null", os.O_RDWR)
master, slave = os.openpty()
AT_FDCWD = -100
probes = [l.split() for l in sys.argv[1:]]
table = {
  "keyctl": lambda: call(250, 0, -3, 0),
  "add_key": lambda: call(248, text("user"), text("velmoria-planted"), text("x"), 1, -3),
  "add_key_user": lambda: call(248, text("user"), text("velmoria-planted"), text("x"), 1, -4),
  "request_key": lambda: call(249, text("user"), text("velmoria-canary"), 0, 0),
  "tiocsti": lambda: call(16, null, 0x5412, text("x")),
  "tiocsti_high_bits": lambda: call(16, null, 0x5412 | (1 << 32), text("x")),
  "tioclinux": lambda: call(16, null, 0x541C, text("x")),
  "perf_event_open": lambda: call(298, 1, 0, -1, -1, 0),
  "userfaultfd": lambda: call(323, 1),
  "clone_newuser": lambda: call(56, 0x10000000 | 0x200, 0, 0, 0, 0),
  "clone_newns": lambda: call(56, 0x00020000 | 0x200 | 0x10000000, 0, 0, 0, 0),
  "clone3": lambda: call(435, 1, 88),
  "unshare_newtime": lambda: call(272, 0x80 | 0x10000000),
  "setns": lambda: call(308, -1, 0),
  "mount": lambda: call(165, 1, 1, 1, 0, 0),
  "umount2": lambda: call(166, 1, 0),
  "open_tree": lambda: call(428, -1, 1, 0),
  "fsconfig": lambda: call(431, -1, 0, 0, 0, 0),
  "chmod_suid": lambda: call(90, text("plain"), 0o4755),
  "chmod_sgid": lambda: call(90, text("plain"), 0o2755),
  "fchmod_suid": lambda: call(91, fd, 0o4700),
  "fchmodat_sgid": lambda: call(268, AT_FDCWD, text("plain"), 0o2775),
  "fchmodat2_suid": lambda: call(452, AT_FDCWD, text("plain"), 0o4755, 0),
  "create_suid": lambda: call(257, AT_FDCWD, text("made-suid"), os.O_CREAT | os.O_WRONLY, 0o4755),
  "creat_sgid": lambda: call(85, text("made-sgid"), 0o2755),
  "mknod_suid": lambda: call(259, AT_FDCWD, text("made-node"), 0o100000 | 0o4644, 0),
  "openat2": lambda: call(437, AT_FDCWD, text("plain"), text("\0" * 24), 24),
  "chmod_755": lambda: call(90, text("plain"), 0o755),
  "fchmod_644": lambda: call(91, fd, 0o644),
  "fchmodat_sticky_dir": lambda: (os.mkdir("shared"), call(268, AT_FDCWD, text("shared"), 0o1777))[1],
  "create_755": lambda: call(257, AT_FDCWD, text("made-plain"), os.O_CREAT | os.O_WRONLY, 0o755),
  "tiocgwinsz": lambda: call(16, slave, 0x5413, text("\0" * 8)),
  "unshare_files": lambda: call(272, 0x400),
  "fork": lambda: (lambda pid: (os.waitpid(pid, 0), "ok")[1] if pid else os._exit(0))(os.fork()),
}
for name in sys.argv[1:]:
    print(name, table[name]())
)PY";

// Reads whitespace-separated pairs, so "keyctl EPERM\nclone3 ENOSYS\n" becomes two entries. This
// works because a probe's name and its answer are one word each; an answer with a space would
// shift every pair after it. A name at the end without an answer is dropped.
std::map<std::string, std::string> probe_table(const std::string& out) {
  std::map<std::string, std::string> answers;
  std::istringstream lines(out);
  for (std::string name, answer; lines >> name >> answer;) answers[name] = answer;
  return answers;
}

// Every file in `folder` with a setuid or setgid bit.
std::vector<std::string> set_id_files(const fs::path& folder) {
  // Bare file names go into the result, so a failed expectation prints which file got the bit.
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Directories are left out because setgid there passes the group on to new files and gives no
    // program another identity. lstat judges a symlink itself and not what it points to.
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & (S_ISUID | S_ISGID)))
      found.push_back(entry.path().filename().string());
  }
  return found;
}

// A key in this process's session keyring, unlinked at scope exit.
class CanaryKey {
 public:
  // Adding can fail, for one where the kernel refuses keyrings; id() is then negative and errno
  // still tells why, so a test must check id() before it relies on the key.
  explicit CanaryKey(const std::string& description) {
    // 13 is the length of "canary-secret" without its closing NUL; reading the key back must give
    // the same number.
    id_ = ::syscall(SYS_add_key, "user", description.c_str(), "canary-secret", 13, KEY_SPEC_SESSION_KEYRING);
  }
  ~CanaryKey() {
    // The check matters because -1 is itself a keyring's special number (the thread's), not a
    // harmless value to pass on.
    if (id_ >= 0) ::syscall(SYS_keyctl, KEYCTL_UNLINK, id_, KEY_SPEC_SESSION_KEYRING);
  }
  long id() const { return id_; }

 private:
  long id_ = -1;
};

// A listener on an abstract unix socket, as an X server's @/tmp/.X11-unix/X0 is.
class AbstractListener {
 public:
  // The name must fit in sun_path after its leading NUL: at most 107 bytes of the 108.
  explicit AbstractListener(const std::string& name) : name_(name) {
    // Non-blocking, so that reached() gets an answer at once when nobody has connected, where a
    // plain accept would wait forever.
    fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed first byte of sun_path stays in place, and that leading NUL is what makes the
    // address abstract; no file appears on disk.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // An abstract name is as long as the size says, and trailing zeros would count as part of it.
    // "velmoria-canary-42" has 18 bytes, so the size is 2 for the family, 1 for the NUL and 18: 21
    // in all. Passing the whole struct would bind a different name from the one the jailed command
    // tries.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    // Stops at the first step that fails, so errno still belongs to that step when the test prints
    // it.
    bound_ = fd_ && ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_.get(), 8) == 0;
  }
  bool bound() const { return bound_; }
  // Takes one waiting connection off the queue and closes it on return. The kernel completes a
  // unix connect without an accept, so a connection made by a command that has since ended is
  // still found here.
  bool reached() const {
    UniqueFd accepted(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return static_cast<bool>(accepted);
  }

 private:
  std::string name_;
  UniqueFd fd_;
  bool bound_ = false;
};

// Puts the probe script into the workspace and turns what it prints into a map, so that a test
// compares all its answers in one equality.
class JailFilterTest : public AgentJailTest {
 protected:
  void SetUp() override {
    AgentJailTest::SetUp();
    // A skip in the base's SetUp returns only from that function, so it has to be asked for here
    // before the workspace is used.
    if (IsSkipped()) return;
    std::ofstream(workspace() / "probe.py") << kProbe;
  }
  // The probes' answers from inside the jail.
  std::map<std::string, std::string> probe(const std::vector<std::string>& names) {
    std::string command = "python3 probe.py";
    // Names go to the shell unquoted and must be keys of the script's table; an unknown one raises
    // in Python and shows as a non-zero exit code below.
    for (const std::string& name : names) command += " " + name;
    auto output = run(command);
    // ASSERT cannot be used in a function that returns a value, hence the expectation and the
    // early return; the empty map then fails the caller's comparison too.
    EXPECT_TRUE(output) << output.error().display();
    if (!output) return {};
    EXPECT_EQ(output->exit_code, 0) << output->stderr_text;
    return probe_table(output->stdout_text);
  }
};

TEST_F(JailFilterTest, WhatDesktopSandboxesRefuseIsRefusedWithAndWithoutTheNetwork) {
  // clone3 and openat2 take their flags and mode in a struct in memory, which a seccomp filter
  // cannot read. ENOSYS makes callers fall back to clone and openat, whose arguments it can judge.
  // In tiocsti_high_bits, the kernel uses only the low 32 bits of an ioctl request, so a rule
  // comparing all 64 would miss it.
  const std::map<std::string, std::string> refused = {
      {"keyctl", "EPERM"},          {"add_key", "EPERM"},           {"add_key_user", "EPERM"},
      {"request_key", "EPERM"},     {"tiocsti", "EPERM"},           {"tiocsti_high_bits", "EPERM"},
      {"tioclinux", "EPERM"},       {"perf_event_open", "EPERM"},   {"userfaultfd", "EPERM"},
      {"clone_newuser", "EPERM"},   {"clone_newns", "EPERM"},       {"clone3", "ENOSYS"},
      {"unshare_newtime", "EPERM"}, {"setns", "EPERM"},             {"mount", "EPERM"},
      {"umount2", "EPERM"},         {"open_tree", "EPERM"},         {"fsconfig", "EPERM"},
      {"chmod_suid", "EPERM"},      {"chmod_sgid", "EPERM"},        {"fchmod_suid", "EPERM"},
      {"fchmodat_sgid", "EPERM"},   {"fchmodat2_suid", "EPERM"},    {"create_suid", "EPERM"},
      {"creat_sgid", "EPERM"},      {"mknod_suid", "EPERM"},        {"openat2", "ENOSYS"},
  };
  std::vector<std::string> names;
  for (const auto& [name, answer] : refused) names.push_back(name);
  const std::string planted = "velmoria-planted";
  // Planted before any jail starts and read after both rounds, so a change made in either would
  // show.
  CanaryKey canary(fmt::format("velmoria-canary-{}", ::getpid()));
  ASSERT_GE(canary.id(), 0) << std::strerror(errno);
  for (bool network : {false, true}) {
    SCOPED_TRACE(network ? "with the network" : "without the network");
    jail_.network = network;
    EXPECT_EQ(probe(names), refused);

    // The shell's own tools meet the same refusals, and every process of the jail is filtered.
    auto shell = run(
        "grep '^Seccomp:' /proc/self/status; touch tool; chmod u+s tool || echo chmod refused; "
        "chmod g+s tool || echo chmod refused; cat /proc/keys || echo keys unreadable; "
        "unshare -U true || echo unshare refused; "
        // A call by the x32 numbers, which the x86-64 rules would not read, ends the process.
        "python3 -c 'import ctypes; ctypes.CDLL(None).syscall(0x40000000 | 39)'; echo x32 $?");
    ASSERT_TRUE(shell) << shell.error().display();
    // grep reads its own status here, so this is the mode of a child of the shell: 2 is a filter,
    // 0 would be none.
    EXPECT_THAT(shell->stdout_text, HasSubstr("Seccomp:\t2\n"));
    // Each refusal prints its line only when the command before it failed, so one success breaks
    // the run of lines. 159 is 128 + 31, the shell's code for a process ended by SIGSYS; a call
    // merely answered with an error would give 0.
    EXPECT_THAT(shell->stdout_text,
                HasSubstr("chmod refused\nchmod refused\nkeys unreadable\nunshare refused\nx32 159\n"));
    // Looks at the files themselves from outside the jail, in case a call reported an error and
    // still left the bit behind.
    EXPECT_THAT(set_id_files(workspace()), ::testing::IsEmpty());
  }
  // The member's keyring holds its own key as it was, and nothing the jail tried to add.
  char payload[32] = {};
  // KEYCTL_READ returns the payload's length. The zeroed buffer is longer than that, which ends
  // the text for the comparison that follows.
  EXPECT_EQ(::syscall(SYS_keyctl, KEYCTL_READ, canary.id(), payload, sizeof payload), 13);
  EXPECT_STREQ(payload, "canary-secret");
  // The two keyrings that the add_key and add_key_user probes aimed at, by their numbers -3 and
  // -4.
  for (int keyring : {KEY_SPEC_SESSION_KEYRING, KEY_SPEC_USER_KEYRING}) {
    EXPECT_LT(::syscall(SYS_keyctl, KEYCTL_SEARCH, keyring, "user", planted.c_str(), 0), 0);
    // Asks for ENOKEY exactly, since a search that failed for want of permission would not show
    // that the key is absent.
    EXPECT_EQ(errno, ENOKEY);
  }
}

TEST_F(JailFilterTest, TheDesktopsAbstractSocketsAreUnreachableEvenWithTheNetwork) {
  const std::string name = fmt::format("velmoria-canary-{}", ::getpid());
  AbstractListener desktop(name);
  // Without a live listener the jail's connect would be refused anyway and the test would prove
  // nothing.
  ASSERT_TRUE(desktop.bound()) << std::strerror(errno);
  // The jail's own abstract sockets still work between its processes.
  const std::string command = fmt::format(
      "python3 -c \"\nimport socket\nc = socket.socket(socket.AF_UNIX)\ntry:\n  c.connect('\\0{}'); print('reached')\n"
      "except OSError as e: print('refused')\nl = socket.socket(socket.AF_UNIX); l.bind('\\0own'); l.listen()\n"
      "o = socket.socket(socket.AF_UNIX); o.connect('\\0own'); print('own reached')\n\"",
      name);
  // Abstract names belong to a network namespace and not to a folder, so the answer could differ
  // between the two settings. The name "own" is free again for the second round, as it goes with
  // the process that bound it.
  for (bool network : {false, true}) {
    SCOPED_TRACE(network ? "with the network" : "without the network");
    jail_.network = network;
    auto output = run(command);
    ASSERT_TRUE(output) << output.error().display();
    EXPECT_EQ(output->stdout_text, "refused\nown reached\n") << output->stderr_text;
    // The listener's side of the same question, which does not depend on what the jailed script
    // printed.
    EXPECT_FALSE(desktop.reached());
  }
}

TEST_F(JailFilterTest, OrdinaryWorkStillRuns) {
  // Several of these use the same system calls as the refused probes and differ only in an
  // argument: chmod to 0755 passes where 04755 is refused, and the sticky bit of 01777 is not a
  // set-id bit. A filter that refused the whole call would fail here.
  const std::map<std::string, std::string> allowed = {
      {"chmod_755", "ok"},  {"fchmod_644", "ok"},    {"fchmodat_sticky_dir", "ok"}, {"create_755", "ok"},
      {"tiocgwinsz", "ok"}, {"unshare_files", "ok"}, {"fork", "ok"},
  };
  std::vector<std::string> names;
  for (const auto& [name, answer] : allowed) names.push_back(name);
  // Asked once per workspace: fchmodat_sticky_dir creates the folder "shared", and a second mkdir
  // of it would raise.
  EXPECT_EQ(probe(names), allowed);

  // The recipe line needs its tab, or make rejects the file.
  std::ofstream(workspace() / "Makefile") << "hello: hello.c\n\tcc -o hello hello.c\n";
  std::ofstream(workspace() / "hello.c") << "#include <stdio.h>\nint main(void) { puts(\"built\"); return 0; }\n";
  struct Case {
    const char* what;
    std::string command;
    std::string out;
  } cases[] = {
      {"git", "git init -q repo && cd repo && echo x > f && git add f && git -c user.name=a -c user.email=a@b commit -qm m "
              "&& git log --format=%s",
       "m\n"},
      {"python with threads",
       "python3 -c \"import threading; t = [threading.Thread(target=lambda: None) for i in range(8)]; "
       "[x.start() for x in t]; [x.join() for x in t]; print('threads')\"",
       "threads\n"},
      {"make and a compiler's chmod +x", "make -s && ./hello && test -x hello && echo executable", "built\nexecutable\n"},
      {"chmod 755 and +x", "touch s && chmod 755 s && chmod +x s && chmod u-s s && stat -c %a s", "755\n"},
      {"bash job control", "bash -c 'set -m; (sleep 0.1; echo jobbed) & wait %1; echo waited'", "jobbed\nwaited\n"},
      {"a program on a terminal", "script -qec 'test -t 0 && echo on a terminal' /dev/null | tr -d '\\r'",
       "on a terminal\n"},
      {"a shell's pipes and subshells", "(echo a; echo b) | sort -r | tr '\\n' ' '; echo", "b a \n"},
  };
  // The cases share one workspace and run in order, so what one leaves behind is there for the
  // next; their file names must not clash.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto output = run(c.command);
    ASSERT_TRUE(output) << output.error().display();
    // Where a command ends in an echo or a pipe, the exit code is that last part's alone, so the
    // exact output below is what catches an earlier step that failed.
    EXPECT_EQ(output->exit_code, 0) << output->stderr_text;
    EXPECT_EQ(output->stdout_text, c.out) << output->stderr_text;
  }
}

}  // namespace
}  // namespace velmoria::shell
