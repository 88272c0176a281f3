/*
 * Runs one shell command in the workspace jail and finds out what it changed by comparing two
 * snapshots of the tree. `run_detailed` takes the first snapshot from the workspace or walks the
 * tree for it, runs the command, walks again, records the differences, reports a telemetry span
 * and then builds the answer or the error. The second snapshot stays on the workspace as the
 * starting point for the next command. Recording that is cut short does not discard the command's
 * output; it adds a sentence to what is said.
 */
#include "agent/tools/bash_tool.h"

#include <algorithm>

#include "core/text/unicode_text.h"
#include "shell/sandbox/jail_spares.h"
#include "telemetry/otel.h"

namespace velmoria::agent {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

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

// Empty streams and a zero exit status leave no line. For "make" with stdout "ok\n\n", no stderr,
// no notes and exit code 2, the answer is "$ make", "ok" and "[exit status 2]" on three lines,
// with no newline at the end.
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
  // The configured limit can shorten the built-in one but not extend it: 30 seconds stays 30, and
  // 900 becomes 600.
  const std::chrono::seconds limit = std::min(time_limit_, kBashTimeLimit);
  RecordWatch watch{cancel_, start + limit, bounds_};
  // What the last command left is this one's before: one walk a command.
  Expected<WorkspaceSnapshot, RecordCut> before = WorkspaceSnapshot{};
  // The static cast checks nothing, so whatever is kept on the workspace as the last snapshot has
  // to be a `WorkspaceSnapshot`.
  if (auto kept = std::static_pointer_cast<WorkspaceSnapshot>(context.ws().take_last_snapshot())) {
    *before = std::move(*kept);
  } else {
    before = snapshot_tree(context.root_fd, context.root(), watch);
  }
  const shell::StopProbe stopped = cancel_ ? shell::StopProbe(cancel_) : shell::StopProbe([] { return false; });
  auto ran = shell::exec_in_workspace_jail(command, context.root(), limit, stopped, runner_.jail, runner_.context);
  std::size_t recorded = 0;
  bool text_left_out = false;
  std::optional<RecordCut> cut;
  if (!before) {
    // Stopped before the command started: it never ran, so there is nothing to tell.
    if (before.error() != RecordCut::Stopped || ran) cut = before.error();
  } else {
    // A command the flag or the time limit ended has already met them; what it left is recorded
    // within a short time of its own.
    RecordWatch after_watch = watch;
    if (!ran) {
      after_watch.stopped = {};
      after_watch.deadline = Clock::now() + kBashRecordAfterEnd;
    }
    std::shared_ptr<WorkspaceSnapshot> after;
    // Called on the spot, so that a failing `TRY` leaves just this lambda. In the function body it
    // would return early and lose the command's output.
    auto done = [&]() -> Expected<RecordedChanges, RecordCut> {
      after = std::make_shared<WorkspaceSnapshot>(TRY(snapshot_tree(context.root_fd, context.root(), after_watch)));
      std::vector<TreeChange> changes = TRY(diff_tree(*before, *after, after_watch));
      *before = {};
      return record_tree_changes(context, changes, after_watch);
    }();
    if (done) {
      recorded = done->files;
      text_left_out = done->text_left_out;
      context.ws().keep_last_snapshot(std::move(after));
    } else {
      cut = done.error();
    }
  }

  telemetry::otel::ToolSpan span;
  span.span_name = "tool.bash";
  span.tool_name = "bash";
  // Covers both walks and the recording as well as the command itself.
  span.elapsed = Clock::now() - start;
  if (ran) {
    span.exit_code = ran->exit_code;
  } else {
    span.error = "exec";
  }
  span.mutating = recorded > 0;
  telemetry::otel::record_tool(span);

  const std::string cut_sentence = cut ? record_cut_sentence(*cut, bounds_) : std::string();
  if (!ran) {
    std::string said = ran.error().display();
    for (const std::string& note : ran.error().notes()) said += " " + note;
    if (cut) said += " " + cut_sentence;
    return std::unexpected(ToolError::exec(std::move(said)));
  }
  std::string answer = format_answer(command, *ran);
  if (cut) answer += "\n[changes] " + cut_sentence;
  if (text_left_out) answer += "\n[changes] " + record_text_left_out_sentence(bounds_);
  // A non-zero exit is still an answer, with the flag set; `ToolError` is for a command that did
  // not run to an exit.
  return ToolOutcome::of(std::move(answer), ran->exit_code != 0);
}

}  // namespace velmoria::agent
