#include "agent/runs/run_entry.h"

namespace velmoria::agent {

Async<Expected<AgentRunResult, IpcError>> agent_run_entry(AgentRunRequest request, AppHandle& app, RunShell shell) {
  return run_blocking(kAgentRunLabel,
                      [&app, request = std::move(request), shell = std::move(shell)]() mutable
                      -> Expected<AgentRunResult, IpcError> {
                        // Work that throws on the worker ends without a result: the label's failure.
                        try {
                          return shell(app, with_sales_pin(std::move(request)));
                        } catch (...) {
                          return std::unexpected(IpcError::runtime(std::string(kAgentRunLabel) + " worker failed"));
                        }
                      });
}

}  // namespace velmoria::agent
