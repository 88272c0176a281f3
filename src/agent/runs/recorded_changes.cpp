/*
 * Remembers what finished runs changed and puts single files back on request. Recording keeps a
 * fingerprint of the content the run left beside the content from before it. A revert looks the
 * change up, opens the file beneath the pinned folder, compares fingerprints, writes the audit row
 * and only then touches the disk. Replacing and creating share one routine that fills a temporary
 * entry beside the target and renames it into place. The mutex guards just the list of runs, and
 * lookups hand out copies, so no file is read or written under it.
 */
#include "agent/runs/recorded_changes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <random>

#include <fmt/format.h>

#include "core/fd_io.h"
#include "core/safe_open.h"
#include "core/text/utf8.h"

namespace velmoria::agent {

namespace {

std::string os_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// These texts are formatted through `fmt::runtime` with the path as the sole argument. The
// compiler does not check them, so a second `{}` in one would throw at run time.
constexpr std::string_view kNotUndoable =
    "`{}` can no longer be undone from here: undo only covers what a recent run changed since the app last started.";
constexpr std::string_view kNeverCaptured =
    "`{}` can't be undone: its content from before the run was never captured, so there is nothing safe to put back.";
constexpr std::string_view kThereAgain = "`{}` is there again after the run deleted it, so it was left alone.";
constexpr std::string_view kFolderGone = "`{}` can't be put back: the folder it was in no longer exists.";
constexpr std::string_view kChangedSince =
    "`{}` changed after the run finished, so it was left alone. Undoing it now would throw away that newer edit.";

}  // namespace

Fingerprint Fingerprint::of(std::string_view bytes) { return Fingerprint{text::sha256(bytes), bytes.size()}; }

// ---- records --------------------------------------------------------------------------------------

void RecordedRunChanges::record(const std::string& run_id, const PinnedRoot& root,
                                const std::vector<FileChange>& changes) {
  RecordedRun run{run_id, root, {}};
  run.changes.reserve(changes.size());
  for (const FileChange& change : changes) {
    Fingerprint fingerprint = Fingerprint::of(change.after);
    // Deletions are left out because their revert checks only that the file is absent, unknown
    // `before` content because its revert is refused before any comparison. If the file cannot be
    // opened here, the fingerprint of empty content (length 0) stays.
    if (change.after.empty() && !change.deleted && !change.before_unknown) {
      // An empty `after` on a plain change: what the file holds now is what the run left.
      if (auto opened = open_recorded(root, change.path); opened && opened->file)
        fingerprint = opened->file->fingerprint;
    }
    run.changes.push_back(RecordedChange{change.path, fingerprint, change.before, change.before_unknown, change.deleted});
  }
  std::lock_guard lock(mutex_);
  std::erase_if(runs_, [&](const RecordedRun& kept) { return kept.run_id == run_id; });
  if (run.changes.empty()) return;
  // A run recorded again moves to the back, so the front is the one recorded longest ago: the 33rd
  // run pushes out the first.
  runs_.push_back(std::move(run));
  while (runs_.size() > kRecordedRunsKept) runs_.pop_front();
}

std::optional<RecordedRunChanges::Found> RecordedRunChanges::find(std::string_view run_id, std::string_view path) const {
  std::lock_guard lock(mutex_);
  for (const RecordedRun& run : runs_) {
    if (run.run_id != run_id) continue;
    for (const RecordedChange& change : run.changes)
      if (change.path == path) return Found{run.root, change};
    // `record` keeps one entry per run id, so once this run lacks the path no later entry can have
    // it.
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRunChanges::run_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (const RecordedRun& run : runs_) ids.push_back(run.run_id);
  return ids;
}

// ---- confined opening -----------------------------------------------------------------------------

Expected<std::optional<OpenedLeaf>, std::string> open_leaf(int dir_fd, const std::string& name) {
  auto fd = open_beneath_no_links(dir_fd, name, O_RDONLY);
  if (!fd) {
    // ENOENT is the one code that means "no file". Any other stays an error, so that a file which
    // merely cannot be opened is not taken for a deleted one.
    if (fd.error().code == ENOENT) return std::optional<OpenedLeaf>{};
    return std::unexpected(os_text(fd.error().code));
  }
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(os_text(errno));
  // Must come before the loop, which reads until end of file: a device such as /dev/zero would
  // never get there.
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("it is not a regular file"));
  text::Sha256 hasher;
  std::uint64_t length = 0;
  // Reading in pieces keeps a large file out of memory: 150000 bytes arrive as at most 65536,
  // 65536 and 18928, then a read of 0 ends the loop.
  std::array<char, 65536> chunk;
  for (;;) {
    ssize_t n = ::read(fd->get(), chunk.data(), chunk.size());
    // A signal came before any byte was read, so the hash and the length are still right and the
    // read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_text(errno));
    if (n == 0) break;
    hasher.update(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    length += static_cast<std::uint64_t>(n);
  }
  // The mask drops the file type and keeps the bits `fchmod` can set again: 0100644 becomes 0644.
  return OpenedLeaf{std::move(*fd), Fingerprint{hasher.finish(), length}, static_cast<std::uint64_t>(st.st_dev),
                    static_cast<std::uint64_t>(st.st_ino), static_cast<unsigned>(st.st_mode & 07777)};
}

Expected<OpenedRecorded, std::string> open_recorded(const PinnedRoot& root, std::string_view path) {
  UniqueFd root_fd(::open(root.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd) return std::unexpected(fmt::format("the folder this run worked in cannot be opened: {}", os_text(errno)));
  struct stat st {};
  if (::fstat(root_fd.get(), &st) != 0)
    return std::unexpected(fmt::format("the folder this run worked in cannot be opened: {}", os_text(errno)));
  // The walk below starts from this handle, so once its numbers match the pin, swapping the path
  // cannot redirect it.
  if (static_cast<std::uint64_t>(st.st_dev) != root.device || static_cast<std::uint64_t>(st.st_ino) != root.inode)
    return std::unexpected(std::string("the folder this run worked in has been moved or replaced since"));

  auto relative = Workspace::resolve_relative(path);
  if (!relative) return std::unexpected(relative.error().display());
  std::vector<std::string> parts;
  for (const auto& part : *relative) parts.push_back(part.string());
  if (parts.empty()) return std::unexpected(std::string("the path names no file"));

  OpenedRecorded out;
  out.leaf = parts.back();
  UniqueFd folder = std::move(root_fd);
  // Goes through all parts but the last: for `a/b/c.txt` it opens `a`, then `b` inside it, and
  // leaves `c.txt` as the leaf.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto next = open_dir_beneath(folder.get(), parts[i], BeneathLinks::None);
    if (!next) {
      if (next.error().code == ENOENT) return out;  // a folder on the way is gone: no folder, no file
      return std::unexpected(fmt::format("{}: {}", parts[i], os_text(next.error().code)));
    }
    folder = std::move(*next);
  }
  out.file = TRY(open_leaf(folder.get(), out.leaf));
  out.folder = std::move(folder);
  return out;
}

// ---- acting ---------------------------------------------------------------------------------------

namespace {

// A name for a temporary entry beside `name` that nothing else uses.
std::string temporary_name(const std::string& name) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  // Cutting the name at 200 bytes gives at most 1 + 200 + 6 + 16 = 223 bytes, within the usual
  // limit of 255 for one entry name.
  return fmt::format(".{}.undo-{:016x}", name.substr(0, 200), random());
}

// Writes `bytes` into a new temporary entry of the folder and places it under `name`: over the
// entry (replace) or only where there is none.
Expected<void, std::string> place(int dir_fd, const std::string& name, std::string_view bytes,
                                  std::optional<unsigned> mode, const std::function<Expected<void, std::string>()>& last_check,
                                  bool replace) {
  std::string temporary;
  UniqueFd fd;
  for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
    temporary = temporary_name(name);
    // O_EXCL turns a name clash into EEXIST instead of opening an existing entry; only that error
    // earns another try under a new name, eight tries at most.
    fd.reset(::openat(dir_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd && errno != EEXIST) return std::unexpected(os_text(errno));
  }
  if (!fd) return std::unexpected(os_text(EEXIST));
  // Takes the code as an argument, so `errno` is read before `unlinkat` can change it.
  auto fail = [&](int code) -> Expected<void, std::string> {
    ::unlinkat(dir_fd, temporary.c_str(), 0);
    return std::unexpected(os_text(code));
  };
  if (!write_fully(fd.get(), bytes)) return fail(errno);
  // The umask does not touch `fchmod`, so a file of mode 0755 gets exactly 0755 back. It follows
  // the write because writing can clear set-id bits. Without a mode, the 0666 from creation
  // stands, which a umask of 022 makes 0644.
  if (mode && ::fchmod(fd.get(), *mode) != 0) return fail(errno);
  // Flushed before the rename, so that after a crash the name does not lead to a file whose bytes
  // never reached the disk.
  if (::fsync(fd.get()) != 0) return fail(errno);
  fd.reset();
  // Runs after the slow write and flush, so a change made to the target during them is noticed and
  // the temporary entry is dropped.
  if (last_check) {
    if (auto checked = last_check(); !checked) {
      ::unlinkat(dir_fd, temporary.c_str(), 0);
      return checked;
    }
  }
  if (replace) {
    if (::renameat(dir_fd, temporary.c_str(), dir_fd, name.c_str()) != 0) return fail(errno);
  } else {
    // The kernel tests for an existing entry and renames in one step, so a file that appeared in
    // the meantime gives EEXIST and stays.
    if (::renameat2(dir_fd, temporary.c_str(), dir_fd, name.c_str(), RENAME_NOREPLACE) != 0) return fail(errno);
  }
  ::fsync(dir_fd);
  return {};
}

// The entry is still the file that was fingerprinted, with the same content.
Expected<void, std::string> still_the_same(int dir_fd, const std::string& name, const OpenedLeaf& expected) {
  auto now = TRY(open_leaf(dir_fd, name));
  // Equal bytes are not enough: another file with the same content has a different inode and is
  // refused, and so is a missing entry.
  if (!now || now->device != expected.device || now->inode != expected.inode || now->fingerprint != expected.fingerprint)
    return std::unexpected(std::string("the file changed while it was being put back"));
  return {};
}

}  // namespace

Expected<void, std::string> rewrite(int dir_fd, const std::string& name, const OpenedLeaf& current,
                                    std::string_view bytes) {
  return place(dir_fd, name, bytes, current.mode, [&] { return still_the_same(dir_fd, name, current); }, true);
}

Expected<void, std::string> recreate(int dir_fd, const std::string& name, std::string_view bytes) {
  // No mode is passed because a recorded change holds none, and no last check because the rename
  // itself refuses an existing entry.
  return place(dir_fd, name, bytes, std::nullopt, nullptr, false);
}

// ---- revert ---------------------------------------------------------------------------------------

Expected<void, IpcError> revert_recorded_file(const RecordedRunChanges& records, const RevertAudit& audit,
                                              std::string_view run_id, std::string_view path) {
  const auto found = records.find(run_id, path);
  if (!found) return std::unexpected(IpcError::runtime(fmt::format(fmt::runtime(kNotUndoable), path)));
  const RecordedChange& change = found->change;
  // Must be tested before `before` is read: further down, an absent `before` means the run created
  // the file, and undoing that removes it.
  if (change.before_unknown) return std::unexpected(IpcError::runtime(fmt::format(fmt::runtime(kNeverCaptured), path)));

  auto shell_failure = [&](std::string_view why) {
    return std::unexpected(IpcError::shell(fmt::format("cannot revert `{}`: {}", path, why)));
  };
  auto opened = open_recorded(found->root, path);
  if (!opened) return shell_failure(opened.error());

  enum class Operation { restore, remove };
  Operation operation = Operation::restore;
  if (change.deleted) {
    if (opened->file) return std::unexpected(IpcError::runtime(fmt::format(fmt::runtime(kThereAgain), path)));
    // No content from before and no file now is already the state wanted, so this succeeds without
    // an audit row.
    if (!change.before) return {};
    if (!opened->folder) return std::unexpected(IpcError::runtime(fmt::format(fmt::runtime(kFolderGone), path)));
  } else {
    // The run created the file and it is already gone, so undoing it a second time succeeds with
    // nothing done.
    if (!change.before && !opened->file) return {};
    // A missing file counts as empty content. If the run left 12 bytes, length 0 does not match
    // and the undo is refused; if it left the file empty, the two match and `before` can still be
    // restored.
    const Fingerprint present = opened->file ? opened->file->fingerprint : Fingerprint::of("");
    if (present != change.fingerprint)
      return std::unexpected(IpcError::runtime(fmt::format(fmt::runtime(kChangedSince), path)));
    if (change.before) {
      if (!opened->folder) return std::unexpected(IpcError::runtime(fmt::format(fmt::runtime(kFolderGone), path)));
    } else {
      operation = Operation::remove;
    }
  }

  Json payload = Json::object();
  payload["operation"] = operation == Operation::restore ? "restore" : "remove";
  payload["run_id"] = std::string(run_id);
  // JSON text must be valid UTF-8, while a path on disk may hold other bytes.
  payload["workspace_root"] = text::repair_utf8(found->root.path.string());
  payload["path"] = text::repair_utf8(path);
  // Comes after the refusals above and before the first write, so a failed row leaves the disk as
  // it was. The row states what is about to be tried; the action below can still fail.
  if (auto written = audit(payload); !written)
    return std::unexpected(IpcError::audit("undo was not run because it could not be recorded: " + written.error()));

  // The -1 is not used: a restore without a folder was refused above, and a removal tests for the
  // folder first.
  const int dir_fd = opened->folder ? opened->folder->get() : -1;
  Expected<void, std::string> acted;
  if (operation == Operation::restore) {
    acted = opened->file ? rewrite(dir_fd, opened->leaf, *opened->file, *change.before)
                         : recreate(dir_fd, opened->leaf, *change.before);
  } else if (opened->folder && opened->file) {
    // The entry must still be the file that matched; a link or other file put there meanwhile stays.
    // One already gone (another undo of it got there first) is what removing it wanted.
    const OpenedLeaf& matched = *opened->file;
    auto now = open_leaf(dir_fd, opened->leaf);
    if (!now) {
      acted = std::unexpected(std::move(now).error());
    } else if (*now && ((*now)->device != matched.device || (*now)->inode != matched.inode ||
                        (*now)->fingerprint != matched.fingerprint)) {
      acted = std::unexpected(std::string("the file changed while it was being put back"));
    } else if (*now && ::unlinkat(dir_fd, opened->leaf.c_str(), 0) != 0 && errno != ENOENT) {
      acted = std::unexpected(os_text(errno));
    }
  }
  if (!acted) return shell_failure(acted.error());
  return {};
}

}  // namespace velmoria::agent
