// The system calls a jailed command is refused, the way desktop sandboxes refuse theirs: the
// kernel's key store, typing into a terminal, the profiler and user-fault handling, new namespaces
// and mounts, and setuid or setgid bits on files. Built before the command's start and loaded by
// the command's own process just before its exec, after bubblewrap's setup (which needs some of
// them) is done.
#pragma once

#include <seccomp.h>

namespace velmoria::jail_exec {

// Which jail: an agent's commands get every rule; the helper jail, which runs the model programs'
// own command lines, keeps the key store and namespaces (some of them keep their sign-in in the
// kernel's keyring, or build a sandbox of their own with namespaces) and gets the rest.
enum class FilterFor { AgentCommand, Helper };

// The filter ready to load; null when it cannot be built (the reason in errno's style, negated, in
// `error`).
scmp_filter_ctx build_syscall_filter(FilterFor jail, int& error);

// Loads `filter` into the calling thread: 0, or the negated error.
int load_syscall_filter(scmp_filter_ctx filter);

}  // namespace velmoria::jail_exec
