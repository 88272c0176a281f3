// The first program inside the agent jail: it narrows its own writes with Landlock to the folders
// named after --write (the mounts already make everything else read-only; this holds even where a
// mount was forgotten), forgets the starting-folder variable bubblewrap adds, and execs the
// command. A kernel without Landlock runs the command under the mounts alone; a kernel that has it
// but refuses the rules runs nothing.
//
//   velmoria-jail-exec [--write FOLDER]... -- PROGRAM [ARGUMENT]...
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> writable;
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
    std::fprintf(stderr, "velmoria-jail-exec: unexpected argument %s\n", argv[i]);
    return kSetupFailed;
  }
  if (i >= argc) {
    std::fprintf(stderr, "velmoria-jail-exec: no program given\n");
    return kSetupFailed;
  }
  ::unsetenv("PWD");
  ::unsetenv("OLDPWD");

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
  ::execv(argv[i], argv + i);
  fail(argv[i], errno);
}
