#include "shell/sandbox/watched_masks.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>

#include <cerrno>
#include <string>

#include "shell/sandbox/jail_identity.h"

namespace velmoria::shell {

namespace {

// Whatever may change a mask: entries made, removed or moved, permissions or owner changed, the
// folder itself moved or removed, its file system unmounted.
constexpr std::uint32_t kWatched = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                   IN_MOVE_SELF | IN_UNMOUNT | IN_ONLYDIR;

}  // namespace

WatchedMasks::WatchedMasks(std::filesystem::path tree, std::size_t limit, uid_t reader)
    : tree_(std::move(tree)), limit_(limit), reader_(reader) {}

bool WatchedMasks::unchanged() {
  if (!kept_ || !watch_ || !mounts_) return false;
  pollfd fds[2] = {{watch_.get(), POLLIN, 0}, {mounts_.get(), POLLPRI, 0}};
  int ready;
  do {
    ready = ::poll(fds, 2, 0);
  } while (ready < 0 && errno == EINTR);
  // Any event at all, any error: look again. Nothing is read from either: the next look starts
  // with new ones.
  return ready == 0;
}

std::vector<std::string> WatchedMasks::masks(bool* left_out) {
  std::lock_guard lock(mutex_);
  if (unchanged()) {
    if (left_out) *left_out = left_out_;
    return *kept_;
  }
  kept_.reset();
  // The mount table first, then each folder's watch before its read: a change after either is seen.
  mounts_.reset(::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC));
  watch_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  bool watched = watch_.valid() && mounts_.valid();
  auto watch_folder = [&](int folder, const char* name) {
    if (!watched) return;
    const std::string path = "/proc/self/fd/" + std::to_string(folder);
    if (!name) {
      if (::inotify_add_watch(watch_.get(), path.c_str(), kWatched) < 0) watched = false;
      return;
    }
    // A file's other names change it where its folder's watch does not see: watched itself.
    // A name swapped in the meantime is a change the folder's watch reports.
    if (::inotify_add_watch(watch_.get(), (path + "/" + name).c_str(), IN_ATTRIB | IN_DONT_FOLLOW) < 0 && errno != ENOENT)
      watched = false;
  };
  bool cut = false;
  std::vector<std::string> masks = private_masks(tree_, reader_, limit_, watch_folder, &cut);
  ++looks_;
  if (left_out) *left_out = cut;
  if (watched) {
    kept_ = masks;
    left_out_ = cut;
  }
  return masks;
}

std::size_t WatchedMasks::looks() const {
  std::lock_guard lock(mutex_);
  return looks_;
}

}  // namespace velmoria::shell
