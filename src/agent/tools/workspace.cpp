/*
 * Keeps a run's root folder and its log of changed files in one shared block, and confines
 * relative paths by their text alone. The recording methods take the block's lock, then work
 * through the helpers of `Shared`, which look an entry up by key and either update it or append a
 * new one. The entry list, the key index and the running count of text bytes have to change
 * together. Recording a single change or taking the list drops the kept snapshot, while recording
 * a batch of command changes leaves it in place.
 */
#include "agent/tools/workspace.h"

#include <fcntl.h>

#include <mutex>
#include <unordered_map>

namespace velmoria::agent {

// The helpers take no lock themselves; the `Workspace` methods that reach them hold `lock` for the
// whole call.
struct Workspace::Shared {
  std::filesystem::path root;
  UniqueFd root_fd;
  mutable std::mutex lock;
  std::vector<FileChange> changes;
  // The name's own bytes -> position in `changes`, so that a command recording many files stays
  // linear, and two names that show alike stay two entries.
  std::unordered_map<std::string, std::size_t> index;
  std::size_t text_bytes = 0;  // of every `after`
  std::shared_ptr<void> last_snapshot;

  // The pointer goes into `changes`, so it holds only until the next append or until the list is
  // taken.
  FileChange* find(const std::string& key) {
    auto at = index.find(key);
    return at == index.end() ? nullptr : &changes[at->second];
  }
  void append(FileChange change, std::string key) {
    text_bytes += change.after.size();
    // The position is read before the push, so the key maps to the entry about to be added.
    index.emplace(std::move(key), changes.size());
    changes.push_back(std::move(change));
  }
  void set_after(FileChange& change, std::string after) {
    // With a total of 100, an entry going from 30 to 50 bytes gives 120. The old size is read here
    // because the next line overwrites the text.
    text_bytes = text_bytes - change.after.size() + after.size();
    change.after = std::move(after);
  }
  void record_bash(std::string path, bool before_unknown, std::optional<std::string> after, std::string raw = {}) {
    bool deleted = !after.has_value();
    // A deletion is stored as empty text, so only `deleted` tells it apart from a file left empty.
    std::string text = after ? std::move(*after) : std::string();
    std::string key = raw.empty() ? path : std::move(raw);
    if (FileChange* existing = find(key)) {
      set_after(*existing, std::move(text));
      existing->deleted = deleted;
      return;
    }
    append(FileChange{std::move(path), std::nullopt, std::move(text), before_unknown, deleted}, std::move(key));
  }
};

std::string WorkspaceError::display() const {
  if (kind == Kind::AbsolutePath) return "absolute paths are not allowed; use a path relative to the workspace root";
  return "path escapes the workspace root: " + path;
}

Expected<Workspace, IoError> Workspace::create(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(root, ec);
  if (ec) return std::unexpected(IoError{"resolve " + root.string(), ec.value()});
  UniqueFd fd(::open(canonical.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(IoError::from_errno("open " + canonical.string()));
  return adopt(std::move(canonical), std::move(fd));
}

Workspace Workspace::adopt(std::filesystem::path canonical_root, UniqueFd root_fd) {
  auto shared = std::make_shared<Shared>();
  shared->root = std::move(canonical_root);
  shared->root_fd = std::move(root_fd);
  return Workspace(std::move(shared));
}

const std::filesystem::path& Workspace::root() const { return shared_->root; }
int Workspace::root_fd() const { return shared_->root_fd.get(); }

Expected<std::filesystem::path, WorkspaceError> Workspace::resolve_relative(std::string_view relative) {
  if (!relative.empty() && relative.front() == '/')
    return std::unexpected(WorkspaceError{WorkspaceError::Kind::AbsolutePath, std::string(relative)});
  // The parts act as a stack: "a/./b/../c" ends as a, c, while "a/../../b" is refused at the
  // second ".." because nothing is left to pop.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view part = relative.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::unexpected(WorkspaceError{WorkspaceError::Kind::Escapes, std::string(relative)});
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::filesystem::path out;
  for (std::string_view part : parts) out /= std::filesystem::path(std::string(part));
  return out;
}

Expected<std::filesystem::path, WorkspaceError> Workspace::resolve(const std::filesystem::path& root,
                                                                   std::string_view relative) {
  std::filesystem::path below = TRY(resolve_relative(relative));
  // Joining an empty path would put a trailing slash on the root, so the root is answered as it
  // is.
  return below.empty() ? root : root / below;
}

void Workspace::record_change(std::string path, std::optional<std::string> before, std::string after) const {
  std::lock_guard guard(shared_->lock);
  // The snapshot predates this change; comparing against it would credit the file tool's edit to
  // the next command.
  shared_->last_snapshot.reset();
  if (FileChange* existing = shared_->find(path)) {
    shared_->set_after(*existing, std::move(after));
    existing->deleted = false;
    return;
  }
  std::string key = path;
  shared_->append(FileChange{std::move(path), std::move(before), std::move(after), false, false}, std::move(key));
}

void Workspace::record_bash_change(std::string path, bool before_unknown, std::optional<std::string> after) const {
  std::lock_guard guard(shared_->lock);
  shared_->last_snapshot.reset();
  shared_->record_bash(std::move(path), before_unknown, std::move(after));
}

bool Workspace::record_bash_changes(std::vector<BashChange> changes, std::size_t most_entries) const {
  std::lock_guard guard(shared_->lock);
  // Counts names not yet in the log. A new name given twice in one batch counts twice, so this is
  // an upper bound.
  std::size_t added = 0;
  for (const BashChange& change : changes)
    if (!shared_->index.contains(change.raw.empty() ? change.path : change.raw)) ++added;
  // Compared by subtraction so that no sum can overflow; the first test keeps the subtraction from
  // wrapping. With a limit of 10, 8 entries held and 3 new names, 8 > 7 refuses the batch before
  // anything is written.
  if (added > most_entries || shared_->changes.size() > most_entries - added) return false;
  for (BashChange& change : changes)
    shared_->record_bash(std::move(change.path), change.before_unknown, std::move(change.after), std::move(change.raw));
  return true;
}

void Workspace::keep_last_snapshot(std::shared_ptr<void> snapshot) const {
  std::lock_guard guard(shared_->lock);
  shared_->last_snapshot = std::move(snapshot);
}

std::shared_ptr<void> Workspace::take_last_snapshot() const {
  std::lock_guard guard(shared_->lock);
  return std::exchange(shared_->last_snapshot, nullptr);
}

std::size_t Workspace::recorded_text_bytes() const {
  std::lock_guard guard(shared_->lock);
  return shared_->text_bytes;
}

std::vector<FileChange> Workspace::changes() const {
  std::lock_guard guard(shared_->lock);
  return shared_->changes;
}

std::vector<FileChange> Workspace::take_changes() const {
  std::lock_guard guard(shared_->lock);
  // Positions left in the index would point into an emptied list at the next lookup.
  shared_->index.clear();
  shared_->text_bytes = 0;
  shared_->last_snapshot.reset();
  return std::exchange(shared_->changes, {});
}

}  // namespace velmoria::agent
