// The first program inside the agent jail: it narrows its own writes with Landlock to the folders
// named after --write (the mounts already make everything else read-only; this holds even where a
// mount was forgotten), forgets the starting-folder variable bubblewrap adds, and execs the
// command. A kernel without Landlock runs the command under the mounts alone; a kernel that has it
// but refuses the rules runs nothing.
//
//   velmoria-jail-exec [--write FOLDER]... -- PROGRAM [ARGUMENT]...
//   velmoria-jail-exec [--write FOLDER]... --await FD
//
// With --await the jail is a spare started ahead of use: once confined, the launcher waits on the
// socket FD for its command (see jail_request.h), takes the three streams sent with it as its own,
// answers one byte and execs the command. An end of the socket before a whole request ends it.
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/sandbox/jail_request.h"

namespace {

constexpr int kSetupFailed = 125;

[[noreturn]] void fail(const char* what, int code) {
  std::fprintf(stderr, "velmoria-jail-exec: %s: %s\n", what, std::strerror(code));
  std::_Exit(kSetupFailed);
}

long landlock_abi() {
  long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : abi;
}

// Every right that creates, changes or removes something, as far as this kernel knows them.
std::uint64_t write_rights(long abi) {
  std::uint64_t rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                         LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                         LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                         LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) rights |= (1ULL << 14);  // truncate
  return rights;
}

void allow_beneath(int ruleset, const char* folder, std::uint64_t rights) {
  int fd = ::open(folder, O_PATH | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;  // nothing there to write into
    fail(folder, errno);
  }
  landlock_path_beneath_attr rule{};
  rule.allowed_access = rights;
  rule.parent_fd = fd;
  if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) fail(folder, errno);
  ::close(fd);
}

void confine(const std::vector<const char*>& writable) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) fail("no_new_privs", errno);
  if (const long abi = landlock_abi(); abi >= 1) {
    const std::uint64_t rights = write_rights(abi);
    landlock_ruleset_attr attr{};
    attr.handled_access_fs = rights;
    int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0) fail("landlock ruleset", errno);
    for (const char* folder : writable) allow_beneath(ruleset, folder, rights);
    // Writing to the null device, a terminal or a pipe of /dev/fd is not making anything.
    allow_beneath(ruleset, "/dev", LANDLOCK_ACCESS_FS_WRITE_FILE | (abi >= 3 ? (1ULL << 14) : 0));
    if (::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) fail("landlock restrict", errno);
    ::close(ruleset);
  }
}

// Reads exactly `size` bytes; false at an end or error before them.
bool read_exactly(int fd, char* into, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, into, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The command handed to a spare, its streams made ours. Ends the launcher quietly when the socket
// ends first (the spare was ended unused) or the request is malformed.
std::vector<std::string> await_request(int socket) {
  using namespace velmoria::shell::jail_request;
  ::fcntl(socket, F_SETFD, FD_CLOEXEC);
  char header[kHeaderBytes];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kStreamCount)];
  iovec io{header, sizeof header};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) std::_Exit(kSetupFailed);
  const cmsghdr* rights = CMSG_FIRSTHDR(&message);
  if (!rights || rights->cmsg_level != SOL_SOCKET || rights->cmsg_type != SCM_RIGHTS ||
      rights->cmsg_len != CMSG_LEN(sizeof(int) * kStreamCount) || (message.msg_flags & MSG_CTRUNC))
    std::_Exit(kSetupFailed);
  int streams[kStreamCount];
  std::memcpy(streams, CMSG_DATA(rights), sizeof streams);
  if (!read_exactly(socket, header + got, sizeof header - static_cast<std::size_t>(got))) std::_Exit(kSetupFailed);
  const std::uint32_t size = decode_size(header);
  if (size == 0 || size > kLargestRequest) std::_Exit(kSetupFailed);
  std::string body(size, '\0');
  if (!read_exactly(socket, body.data(), size)) std::_Exit(kSetupFailed);
  std::vector<std::string> args = split_arguments(body);
  if (args.empty()) std::_Exit(kSetupFailed);
  for (int i = 0; i < kStreamCount; ++i) {
    if (::dup2(streams[i], i) < 0) std::_Exit(kSetupFailed);
    ::close(streams[i]);
  }
  // The caller's command has its streams now; from here on a failure is reported on them.
  const char ready = kReady;
  if (::write(socket, &ready, 1) != 1) std::_Exit(kSetupFailed);
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> writable;
  int await_fd = -1;
  int i = 1;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    }
    if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc) {
      writable.push_back(argv[++i]);
      continue;
    }
    if (std::strcmp(argv[i], "--await") == 0 && i + 2 == argc) {
      await_fd = std::atoi(argv[++i]);
      ++i;
      break;
    }
    std::fprintf(stderr, "velmoria-jail-exec: unexpected argument %s\n", argv[i]);
    return kSetupFailed;
  }
  if (await_fd < 0 && i >= argc) {
    std::fprintf(stderr, "velmoria-jail-exec: no program given\n");
    return kSetupFailed;
  }
  ::unsetenv("PWD");
  ::unsetenv("OLDPWD");
  confine(writable);
  if (await_fd < 0) {
    ::execv(argv[i], argv + i);
    fail(argv[i], errno);
  }
  std::vector<std::string> args = await_request(await_fd);
  std::vector<char*> exec_args;
  for (std::string& arg : args) exec_args.push_back(arg.data());
  exec_args.push_back(nullptr);
  ::execv(exec_args[0], exec_args.data());
  fail(exec_args[0], errno);
}
