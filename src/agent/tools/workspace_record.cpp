/*
 * Works out which files a shell command changed and puts them in the run's log. `snapshot_tree`
 * lists the regular files below the root with their times and sizes, `diff_tree` compares two such
 * lists, and `record_tree_changes` reads the new texts within byte budgets and hands the workspace
 * a single batch. The work stops at a bound, at the run's Stop or at the deadline, and answers a
 * `RecordCut`, which `record_cut_sentence` puts into words. The log is written in the last step
 * only, so a cut command leaves no partial entries there.
 */
#include "agent/tools/workspace_record.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "agent/tools/file_access.h"
#include "agent/tools/workspace_walk.h"
#include "core/safe_open.h"

namespace velmoria::agent {
namespace {

// Entries between two looks at the run's Stop and the clock.
constexpr std::size_t kWatchEvery = 256;

// The sentences divide by this in whole numbers, so a bound that is not a full MiB is shown
// rounded down.
constexpr std::size_t kMiB = 1024 * 1024;

constexpr const char* kFilesAsLeft = "the files are as the command left them.";

// Counts entries and answers the cut once the watch ends (looked at every kWatchEvery calls).
class Pacer {
 public:
  explicit Pacer(const RecordWatch& watch) : watch_(watch) {}
  std::optional<RecordCut> tick() {
    // The first look comes at the 256th call, so a shorter loop ends without one.
    if (++count_ % kWatchEvery != 0) return std::nullopt;
    return watch_.ended();
  }

 private:
  // Borrowed: the watch has to outlive the pacer.
  const RecordWatch& watch_;
  std::size_t count_ = 0;
};

// Opens a regular file the walk found, never through a link, however deep: a path longer than
// one call may take is opened a part at a time, each part's folders from the last.
Expected<UniqueFd, IoError> open_deep_file(int root_fd, const std::string& raw) {
  constexpr std::size_t kPartBytes = 2048;
  const BeneathOpen file{.flags = O_RDONLY | O_NOFOLLOW, .links = BeneathLinks::None, .keep_nonblock = true};
  if (raw.size() < kPartBytes) return open_beneath(root_fd, raw, file);
  UniqueFd folder;
  std::string_view rest = raw;
  while (rest.size() >= kPartBytes) {
    // Cuts at the last slash at or before byte 2048, so a folder part is at most 2048 bytes. The
    // loop runs at least once here, so `folder` is set by the time the file is opened.
    std::size_t cut = rest.rfind('/', kPartBytes);
    // A single name too long for one part, or a slash at the very start, leaves nothing to split
    // off.
    if (cut == std::string_view::npos || cut == 0) return std::unexpected(IoError{raw, ENAMETOOLONG});
    auto next = open_dir_beneath(folder ? folder.get() : root_fd, std::string(rest.substr(0, cut)), BeneathLinks::None);
    if (!next) return std::unexpected(next.error());
    folder = std::move(*next);
    rest.remove_prefix(cut + 1);
  }
  return open_beneath(folder.get(), std::string(rest), file);
}

}  // namespace

std::optional<RecordCut> RecordWatch::ended() const {
  // Stop is asked first, so a run both stopped and out of time answers `Stopped`. A watch with
  // neither a callback nor a deadline does not end.
  if (stopped && stopped()) return RecordCut::Stopped;
  if (deadline && std::chrono::steady_clock::now() >= *deadline) return RecordCut::TimedOut;
  return std::nullopt;
}

std::string record_cut_sentence(RecordCut cut, const RecordBounds& bounds) {
  switch (cut) {
    case RecordCut::WorkspaceTooLarge:
      return fmt::format(
          "This workspace holds too many files to compare before and after a command (at most {} files and folders "
          "and {} MiB of their names, outside the folders the tools skip), so this command's changes are not in the "
          "run's review; {}",
          bounds.snapshot_entries, bounds.snapshot_name_bytes / kMiB, kFilesAsLeft);
    case RecordCut::TooManyChanges:
      return fmt::format(
          "This command changed too many files to record (at most {} files and {} MiB of their names from one "
          "command), so its changes are not in the run's review; {}",
          bounds.changes, bounds.path_bytes / kMiB, kFilesAsLeft);
    case RecordCut::RunFull:
      return fmt::format(
          "This run's review already holds as many changed files as one run records (at most {}), so this "
          "command's changes are not in it; {}",
          bounds.run_changes, kFilesAsLeft);
    case RecordCut::Stopped:
      return fmt::format(
          "The run was stopped while this command's changes were being recorded, so they are not in the run's "
          "review; {}",
          kFilesAsLeft);
    case RecordCut::TimedOut:
      return fmt::format(
          "The command's time ran out while its changes were being recorded, so they are not in the run's review; {}",
          kFilesAsLeft);
  }
  // Reached only by a value outside the enumerators.
  return {};
}

std::string record_text_left_out_sentence(const RecordBounds& bounds) {
  return fmt::format(
      "This run's review already holds as much text of changed files as one run keeps ({} MiB), so this command's "
      "files are listed there without their text; {}",
      bounds.run_text_bytes / kMiB, kFilesAsLeft);
}

Expected<WorkspaceSnapshot, RecordCut> snapshot_tree(int root_fd, const std::filesystem::path& root,
                                                     const RecordWatch& watch) {
  WorkspaceSnapshot snapshot;
  std::optional<RecordCut> cut;
  Pacer pacer(watch);
  std::size_t entries = 0, name_bytes = 0;
  // Folders count against the bound as files do: a tree of empty folders is walked too.
  auto within = [&](std::size_t bytes) {
    // The first cut sticks: later calls refuse without counting, and the reason is not
    // overwritten.
    if (cut) return false;
    name_bytes += bytes;
    if (++entries > watch.bounds.snapshot_entries || name_bytes > watch.bounds.snapshot_name_bytes) {
      cut = RecordCut::WorkspaceTooLarge;
      return false;
    }
    cut = pacer.tick();
    return !cut;
  };
  auto walked = walk_files_skipping(
      root_fd, root, "", WalkErrors::Skip,
      [&](const WalkEntry& entry) {
        struct stat st {};
        // A file that vanished since it was listed is passed over rather than failing the walk,
        // and so are links, since the stat does not follow them.
        if (::fstatat(entry.dir_fd, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return true;
        std::string below(entry.folder);
        if (!below.empty()) below += '/';
        below += entry.name;
        // Left empty when the shown name equals the raw bytes, so the name is neither stored nor
        // counted twice.
        std::string shown = below == entry.relative ? std::string() : std::string(entry.relative);
        if (!within(below.size() + shown.size())) return false;
        snapshot.insert_or_assign(std::move(below),
                                  SnapshotEntry{st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                                                static_cast<std::uint64_t>(st.st_size), std::move(shown)});
        return true;
      },
      should_skip_review_dir, WalkStart::Tested, [&] { return within(0); });
  (void)walked;  // with Skip the walk never fails
  // Stopping the walk early gives a partial list, which would make the unvisited files look
  // deleted in a diff.
  if (cut) return std::unexpected(*cut);
  return snapshot;
}

Expected<std::vector<TreeChange>, RecordCut> diff_tree(const WorkspaceSnapshot& before, const WorkspaceSnapshot& after,
                                                       const RecordWatch& watch) {
  std::vector<TreeChange> out;
  Pacer pacer(watch);
  std::size_t path_bytes = 0;
  auto add = [&](const std::string& raw, TreeChange::Kind kind,
                 const SnapshotEntry& entry) -> std::optional<RecordCut> {
    // Added before the test, so the change that crosses the byte bound is itself refused.
    path_bytes += raw.size() + entry.shown.size();
    if (out.size() >= watch.bounds.changes || path_bytes > watch.bounds.path_bytes) return RecordCut::TooManyChanges;
    if (entry.shown.empty()) {
      out.push_back({raw, kind, {}, entry.size});
    } else {
      out.push_back({entry.shown, kind, raw, entry.size});
    }
    return std::nullopt;
  };
  // Both are sorted by the same key: one pass over the two together, linear in the entries.
  auto was = before.begin();
  // Deletions are held back and listed after the created and modified files. From a, b, d to b, c
  // with b untouched, the answer is c created, then a and d deleted.
  std::vector<WorkspaceSnapshot::const_iterator> gone;
  for (const auto& [path, entry] : after) {
    if (auto cut = pacer.tick()) return std::unexpected(*cut);
    for (; was != before.end() && was->first < path; ++was) gone.push_back(was);
    std::optional<RecordCut> cut;
    if (was == before.end() || was->first != path) {
      cut = add(path, TreeChange::Kind::Created, entry);
    } else {
      // Entries carry times, size and shown name but no content, so the file's text plays no part
      // in the comparison.
      if (!(was->second == entry)) cut = add(path, TreeChange::Kind::Modified, entry);
      ++was;
    }
    if (cut) return std::unexpected(*cut);
  }
  for (; was != before.end(); ++was) gone.push_back(was);
  for (const auto& entry : gone) {
    if (auto cut = pacer.tick()) return std::unexpected(*cut);
    if (auto cut = add(entry->first, TreeChange::Kind::Deleted, entry->second)) return std::unexpected(*cut);
  }
  return out;
}

Expected<RecordedChanges, RecordCut> record_tree_changes(const ToolContext& context,
                                                         const std::vector<TreeChange>& changes,
                                                         const RecordWatch& watch) {
  std::vector<BashChange> records;
  records.reserve(changes.size());
  const std::size_t run_kept = context.ws().recorded_text_bytes();
  // What is left of the command's budget and of the run's.
  std::size_t command_left = kBashAfterTotalCap;
  // Zero once the run's log holds its full share of text; a plain subtraction would wrap.
  std::size_t run_left = run_kept < watch.bounds.run_text_bytes ? watch.bounds.run_text_bytes - run_kept : 0;
  bool text_left_out = false;
  std::string buffer;
  Pacer pacer(watch);
  for (const TreeChange& change : changes) {
    if (auto cut = pacer.tick()) return std::unexpected(*cut);
    if (change.kind == TreeChange::Kind::Deleted) {
      // The prior text was not captured, so `before_unknown` is set; the missing `after` marks the
      // deletion.
      records.push_back({change.path, true, std::nullopt, change.below_root});
      continue;
    }
    // Passed on as `before_unknown`: a modified file had a text nobody kept, while a created one
    // had none.
    const bool modified = change.kind == TreeChange::Kind::Modified;
    std::string after;
    const std::size_t budget = std::min(command_left, run_left);
    // A file the snapshot saw over the caps, or empty, is not read at all.
    if (change.size == 0 || change.size > kBashAfterFileCap || change.size > budget) {
      // Set only when the run's budget alone kept the text out. With 5 bytes left for the run and
      // 50 for the command, a 10-byte file sets it; a file over the file cap or the command's
      // budget does not.
      if (change.size > 0 && change.size <= kBashAfterFileCap && change.size <= command_left) text_left_out = true;
      records.push_back({change.path, modified, std::move(after), change.below_root});
      continue;
    }
    auto opened = open_deep_file(context.root_fd, change.raw());
    if (opened && budget > 0) {
      // The cap is applied again because the file may have grown since the snapshot gave its size.
      auto size = read_capped_into(opened->get(), change.raw(), std::min(kBashAfterFileCap, budget), buffer);
      if (size) {
        // Bytes read are charged to both budgets even when the text is then dropped.
        command_left -= buffer.size();
        run_left -= buffer.size();
        // The text is kept only when the reported size matches the bytes held; otherwise the file
        // is listed with an empty text.
        if (*size == buffer.size()) after = std::move(buffer);
      }
      buffer.clear();
    }
    records.push_back({change.path, modified, std::move(after), change.below_root});
  }
  // The pacer looks only at every 256th change, so this is the one look a short list gets before
  // the log is written.
  if (auto cut = watch.ended()) return std::unexpected(*cut);
  // The batch goes in whole or not at all, so `RunFull` means that none of these changes were
  // added.
  if (!context.ws().record_bash_changes(std::move(records), watch.bounds.run_changes))
    return std::unexpected(RecordCut::RunFull);
  return RecordedChanges{changes.size(), text_left_out};
}

}  // namespace velmoria::agent
