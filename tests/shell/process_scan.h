// Finding the processes a jailed run left behind, by a text their command lines carry (the test's
// own temporary folder: the launcher and the jailed programs both name it).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace velmoria::shell::process_scan {

// A process's command line, its arguments split by NUL bytes; empty once it has ended. Plain
// reads: a process may end while it is read, which a stream would throw for.
inline std::string command_line(const std::filesystem::path& proc_entry) {
  std::string cmdline;
  int fd = ::open((proc_entry / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cmdline;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) cmdline.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return cmdline;
}

inline int processes_naming(const std::string& needle) {
  int found = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (command_line(entry.path()).find(needle) != std::string::npos) ++found;
  }
  return found;
}

// True once no process names `needle` any more; a killed namespace is torn down asynchronously.
inline bool all_gone(const std::string& needle) {
  for (int i = 0; i < 1000; ++i) {  // up to 10 s on a loaded machine
    if (processes_naming(needle) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace velmoria::shell::process_scan
