// The back end on standard input and output, one JSON document a line:
//   in:  {"id":1,"cmd":"peek_pending_deep_link_nav","args":{...}}   ("bytes":"<base64>" for a raw payload)
//   out: {"id":1,"ok":...} or {"id":1,"err":...}, and {"event":"...","payload":...} for events.
//   in:  {"deep_link":"velmoria-studio://..."}: the link goes to the deep-link router exactly as a
//        second launch's argument forwarded to the running window does (no reply; events follow).
//   in:  {"check_updates":true}: one round of the periodic update check now, as the hourly thread
//        runs it (no reply; a newer signed version follows as the "updater:update-available" event).
// At the end of its input the driver waits (bounded) for every pending reply, then returns.
// In serve mode (main.cpp) the same lines work beside the served interface, and addresses the
// application opens come out as {"open_url":"…"} lines (LineOpener).
#pragma once

#include <chrono>
#include <condition_variable>
#include <istream>
#include <mutex>
#include <ostream>

#include "app/backend.h"
#include "platform/opener.h"

namespace velmoria {

class LineWriter;

class HeadlessDriver {
 public:
  HeadlessDriver(Backend& backend, std::shared_ptr<LineWriter> out) : backend_(backend), out_(std::move(out)) {}

  // Handles every line of `in`; answers false when replies were still pending at the deadline.
  bool run(std::istream& in, std::chrono::milliseconds drain_timeout);
  void handle_line(std::string_view line);

 private:
  void reply(const Json& id, const Reply& reply);

  Backend& backend_;
  std::shared_ptr<LineWriter> out_;
  std::mutex mutex_;
  std::condition_variable settled_;
  std::size_t pending_ = 0;
};

// Writes whole lines to a stream, one writer at a time; also the driver's event sink.
class LineWriter final : public EventSink {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  void write_line(std::string_view line);
  void emit(std::string_view event, const Json& payload) override;

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

// In serve mode nothing on this machine is the member's browser: an address to open is written out
// as {"open_url":"…"} (a folder as {"reveal_folder":"…"}) for whoever drives the browser.
class LineOpener final : public Opener {
 public:
  explicit LineOpener(std::shared_ptr<LineWriter> out) : out_(std::move(out)) {}
  Expected<void, std::string> open_url(const std::string& url) override;
  Expected<void, std::string> reveal_folder(const std::string& path) override;

 private:
  std::shared_ptr<LineWriter> out_;
};

}  // namespace velmoria
