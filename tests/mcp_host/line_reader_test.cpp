// Cutting a stdio server's output into lines: the 1 MiB cap with its newline, line endings, the
// end of the stream, UTF-8, and that no chunking of the same bytes changes the outcome.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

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

TEST(ReadLines, ReadsAPipeToItsEndAndAWakeEndsItEarly) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  ASSERT_TRUE(write_fully(write_end.get(), "one\ntwo\n"));
  write_end.reset();
  std::vector<std::string> lines;
  std::optional<std::string> failure;
  read_lines(read_end.get(), -1, [&](std::string l) { return lines.push_back(l), true; },
             [&](McpError e) { failure = e.display(); });
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(failure);

  // An output nobody closes: the wake descriptor ends the read, without a failure.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd quiet_read(fds[0]), quiet_write(fds[1]);
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
  bool ended = false;
  std::thread reader([&] {
    read_lines(quiet_read.get(), wake.get(), [](std::string) { return true; }, [&](McpError e) { failure = e.display(); });
    ended = true;
  });
  const std::uint64_t one = 1;
  ASSERT_EQ(::write(wake.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
  reader.join();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(failure);
}

}  // namespace
}  // namespace velmoria::mcp_host
