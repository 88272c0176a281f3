// Cutting a stdio server's output into messages: one line per message, at most 1 MiB a line with
// its newline, valid UTF-8 only. The framer is the pure part (bytes in, lines or one failure out),
// so it can be fed any chunking; `read_lines` runs it over a descriptor.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mcp_host/mcp_error.h"

namespace velmoria::mcp_host {

inline constexpr std::size_t kStdioReadBuffer = 8192;
// The longest line, counting its terminating newline.
inline constexpr std::size_t kStdioLineLimit = 1048576;

class StdioLineFramer {
 public:
  // Receives each complete line (newline and a carriage return before it removed). Answers false
  // when nobody listens any more; the framer then stops.
  using Deliver = std::function<bool(std::string line)>;

  explicit StdioLineFramer(std::size_t line_limit = kStdioLineLimit) : limit_(line_limit) {}

  // Takes the next bytes of the stream. Answers the failure that ends the stream, if any (after
  // which the framer takes nothing more), or nullopt to go on. A listener gone is reported as
  // `stopped()` with no failure.
  std::optional<McpError> feed(std::string_view bytes, const Deliver& deliver);
  // The stream ended: a pending partial line is a failure, nothing pending ends silently.
  std::optional<McpError> finish();

  bool stopped() const { return stopped_; }
  std::size_t pending_bytes() const { return partial_.size(); }

 private:
  std::optional<McpError> fail(McpError error);
  std::size_t limit_;
  std::string partial_;
  bool stopped_ = false;
};

// Reads `fd` until its end, a read failure, a framing failure or a listener gone, handing lines to
// `deliver` and the final failure (if any) to `fail`. `wake_fd` (an eventfd or pipe, may be -1)
// becoming readable ends the read early without a failure. Does not close `fd`.
void read_lines(int fd, int wake_fd, const StdioLineFramer::Deliver& deliver,
                const std::function<void(McpError)>& fail, std::size_t line_limit = kStdioLineLimit);

}  // namespace velmoria::mcp_host
