// velmoria-library-check: has the loader load one library with everything it needs, in a process
// of its own that may die doing it, for a program that would otherwise load it into itself
// (core/lazy/load_check.h).
//   velmoria-library-check <file> <function>...
// <file> is a soname (searched as the loader searches) or a path. Answers by its exit status and,
// when not 0, one line on standard output:
//   0                          loaded whole, every function found
//   1 "refused\t<why>"          the loader would not load it (its own words: a file or symbol missing)
//   1 "function\t<why>"         loaded, but a function is not in it (the loader's words)
//   1 "cut\t<path>"             loaded, but <path> (the library itself) ends before its parts do
//   1 "cut-needed\t<path>"      the same for a library it needs
//   1 "fault\t<path>"           touching the mapping of <path> ended the load (a file cut short)
//   1 "refused-cut\t<path>"     the loader would not load <path>, the file it names, which is cut short
// A load that ends in a signal the handler cannot name, or never ends, is the caller's to judge.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/lazy/library_file.h"

namespace {

constexpr int kFault = 1;

void write_all(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void answer(const char* word, const char* detail) {
  std::string line = word;
  line += '\t';
  line += detail ? detail : "no reason given";
  for (char& c : line)
    if (c == '\n') c = ' ';
  line += '\n';
  write_all(line.data(), line.size());
}

// The hexadecimal number at `*at`, which is moved past it.
std::uintptr_t hex_at(const char*& at, const char* end) {
  std::uintptr_t value = 0;
  for (; at < end; ++at) {
    const char c = *at;
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    value = value * 16 + static_cast<std::uintptr_t>(digit);
  }
  return value;
}

// A page of a mapped file with nothing behind it: names the file the address lies in, read from
// the kernel's list of mappings with system calls alone, and ends. Another fault: the default end.
void on_fault(int signal, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  static char buffer[1 << 16];
  static char line[4096];
  std::size_t used = 0;
  bool named = false;
  if (maps >= 0) {
    for (;;) {
      const ssize_t n = ::read(maps, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n && !named; ++i) {
        if (buffer[i] != '\n') {
          if (used + 1 < sizeof line) line[used++] = buffer[i];
          continue;
        }
        // "<start>-<end> <perms> <offset> <dev> <inode>   <path>"
        const char* at = line;
        const char* end = line + used;
        const std::uintptr_t start = hex_at(at, end);
        if (at < end && *at == '-') ++at;
        const std::uintptr_t stop = hex_at(at, end);
        const char* path = static_cast<const char*>(std::memchr(line, '/', used));
        if (address >= start && address < stop && path) {
          write_all("fault\t", 6);
          write_all(path, static_cast<std::size_t>(end - path));
          write_all("\n", 1);
          named = true;
        }
        used = 0;
      }
      if (named) break;
    }
    ::close(maps);
  }
  if (named) ::_exit(kFault);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void catch_faults() {
  static char stack[1 << 16];
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = sizeof stack;
  ::sigaltstack(&alternate, nullptr);
  struct sigaction action {};
  action.sa_sigaction = &on_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
  ::sigaction(SIGSEGV, &action, nullptr);
}

// Whether the regular file at `path` ends before its parts do. Opened without blocking, and only
// read when it is a regular file: the loader mapped it, so it was one.
bool cut_short(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool cut = false;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    cut = velmoria::lazy::elf_cut_short(
        [fd](std::uint64_t offset, void* into, std::size_t length) {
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
        },
        static_cast<std::uint64_t>(info.st_size));
  }
  ::close(fd);
  return cut;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 127;
  catch_faults();
  void* handle = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // "<file>: <why>": the file the loader refused, when it names one, may be cut short before
    // its headers end.
    const char* why = ::dlerror();
    const std::string said = why ? why : "";
    const auto colon = said.find(": ");
    const std::string file = colon == std::string::npos ? std::string() : said.substr(0, colon);
    if (file.starts_with('/') && cut_short(file.c_str())) answer("refused-cut", file.c_str());
    else answer("refused", why);
    return 1;
  }
  // The library and what was loaded for it come after what this program had loaded already.
  link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0) {
    for (link_map* object = map; object; object = object->l_next) {
      if (!object->l_name || !*object->l_name || !cut_short(object->l_name)) continue;
      answer(object == map ? "cut" : "cut-needed", object->l_name);
      return 1;
    }
  }
  for (int i = 2; i < argc; ++i) {
    if (::dlsym(handle, argv[i])) continue;
    answer("function", ::dlerror());
    return 1;
  }
  return 0;
}
