// An exclusive advisory lock on "<path>.lock", shared by every process and thread that uses the
// same path. Each LockFile opens the lock file anew, so two holders in one process exclude each
// other just as two processes do. The lock file itself is never removed: removing it would let a
// later holder lock a fresh inode while an earlier one still holds the old.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "core/error.h"
#include "core/unique_fd.h"

namespace velmoria {

struct LockError {
  enum class Kind { timed_out, io };
  Kind kind = Kind::io;
  std::filesystem::path lock_path;
  std::chrono::milliseconds waited{0};  // Kind::timed_out
  IoError io;                           // Kind::io

  bool timed_out() const { return kind == Kind::timed_out; }
  // "timed out after 5000 ms waiting for lock /x/state.json.lock", or the operating system's error.
  std::string display() const;
};

class LockFile {
 public:
  // Takes the lock for `path` ("<path>.lock"), retrying with short sleeps until `wait` has passed.
  // A zero wait tries once.
  static Expected<LockFile, LockError> acquire(const std::filesystem::path& path, std::chrono::milliseconds wait);

  LockFile(LockFile&&) noexcept = default;
  LockFile& operator=(LockFile&&) noexcept = default;
  ~LockFile() = default;  // closing the descriptor drops the lock

  const std::filesystem::path& lock_path() const { return lock_path_; }
  bool held() const { return fd_.valid(); }
  // Drops the lock before destruction.
  void release() { fd_.reset(); }

 private:
  LockFile(UniqueFd fd, std::filesystem::path lock_path) : fd_(std::move(fd)), lock_path_(std::move(lock_path)) {}
  UniqueFd fd_;
  std::filesystem::path lock_path_;
};

}  // namespace velmoria
