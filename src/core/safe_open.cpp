#include "core/safe_open.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace velmoria {
namespace {

IoError os_error(std::string_view what, const std::filesystem::path& p) {
  int code = errno;
  return IoError{std::string(what) + " " + p.string(), code};
}

// The kernel's own file systems: what reads there are the kernel's state (a read of /proc/kmsg
// waits for its next message and takes it from the system's log), never a file anyone saved.
bool kernel_file_system(const struct statfs& fs) {
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC: case SYSFS_MAGIC: case DEBUGFS_MAGIC: case TRACEFS_MAGIC: case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC: case CGROUP2_SUPER_MAGIC: case BPF_FS_MAGIC: case DEVPTS_SUPER_MAGIC:
    case PSTOREFS_MAGIC: case EFIVARFS_MAGIC: case SELINUX_MAGIC: case SMACK_MAGIC: case BINFMTFS_MAGIC:
    case NSFS_MAGIC: case RDTGROUP_SUPER_MAGIC: case USBDEVICE_SUPER_MAGIC: case OPENPROM_SUPER_MAGIC:
    case BINDERFS_SUPER_MAGIC: case PIPEFS_MAGIC: case SOCKFS_MAGIC: case ANON_INODE_FS_MAGIC:
    case 0x62656570:  // configfs
    case 0x19800202:  // mqueue
    case 0x65735543:  // fusectl
      return true;
    default: return false;
  }
}

IoError on_kernel_files(const std::filesystem::path& shown) {
  return IoError{"read " + shown.string() + ": one of the kernel's own files", EMEDIUMTYPE};
}

}  // namespace

Expected<UniqueFd, IoError> open_beneath(int base_dir_fd, const std::filesystem::path& relative, const BeneathOpen& how) {
  open_how request{};
  // openat2 refuses O_NONBLOCK beside O_PATH (an O_PATH open never blocks anyway).
  const int nonblock = (how.flags & O_PATH) ? 0 : O_NONBLOCK;
  request.flags = static_cast<std::uint64_t>(how.flags | O_CLOEXEC | nonblock);
  request.mode = (how.flags & (O_CREAT | O_TMPFILE)) ? how.mode : 0;
  request.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  if (how.links == BeneathLinks::None) request.resolve |= RESOLVE_NO_SYMLINKS;
  const char* name = relative.empty() ? "." : relative.c_str();
  long fd;
  do {
    fd = ::syscall(SYS_openat2, base_dir_fd, name, &request, sizeof request);
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  if (fd < 0) {
    int code = errno;
    return std::unexpected(IoError{"open " + relative.string() + " beneath its folder", code});
  }
  UniqueFd owned(static_cast<int>(fd));
  if (!how.keep_nonblock && !(how.flags & O_PATH)) {
    int flags = ::fcntl(owned.get(), F_GETFL);
    if (flags < 0 || ::fcntl(owned.get(), F_SETFL, flags & ~O_NONBLOCK) < 0)
      return std::unexpected(os_error("fcntl", relative));
  }
  return owned;
}

Expected<UniqueFd, IoError> open_beneath(int base_dir_fd, const std::filesystem::path& relative) {
  return open_beneath(base_dir_fd, relative, BeneathOpen{.flags = O_RDONLY | O_NOFOLLOW});
}

Expected<UniqueFd, IoError> open_beneath_no_links(int base_dir_fd, const std::filesystem::path& relative, int flags) {
  return open_beneath(base_dir_fd, relative, BeneathOpen{.flags = flags | O_NOFOLLOW, .links = BeneathLinks::None});
}

Expected<UniqueFd, IoError> open_dir_beneath(int base_dir_fd, const std::filesystem::path& relative,
                                             BeneathLinks links) {
  return open_beneath(base_dir_fd, relative, BeneathOpen{.flags = O_RDONLY | O_DIRECTORY, .links = links});
}

Expected<UniqueFd, IoError> open_write_beneath(int base_dir_fd, const std::filesystem::path& relative, int flags,
                                               mode_t mode, BeneathLinks links) {
  return open_beneath(base_dir_fd, relative,
                      BeneathOpen{.flags = O_WRONLY | O_NOFOLLOW | flags, .mode = mode, .links = links});
}

Expected<void, IoError> make_dir_in(int dir_fd, const std::string& name, mode_t mode) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return std::unexpected(IoError{"mkdir " + name + ": not a single folder name", EINVAL});
  if (::mkdirat(dir_fd, name.c_str(), mode) != 0) return std::unexpected(IoError::from_errno("mkdir " + name));
  return {};
}

Expected<UniqueFd, IoError> open_beneath(const std::filesystem::path& base_dir, const std::filesystem::path& relative) {
  UniqueFd base(::open(base_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!base) return std::unexpected(os_error("open folder", base_dir));
  auto opened = open_beneath(base.get(), relative);
  if (!opened) {
    IoError error = std::move(opened).error();
    error.context = "open " + relative.string() + " beneath " + base_dir.string();
    return std::unexpected(std::move(error));
  }
  return opened;
}

Expected<UniqueFd, IoError> open_regular_file(const std::filesystem::path& path, int flags, mode_t mode) {
  UniqueFd fd;
  do fd.reset(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  while (!fd && errno == EINTR);
  if (!fd) return std::unexpected(os_error("open", path));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error("stat", path));
  if (!S_ISREG(st.st_mode)) return std::unexpected(IoError{"open " + path.string() + ": not a regular file", EINVAL});
  const int now = ::fcntl(fd.get(), F_GETFL);
  if (now < 0 || ::fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK) < 0) return std::unexpected(os_error("fcntl", path));
  return fd;
}

namespace {

// The longest a read of a state file may take: far more than 16 MB from a slow disk takes.
constexpr auto kReadMostTime = std::chrono::seconds(kStateReadMostSeconds);

// The rest of an open regular file, refused with EFBIG past `max_bytes`, with EMEDIUMTYPE on the
// kernel's own file systems (before anything is read), and with ETIMEDOUT past kReadMostTime: the
// descriptor is read without blocking, so nothing can hold the reader longer than that.
Expected<std::string, IoError> read_open_file(int fd, const std::filesystem::path& shown, std::size_t max_bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(os_error("stat", shown));
  if (!S_ISREG(st.st_mode)) return std::unexpected(IoError{"read " + shown.string() + ": not a regular file", EINVAL});
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return std::unexpected(os_error("stat the file system of", shown));
  if (kernel_file_system(fs)) return std::unexpected(on_kernel_files(shown));
  auto too_big = [&] {
    return std::unexpected(IoError{"read " + shown.string() + ": larger than " + std::to_string(max_bytes) + " bytes", EFBIG});
  };
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_big();
  if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
    return std::unexpected(os_error("fcntl", shown));
  const auto until = std::chrono::steady_clock::now() + kReadMostTime;

  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return std::unexpected(IoError{"read " + shown.string() + ": not done within " +
                                         std::to_string(std::chrono::seconds(kReadMostTime).count()) + " seconds",
                                     ETIMEDOUT});
    // One byte past the cap is enough to tell a file that grew since fstat().
    std::size_t room = max_bytes - content.size();
    std::size_t want = room >= sizeof buffer ? sizeof buffer : room + 1;
    ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd ready{fd, POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        continue;
      }
      return std::unexpected(os_error("read", shown));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > max_bytes) return too_big();
  }
  return content;
}

// Whether another user could change what `folder` holds: every folder from the root down to it
// (as the kernel resolves it) must belong to this user or to root and be writable by no one else,
// unless it is sticky (/tmp: another user can then move only their own entries); and every link
// met on the way there as written must belong to this user or to root.
bool folders_held(const std::filesystem::path& folder, uid_t own) {
  const auto held = [own](const struct stat& st) { return st.st_uid == own || st.st_uid == 0; };
  std::filesystem::path walked;
  for (const auto& part : folder.lexically_normal()) {
    walked /= part;
    struct stat st {};
    if (::lstat(walked.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode) && !held(st)) return false;
  }
  char real[PATH_MAX];
  if (!::realpath(folder.c_str(), real)) return false;
  std::filesystem::path at = real;
  for (;;) {
    struct stat st {};
    if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !held(st)) return false;
    const bool sticky = (st.st_mode & S_ISVTX) != 0;
    // A group of the user's own (a user-private group) may write their folders.
    const bool others_write = (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != ::getegid());
    if (others_write && !sticky) return false;
    if (!at.has_relative_path()) return true;
    at = at.parent_path();
  }
}

}  // namespace

Expected<std::string, IoError> read_file_beneath(const std::filesystem::path& base_dir,
                                                 const std::filesystem::path& relative, std::size_t max_bytes) {
  UniqueFd fd = TRY(open_beneath(base_dir, relative));
  return read_open_file(fd.get(), base_dir / relative, max_bytes);
}

Expected<std::string, IoError> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  UniqueFd fd = TRY(open_regular_file(path, O_RDONLY));
  return read_open_file(fd.get(), path, max_bytes);
}

Expected<std::string, IoError> read_sole_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  UniqueFd fd = TRY(open_regular_file(path, O_RDONLY));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error("stat", path));
  if (st.st_nlink != 1) return std::unexpected(IoError{"read " + path.string() + ": a file with other names", EMLINK});
  return read_open_file(fd.get(), path, max_bytes);
}

Expected<std::filesystem::path, IoError> own_link_target(const std::filesystem::path& path) {
  // Far more than a member makes by hand; a loop of links ends here too.
  constexpr int kMostLinks = 8;
  const uid_t own = ::geteuid();
  auto not_followed = [&] { return std::unexpected(IoError{"open " + path.string() + ": a link not followed", ELOOP}); };
  std::error_code absolute_error;
  std::filesystem::path at = std::filesystem::absolute(path, absolute_error);
  if (absolute_error) return std::unexpected(IoError{"resolve " + path.string(), absolute_error.value()});
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (links > 0 && (errno == ENOENT || errno == ENOTDIR)) return not_followed();  // a link to nothing
      return std::unexpected(os_error("stat", at));
    }
    // Each link, and the file at the end, in a folder another user could change under it is
    // another user's to swap: not followed.
    if (links > 0 && !folders_held(at.parent_path(), own)) return not_followed();
    if (!S_ISLNK(st.st_mode)) {
      // The end of the chain: a regular file of the member's, reached through links of theirs.
      if (links == 0) return not_followed();
      // The kernel's own files are said as such, whoever it shows as their owner.
      struct statfs fs {};
      if (::statfs(at.c_str(), &fs) != 0) return std::unexpected(os_error("stat the file system of", at));
      if (kernel_file_system(fs)) return std::unexpected(on_kernel_files(path));
      if (!S_ISREG(st.st_mode) || st.st_uid != own) return not_followed();
      // The path as the kernel resolves it: opened with no link along it, nothing swapped in since
      // is followed.
      char real[PATH_MAX];
      if (!::realpath(at.parent_path().c_str(), real)) return std::unexpected(os_error("resolve", at.parent_path()));
      return std::filesystem::path(real) / at.filename();
    }
    // A link another user planted in a folder both may write is never followed.
    if (st.st_uid != own || links == kMostLinks) return not_followed();
    if (links == 0 && !folders_held(at.parent_path(), own)) return not_followed();
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(at, ec);
    if (ec || target.empty()) return not_followed();
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
}

Expected<std::string, IoError> read_own_file(const std::filesystem::path& path, std::size_t max_bytes) {
  auto text = read_regular_file(path, max_bytes);
  if (text || text.error().code != ELOOP) return text;
  auto target = own_link_target(path);
  if (!target) {
    if (target.error().code == EMEDIUMTYPE) return std::unexpected(std::move(target).error());
    return std::unexpected(std::move(text).error());
  }
  // The end of the chain is no link, nor is any folder above it: one put there since is refused.
  UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) return std::unexpected(os_error("open folder", "/"));
  UniqueFd fd = TRY(open_beneath(root.get(), target->relative_path(),
                                 BeneathOpen{.flags = O_RDONLY | O_NOFOLLOW | O_NOCTTY, .links = BeneathLinks::None}));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error("stat", *target));
  if (st.st_uid != ::geteuid()) return std::unexpected(std::move(text).error());
  return read_open_file(fd.get(), path, max_bytes);
}

}  // namespace velmoria
