/*
 * Picks the connected folder a trip is saved in and guards the rewriting of one file there. A
 * rewrite reads the file's state first, composes new text from it, then replaces the file only if
 * that state still holds. A PathLock held across those steps keeps other holders of the same key
 * in this process out, while the comparison catches changes made by anyone else. Folders that do
 * not exist are reported as an empty optional, apart from real failures.
 */
#include "commands/trips/folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

#include "commands/trips/write_checks.h"
#include "core/unique_fd.h"

namespace velmoria::trips {
namespace {

// The listing's own error for a folder that is not there.
bool is_not_found(const IpcError& error) {
  // Compared with an error built from this exact text and ENOENT, so the wording must stay the
  // same as the listing's.
  return error == IpcError::io(IoError::from_errno("directory is unavailable in this folder", ENOENT));
}

// The mutex guards the set; a key is in it exactly while some PathLock owns it.
struct HeldPaths {
  std::mutex mutex;
  std::condition_variable released;
  std::set<std::string> held;
};

HeldPaths& held_paths() {
  static HeldPaths paths;
  return paths;
}

}  // namespace

// With roots A and B where only B has the itineraries folder, B is chosen; when neither has it, A
// is.
Expected<WriteTarget, IpcError> resolve_write_target(const ScopeRootsSource& source, std::string_view scope_id) {
  if (is_master(scope_id))
    return std::unexpected(refusal("Master shows every brain at once, so it cannot hold a trip. Pick the brain to save it in."));
  auto scope = TRY(source(scope_id));
  if (scope.roots.empty())
    return std::unexpected(refusal("No folder is connected in this brain yet, so there is nowhere to save a trip."));
  for (const auto& root : scope.roots) {
    auto listed = documents::list_direct_children_nofollow(root, kItinerariesFolder);
    // A failure other than absence also settles on this root, so a folder that cannot be listed is
    // not passed over for a later one.
    if (listed || !is_not_found(listed.error())) return WriteTarget{root, scope.name};
  }
  return WriteTarget{scope.roots.front(), scope.name};
}

namespace {

// Absent when the walk found no such folder; any other failure stays an error.
template <class T>
Expected<std::optional<T>, IpcError> optional_of(Expected<T, IpcError> found) {
  // The value is moved out, which lets move-only types such as UniqueFd pass through.
  if (found) return std::optional<T>(std::move(*found));
  if (is_not_found(found.error())) return std::optional<T>();
  return std::unexpected(found.error());
}

}  // namespace

Expected<std::optional<std::vector<std::string>>, IpcError> list_optional_dir(const documents::ActiveRoot& root,
                                                                             std::string_view folder) {
  return optional_of(documents::list_direct_children_nofollow(root, folder));
}

Expected<std::optional<std::vector<std::string>>, IpcError> list_optional_dir(int folder_fd, std::string_view folder) {
  return optional_of(documents::list_direct_children_beneath(folder_fd, folder));
}

Expected<std::optional<UniqueFd>, IpcError> open_optional_dir(const documents::ActiveRoot& root, std::string_view folder) {
  return optional_of(documents::open_folder_in_granted_root(root, folder));
}

Expected<std::optional<UniqueFd>, IpcError> open_optional_dir(int folder_fd, std::string_view folder) {
  return optional_of(documents::open_folder_beneath(folder_fd, folder));
}

Expected<ReadState, IpcError> read_for_rewrite(const documents::ActiveRoot& root, std::string_view folder,
                                               std::string_view name) {
  auto listed = list_optional_dir(root, folder);
  if (!listed) return std::unexpected(listed.error());
  // The binary search relies on the listing being sorted. An absent file gives an empty optional,
  // while an existing empty file gives an empty string, and the later comparison tells the two
  // apart.
  if (!*listed || !std::binary_search((*listed)->begin(), (*listed)->end(), std::string(name))) return ReadState();
  std::string relative = std::string(folder) + "/" + std::string(name);
  return ReadState(TRY(documents::read_text_in_granted_root(root, relative, documents::kMaxGrantedWriteBytes)));
}

Expected<void, IpcError> replace_if_unchanged(const documents::ActiveRoot& root, std::string_view relative,
                                              std::string_view text, const ReadState& read) {
  auto unchanged = [&read](int folder_fd, const std::string& name, int) -> Expected<bool, IpcError> {
    UniqueFd fd(::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // A missing file matches only a read that found none; any other open failure, such as a
    // symlink refused by O_NOFOLLOW, counts as changed.
    if (!fd) return errno == ENOENT && !read;
    if (!read) return false;
    std::string now;
    char buffer[65536];
    // Reading goes on at equal size, so bytes added to the end are noticed, and stops once the
    // file is longer than what was read.
    while (now.size() <= read->size()) {
      auto n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      now.append(buffer, static_cast<std::size_t>(n));
    }
    return now == *read;
  };
  auto written = TRY(documents::write_text_in_granted_root_with(root, relative, text, unchanged));
  if (!written) return std::unexpected(refusal(std::string(kChangedWhileSaving)));
  return {};
}

PathLock::PathLock(const std::filesystem::path& root, std::string_view relative)
    : key_(root.string() + '\0' + std::string(relative)) {
  auto& paths = held_paths();
  std::unique_lock lock(paths.mutex);
  // A thread that already holds this key would wait here forever, so the same path must not be
  // locked twice in a nested way.
  paths.released.wait(lock, [&] { return !paths.held.contains(key_); });
  paths.held.insert(key_);
}

PathLock::~PathLock() {
  auto& paths = held_paths();
  {
    std::lock_guard lock(paths.mutex);
    paths.held.erase(key_);
  }
  // Waiters for different keys share one condition variable, so all are woken and each checks its
  // own key again.
  paths.released.notify_all();
}

}  // namespace velmoria::trips
