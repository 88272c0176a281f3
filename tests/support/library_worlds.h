// Folders of library files as a damaged or tampered install leaves them, for the load check's
// tests: a copy cut short, a FIFO under a library's name, the hardware-capability folders the
// loader searches first.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/child_process.h"

namespace velmoria::testing {

// The system's file for a soname.
inline std::filesystem::path system_library(const std::string& soname) {
  return std::filesystem::canonical("/usr/lib/x86_64-linux-gnu/" + soname);
}

// A copy of `from` at `to`, cut to a third (`whole` false) or whole.
inline void copy_library(const std::filesystem::path& from, const std::filesystem::path& to, bool whole) {
  std::filesystem::create_directories(to.parent_path());
  std::ifstream in(from, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (!whole) bytes.resize(bytes.size() / 3);
  std::ofstream(to, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void make_fifo(const std::filesystem::path& at) {
  std::filesystem::create_directories(at.parent_path());
  ::mkfifo(at.c_str(), 0600);
}

// The glibc-hwcaps folders (x86-64-v2, v3, v4) this machine's loader searches, as it lists them.
inline std::vector<std::string> searched_hwcaps_levels() {
  std::vector<std::string> levels;
  auto help = run_child({"/lib64/ld-linux-x86-64.so.2", "--help"});
  if (!help) return levels;
  std::istringstream lines(help->stdout_text);
  for (std::string line; std::getline(lines, line);) {
    for (const char* level : {"x86-64-v2", "x86-64-v3", "x86-64-v4"})
      if (line.find(std::string(level) + " (supported, searched)") != std::string::npos) levels.emplace_back(level);
  }
  return levels;
}

// LD_LIBRARY_PATH for the programs this process starts, put back at scope exit. The loader of
// this process read it at start-up and never again.
class ScopedLibraryPath {
 public:
  explicit ScopedLibraryPath(const std::string& value) {
    if (const char* before = std::getenv("LD_LIBRARY_PATH")) before_ = before;
    if (value.empty()) ::unsetenv("LD_LIBRARY_PATH");
    else ::setenv("LD_LIBRARY_PATH", value.c_str(), 1);
  }
  ~ScopedLibraryPath() {
    if (before_.empty()) ::unsetenv("LD_LIBRARY_PATH");
    else ::setenv("LD_LIBRARY_PATH", before_.c_str(), 1);
  }
  ScopedLibraryPath(const ScopedLibraryPath&) = delete;
  ScopedLibraryPath& operator=(const ScopedLibraryPath&) = delete;

 private:
  std::string before_;
};

// Whether a file under `folder` is mapped into the process `pid` ("self": this one).
inline bool maps_from(const std::string& pid, const std::filesystem::path& folder) {
  std::ifstream maps("/proc/" + pid + "/maps");
  const std::string text(std::istreambuf_iterator<char>(maps), {});
  return text.find(folder.string() + "/") != std::string::npos;
}

}  // namespace velmoria::testing
