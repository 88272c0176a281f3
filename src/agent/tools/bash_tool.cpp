#include "agent/tools/bash_tool.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "agent/tools/file_access.h"
#include "agent/tools/workspace_walk.h"
#include "core/safe_open.h"
#include "core/text/unicode_text.h"
#include "shell/sandbox/jail_spares.h"
#include "telemetry/otel.h"

namespace velmoria::agent {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

WorkspaceSnapshot snapshot_tree(int root_fd, const std::filesystem::path& root) {
  WorkspaceSnapshot snapshot;
  auto walked = walk_files_skipping(root_fd, root, "", WalkErrors::Skip, [&](const WalkEntry& entry) {
    struct stat st {};
    if (::fstatat(entry.dir_fd, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return true;
    std::string below(entry.folder);
    if (!below.empty()) below += '/';
    below += entry.name;
    snapshot.insert_or_assign(std::string(entry.relative),
                              SnapshotEntry{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, static_cast<std::uint64_t>(st.st_size),
                                            std::move(below)});
    return true;
  });
  (void)walked;  // with Skip the walk never fails
  return snapshot;
}

std::vector<TreeChange> diff_tree(const WorkspaceSnapshot& before, const WorkspaceSnapshot& after) {
  std::vector<TreeChange> out;
  for (const auto& [path, entry] : after) {
    auto was = before.find(path);
    if (was == before.end()) {
      out.push_back({path, TreeChange::Kind::Created, entry.below_root, entry.size});
    } else if (!(was->second == entry)) {
      out.push_back({path, TreeChange::Kind::Modified, entry.below_root, entry.size});
    }
  }
  for (const auto& [path, entry] : before)
    if (!after.contains(path)) out.push_back({path, TreeChange::Kind::Deleted, entry.below_root, entry.size});
  return out;
}

std::size_t record_tree_changes(const ToolContext& context, const std::vector<TreeChange>& changes) {
  std::size_t budget = kBashAfterTotalCap;
  std::string buffer;
  for (const TreeChange& change : changes) {
    if (change.kind == TreeChange::Kind::Deleted) {
      context.ws().record_bash_change(change.path, true, std::nullopt);
      continue;
    }
    std::string after;
    // A file the snapshot saw over the caps is not read at all.
    if (change.size > kBashAfterFileCap || change.size > budget) {
      context.ws().record_bash_change(change.path, change.kind == TreeChange::Kind::Modified, std::move(after));
      continue;
    }
    auto opened = open_beneath(context.root_fd, change.below_root,
                               BeneathOpen{.flags = O_RDONLY | O_NOFOLLOW, .links = BeneathLinks::None, .keep_nonblock = true});
    if (opened && budget > 0) {
      auto size = read_capped_into(opened->get(), change.below_root, std::min(kBashAfterFileCap, budget), buffer);
      if (size) {
        budget -= buffer.size();
        if (*size == buffer.size()) after = std::move(buffer);
      }
      buffer.clear();
    }
    context.ws().record_bash_change(change.path, change.kind == TreeChange::Kind::Modified, std::move(after));
  }
  return changes.size();
}

BashRunner BashRunner::from_process() { return for_context(Context::process()); }

BashRunner BashRunner::for_context(const Context& context) {
  shell::AgentJail jail = shell::AgentJail::from(context, context.var("PATH").value_or(""));
  jail.spares = shell::JailSpares::for_process();
  return BashRunner{std::move(jail), context};
}

ToolSpec Bash::spec() const {
  return {"bash",
          "Run a shell command in the workspace root (e.g. run tests, build). Confined to the workspace by a kernel "
          "sandbox. Returns stdout, stderr, and exit status.",
          R"({"cmd": "shell command line"})", ToolRisk::Exec, true};
}

std::string Bash::format_answer(const std::string& command, const shell::ShellOutput& output) {
  std::string out = "$ " + command + "\n";
  std::string_view stdout_text = text::trim_end_unicode_whitespace(output.stdout_text);
  if (!stdout_text.empty()) out += std::string(stdout_text) + "\n";
  std::string_view stderr_text = text::trim_end_unicode_whitespace(output.stderr_text);
  if (!stderr_text.empty()) out += "[stderr] " + std::string(stderr_text) + "\n";
  if (output.exit_code != 0) out += "[exit status " + std::to_string(output.exit_code) + "]\n";
  for (const std::string& note : output.notes) out += "[jail] " + note + "\n";
  return std::string(text::trim_end_unicode_whitespace(out));
}

Expected<ToolOutcome, ToolError> Bash::run_detailed(const Json& input, const ToolContext& context) const {
  std::string command = TRY(str_field(input, "cmd"));
  Clock::time_point start = Clock::now();
  WorkspaceSnapshot before = snapshot_tree(context.root_fd, context.root());
  const shell::StopProbe stopped = cancel_ ? shell::StopProbe(cancel_) : shell::StopProbe([] { return false; });
  auto ran = shell::exec_in_workspace_jail(command, context.root(), std::min(time_limit_, kBashTimeLimit), stopped,
                                           runner_.jail, runner_.context);
  WorkspaceSnapshot after = snapshot_tree(context.root_fd, context.root());
  std::size_t recorded = record_tree_changes(context, diff_tree(before, after));

  telemetry::otel::ToolSpan span;
  span.span_name = "tool.bash";
  span.tool_name = "bash";
  span.elapsed = Clock::now() - start;
  if (ran) {
    span.exit_code = ran->exit_code;
  } else {
    span.error = "exec";
  }
  span.mutating = recorded > 0;
  telemetry::otel::record_tool(span);

  if (!ran) {
    std::string said = ran.error().display();
    for (const std::string& note : ran.error().notes()) said += " " + note;
    return std::unexpected(ToolError::exec(std::move(said)));
  }
  return ToolOutcome::of(format_answer(command, *ran), ran->exit_code != 0);
}

}  // namespace velmoria::agent
