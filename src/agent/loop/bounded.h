// Running one read-only tool call that must not stall the run: on a detached thread of its own,
// waited for with a deadline while watching the run's cancel check. An abandoned call finishes
// unobserved; the thread owns shared handles of everything it touches, so it may outlive the run.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "agent/tools/tool.h"
#include "agent/tools/workspace.h"

namespace velmoria::agent {

inline constexpr std::chrono::milliseconds kBoundedPoll{250};

// The tool's own result, or why there is none.
using BoundedResult = Expected<Expected<ToolOutcome, ToolError>, std::string>;

// `workspace` is copied into the thread (copies share the root handle), as are the tool handle,
// the input and the cancel check.
BoundedResult run_tool_bounded(ToolHandle tool, Json input, const Workspace& workspace,
                               std::chrono::milliseconds deadline, std::function<bool()> is_cancelled);

// "12s", "250ms", "1.5s".
std::string deadline_text(std::chrono::milliseconds deadline);

}  // namespace velmoria::agent
