// A full disk for tests: a mount namespace of the process's own with a small tmpfs in it (the
// mounts end with the process), a file that takes up every last byte, and every byte of a folder
// to tell whether anything in it changed.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velmoria::testing {

// Its own mount namespace, private from the machine's; without root, a user namespace of its own
// maps this user to its root first. Taken before any thread starts: a namespace is a thread's own.
inline std::optional<std::string> own_mount_namespace() {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("no mount namespace can be made here (") + std::strerror(errno) + ")";
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("the mounts cannot be made private (") + std::strerror(errno) + ")";
  return std::nullopt;
}

// A tmpfs of `size` (as mount takes it: "16m") over `folder`, in the namespace above.
inline std::optional<std::string> mount_small_tmpfs(const std::filesystem::path& folder, const std::string& size) {
  const std::string options = "size=" + size + ",mode=0700";
  if (::mount("velmoria-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return std::string("a tmpfs cannot be mounted (") + std::strerror(errno) + ")";
  return std::nullopt;
}

// A namespace of this process's own, then a tmpfs of `size` over `where`: whether both were had.
inline bool private_small_tmpfs(const std::filesystem::path& where, const std::string& size) {
  return !own_mount_namespace() && !mount_small_tmpfs(where, size);
}

// Whether this machine lets a process make `private_small_tmpfs`, tried in a child of its own (its
// mounts go with it).
inline bool private_small_tmpfs_possible(const std::string& size) {
  TempDir probe("velmoria-tmpfs-probe");
  const pid_t child = ::fork();
  if (child == 0) ::_exit(private_small_tmpfs(probe.path(), size) ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes `filler` until its disk is full, the last few bytes too, so not even a small file fits.
inline void fill_disk(const std::filesystem::path& filler) {
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  static const std::string block(64 * 1024, 'x');
  while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
  }
  while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
  }
  if (fd >= 0) ::close(fd);
}

// Every entry below `root` by its relative path, with what it holds: "folder", "file " and its
// bytes, "link " and its target.
inline std::map<std::string, std::string> every_byte(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = fs::relative(it->path(), root).string();
    if (it->is_symlink(ec)) {
      entries[name] = "link " + fs::read_symlink(it->path(), ec).string();
    } else if (it->is_directory(ec)) {
      entries[name] = "folder";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      entries[name] = "file " + bytes.str();
    }
  }
  return entries;
}

// What differs between two readings of every_byte(), one line each.
inline std::vector<std::string> byte_changes(const std::map<std::string, std::string>& before,
                                             const std::map<std::string, std::string>& after) {
  std::vector<std::string> changes;
  for (const auto& [name, held] : before) {
    auto now = after.find(name);
    if (now == after.end()) changes.push_back(name + " is gone");
    else if (now->second != held) changes.push_back(name + " was " + held.substr(0, 60) + ", is " + now->second.substr(0, 60));
  }
  for (const auto& [name, held] : after)
    if (!before.contains(name)) changes.push_back(name + " appeared: " + held.substr(0, 60));
  return changes;
}

}  // namespace velmoria::testing
