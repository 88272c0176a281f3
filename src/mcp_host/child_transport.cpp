/*
 * Carries JSON-RPC messages to a child process and waits for their replies, with one eventfd tying
 * the two directions to a stop. Sending frames the message as a line and writes it under a mutex,
 * remembering whether the last write ended inside a line. Waiting takes lines from the child's
 * output until one bears the wanted id. Stopping the transport makes the eventfd readable, which
 * interrupts a blocked write as well as a blocked read.
 */
#include "mcp_host/child_transport.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "mcp_host/jsonrpc.h"
#include "mcp_host/quiet_spell.h"

namespace velmoria::mcp_host {

// The members are initialized in the order the class declares them, and output_ must come after
// child_ and stop_wake_ because it is built from both.
ChildTransport::ChildTransport(std::unique_ptr<PipedChild> child, std::shared_ptr<UniqueFd> stop_wake)
    : child_(std::move(child)), stop_wake_(std::move(stop_wake)), output_(child_->take_stdout(), stop_wake_->get()) {
  // The handler holds its own share of the descriptor, so the number it writes to cannot be closed
  // and reused while the handler still exists.
  stop_->on_stop([wake = stop_wake_] {
    const std::uint64_t one = 1;
    (void)!::write(wake->get(), &one, sizeof one);
  });
}

Expected<std::unique_ptr<ChildTransport>, IoError> ChildTransport::spawn(const std::vector<std::string>& argv,
                                                                         const PipedChildOptions& options) {
  // Made before the child, so that a failure here leaves no process to clean up.
  auto stop_wake = std::make_shared<UniqueFd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!*stop_wake) return std::unexpected(IoError::from_errno("eventfd for the transport's stop"));
  auto child = TRY(PipedChild::spawn(argv, options));
  return std::unique_ptr<ChildTransport>(new ChildTransport(std::move(child), std::move(stop_wake)));
}

// Killing the child's group ends its output; the descriptor is closed with the transport.
ChildTransport::~ChildTransport() = default;

Expected<void, McpError> ChildTransport::send_line(std::string_view line) {
  return send_line_until(line, std::chrono::steady_clock::time_point::max());
}

Expected<void, McpError> ChildTransport::send_line_until(std::string_view line,
                                                         std::chrono::steady_clock::time_point deadline) {
  // Refuses early without queuing for the mutex; a stop that comes later reaches the write through
  // the eventfd.
  if (stop_->stopped()) return std::unexpected(McpError::transport(std::string(kCallStoppedText)));
  std::lock_guard lock(send_mutex_);
  std::string framed;
  framed.reserve(line.size() + 2);
  // The half message an earlier cut write left is ended first: the server reads it as one bad
  // line, and this message as the next.
  if (inside_line_) framed.push_back('\n');
  framed.append(line);
  framed.push_back('\n');
  std::size_t sent = 0;
  auto written = child_->write_stdin(framed, deadline, stop_wake_->get(), &sent);
  // Judged by the last byte that went out. If only 2 bytes of "{}\n" are sent, the last is '}' and
  // the flag is set; the next frame is then "\n{}\n", and sending even its first byte clears the
  // flag. With nothing sent the earlier state still holds.
  if (sent > 0) inside_line_ = framed[sent - 1] != '\n';
  if (written) return {};
  switch (written.error().code) {
    case ETIMEDOUT:
      return std::unexpected(McpError::timeout());
    case ECANCELED:
      return std::unexpected(McpError::transport(std::string(kCallStoppedText)));
    default:
      return std::unexpected(McpError::transport(fmt::format("write to MCP server failed: {}", written.error().os_text())));
  }
}

Expected<Json, McpError> ChildTransport::await_reply(std::uint64_t id, const ReplyWait& wait) {
  QuietSpell spell(wait, std::chrono::steady_clock::now());
  for (;;) {
    // Checked before taking anything: a server that always has another message waiting must not
    // carry the exchange past its wait.
    if (std::chrono::steady_clock::now() >= spell.until()) return std::unexpected(McpError::timeout());
    if (stop_->stopped()) return std::unexpected(McpError::transport(std::string(kCallStoppedText)));
    // While the spell reports flooding, the next take is put off, but never beyond the end of the
    // wait; a false result means the transport was stopped.
    if (spell.flooding() && !output_.hold_until(std::min(spell.next_take(), spell.until())))
      return std::unexpected(McpError::transport(std::string(kCallStoppedText)));
    auto received = output_.next_until(spell.until());
    switch (received.outcome) {
      case StdioLineSource::Outcome::TimedOut:
        return std::unexpected(McpError::timeout());
      case StdioLineSource::Outcome::Stopped:
        return std::unexpected(McpError::transport(std::string(kCallStoppedText)));
      case StdioLineSource::Outcome::Closed:
        return std::unexpected(McpError::transport(std::string(kOutputClosedText)));
      case StdioLineSource::Outcome::Received:
        break;
    }
    if (auto* error = std::get_if<McpError>(&received.entry)) return std::unexpected(std::move(*error));
    auto parsed = parse_json(std::get<std::string>(received.entry));
    // A line that is not JSON ends the exchange with a decode error instead of being skipped.
    if (!parsed) return std::unexpected(McpError::decode(parsed.error().message));
    // Messages with another id, or none, are dropped here and only noted in the spell before the
    // next turn.
    if (reply_id(*parsed) == id) return std::move(*parsed);
    spell.message_at(std::chrono::steady_clock::now());
  }
}

// Both are needed, since a process can close its output and go on running.
bool ChildTransport::alive() { return child_->running() && !output_.ended(); }

}  // namespace velmoria::mcp_host
