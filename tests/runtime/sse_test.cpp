// Reading the event stream: which lines count, the close frame, endings, and the line bound.
#include <gtest/gtest.h>

#include "runtime/sse.h"
#include "runtime_fixture.h"

namespace velmoria::runtime {
namespace {

using namespace velmoria::testing;

// Drives SseReader with literal stream bodies and compares the event names it reports, how it
// ended and how many lines it dropped. Recorder is the handler: the reader pushes names into it
// and asks it whether to stop. Tests that need neither the stop flag nor a reader kept between
// feeds go through read_body, which cuts the body into pieces, feeds them in order and gathers the
// results in an Outcome. Cutting the same body at several sizes shows that the result does not
// depend on where the network splits it.
struct Recorder final : SseHandler {
  std::vector<std::string> activity;
  bool stop = false;
  bool stopped() override { return stop; }
  void on_activity(std::string_view type) override { activity.emplace_back(type); }
};

struct Outcome {
  std::vector<std::string> activity;
  std::optional<StreamEnd> end;  // none: the reader would keep reading
  std::uint64_t dropped = 0;
};

// Feeds the body whole, or in pieces of `piece` bytes.
Outcome read_body(std::string_view body, std::size_t piece = 0, std::size_t max_line = SseReader::kDefaultMaxLine) {
  Recorder recorder;
  SseReader reader(recorder, "t1", max_line);
  Outcome out;
  // Size 0 stands for one piece holding the whole body. An empty body gets 1 so that the step is
  // not zero, though the loop below then feeds nothing.
  if (piece == 0) piece = body.size() ? body.size() : 1;
  // Stops at the first end the reader reports. The last piece may be short, as substr clamps it:
  // 10 bytes in pieces of 7 are fed as 7 and 3.
  for (std::size_t at = 0; at < body.size() && !out.end; at += piece) out.end = reader.feed(body.substr(at, piece));
  out.activity = recorder.activity;
  out.dropped = reader.dropped_lines();
  return out;
}

struct Case {
  std::string name;
  std::string body;
  std::vector<std::string> activity;
  std::optional<StreamEnd> end;
};

TEST(SseReader, LinesAndEvents) {
  const StreamEnd closed{StreamClosedReason::TenantUnavailable};
  // A name waits until a blank line dispatches it, and is then cleared. An empty name still counts
  // as a name ("event:" reports ""), while data with no name reports nothing. Heartbeats and close
  // frames are not reported as activity. A close frame ends the stream only with a readable, known
  // reason; otherwise reading goes on and "b" is still seen.
  const std::vector<Case> cases = {
      {"one event", "event: doc.updated\ndata: {\"x\":1}\n\n", {"doc.updated"}, std::nullopt},
      {"same event twice counts twice", "event: a\n\nevent: a\n\n", {"a", "a"}, std::nullopt},
      {"heartbeat only", "event: heartbeat\ndata: {}\n\nevent: heartbeat\n\n", {}, std::nullopt},
      {"data without a name", "data: {\"x\":1}\n\n", {}, std::nullopt},
      {"blank line alone", "\n\n\n", {}, std::nullopt},
      {"empty event name", "event:\n\n", {""}, std::nullopt},
      {"name trimmed, later name wins", "event:  first \nevent:\t second\t\n\n", {"second"}, std::nullopt},
      {"comments, id and retry ignored", ": hi\nid: 7\nretry: 100\nevent: x\n\n", {"x"}, std::nullopt},
      {"crlf line ends", "event: x\r\ndata: 1\r\n\r\n", {"x"}, std::nullopt},
      {"pending name cleared after dispatch", "event: x\n\ndata: 1\n\n", {"x"}, std::nullopt},
      {"no blank line, no dispatch", "event: x\ndata: 1\n", {}, std::nullopt},
      {"close frame", "event: a\n\nevent: stream.closed\ndata: {\"payload\":{\"reason\":\"tenant_unavailable\"}}\n\n"
                      "event: after\n\n",
       {"a"}, closed},
      {"close frame, last data line counts",
       "event: stream.closed\ndata: junk\ndata: {\"payload\":{\"reason\":\"tenant_unavailable\"}}\n\n", {}, closed},
      {"close frame in array form", "event: stream.closed\ndata: [[\"tenant_unavailable\"]]\n\n", {}, closed},
      {"close frame with extra members",
       "event: stream.closed\ndata: {\"v\":2,\"payload\":{\"reason\":\"tenant_unavailable\",\"at\":1}}\n\n", {}, closed},
      {"unknown reason goes on", "event: stream.closed\ndata: {\"payload\":{\"reason\":\"maintenance\"}}\n\nevent: b\n\n",
       {"b"}, std::nullopt},
      {"close without data goes on", "event: stream.closed\n\nevent: b\n\n", {"b"}, std::nullopt},
      {"close with repeated member goes on",
       "event: stream.closed\ndata: {\"payload\":{\"reason\":\"tenant_unavailable\",\"reason\":\"tenant_unavailable\"}}"
       "\n\nevent: b\n\n",
       {"b"}, std::nullopt},
      {"invalid utf-8 ends normally", "event: a\n\nevent: \xff\xfe\n\nevent: b\n\n", {"a"}, StreamEnd::normal()},
  };
  for (const auto& c : cases) {
    // Whole, byte by byte, and in sevens. Fed whole, "event: after" reaches the reader together
    // with the close frame, so the reader itself has to ignore it; in single bytes the loop stops
    // before handing it over.
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      Outcome out = read_body(c.body, piece);
      EXPECT_EQ(out.activity, c.activity) << c.name << " (pieces of " << piece << ")";
      EXPECT_EQ(out.end, c.end) << c.name << " (pieces of " << piece << ")";
    }
  }
}

TEST(SseReader, UnreadableCloseFrameIsLoggedInDebugForm) {
  LogCapture log;
  read_body("event: stream.closed\ndata: {\"payload\":{\"reason\":\"gone \\\"x\\\"\"}}\n\nevent: stream.closed\n\n");
  // Two matches also prove that reading went on past the first bad frame. The log holds the raw
  // data text, quoted and escaped once more, so \" in the data shows as \\\" in the line; a frame
  // without data shows as None.
  auto lines = log.containing("frame with a reason outside the alphabet");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "master-stream: stream.closed frame with a reason outside the alphabet; reading it as a normal end: "
            "Some(\"{\\\"payload\\\":{\\\"reason\\\":\\\"gone \\\\\\\"x\\\\\\\"\\\"}}\")");
  EXPECT_EQ(lines[1],
            "master-stream: stream.closed frame with a reason outside the alphabet; reading it as a normal end: None");
}

TEST(SseReader, StopFlagEndsAfterTheNextLine) {
  Recorder recorder;
  SseReader reader(recorder, "t1");
  EXPECT_FALSE(reader.feed("event: a\n\n"));
  recorder.stop = true;
  // The flag takes effect before the blank line can dispatch, which is why "b" is missing from the
  // activity below.
  EXPECT_EQ(reader.feed("event: b\n\n"), StreamEnd::normal());
  EXPECT_EQ(recorder.activity, std::vector<std::string>{"a"});
}

TEST(SseReader, OverlongLinesAreDroppedAndReadingGoesOn) {
  LogCapture log;
  const std::size_t bound = 64;
  const std::string long_data = "data: " + std::string(500, 'x');
  const std::string body = "event: a\n" + long_data + "\n\nevent: " + std::string(100, 'n') + "\n\nevent: b\n\n";
  // Pieces below the bound of 64 make an overlong line build up over several feeds, so the limit
  // must hold for the collected line and not for one piece.
  for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{10}, std::size_t{63}}) {
    Outcome out = read_body(body, piece, bound);
    // The overlong data line goes, so "a" still dispatches; the overlong name goes, so that
    // event has no name and nothing dispatches for it.
    EXPECT_EQ(out.activity, (std::vector<std::string>{"a", "b"})) << piece;
    EXPECT_EQ(out.dropped, 2u) << piece;
    EXPECT_FALSE(out.end) << piece;
  }
  auto lines = log.containing("dropped a stream line");
  ASSERT_FALSE(lines.empty());
  // The first logged line comes from the run that fed the body whole. The size counts the full
  // line without its line break: 6 for "data: " plus 500 gives 506.
  EXPECT_EQ(lines[0], "[master-stream] t1: dropped a stream line of 506 bytes (longer than 64)");
}

TEST(SseReader, LineAtTheBoundIsKept) {
  const std::string name(58, 'n');  // "event: " + 58 = 65 bytes; with the bound at 65 it stays
  // The line break does not count towards the bound, or these 65 bytes plus "\n" would be dropped.
  // Pieces of 3 make the line reach the bound gradually.
  Outcome out = read_body("event: " + name + "\n\n", 3, 65);
  EXPECT_EQ(out.activity, std::vector<std::string>{name});
  EXPECT_EQ(out.dropped, 0u);
}

TEST(SseReader, ClosedFrameReader) {
  EXPECT_EQ(read_closed_frame(R"({"payload":{"reason":"tenant_unavailable"}})").value(),
            StreamClosedReason::TenantUnavailable);
  // The reason must match in exact lower case and sit inside payload. A repeated payload is
  // refused even when both copies agree.
  for (std::string_view bad : {R"({"payload":{}})", R"({"reason":"tenant_unavailable"})", "null", "",
                               R"({"payload":{"reason":"TENANT_UNAVAILABLE"}})",
                               R"({"payload":{"reason":"tenant_unavailable"},"payload":{"reason":"tenant_unavailable"}})"})
    EXPECT_FALSE(read_closed_frame(bad)) << bad;
  EXPECT_EQ(case_name(StreamClosedReason::TenantUnavailable), "TenantUnavailable");
}

}  // namespace
}  // namespace velmoria::runtime
