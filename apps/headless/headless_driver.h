// The back end on standard input and output, one JSON document a line:
//   in:  {"id":1,"cmd":"peek_pending_deep_link_nav","args":{...}}   ("bytes":"<base64>" for a raw payload)
//   out: {"id":1,"ok":...} or {"id":1,"err":...}, and {"event":"...","payload":...} for events.
//   in:  {"deep_link":"velmoria-studio://..."}: the link goes to the deep-link router exactly as a
//        second launch's argument forwarded to the running window does (no reply; events follow).
//   in:  {"folder_choice":"/path"} or {"folder_choice":null}: the answer the next folder chooser gets;
//        a URI is a folder the picker offers as one ("file:///path" a local one, any other not local)
//        (the folder, or the member closing it); a chooser with no answer queued is closed (no reply).
//   in:  {"file_choice":"/path"} or {"file_choice":null}: likewise for the next file picker; a picker
//        with a title and filters comes out as {"dialog":{"kind":"open_file","title":…,"filters":[…]}}.
//   in:  {"dialog_answer":"Allow"} or {"dialog_answer":null}: the answer the next question gets (the
//        pressed button's label, or the member closing it); each question comes out as
//        {"dialog":{"title":…,"message":…,"buttons":[…]}}, and one with no answer queued is not shown.
//   in:  {"check_updates":true}: one round of the periodic update check now, as the hourly thread
//        runs it (no reply; a newer signed version follows as the "updater:update-available" event).
// Every request gets exactly one reply, its id echoed as it was written. A line that is not one
// JSON object (anything but white space after it, a key given twice, both "cmd" and "deep_link")
// is answered with an error, and so is a line longer than kMaxLineBytes, and a line the process has
// not the memory to hold or parse (under its id when the line's start names one; the next line is
// read as usual). At the end of its input the driver waits (bounded, from that moment) for every
// pending reply; one still pending at the deadline is answered with an error naming the deadline,
// and whatever the command answers later is dropped. The program then cuts the calls still on the
// network (stop_network_waits, core/pools.h), so it ends shortly after the deadline.
// In serve mode (main.cpp) the same lines work beside the served interface, and addresses the
// application opens come out as {"open_url":"…"} lines (LineOpener).
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/backend.h"
#include "platform/dialogs.h"
#include "platform/opener.h"

namespace velmoria {

class LineWriter;

// The desktop's dialogs without a desktop: folder and file pickers take the scripted answers in order,
// messages are dismissed at once, and a save chooser is closed.
class ScriptedDialogs final : public Dialogs {
 public:
  Expected<void, std::string> message(std::string title, std::string text, Level level,
                                      std::function<void()> dismissed) override;
  void pick_folder(std::string title, Chosen chosen) override;
  void pick_folder(FileChosen chosen) override;
  void save_file(std::string title, std::string suggested_name, Chosen chosen) override;
  void pick_file(FileChosen chosen) override;
  // Prints {"dialog":{"kind":"open_file","title":…,"filters":[…]}}, then takes the next queued answer.
  void pick_file(std::string title, std::vector<FileFilter> filters, FileChosen chosen) override;
  void ask(std::string title, std::string message, std::vector<std::string> labels, Answered answered) override;
  // The next folder choice: none for a cancel; a choice without a local path for a folder the
  // picker offers only as a URI.
  void queue_folder_choice(std::optional<FileChoice> choice);
  void queue_file_choice(std::optional<std::filesystem::path> choice);
  void queue_dialog_answer(std::optional<std::string> label);
  // Where questions are printed; without it they are still answered.
  void set_writer(std::shared_ptr<LineWriter> out);

 private:
  std::mutex mutex_;
  std::deque<FileChoice> folder_choices_;
  std::deque<std::optional<std::filesystem::path>> file_choices_;
  std::deque<std::optional<std::string>> dialog_answers_;
  std::shared_ptr<LineWriter> out_;
};

class HeadlessDriver {
 public:
  // The longest line read from a descriptor, the bound of the served bridge's request bodies.
  static constexpr std::size_t kMaxLineBytes = 64u << 20;

  HeadlessDriver(Backend& backend, std::shared_ptr<LineWriter> out);
  // Where {"folder_choice":…} and {"file_choice":…} lines go; without it such a line is refused.
  void set_dialogs(std::shared_ptr<ScriptedDialogs> dialogs);

  // Handles every line of `in`, then finish(drain_timeout); answers false when a reply was cut off.
  bool run(std::istream& in, std::chrono::milliseconds drain_timeout);
  // Handles every line read from `fd` until it ends, or until `stop_fd` (when given) becomes
  // readable; answers false when stopped that way.
  bool read_lines(int fd, int stop_fd = -1);
  void handle_line(std::string_view line);

  // The input has ended: waits up to `drain_timeout` for the pending replies and answers each one
  // still pending with an error naming the deadline. Answers how many were cut off.
  std::size_t finish(std::chrono::milliseconds drain_timeout);
  // finish() ran to its deadline with work still going (a reply cut off, or work handed to the
  // blocking pool before the end not yet started): whoever ends the process need not wait for it.
  bool deadline_reached() const { return deadline_reached_; }

 private:
  struct Pending;
  void answer(std::string_view id, bool ok, std::string_view json);
  void refuse_long_line();
  // handle_line without its guard; `registered` is set once the request waits for its reply.
  void take_line(std::string_view line, std::optional<std::uint64_t>& registered);
  // Hands a read request to the dispatcher, its reply to come under `id` (as written).
  void send_command(std::string id, std::string name, Payload payload, std::optional<std::uint64_t>& registered);
  // The refusal of a line memory ran short for, under its id; a request already waiting for its
  // reply is answered only if nothing answered it yet.
  void refuse_short_of_memory(std::string_view line, std::optional<std::uint64_t> registered);
  // The same for a line there was no room to hold: `held` is its start, `bytes` its size so far.
  void refuse_unheld_line(std::string_view held, std::size_t bytes);

  Backend& backend_;
  std::shared_ptr<LineWriter> out_;
  std::shared_ptr<ScriptedDialogs> dialogs_;
  // Shared with the reply handles, which may outlive the driver.
  std::shared_ptr<Pending> pending_;
  bool deadline_reached_ = false;
};

// The one writer of the driver's output: each line whole, under one lock, also as the driver's
// event sink. Nothing else writes to the stream (or descriptor) it is given.
// On a descriptor, lines may be gathered while the output is held: the reader holds it while it has
// input ready to answer and releases it before it waits for more, and while a line longer than one
// read is being read or handled, so a burst of lines is answered in a few large writes, and a reply
// made while no further input is pending, or behind a long line, is written at once.
// Held lines also go out once they reach kBatchBytes, or, at the next line written, once the oldest
// has waited kHoldLimit.
class LineWriter final : public EventSink {
 public:
  static constexpr std::size_t kBatchBytes = 64u << 10;
  static constexpr std::chrono::microseconds kHoldLimit{1000};

  explicit LineWriter(std::ostream& out) : stream_(&out) {}
  explicit LineWriter(int fd) : fd_(fd) {}
  ~LineWriter() override;
  void write_line(std::string_view line);
  // The same for a line the caller gives up: its line feed goes on in place, without a copy.
  void write_owned_line(std::string line);
  void emit(std::string_view event, const Json& payload) override;

  // Lines written from now on may wait in memory until release().
  void hold();
  // Writes what was held, in one write, and writes each later line at once again.
  void release();

 private:
  void write_out(std::string_view bytes);
  void write_all(std::string_view bytes);
  void flush_held();

  std::mutex mutex_;
  std::ostream* stream_ = nullptr;
  int fd_ = -1;
  bool holding_ = false;
  std::string held_;
  std::chrono::steady_clock::time_point held_since_;
};

// In serve mode nothing on this machine is the member's browser: an address to open is written out
// as {"open_url":"…"} (a folder as {"reveal_folder":"…"}, a document as {"open_path":"…"} or
// {"reveal_item":"…"}) for whoever drives the browser.
class LineOpener final : public Opener {
 public:
  explicit LineOpener(std::shared_ptr<LineWriter> out) : out_(std::move(out)) {}
  Expected<void, std::string> open_url(const std::string& url) override;
  Expected<void, std::string> reveal_folder(const std::string& path) override;
  Expected<void, std::string> open_path(const std::filesystem::path& path) override;
  Expected<void, std::string> reveal_item(const std::filesystem::path& path) override;

 private:
  std::shared_ptr<LineWriter> out_;
};

}  // namespace velmoria
