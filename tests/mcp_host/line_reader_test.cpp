// Cutting a stdio server's output into lines: the 1 MiB cap with its newline, line endings, the
// end of the stream, UTF-8, and that no chunking of the same bytes changes the outcome; then the
// same read from a pipe on demand, with its time-outs and its stop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/fd_io.h"
#include "core/unique_fd.h"
#include "mcp_host/line_reader.h"

namespace velmoria::mcp_host {
namespace {

struct Outcome {
  std::vector<std::string> lines;
  std::optional<std::string> failure;  // the error's display text
};

// Feeds `bytes` in pieces of `chunk` bytes, then ends the stream.
Outcome frame(std::string_view bytes, std::size_t chunk) {
  Outcome out;
  StdioLineFramer framer;
  auto deliver = [&](std::string line) {
    out.lines.push_back(std::move(line));
    return true;
  };
  for (std::size_t at = 0; at < bytes.size() && !out.failure; at += chunk)
    if (auto error = framer.feed(bytes.substr(at, chunk), deliver)) out.failure = error->display();
  if (!out.failure)
    if (auto error = framer.finish()) out.failure = error->display();
  return out;
}

TEST(StdioLineFramer, CasesAgreeWhateverTheChunking) {
  const std::string limit_line(kStdioLineLimit - 1, 'a');
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    std::optional<std::string> failure;
  };
  const std::vector<Case> cases = {
      {"two lines", "{\"a\":1}\n{\"b\":2}\n", {"{\"a\":1}", "{\"b\":2}"}, std::nullopt},
      {"carriage return removed", "x\r\n", {"x"}, std::nullopt},
      {"only the last carriage return", "x\r\r\n", {"x\r"}, std::nullopt},
      {"empty lines kept", "\n\r\n", {"", ""}, std::nullopt},
      {"nothing at all", "", {}, std::nullopt},
      {"line of the limit with its newline", limit_line + "\n", {limit_line}, std::nullopt},
      {"one byte more", limit_line + "a\n", {}, "mcp transport: MCP stdio line exceeded 1048576 bytes"},
      {"the limit without a newline yet", limit_line + "a", {}, "mcp transport: MCP stdio line exceeded 1048576 bytes"},
      {"partial last line", "ok\npart", {"ok"}, "mcp transport: MCP stdio line ended before a newline"},
      {"not UTF-8", "ok\n\xff\nlater\n", {"ok"}, "mcp transport: MCP stdio line was not valid UTF-8"},
      {"a carriage return alone is no ending", "a\rb", {}, "mcp transport: MCP stdio line ended before a newline"},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, kStdioReadBuffer, std::size_t{1} << 21}) {
      if (chunk == 1 && c.bytes.size() > 100000) continue;  // the same path, just slow
      auto got = frame(c.bytes, chunk);
      EXPECT_EQ(got.lines, c.lines) << c.name << " chunk " << chunk;
      EXPECT_EQ(got.failure, c.failure) << c.name << " chunk " << chunk;
    }
  }
}

TEST(StdioLineFramer, OverLongLineFailsBeforeItIsHeldWhole) {
  StdioLineFramer framer;
  std::string chunk(kStdioReadBuffer, 'z');
  std::optional<McpError> failure;
  std::size_t fed = 0;
  while (!failure && fed < 4 * kStdioLineLimit) {
    failure = framer.feed(chunk, [](std::string) { return true; });
    fed += chunk.size();
    EXPECT_LE(framer.pending_bytes(), kStdioLineLimit);
  }
  ASSERT_TRUE(failure);
  EXPECT_LE(fed, kStdioLineLimit + kStdioReadBuffer);
  EXPECT_TRUE(framer.stopped());
}

TEST(StdioLineFramer, StopsWhenNobodyListens) {
  StdioLineFramer framer;
  int delivered = 0;
  auto failure = framer.feed("a\nb\nc\n", [&](std::string) { return ++delivered < 2; });
  EXPECT_FALSE(failure);
  EXPECT_EQ(delivered, 2);
  EXPECT_TRUE(framer.stopped());
  EXPECT_FALSE(framer.finish()) << "a stopped framer reports nothing more";
}

using Clock = std::chrono::steady_clock;

struct Pipe {
  UniqueFd read_end, write_end;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2";
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
  }
};

// Every entry up to the end, each as its line or "error: <display>".
std::vector<std::string> drain(StdioLineSource& source) {
  std::vector<std::string> out;
  for (;;) {
    auto next = source.next_until(Clock::now() + std::chrono::seconds(5));
    if (next.outcome != StdioLineSource::Outcome::Received) {
      EXPECT_EQ(next.outcome, StdioLineSource::Outcome::Closed);
      return out;
    }
    if (auto* line = std::get_if<std::string>(&next.entry)) out.push_back(*line);
    else out.push_back("error: " + std::get<McpError>(next.entry).display());
  }
}

TEST(StdioLineSource, GivesTheLinesThenTheFailureThatEndedThemThenTheEnd) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {"whole lines", "one\r\ntwo\n", {"one", "two"}},
      {"cut short", "one\ntw", {"one", "error: mcp transport: MCP stdio line ended before a newline"}},
      {"not UTF-8 after a good line in the same read", "one\n\xff\nthree\n",
       {"one", "error: mcp transport: MCP stdio line was not valid UTF-8"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    Pipe pipe;
    UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
    ASSERT_TRUE(write_fully(pipe.write_end.get(), c.bytes));
    pipe.write_end.reset();
    StdioLineSource source(std::move(pipe.read_end), stop.get());
    EXPECT_TRUE(source.ended()) << c.name << ": a pipe without a writer has ended, read or not";
    EXPECT_EQ(drain(source), c.entries) << c.name;
    EXPECT_EQ(source.next_until(Clock::now()).outcome, StdioLineSource::Outcome::Closed) << c.name;
  }
}

TEST(StdioLineSource, AQuietOutputTimesOutAndAStopEndsEveryWaitAtOnce) {
  Pipe pipe;
  UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
  StdioLineSource source(std::move(pipe.read_end), stop.get());
  EXPECT_FALSE(source.ended()) << "its writer is still there";
  auto started = Clock::now();
  EXPECT_EQ(source.next_until(started + std::chrono::milliseconds(50)).outcome, StdioLineSource::Outcome::TimedOut);
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(50));
  EXPECT_TRUE(source.hold_until(Clock::now() + std::chrono::milliseconds(20))) << "a hold ends at its time";
  ASSERT_TRUE(write_fully(pipe.write_end.get(), "just in time\n"));
  auto late = source.next_until(Clock::now() - std::chrono::milliseconds(1));
  ASSERT_EQ(late.outcome, StdioLineSource::Outcome::Received) << "a line already there is taken at the deadline";
  EXPECT_EQ(std::get<std::string>(late.entry), "just in time");
  EXPECT_EQ(source.next_until(Clock::now() - std::chrono::milliseconds(1)).outcome, StdioLineSource::Outcome::TimedOut);

  // A line read after a stop is never waited for: the wait for it and every later one end at once.
  std::optional<StdioLineSource::Outcome> waited;
  std::thread waiter([&] { waited = source.next_until(Clock::time_point::max()).outcome; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::uint64_t one = 1;
  ASSERT_EQ(::write(stop.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
  waiter.join();
  EXPECT_EQ(waited, StdioLineSource::Outcome::Stopped);
  started = Clock::now();
  EXPECT_FALSE(source.hold_until(Clock::now() + std::chrono::seconds(5)));
  EXPECT_EQ(source.next_until(Clock::time_point::max()).outcome, StdioLineSource::Outcome::Stopped);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
}

}  // namespace
}  // namespace velmoria::mcp_host
