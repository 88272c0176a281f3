// bash: one shell command line in the workspace root inside the agent jail. A cheap snapshot of the
// workspace (path -> modification time, size) before and after tells which files the command
// created, changed or removed; each is recorded as a change for review and undo.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "agent/tools/tool.h"
#include "core/context.h"
#include "shell/sandbox/workspace_jail.h"

namespace velmoria::agent {

inline constexpr std::chrono::seconds kBashTimeLimit{600};
// After a command, each created or changed file is read as text for the review, at most this much
// of one file and of all files together; a larger, non-text or over-budget file gets an empty text.
inline constexpr std::size_t kBashAfterFileCap = 262144;
inline constexpr std::size_t kBashAfterTotalCap = 8 * 1024 * 1024;

struct SnapshotEntry {
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  std::uint64_t size = 0;
  std::string below_root;  // the raw path beneath the root, for reopening
  bool operator==(const SnapshotEntry& other) const {
    return mtime_sec == other.mtime_sec && mtime_nsec == other.mtime_nsec && size == other.size;
  }
};
// Keyed by the shown relative name (invalid UTF-8 replaced, "\" as "/").
using WorkspaceSnapshot = std::map<std::string, SnapshotEntry>;

struct TreeChange {
  enum class Kind { Created, Modified, Deleted };
  std::string path;
  Kind kind;
  std::string below_root;
  std::uint64_t size = 0;  // from the snapshot that has the file
};

// Every regular file of the workspace, links never followed, skipped folders never entered,
// unreadable entries passed over. No cap.
WorkspaceSnapshot snapshot_tree(int root_fd, const std::filesystem::path& root);
// Created and modified (in the after snapshot's order), then deleted (in the before snapshot's).
std::vector<TreeChange> diff_tree(const WorkspaceSnapshot& before, const WorkspaceSnapshot& after);
// Records the changes into the workspace, reading each created or modified file within the caps.
// Answers how many were recorded.
std::size_t record_tree_changes(const ToolContext& context, const std::vector<TreeChange>& changes);

// What runs the command: the jail settings and the context they were read from.
struct BashRunner {
  shell::AgentJail jail;
  Context context;
  static BashRunner from_process();
  // Read from `context` (the application's own is the process's), with the process's spares.
  static BashRunner for_context(const Context& context);
};

class Bash final : public DetailedTool {
 public:
  using CancelFlag = std::function<bool()>;
  explicit Bash(BashRunner runner, CancelFlag cancel = {}, std::chrono::seconds time_limit = kBashTimeLimit)
      : runner_(std::move(runner)), cancel_(std::move(cancel)), time_limit_(time_limit) {}

  ToolSpec spec() const override;
  Expected<ToolOutcome, ToolError> run_detailed(const Json& input, const ToolContext& context) const override;

  // The answer for a command that ran to an exit.
  static std::string format_answer(const std::string& command, const shell::ShellOutput& output);

 private:
  BashRunner runner_;
  CancelFlag cancel_;
  std::chrono::seconds time_limit_;
};

}  // namespace velmoria::agent
