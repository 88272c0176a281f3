// Folders of library files as a damaged or tampered install leaves them, for the load check's
// tests: a copy cut short, a FIFO under a library's name, the hardware-capability folders the
// loader searches first.
#pragma once

#include <elf.h>
#include <sys/stat.h>

#include <cstring>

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

// A copy of `from` at `to` of the same size and headers whose code has rotted: the middle half of
// its .text section with every bit flipped, so that it loads and binds as a whole copy does and
// fails once called. False when `from` has no .text section to flip.
inline bool rotted_copy(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::ifstream in(from, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.size() < sizeof(Elf64_Ehdr)) return false;
  Elf64_Ehdr header{};
  std::memcpy(&header, bytes.data(), sizeof header);
  if (header.e_shoff == 0 || header.e_shoff + header.e_shnum * sizeof(Elf64_Shdr) > bytes.size() ||
      header.e_shstrndx >= header.e_shnum)
    return false;
  const auto section = [&](std::size_t i) {
    Elf64_Shdr out{};
    std::memcpy(&out, bytes.data() + header.e_shoff + i * sizeof(Elf64_Shdr), sizeof out);
    return out;
  };
  const Elf64_Shdr names = section(header.e_shstrndx);
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr text = section(i);
    if (names.sh_offset + text.sh_name >= bytes.size() ||
        std::strcmp(bytes.data() + names.sh_offset + text.sh_name, ".text") != 0 ||
        text.sh_offset + text.sh_size > bytes.size())
      continue;
    for (std::size_t at = text.sh_offset + text.sh_size / 4; at < text.sh_offset + text.sh_size * 3 / 4; ++at)
      bytes[at] = static_cast<char>(~static_cast<unsigned char>(bytes[at]));
    std::filesystem::create_directories(to.parent_path());
    std::ofstream(to, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return true;
  }
  return false;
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
