#include "shell/sandbox/jail_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

namespace velmoria::shell {

std::size_t jail_process_limit() {
  rlimit own{};
  if (::getrlimit(RLIMIT_NPROC, &own) != 0 || own.rlim_cur == RLIM_INFINITY) return kJailProcesses;
  return std::clamp<std::size_t>(static_cast<std::size_t>(own.rlim_cur / 2), 1, kJailProcesses);
}

std::uint64_t default_jail_tmp_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return kJailTmpBytes;
  return std::min(kJailTmpBytes, static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) / 4);
}

std::string process_limit_sentence(std::size_t most) {
  return fmt::format(
      "This command reached its limit of {} processes and threads at once, so starting more was refused; run fewer "
      "at a time (a lower -j, fewer workers).",
      most);
}

std::string tmp_full_sentence(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const std::string size = bytes >= 1024 * kMiB && bytes % (1024 * kMiB) == 0 ? fmt::format("{} GiB", bytes >> 30)
                           : bytes >= kMiB                                    ? fmt::format("{} MiB", bytes / kMiB)
                                                                              : fmt::format("{} bytes", bytes);
  return fmt::format(
      "This command filled the jail's /tmp, which holds {}, so writes there failed; keep large temporary files in the "
      "workspace instead.",
      size);
}

}  // namespace velmoria::shell
