/*
 * Takes an exclusive flock on the ".lock" file of a path, trying without blocking until a deadline
 * passes. The open descriptor moves into the LockFile that acquire returns, and the lock lasts as
 * long as that descriptor stays open. A failure carries either the wait that ran out or the
 * system's error.
 */
#include "core/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

namespace velmoria {

std::string LockError::display() const {
  if (kind == Kind::timed_out)
    return fmt::format("timed out after {} ms waiting for lock {}", waited.count(), lock_path.string());
  return io.display();
}

Expected<LockFile, LockError> LockFile::acquire(const std::filesystem::path& path, std::chrono::milliseconds wait) {
  using namespace std::chrono;
  std::filesystem::path lock_path = path;
  lock_path += ".lock";
  auto io_error = [&](const char* what) {
    // Read first, since building the strings below may change errno.
    int code = errno;
    return std::unexpected(LockError{LockError::Kind::io, lock_path, milliseconds{0},
                                IoError{std::string(what) + " " + lock_path.string(), code}});
  };

  UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return io_error("open");

  const auto deadline = steady_clock::now() + wait;
  // A steady poll: every waiter, in this process or another, retries at the same pace.
  constexpr auto pause = milliseconds{10};
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return LockFile(std::move(fd), std::move(lock_path));
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return io_error("lock");
    auto now = steady_clock::now();
    if (now >= deadline)
      return std::unexpected(LockError{LockError::Kind::timed_out, lock_path, wait, IoError{}});
    // The last sleep shrinks to the time left: a 25 ms wait sleeps about 10, 10 and 5 ms, then
    // tries once more.
    std::this_thread::sleep_for(std::min<steady_clock::duration>(pause, deadline - now));
  }
}

}  // namespace velmoria
