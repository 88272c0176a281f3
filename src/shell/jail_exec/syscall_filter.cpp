#include "shell/jail_exec/syscall_filter.h"

#include <linux/sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>

namespace velmoria::jail_exec {
namespace {

// Newer than this system's headers.
#ifndef CLONE_NEWTIME
#define CLONE_NEWTIME 0x00000080
#endif
constexpr int kFchmodat2 = 452;  // the same number on every architecture since the 5.x kernels

constexpr std::uint64_t kNamespaceFlags[] = {CLONE_NEWNS,  CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                                             CLONE_NEWUSER, CLONE_NEWPID,   CLONE_NEWNET};
constexpr std::uint64_t kSetIdBits[] = {S_ISUID, S_ISGID};

class Builder {
 public:
  explicit Builder(scmp_filter_ctx filter) : filter_(filter) {}
  int error() const { return error_; }

  // Refuses `call` outright.
  void refuse(int call, int code = EPERM) { add(seccomp_rule_add(filter_, SCMP_ACT_ERRNO(code), call, 0)); }
  // Refuses `call` when argument `arg` has every bit of `bits`.
  void refuse_with_bits(int call, unsigned arg, std::uint64_t bits) {
    add(seccomp_rule_add(filter_, SCMP_ACT_ERRNO(EPERM), call, 1,
                         scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, bits, bits}));
  }
  // Refuses `call` when the low 32 bits of argument `arg` are `value` (an ioctl's request is an
  // unsigned int: whatever the upper half holds, the kernel reads the lower).
  void refuse_value(int call, unsigned arg, std::uint64_t value) {
    add(seccomp_rule_add(filter_, SCMP_ACT_ERRNO(EPERM), call, 1,
                         scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, value}));
  }
  // A file's mode argument with a setuid or setgid bit.
  void refuse_set_id_mode(int call, unsigned arg) {
    for (std::uint64_t bit : kSetIdBits) refuse_with_bits(call, arg, bit);
  }
  // A call this libseccomp does not know by name, by its number on this architecture alone.
  void refuse_set_id_mode_by_number(int number, unsigned arg) {
    for (std::uint64_t bit : kSetIdBits) {
      const int added = seccomp_rule_add_exact(filter_, SCMP_ACT_ERRNO(EPERM), number, 1,
                                               scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, bit, bit});
      // A kernel or libseccomp that knows no such call has nothing to refuse.
      if (added != -EDOM && added != -EINVAL) add(added);
    }
  }

 private:
  void add(int result) {
    if (result < 0 && error_ == 0) error_ = result;
  }
  scmp_filter_ctx filter_;
  int error_ = 0;
};

}  // namespace

scmp_filter_ctx build_syscall_filter(FilterFor jail, int& error) {
  // Anything not named here is allowed. A call of an architecture the filter does not hold (the
  // x32 ABI, whose numbers would pass the x86-64 rules unread) ends the process.
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (!filter) {
    error = -ENOMEM;
    return nullptr;
  }
  error = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
  // 32-bit x86 programs run under the same rules rather than not at all.
  if (error == 0 && seccomp_arch_native() == SCMP_ARCH_X86_64) {
    error = seccomp_arch_add(filter, SCMP_ARCH_X86);
    if (error == -EEXIST) error = 0;
  }
  Builder rules(filter);
  const bool agent = jail == FilterFor::AgentCommand;
  // The kernel's key store: the back end's keys are no command's.
  if (agent) {
    rules.refuse(SCMP_SYS(keyctl));
    rules.refuse(SCMP_SYS(add_key));
    rules.refuse(SCMP_SYS(request_key));
  }
  // Typing into a terminal another program reads, and the console's own injection.
  rules.refuse_value(SCMP_SYS(ioctl), 1, TIOCSTI);
  rules.refuse_value(SCMP_SYS(ioctl), 1, TIOCLINUX);
  // The kernel's largest surfaces a build never needs.
  rules.refuse(SCMP_SYS(perf_event_open));
  rules.refuse(SCMP_SYS(userfaultfd));
  // No namespace of its own: the jail's are the only ones. clone3 passes its flags in memory a
  // filter cannot read; told it does not exist, the C library falls back to clone.
  if (agent) {
    for (std::uint64_t flag : kNamespaceFlags) {
      rules.refuse_with_bits(SCMP_SYS(unshare), 0, flag);
      rules.refuse_with_bits(SCMP_SYS(clone), 0, flag);
    }
    rules.refuse_with_bits(SCMP_SYS(unshare), 0, CLONE_NEWTIME);  // clone reads this bit as its signal's
    rules.refuse(SCMP_SYS(clone3), ENOSYS);
    rules.refuse(SCMP_SYS(setns));
    // No mount of its own, old or new style.
    for (int call : {SCMP_SYS(mount), SCMP_SYS(umount2), SCMP_SYS(pivot_root), SCMP_SYS(move_mount),
                     SCMP_SYS(open_tree), SCMP_SYS(fsopen), SCMP_SYS(fsmount), SCMP_SYS(fsconfig), SCMP_SYS(fspick),
                     SCMP_SYS(mount_setattr)})
      rules.refuse(call);
  }
  // No setuid or setgid file: one left in a workspace by a back end run as root would run as root
  // for any account. Every call that sets a mode: changing it, or creating a file with it.
  rules.refuse_set_id_mode(SCMP_SYS(chmod), 1);
  rules.refuse_set_id_mode(SCMP_SYS(fchmod), 1);
  rules.refuse_set_id_mode(SCMP_SYS(fchmodat), 2);
  rules.refuse_set_id_mode(SCMP_SYS(open), 2);
  rules.refuse_set_id_mode(SCMP_SYS(openat), 3);
  rules.refuse_set_id_mode(SCMP_SYS(creat), 1);
  rules.refuse_set_id_mode(SCMP_SYS(mknod), 1);
  rules.refuse_set_id_mode(SCMP_SYS(mknodat), 2);
  // openat2 passes its mode in memory: told it does not exist, callers fall back to openat.
  rules.refuse(SCMP_SYS(openat2), ENOSYS);
  if (const int known = seccomp_syscall_resolve_name("fchmodat2"); known >= 0) {
    rules.refuse_set_id_mode(known, 2);
  } else {
    rules.refuse_set_id_mode_by_number(kFchmodat2, 2);
  }
  if (error == 0) error = rules.error();
  if (error != 0) {
    seccomp_release(filter);
    return nullptr;
  }
  return filter;
}

int load_syscall_filter(scmp_filter_ctx filter) { return seccomp_load(filter); }

}  // namespace velmoria::jail_exec
