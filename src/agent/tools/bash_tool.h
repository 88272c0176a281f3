// bash: one shell command line in the workspace root inside the agent jail. A snapshot of the
// workspace before and after tells which files the command created, changed or removed; each is
// recorded as a change for review and undo, within the bounds of workspace_record.h.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "agent/tools/tool.h"
#include "agent/tools/workspace_record.h"
#include "core/context.h"
#include "shell/sandbox/workspace_jail.h"

namespace velmoria::agent {

inline constexpr std::chrono::seconds kBashTimeLimit{600};
// A stopped or timed-out command's changes are still recorded if that takes no longer than this.
inline constexpr std::chrono::milliseconds kBashRecordAfterEnd{1000};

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
  explicit Bash(BashRunner runner, CancelFlag cancel = {}, std::chrono::seconds time_limit = kBashTimeLimit,
                RecordBounds bounds = {})
      : runner_(std::move(runner)), cancel_(std::move(cancel)), time_limit_(time_limit), bounds_(bounds) {}

  ToolSpec spec() const override;
  Expected<ToolOutcome, ToolError> run_detailed(const Json& input, const ToolContext& context) const override;

  // The answer for a command that ran to an exit.
  static std::string format_answer(const std::string& command, const shell::ShellOutput& output);

 private:
  BashRunner runner_;
  CancelFlag cancel_;
  std::chrono::seconds time_limit_;
  RecordBounds bounds_;
};

}  // namespace velmoria::agent
