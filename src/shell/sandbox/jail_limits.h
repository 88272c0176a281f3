// What bounds one agent jail besides its folders: how many processes and threads its command may
// have at once, and how much its private /tmp (a tmpfs, in the machine's memory) may hold; and the
// sentences the command's answer carries when it reached either.
//
// The bound of processes is the launcher's RLIMIT_NPROC inside the jail, which the kernel counts
// per user namespace and id, so it counts the jail's own processes only; the kernel does not hold
// root's processes to it, so when the application runs as root a pids cgroup of the jail's own
// (pids_cgroup.h) bounds them instead, where this session may make one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmoria::shell {

// Enough for a parallel build (a compiler's threads count too), far below what a machine holds.
inline constexpr std::size_t kJailProcesses = 1024;
inline constexpr std::uint64_t kJailTmpBytes = std::uint64_t{2} << 30;

// kJailProcesses, or half of this process's own soft RLIMIT_NPROC where that is lower: the jail's
// processes also count towards the member's own bound, and must leave them room.
std::size_t jail_process_limit();

// kJailTmpBytes, or a quarter of this machine's memory where that is less.
std::uint64_t default_jail_tmp_bytes();

// "This command reached its limit of 1024 processes and threads at once, so starting more was
// refused; run fewer at a time (a lower -j, fewer workers)."
std::string process_limit_sentence(std::size_t most);

// "This command filled the jail's /tmp, which holds 2 GiB, so writes there failed; keep large
// temporary files in the workspace instead."
std::string tmp_full_sentence(std::uint64_t bytes);

}  // namespace velmoria::shell
