#include "core/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#include "core/fd_io.h"
#include "core/log.h"
#include "core/safe_open.h"
#include "core/unique_fd.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::size_t kRandomHexDigits = 16;
// Keeps "." + name + ".tmp-<pid>-<16 hex>" under NAME_MAX for long target names.
constexpr std::size_t kMaxNameInTemp = 200;

// Reads errno before anything else can allocate and disturb it.
IoError os_error(std::string_view what, const fs::path& p) {
  int code = errno;
  return IoError{std::string(what) + " " + p.string(), code};
}

fs::path folder_of(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

std::string temp_prefix(const std::string& target_name) {
  return "." + target_name.substr(0, kMaxNameInTemp) + std::string(kTempMarker);
}

std::uint64_t random_u64() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
  // Uniqueness, not secrecy, is what matters here; O_EXCL catches the rare clash.
  static std::atomic<std::uint64_t> counter{0};
  return (static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) << 8) ^
         counter.fetch_add(1);
}

Expected<UniqueFd, IoError> open_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(os_error("open folder", folder));
  return fd;
}

Expected<void, IoError> write_all(int fd, std::string_view bytes, const fs::path& temp) {
  if (!write_fully(fd, bytes)) return std::unexpected(os_error("write", temp));
  return {};
}

// The pid embedded in one of our temporary names, or -1 when `name` is not one for this prefix.
pid_t temp_owner(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return -1;
  std::string_view rest = name.substr(prefix.size());  // "<pid>-<hex>"
  auto dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || rest.size() - dash - 1 != kRandomHexDigits) return -1;
  std::string_view pid_text = rest.substr(0, dash), hex = rest.substr(dash + 1);
  if (!std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return -1;
  long long pid = 0;
  for (char c : pid_text) {
    if (c < '0' || c > '9' || pid > 1'000'000'000) return -1;
    pid = pid * 10 + (c - '0');
  }
  return pid > 0 ? static_cast<pid_t>(pid) : -1;
}

// Removes temporaries for this target whose writer is gone. Both tests must agree before a file is
// touched: its pid no longer exists, and nobody holds the flock every live writer keeps on its
// temporary (which also covers a writer whose pid we cannot see from here).
void remove_stale_temporaries(int dir_fd, const std::string& prefix) {
  int listing_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return;
  DIR* dir = ::fdopendir(listing_fd);
  if (dir == nullptr) {
    ::close(listing_fd);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    pid_t owner = temp_owner(name, prefix);
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    stale.emplace_back(name);
  }
  ::closedir(dir);
  for (const auto& name : stale) {
    UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    ::unlinkat(dir_fd, name.c_str(), 0);
  }
}

std::string utc_stamp(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buffer[32];
  std::size_t n = std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
  return std::string(buffer, n);
}

// rename() that refuses to replace an existing file.
int rename_no_replace(int dir_fd, const char* from, const char* to) {
  if (::renameat2(dir_fd, from, dir_fd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without RENAME_NOREPLACE: link() refuses an existing name just the same.
  if (::linkat(dir_fd, from, dir_fd, to, 0) != 0) return -1;
  ::unlinkat(dir_fd, from, 0);
  return 0;
}

// The bytes written over the file itself, for a file mounted over its path (a bind mount), which
// no rename can replace: a reader may see a part of the change while it is written.
Expected<void, IoError> write_in_place(const fs::path& path, const fs::path& shown, std::string_view bytes) {
  auto opened = open_regular_file(path, O_WRONLY);
  if (!opened) return std::unexpected(std::move(opened).error());
  const int fd = opened->get();
  std::string_view rest = bytes;
  off_t at = 0;
  while (!rest.empty()) {
    const ssize_t n = ::pwrite(fd, rest.data(), rest.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(os_error("write", shown));
    rest.remove_prefix(static_cast<std::size_t>(n));
    at += n;
  }
  if (::ftruncate(fd, at) != 0) return std::unexpected(os_error("truncate", shown));
  if (::fsync(fd) != 0) return std::unexpected(os_error("fsync", shown));
  return {};
}

}  // namespace

bool is_atomic_write_temporary(std::string_view file_name) {
  if (!file_name.starts_with('.')) return false;
  // The marker nearest the end wins: the target's own name may contain ".tmp-" too.
  auto at = file_name.rfind(kTempMarker);
  if (at == std::string_view::npos) return false;
  return temp_owner(file_name, file_name.substr(0, at + kTempMarker.size())) > 0;
}

Expected<void, IoError> write_file_atomic(const fs::path& asked, std::string_view bytes, mode_t mode) {
  // A link the member made to a file of their own (a dotfiles folder) keeps pointing at it: the
  // file it leads to is replaced, in its own folder. Any other link is not written through, and
  // not replaced either: what the member made is never lost to a write.
  fs::path path = asked;
  if (struct stat at {}; ::lstat(asked.c_str(), &at) == 0 && S_ISLNK(at.st_mode)) {
    auto target = own_link_target(asked);
    if (!target)
      return std::unexpected(IoError{
          fmt::format("{} is a link to something other than a file of yours, so it was not replaced", asked.string()), 0});
    path = *target;
  }
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..")
    return std::unexpected(IoError{"write " + path.string() + ": not a file name", EINVAL});
  const fs::path folder = folder_of(path);
  UniqueFd dir = TRY(open_folder(folder));

  const std::string prefix = temp_prefix(name);
  remove_stale_temporaries(dir.get(), prefix);

  std::string temp_name;
  UniqueFd fd;
  int create_errno = 0;
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temp_name = fmt::format("{}{}-{:016x}", prefix, ::getpid(), random_u64());
    fd.reset(::openat(dir.get(), temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    create_errno = errno;
    if (!fd && create_errno != EEXIST) break;
  }
  const fs::path temp_path = folder / temp_name;
  if (!fd) return std::unexpected(IoError{"create " + temp_path.string(), create_errno});

  // Marks the temporary as in use for remove_stale_temporaries() in other processes.
  ::flock(fd.get(), LOCK_EX | LOCK_NB);

  auto fail = [&](IoError error) -> Expected<void, IoError> {
    ::unlinkat(dir.get(), temp_name.c_str(), 0);
    return std::unexpected(std::move(error));
  };
  if (::fchmod(fd.get(), mode) != 0) return fail(os_error("chmod", temp_path));
  if (auto written = write_all(fd.get(), bytes, temp_path); !written) return fail(written.error());
  if (::fsync(fd.get()) != 0) return fail(os_error("fsync", temp_path));
  if (::renameat(dir.get(), temp_name.c_str(), dir.get(), name.c_str()) != 0) {
    int code = errno;
    if (code == EBUSY) {
      // Something is mounted over the name: only the file itself can take the change.
      ::unlinkat(dir.get(), temp_name.c_str(), 0);
      auto written = write_in_place(path, asked, bytes);
      if (written) return {};
      log_line("[state] {}", written.error().display());
      return std::unexpected(IoError{
          fmt::format("{} is mounted from elsewhere and could not be written in place, so it was not changed",
                      asked.string()),
          0});
    }
    return fail(IoError{"rename " + temp_path.string() + " -> " + path.string(), code});
  }
  fd.reset();
  // Without this the rename itself may not survive a power cut.
  if (::fsync(dir.get()) != 0) return std::unexpected(os_error("fsync folder", folder));
  return {};
}

Expected<std::string, IoError> read_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(os_error("open", path));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error("stat", path));
  std::string content;
  if (S_ISREG(st.st_mode) && st.st_size > 0) content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error("read", path));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

Expected<bool, IoError> append_line(const fs::path& path, std::string_view line, mode_t mode) {
  // Read and write: the last byte is looked at through the same descriptor.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, mode));
  if (!fd) return std::unexpected(os_error("open", path));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error("stat", path));
  bool torn = false;
  if (st.st_size > 0) {
    char last = '\n';
    ssize_t n;
    do n = ::pread(fd.get(), &last, 1, st.st_size - 1);
    while (n < 0 && errno == EINTR);
    if (n < 0) return std::unexpected(os_error("read", path));
    torn = n == 1 && last != '\n';
  }
  std::string bytes;
  bytes.reserve(line.size() + 1);
  if (torn) bytes.push_back('\n');
  bytes.append(line);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(os_error("write", path));
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return torn;
}

Expected<fs::path, IoError> set_aside_unusable(const fs::path& path, std::chrono::system_clock::time_point now) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..")
    return std::unexpected(IoError{"set aside " + path.string() + ": not a file name", EINVAL});
  const fs::path folder = folder_of(path);
  UniqueFd dir = TRY(open_folder(folder));

  const std::string base = name + ".unusable-" + utc_stamp(now);
  for (int n = 1; n <= 1000; ++n) {
    std::string candidate = n == 1 ? base : fmt::format("{}-{}", base, n);
    if (rename_no_replace(dir.get(), name.c_str(), candidate.c_str()) == 0) {
      // Best effort: the rename has happened whether or not this reaches the disk now.
      ::fsync(dir.get());
      return path.parent_path() / candidate;
    }
    if (errno != EEXIST) {
      int code = errno;
      return std::unexpected(IoError{"rename " + path.string() + " -> " + candidate, code});
    }
  }
  return std::unexpected(IoError{"set aside " + path.string() + ": too many earlier set-aside copies", EEXIST});
}

}  // namespace velmoria
