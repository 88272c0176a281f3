// What bounds one agent jail besides its folders: how many processes and threads its command may
// have at once, how much memory they may hold together, and how much its private /tmp (a tmpfs,
// in the machine's memory) may hold; and the sentences the command's answer carries when it
// reached one.
//
// The memory bound is a memory cgroup of the jail's own (jail_cgroup.h), where this session may
// make one; everywhere, each jailed process is the first the kernel ends when the machine runs
// out (the launcher's oom_score_adj), so the back end is not.
//
// The bound of processes is the launcher's RLIMIT_NPROC inside the jail, which the kernel counts
// per user namespace and id, so it counts the jail's own processes only; the kernel does not hold
// root's processes to it, so when the application runs as root a pids cgroup of the jail's own
// (jail_cgroup.h) bounds them instead, where this session may make one.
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

// Of the scratch bound, what the jail's private /dev/shm holds (an eighth, at most 256 MiB; /tmp
// holds the rest), and how many files both may hold together (one for each 16 KiB of it: each
// costs the kernel memory that the bound of bytes does not count).
std::uint64_t jail_shm_bytes(std::uint64_t scratch_bytes);
std::uint64_t jail_scratch_files(std::uint64_t scratch_bytes);

// "This command made 131072 files in the jail's /tmp and /dev/shm, as many as they hold, so it was
// ended; keep that many files in the workspace instead."
std::string scratch_files_sentence(std::uint64_t files);

// "This command filled the disk that holds its workspace or its build cache, so writes there
// failed; free space on that disk, then run the command again."
std::string disk_full_sentence();

// The pseudo-terminals one jail may hold open (the machine's jails share some 3000).
inline constexpr std::size_t kJailTerminals = 64;

// "This command opened 64 terminals at once, as many as a jail may, so it was ended; open fewer
// at a time."
std::string terminals_sentence(std::size_t most);

// Half of this machine's memory (the rest is the back end's and the member's), 1 GiB where the
// machine does not say.
std::uint64_t default_jail_memory_bytes();

// "This command ran out of memory: its processes may hold 8 GiB together, so the system ended
// some of them; run fewer at a time (a lower -j, fewer workers) or give them smaller inputs."
std::string out_of_memory_sentence(std::uint64_t bytes);

// "This command reached its limit of 1024 processes and threads at once, so starting more was
// refused; run fewer at a time (a lower -j, fewer workers)."
std::string process_limit_sentence(std::size_t most);

// "This command filled the jail's /tmp, which holds 2 GiB with /dev/shm, so writes there failed;
// keep large temporary files in the workspace instead."
std::string tmp_full_sentence(std::uint64_t bytes);

// A folder the jail would show holds more entries than are looked through for private files: the
// jail showed it empty.
std::string folder_left_out_sentence(const std::string& folder, std::size_t most);

}  // namespace velmoria::shell
