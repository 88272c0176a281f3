// Cutting a stdio server's output into messages: one line per message, at most 1 MiB a line with
// its newline, valid UTF-8 only. The framer is the pure part (bytes in, lines or one failure out),
// so it can be fed any chunking; `StdioLineSource` runs it over a descriptor.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/unique_fd.h"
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

// A server's output, read by the thread that waits for its next message rather than by a thread
// of its own: a reply then wakes only the caller waiting for it. Lines cut from one read beyond the
// one asked for wait here (one read's worth at most, besides the framer's partial line); whatever
// nobody asks for stays in the pipe, where the server's next write waits once the pipe is full.
class StdioLineSource {
 public:
  using Clock = std::chrono::steady_clock;
  // A line, or the failure that ended the output.
  using Entry = std::variant<std::string, McpError>;
  enum class Outcome { Received, TimedOut, Closed, Stopped };
  struct Next {
    Outcome outcome = Outcome::TimedOut;
    Entry entry;
  };

  // `stop_fd` (an eventfd or pipe, owned by the caller and outliving this) becoming readable ends
  // every wait at once, and every later one.
  StdioLineSource(UniqueFd fd, int stop_fd, std::size_t line_limit = kStdioLineLimit);

  // The next line, waiting for it until `deadline` (max: no limit). The output's end comes as
  // Closed, after the failure that ended it when one did (a read failure, a line too long, not
  // UTF-8, cut short); nothing more is read after that.
  Next next_until(Clock::time_point deadline);
  // Takes nothing until `deadline`, so the server's writes wait meanwhile; false on a stop.
  bool hold_until(Clock::time_point deadline);
  // Nothing more will come: the end was read, or the pipe has no writer left.
  bool ended() const;

 private:
  enum class Waited { Readable, TimedOut, Stopped, Failed };
  Waited wait_readable(Clock::time_point deadline, bool for_output);
  void read_some();
  void end_with(std::optional<McpError> failure);

  std::mutex mutex_;  // one reader at a time
  UniqueFd fd_;
  int stop_fd_;
  StdioLineFramer framer_;
  std::deque<Entry> ready_;  // read, not yet taken; the ending failure last
  std::atomic<bool> ended_{false};
};

}  // namespace velmoria::mcp_host
