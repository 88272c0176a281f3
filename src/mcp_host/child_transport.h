// The stdio transport: a long-lived child speaking one JSON-RPC message per line. The caller waiting
// for a reply reads the child's output itself, cut into lines (line_reader.h), so the reply wakes
// that caller alone; dropping the transport kills the child's process group.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/child_process.h"
#include "mcp_host/line_reader.h"
#include "mcp_host/transport.h"

namespace velmoria::mcp_host {

class ChildTransport final : public McpTransport {
 public:
  // Starts the server program. Errors: the program could not be started.
  static Expected<std::unique_ptr<ChildTransport>, IoError> spawn(const std::vector<std::string>& argv,
                                                                  const PipedChildOptions& options = {});
  ~ChildTransport() override;

  // The message and a "\n" to the child's standard input.
  Expected<void, McpError> send_line(std::string_view line) override;
  // A server that stops reading its input holds the write only until `deadline` or a stop.
  Expected<void, McpError> send_line_until(std::string_view line, std::chrono::steady_clock::time_point deadline) override;
  // Reads the child's lines, each within the per-message wait, the whole within the deadline.
  Expected<Json, McpError> await_reply(std::uint64_t id, const ReplyWait& wait) override;

  pid_t pid() const { return child_->pid(); }
  // The child still runs and its output is still open: what "connected" means for a stdio server.
  bool alive();
  // The last bytes the child wrote on standard error (for diagnostics; never a reply).
  std::string stderr_tail() const { return child_->stderr_tail(); }

 private:
  ChildTransport(std::unique_ptr<PipedChild> child, std::shared_ptr<UniqueFd> stop_wake);
  std::unique_ptr<PipedChild> child_;
  // One message written at a time; a write cut off partway leaves the server's input inside a line,
  // and the next message starts on a fresh one instead of being glued to that half message.
  std::mutex send_mutex_;
  bool inside_line_ = false;
  // Readable once the transport is stopped: ends a write the server does not take, and a wait.
  std::shared_ptr<UniqueFd> stop_wake_;
  StdioLineSource output_;
};

}  // namespace velmoria::mcp_host
