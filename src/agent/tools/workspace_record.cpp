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

constexpr std::size_t kMiB = 1024 * 1024;

constexpr const char* kFilesAsLeft = "the files are as the command left them.";

// Counts entries and answers the cut once the watch ends (looked at every kWatchEvery calls).
class Pacer {
 public:
  explicit Pacer(const RecordWatch& watch) : watch_(watch) {}
  std::optional<RecordCut> tick() {
    if (++count_ % kWatchEvery != 0) return std::nullopt;
    return watch_.ended();
  }

 private:
  const RecordWatch& watch_;
  std::size_t count_ = 0;
};

}  // namespace

std::optional<RecordCut> RecordWatch::ended() const {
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
  return {};
}

Expected<WorkspaceSnapshot, RecordCut> snapshot_tree(int root_fd, const std::filesystem::path& root,
                                                     const RecordWatch& watch) {
  WorkspaceSnapshot snapshot;
  std::optional<RecordCut> cut;
  Pacer pacer(watch);
  std::size_t entries = 0, name_bytes = 0;
  // Folders count against the bound as files do: a tree of empty folders is walked too.
  auto within = [&](std::size_t bytes) {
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
        if (::fstatat(entry.dir_fd, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return true;
        std::string below(entry.folder);
        if (!below.empty()) below += '/';
        below += entry.name;
        if (below == entry.relative) below.clear();
        if (!within(entry.relative.size() + below.size())) return false;
        snapshot.insert_or_assign(std::string(entry.relative),
                                  SnapshotEntry{st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                                                static_cast<std::uint64_t>(st.st_size), std::move(below)});
        return true;
      },
      should_skip_review_dir, WalkStart::Tested, [&] { return within(0); });
  (void)walked;  // with Skip the walk never fails
  if (cut) return std::unexpected(*cut);
  return snapshot;
}

Expected<std::vector<TreeChange>, RecordCut> diff_tree(const WorkspaceSnapshot& before, const WorkspaceSnapshot& after,
                                                       const RecordWatch& watch) {
  std::vector<TreeChange> out;
  Pacer pacer(watch);
  std::size_t path_bytes = 0;
  auto add = [&](const std::string& path, TreeChange::Kind kind,
                 const SnapshotEntry& entry) -> std::optional<RecordCut> {
    path_bytes += path.size() + entry.below_root.size();
    if (out.size() >= watch.bounds.changes || path_bytes > watch.bounds.path_bytes) return RecordCut::TooManyChanges;
    out.push_back({path, kind, entry.below_root, entry.size});
    return std::nullopt;
  };
  for (const auto& [path, entry] : after) {
    if (auto cut = pacer.tick()) return std::unexpected(*cut);
    auto was = before.find(path);
    std::optional<RecordCut> cut;
    if (was == before.end()) {
      cut = add(path, TreeChange::Kind::Created, entry);
    } else if (!(was->second == entry)) {
      cut = add(path, TreeChange::Kind::Modified, entry);
    }
    if (cut) return std::unexpected(*cut);
  }
  for (const auto& [path, entry] : before) {
    if (auto cut = pacer.tick()) return std::unexpected(*cut);
    if (after.contains(path)) continue;
    if (auto cut = add(path, TreeChange::Kind::Deleted, entry)) return std::unexpected(*cut);
  }
  return out;
}

Expected<std::size_t, RecordCut> record_tree_changes(const ToolContext& context, const std::vector<TreeChange>& changes,
                                                     const RecordWatch& watch) {
  std::vector<BashChange> records;
  records.reserve(changes.size());
  std::size_t budget = kBashAfterTotalCap;
  std::string buffer;
  Pacer pacer(watch);
  for (const TreeChange& change : changes) {
    if (auto cut = pacer.tick()) return std::unexpected(*cut);
    if (change.kind == TreeChange::Kind::Deleted) {
      records.push_back({change.path, true, std::nullopt});
      continue;
    }
    const bool modified = change.kind == TreeChange::Kind::Modified;
    std::string after;
    // A file the snapshot saw over the caps, or empty, is not read at all.
    if (change.size == 0 || change.size > kBashAfterFileCap || change.size > budget) {
      records.push_back({change.path, modified, std::move(after)});
      continue;
    }
    auto opened =
        open_beneath(context.root_fd, change.raw(),
                     BeneathOpen{.flags = O_RDONLY | O_NOFOLLOW, .links = BeneathLinks::None, .keep_nonblock = true});
    if (opened && budget > 0) {
      auto size = read_capped_into(opened->get(), change.raw(), std::min(kBashAfterFileCap, budget), buffer);
      if (size) {
        budget -= buffer.size();
        if (*size == buffer.size()) after = std::move(buffer);
      }
      buffer.clear();
    }
    records.push_back({change.path, modified, std::move(after)});
  }
  if (auto cut = watch.ended()) return std::unexpected(*cut);
  context.ws().record_bash_changes(std::move(records));
  return changes.size();
}

}  // namespace velmoria::agent
