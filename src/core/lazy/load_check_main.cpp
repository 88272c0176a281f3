// velmoria-library-check: has the loader load one library with everything it needs, in a process
// of its own that may die doing it, for a program that would otherwise load it into itself
// (core/lazy/load_check.h).
//   velmoria-library-check [--package <name>] <file> <function>...
// <file> is a soname (searched as the loader searches) or a path; <name> the package that installs
// it. Answers by its exit status and one last line on standard output:
//   0 "whole\t<nonce>\t<count>" then "\t<path>\t<dev>\t<ino>\t<size>\t<ctime s>.<ns>" for each file
//                              mapped: loaded whole, every function found, its sum (if listed) the
//                              package's (with no <name>, the package whose dpkg file listing names
//                              it), and where no package lists it, one real call of it answered as a
//                              whole library answers (core/lazy/library_probes.h). <nonce> is the
//                              line read from standard input once all that is done.
//   1 "refused\t<why>"          the loader would not load it (its own words: a file or symbol missing)
//   1 "function\t<why>"         loaded, but a function is not in it (the loader's words)
//   1 "cut\t<path>"             loaded, but <path> (the library itself) ends before its parts do
//   1 "cut-needed\t<path>"      the same for a library it needs
//   1 "fault-cut\t<path>"       touching the mapping of <path> ended the load, and <path> is cut short
//   1 "fault\t<path>"           running or touching <path> ended the load, and it is whole in length
//   1 "altered\t<path>"         loaded, but <path> is not the file <name> installed (dpkg's sum differs)
//   1 "refused-cut\t<path>"     the loader would not load <path>, the file it names, which is cut short
//   1 "copy-fault\t<path>"      the call of <path>, which no package lists, faulted or answered wrong
//     "probing\t<path>"         (written before that call: a process that then ends or stalls died in it)
// Only the "whole" line, written after every function was found, with the nonce its caller handed
// it, lets the library pass: a library whose start ends the process, whatever its status, never
// wrote it, and one whose start writes the word cannot know the nonce, which is read after the load. A load that ends in a signal the
// handler cannot name, or never ends, is the caller's to judge.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <signal.h>
#include <sys/ucontext.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/lazy/library_file.h"
#include "core/lazy/library_probes.h"
#include "core/lazy/package_sums.h"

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

bool cut_short(const char* path);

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

// Set while one real call of a library no package lists is made: what faults then is its code.
const char* g_probing = nullptr;

// The mapped file `address` lies in, copied into `into` (a path, from the kernel's list of
// mappings read with system calls alone); false when it lies in none.
bool mapping_of(std::uintptr_t address, char* into, std::size_t room) {
  const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return false;
  static char buffer[1 << 16];
  static char line[4096];
  std::size_t used = 0;
  bool named = false;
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
      if (address >= start && address < stop && path && static_cast<std::size_t>(end - path) < room) {
        std::memcpy(into, path, static_cast<std::size_t>(end - path));
        into[end - path] = '\0';
        named = true;
      }
      used = 0;
    }
    if (named) break;
  }
  ::close(maps);
  return named;
}

// A page of a mapped file with nothing behind it, or code that faults: names the file the address
// (else the instruction that faulted) lies in, and ends. During the call of a library no package
// lists, that library is named whatever faulted. Another fault: the default end.
void on_fault(int signal, siginfo_t* info, void* context) {
  static char path[4096];
  if (g_probing) {
    write_all("copy-fault\t", 11);
    write_all(g_probing, std::strlen(g_probing));
    write_all("\n", 1);
    ::_exit(kFault);
  }
  bool named = mapping_of(reinterpret_cast<std::uintptr_t>(info->si_addr), path, sizeof path);
#if defined(__x86_64__)
  if (!named && context)
    named = mapping_of(static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]), path,
                       sizeof path);
#endif
  if (named) {
    if (cut_short(path)) write_all("fault-cut\t", 10);
    else write_all("fault\t", 6);
    write_all(path, std::strlen(path));
    write_all("\n", 1);
    ::_exit(kFault);
  }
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
  for (int signal : {SIGBUS, SIGSEGV, SIGILL, SIGFPE, SIGTRAP}) ::sigaction(signal, &action, nullptr);
}

// Whether the regular file at `path` ends before its parts do. Opened without blocking, and only
// read when it is a regular file: the loader mapped it, so it was one. System calls alone, and
// nothing allocated: the fault handler asks it.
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


// The whole content of the regular file at `path` summed; nothing when it cannot be read.
std::optional<std::string> file_sum(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> sum;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    velmoria::lazy::Md5 md5;
    static char buffer[1 << 16];
    bool read_all = true;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) read_all = false;
      if (n <= 0) break;
      md5.update(buffer, static_cast<std::size_t>(n));
    }
    if (read_all) sum = md5.hex();
  }
  ::close(fd);
  return sum;
}

// The content of a small listing; nothing when there is none (or it is not a regular file).
std::optional<std::string> listing(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> text;
  // A package's listing is a few KB; one of many MB is no listing of dpkg's.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= (16 << 20)) {
    text.emplace();
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text->append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return text;
}

// The package whose file listing names the file at `real` ("<name>" or "<name>:<arch>", as its
// listing is named), from dpkg's own records; empty when none does. Every listing is read, once per
// check: a verdict kept needs no check, so this runs once per installed file.
std::string owning_package(const std::string& folder, const char* real) {
  DIR* listings = ::opendir(folder.c_str());
  if (!listings) return {};
  std::string owner;
  while (const dirent* entry = ::readdir(listings)) {
    const std::string_view name = entry->d_name;
    if (!name.ends_with(".list") || name.size() == 5) continue;
    const auto text = listing(folder + std::string(name));
    if (!text || !velmoria::lazy::lists_file(*text, real)) continue;
    owner = name.substr(0, name.size() - 5);
    break;
  }
  ::closedir(listings);
  return owner;
}

enum class Sum { Listed, Altered, Unlisted };

// Whether `path`, the file the loader chose, is what `package` installed there: Altered only when
// dpkg lists it (as "<package>" or "<package>:<arch>") and its sum is another; Unlisted when no
// sum names it. With no package given, the one whose listing names the file is asked.
Sum package_sum(const char* path, const char* package) {
  char real[PATH_MAX];
  if (!::realpath(path, real)) return Sum::Unlisted;
  const std::string folder = velmoria::lazy::dpkg_info_folder() + "/";
  std::string owner;
  if (!package || !*package || std::strcmp(package, "-") == 0) {
    owner = owning_package(folder, real);
    if (owner.empty()) return Sum::Unlisted;
    package = owner.c_str();
  }
  std::string names[2] = {folder + package + ".md5sums", ""};
  if (const auto arch = velmoria::lazy::dpkg_architecture(); !arch.empty())
    names[1] = folder + package + ":" + std::string(arch) + ".md5sums";
  for (const auto& name : names) {
    if (name.empty()) continue;
    const auto text = listing(name);
    if (!text) continue;
    const auto listed = velmoria::lazy::listed_sum(*text, real);
    if (!listed) continue;
    const auto sum = file_sum(real);
    return !sum || *sum != *listed ? Sum::Altered : Sum::Listed;
  }
  return Sum::Unlisted;
}

// Where no package vouches for the library's file: the call the program that asked makes first,
// made here, so that damaged code ends this process rather than that one. The line before it says
// which file is being called, for a call that never returns. False: it answered wrong.
bool called_whole(void* handle, const char* path) {
  const char* name = std::strrchr(path, '/');
  const velmoria::lazy::LibraryProbe probe = velmoria::lazy::probe_for(name ? name + 1 : path);
  if (!probe) return true;
  std::fflush(stdout);
  std::string line = "probing\t";
  line += path;
  line += '\n';
  write_all(line.data(), line.size());
  g_probing = path;
  const bool whole = probe(handle);
  std::fflush(stdout);
  g_probing = nullptr;
  return whole;
}

// The nonce its caller handed it on standard input: read only now, after the library's start and
// its call, so that neither could have known it. Empty when there is none.
std::string handed_nonce() {
  char buffer[128];
  std::size_t used = 0;
  while (used < sizeof buffer) {
    const ssize_t n = ::read(STDIN_FILENO, buffer + used, sizeof buffer - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
    if (std::memchr(buffer, '\n', used)) break;
  }
  std::string nonce(buffer, used);
  nonce = nonce.substr(0, nonce.find('\n'));
  for (char c : nonce)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
  return nonce;
}

// The last word, after the package's sum: "whole", and the identity of every file the loader
// mapped for the library (the library first), by which its caller keeps the verdict. A file whose
// path cannot stand in the line leaves only the word: the verdict is then not kept.
void whole(link_map* map, const std::string& nonce) {
  const std::string word = "whole\t" + nonce;
  std::string line = word + "\t";
  std::string files;
  std::size_t count = 0;
  for (link_map* object = map; object; object = object->l_next) {
    const char* path = object->l_name;
    if (!path || !*path) continue;
    struct stat info {};
    bool plain = path[0] == '/' && ::stat(path, &info) == 0;
    for (const char* c = path; plain && *c; ++c) plain = static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7f;
    if (!plain || ++count > 64) {
      write_all((word + "\n").data(), word.size() + 1);
      return;
    }
    char identity[128];
    std::snprintf(identity, sizeof identity, "\t%llu\t%llu\t%lld\t%lld.%09ld",
                  static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
                  static_cast<long long>(info.st_size), static_cast<long long>(info.st_ctim.tv_sec),
                  static_cast<long>(info.st_ctim.tv_nsec));
    files += '\t';
    files += path;
    files += identity;
  }
  line += std::to_string(count) + files + "\n";
  write_all(line.data(), line.size());
}

}  // namespace

int main(int argc, char** argv) {
  const char* package = nullptr;
  if (argc >= 3 && std::strcmp(argv[1], "--package") == 0) {
    package = argv[2];
    argv += 2;
    argc -= 2;
  }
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
  const char* chosen = map && map->l_name && *map->l_name ? map->l_name : argv[1];
  const Sum sum = package_sum(chosen, package);
  if (sum == Sum::Altered) {
    answer("altered", chosen);
    return 1;
  }
  if (sum == Sum::Unlisted && !called_whole(handle, chosen)) {
    answer("copy-fault", chosen);
    return 1;
  }
  // What a library's start printed through stdio goes first, so that this stays the last line.
  std::fflush(stdout);
  whole(map, handed_nonce());
  ::_exit(0);
}
