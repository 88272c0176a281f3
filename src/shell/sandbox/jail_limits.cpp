/*
 * Works out a jail's numeric bounds from what the system reports about this process and the
 * machine, and words the messages for a command that reached one. The bounds are computed afresh
 * on each call and nothing is stored. The message functions take the bound as an argument, so a
 * caller must pass the value the jail was really given or the text will mislead.
 */
#include "shell/sandbox/jail_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

namespace velmoria::shell {

std::size_t jail_process_limit() {
  rlimit own{};
  if (::getrlimit(RLIMIT_NPROC, &own) != 0 || own.rlim_cur == RLIM_INFINITY) return kJailProcesses;
  // A soft limit of 600 gives 300, 5000 is cut to 1024, and 1 halves to 0 and is raised to 1, so
  // the answer is never zero.
  return std::clamp<std::size_t>(static_cast<std::size_t>(own.rlim_cur / 2), 1, kJailProcesses);
}

std::uint64_t default_jail_tmp_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  // sysconf answers -1 when it cannot tell, which the unsigned casts below would turn into an
  // enormous size.
  if (pages <= 0 || page <= 0) return kJailTmpBytes;
  // With 4 GiB of memory this gives 1 GiB; with 16 GiB the quarter is 4 GiB and kJailTmpBytes cuts
  // it to 2 GiB.
  return std::min(kJailTmpBytes, static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) / 4);
}

std::uint64_t default_jail_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return std::uint64_t{1} << 30;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) / 2;
}

namespace {

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  return bytes >= 1024 * kMiB && bytes % (1024 * kMiB) == 0 ? fmt::format("{} GiB", bytes >> 30)
         : bytes >= kMiB                                    ? fmt::format("{} MiB", bytes / kMiB)
                                                            : fmt::format("{} bytes", bytes);
}

}  // namespace

std::uint64_t jail_shm_bytes(std::uint64_t scratch_bytes) {
  return std::min<std::uint64_t>(scratch_bytes / 8, std::uint64_t{256} << 20);
}

std::uint64_t jail_scratch_files(std::uint64_t scratch_bytes) {
  // 2 GiB gives 131072 files; below 1 MiB the floor of 64 applies, so a tiny scratch space can
  // still hold some files.
  return std::max<std::uint64_t>(scratch_bytes / (16 * 1024), 64);
}

std::string scratch_files_sentence(std::uint64_t files) {
  return fmt::format(
      "This command made {} files in the jail's /tmp and /dev/shm, as many as they hold, so it was ended; keep that "
      "many files in the workspace instead.",
      files);
}

std::string terminals_sentence(std::size_t most) {
  return fmt::format(
      "This command opened {} terminals at once, as many as a jail may, so it was ended; open fewer at a time.", most);
}

std::string disk_full_sentence() {
  return "This command filled the disk that holds its workspace or its build cache, so writes there failed; free "
         "space on that disk, then run the command again.";
}

std::string out_of_memory_sentence(std::uint64_t bytes) {
  return fmt::format(
      "This command ran out of memory: its processes may hold {} together, so the system ended some of them; run "
      "fewer at a time (a lower -j, fewer workers) or give them smaller inputs.",
      size_text(bytes));
}

std::string process_limit_sentence(std::size_t most) {
  return fmt::format(
      "This command reached its limit of {} processes and threads at once, so starting more was refused; run fewer "
      "at a time (a lower -j, fewer workers).",
      most);
}

std::string folder_left_out_sentence(const std::string& folder, std::size_t most) {
  return fmt::format(
      "The folder {} holds more than {} files and folders, too many to look through for files other accounts may not "
      "read, so this command saw it empty; keep fewer files there, or install what the command needs in a smaller "
      "folder.",
      folder, most);
}

std::string tmp_full_sentence(std::uint64_t bytes) {
  const std::string size = size_text(bytes);
  return fmt::format(
      "This command filled the jail's /tmp, which holds {} with /dev/shm, so writes there failed; keep large temporary "
      "files in the workspace instead.",
      size);
}

}  // namespace velmoria::shell
