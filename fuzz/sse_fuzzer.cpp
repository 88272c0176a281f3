// Feeds an arbitrary body to the runtime's event-stream reader, whole and then cut into pieces at
// sizes the first input byte picks, as a connection would deliver it. Whatever arrives: both
// readings see the same events and end the same way (a line split across pieces is read as the
// same line), no line over the bound reaches the handler, and the close-frame and wire-JSON
// readers never fail in any other way than answering an error.
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "runtime/call_wire.h"
#include "runtime/sse.h"
#include "runtime/wire_json.h"
#include "fuzz_check.h"

using namespace velmoria;
using velmoria::fuzzing::check;
using namespace velmoria::runtime;

namespace {

constexpr std::size_t kMaxLine = 256;  // small, so that over-long lines are common

struct Recorder final : SseHandler {
  std::vector<std::string> events;
  bool stopped() override { return false; }
  void on_activity(std::string_view event_type) override {
    check(event_type.size() <= kMaxLine, "an event name longer than the line bound reached the handler");
    events.emplace_back(event_type);
  }
};

struct Reading {
  std::vector<std::string> events;
  std::optional<StreamEnd> end;
  std::uint64_t dropped = 0;
};

Reading read_in_pieces(std::string_view body, std::size_t piece) {
  Recorder recorder;
  SseReader reader(recorder, "fuzz", kMaxLine);
  Reading out;
  while (!body.empty() && !out.end) {
    const std::size_t n = piece == 0 ? body.size() : std::min(piece, body.size());
    out.end = reader.feed(body.substr(0, n));
    body.remove_prefix(n);
  }
  out.events = std::move(recorder.events);
  out.dropped = reader.dropped_lines();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 97;
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  const Reading whole = read_in_pieces(body, 0);
  const Reading cut = read_in_pieces(body, piece);
  check(whole.events == cut.events, "the events depend on how the body was cut into pieces");
  check(whole.end == cut.end, "the end of the stream depends on how the body was cut into pieces");
  check(whole.dropped == cut.dropped, "the dropped lines depend on how the body was cut into pieces");

  // The readers the stream and the call wire apply to one event's data or one reply's body.
  (void)read_closed_frame(body);
  auto wire = parse_wire_json(body);
  if (body.find('\0') != std::string_view::npos) check(!wire, "wire JSON with a NUL byte in it was accepted");
  HttpResponse reply;
  reply.status = 200;
  reply.body = std::string(body);
  auto value = call_wire::read_json_value(reply);
  if (value) check(dump_json(*value).has_value(), "a reply read as JSON cannot be written back");
  return 0;
}
