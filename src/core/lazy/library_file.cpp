#include "core/lazy/library_file.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace velmoria::lazy {
namespace {

// More program headers than any library has: a header that claims more is not read further.
constexpr std::uint64_t kMostProgramHeaders = 4096;

std::string damaged(const std::string& path) {
  return "its file " + path + " is damaged, shorter than the library it should hold";
}

// A file descriptor closed when it goes.
struct OpenFile {
  int fd = -1;
  explicit OpenFile(const char* path) : fd(::open(path, O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

bool read_whole(int fd, std::uint64_t offset, void* into, std::size_t length) {
  auto* out = static_cast<char*>(into);
  while (length > 0) {
    const ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The directories of a colon- or semicolon-separated list, empty entries left out.
std::vector<std::string> directories_of(const char* list) {
  std::vector<std::string> out;
  if (!list) return out;
  std::string current;
  for (const char* c = list;; ++c) {
    if (*c == ':' || *c == ';' || *c == '\0') {
      if (!current.empty()) out.push_back(current);
      current.clear();
      if (*c == '\0') break;
    } else {
      current += *c;
    }
  }
  return out;
}

std::optional<std::string> read_small_file(const char* path) {
  OpenFile file(path);
  if (file.fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > (64 << 20)) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  if (!read_whole(file.fd, 0, bytes.data(), bytes.size())) return std::nullopt;
  return bytes;
}

// Where the loader finds `soname`, searched as it searches for a library a program opens: the
// directories of LD_LIBRARY_PATH (unless the process runs with raised rights), its cache, then
// the system's directories.
std::optional<std::string> located(const char* soname) {
  if (::getauxval(AT_SECURE) == 0)
    for (const auto& dir : directories_of(std::getenv("LD_LIBRARY_PATH")))
      if (is_regular_file(dir + "/" + soname)) return dir + "/" + soname;
  if (auto cache = read_small_file("/etc/ld.so.cache"))
    if (auto path = cached_library_path(*cache, soname)) return path;
  for (const char* dir : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib", "/usr/lib"}) {
    const std::string path = std::string(dir) + "/" + soname;
    if (is_regular_file(path)) return path;
  }
  return std::nullopt;
}

}  // namespace

bool elf_cut_short(const ReadAt& read_at, std::uint64_t size) {
  unsigned char ident[EI_NIDENT];
  if (size < EI_NIDENT || !read_at(0, ident, EI_NIDENT)) return false;
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_CLASS] != ELFCLASS64 || ident[EI_DATA] != ELFDATA2LSB)
    return false;
  if (size < sizeof(Elf64_Ehdr)) return true;
  Elf64_Ehdr header{};
  if (!read_at(0, &header, sizeof header)) return false;
  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == PN_XNUM) return false;
  const std::uint64_t count = header.e_phnum;
  if (count > kMostProgramHeaders) return false;
  const std::uint64_t table_bytes = count * sizeof(Elf64_Phdr);
  if (header.e_phoff > size || table_bytes > size - header.e_phoff) return true;
  std::vector<Elf64_Phdr> headers(static_cast<std::size_t>(count));
  if (count > 0 && !read_at(header.e_phoff, headers.data(), static_cast<std::size_t>(table_bytes))) return false;
  for (const auto& segment : headers) {
    if (segment.p_type != PT_LOAD) continue;
    if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) return true;
  }
  return false;
}

std::optional<std::string> cached_library_path(std::string_view cache, std::string_view soname) {
  // The layout glibc's ldconfig writes: a 48-byte header ("glibc-ld.so.cache1.1", the entry count,
  // the string table's length...), then entries of 24 bytes: flags, the name's and the path's
  // offsets from the start of the cache, an unused word and the hardware capabilities.
  static constexpr std::string_view kMagic = "glibc-ld.so.cache1.1";
  constexpr std::size_t kHeader = 48, kEntry = 24;
  constexpr std::int32_t kThisProcessor = 0x0303;  // ELF libc6, x86-64
  if (cache.size() < kHeader || !cache.starts_with(kMagic)) return std::nullopt;
  const auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, cache.data() + at, sizeof value);
    return value;
  };
  const auto text_at = [&](std::uint32_t offset) -> std::optional<std::string_view> {
    if (offset >= cache.size()) return std::nullopt;
    const std::size_t end = cache.find('\0', offset);
    if (end == std::string_view::npos) return std::nullopt;
    return cache.substr(offset, end - offset);
  };
  const std::uint64_t entries = word(20);
  if (entries > (cache.size() - kHeader) / kEntry) return std::nullopt;
  std::optional<std::string> found;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::size_t at = kHeader + static_cast<std::size_t>(i) * kEntry;
    const auto flags = static_cast<std::int32_t>(word(at));
    const auto key = text_at(word(at + 4));
    if (flags != kThisProcessor || !key || *key != soname) continue;
    std::uint64_t hardware = 0;
    std::memcpy(&hardware, cache.data() + at + 16, sizeof hardware);
    // A build for particular processor features may be preferred to the plain one: which file
    // the loader takes is not told here.
    if (hardware != 0) return std::nullopt;
    const auto path = text_at(word(at + 8));
    if (path && !found) found = std::string(*path);
  }
  return found;
}

std::optional<std::string> damaged_library_file(const char* file) {
  if (!file || !*file) return std::nullopt;
  std::string path;
  if (std::strchr(file, '/')) {
    path = file;
  } else {
    // Loaded already (another library needs it): nothing will be mapped.
    if (void* loaded = ::dlopen(file, RTLD_NOW | RTLD_NOLOAD)) {
      ::dlclose(loaded);
      return std::nullopt;
    }
    auto where = located(file);
    if (!where) return std::nullopt;
    path = std::move(*where);
  }
  OpenFile library(path.c_str());
  if (library.fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(library.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto read_at = [&](std::uint64_t offset, void* into, std::size_t length) {
    return read_whole(library.fd, offset, into, length);
  };
  if (!elf_cut_short(read_at, static_cast<std::uint64_t>(info.st_size))) return std::nullopt;
  return damaged(path);
}

}  // namespace velmoria::lazy
