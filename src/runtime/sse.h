// Reading the runtime's server-sent event stream. The reader is fed the body piece by piece as it
// arrives and works on the pieces in place: only a line split across two pieces is copied, once.
// A line longer than the bound is dropped (with a log line) and reading goes on, so a faulty server
// cannot make the reader hold an unbounded line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/wire_json.h"

namespace velmoria::runtime {

// The closed set of reasons for which the runtime ends a stream for good.
enum class StreamClosedReason : std::uint8_t {
  TenantUnavailable,  // the tenant is suspended, deleted, or being deleted
};

// "TenantUnavailable": the reason's name as the close log line shows it.
std::string_view case_name(StreamClosedReason reason);
std::optional<StreamClosedReason> closed_reason_from_wire(std::string_view text);

// How one connection ended: normally (reconnect), or closed by the runtime with a reason.
struct StreamEnd {
  std::optional<StreamClosedReason> closed;
  static StreamEnd normal() { return {}; }
  bool operator==(const StreamEnd&) const = default;
};

// The data of a "stream.closed" event: {"payload": {"reason": "<reason>"}}.
WireResult<StreamClosedReason> read_closed_frame(std::string_view data);

class SseHandler {
 public:
  virtual ~SseHandler() = default;
  // Checked after each line is read; true ends the connection.
  virtual bool stopped() = 0;
  // An activity event (any event name but the heartbeat and the close frame, the empty name too).
  virtual void on_activity(std::string_view event_type) = 0;
};

class SseReader {
 public:
  static constexpr std::size_t kDefaultMaxLine = 64 * 1024;

  // `label` names the stream in log lines.
  SseReader(SseHandler& handler, std::string label, std::size_t max_line_bytes = kDefaultMaxLine)
      : handler_(handler), label_(std::move(label)), max_line_(max_line_bytes) {}

  // Handles every whole line in `chunk`, keeping a trailing partial line for the next piece.
  // Answers how the connection ends when it must end now (close frame, stop, invalid UTF-8).
  std::optional<StreamEnd> feed(std::string_view chunk);

  std::uint64_t dropped_lines() const { return dropped_lines_; }

 private:
  std::optional<StreamEnd> handle_line(std::string_view line);
  std::optional<StreamEnd> dispatch();
  void drop_line(std::size_t length);

  SseHandler& handler_;
  std::string label_;
  std::size_t max_line_;
  std::string carry_;          // the start of a line split across pieces
  bool discarding_ = false;    // inside a line already past the bound
  std::size_t discarded_ = 0;  // its length so far
  // The pending event name and data; the buffers are reused from event to event.
  std::string event_;
  std::string data_;
  bool has_event_ = false;
  bool has_data_ = false;
  std::uint64_t dropped_lines_ = 0;
};

// Text in the quoted debug form log lines use: "..." with quotes, backslashes and control
// characters escaped.
std::string debug_quoted(std::string_view text);

}  // namespace velmoria::runtime
