#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "core/text/utf8.h"
#include "whatsapp/bridge_stderr.h"

namespace velmoria::whatsapp {
namespace {

std::vector<std::string> lines_of(const std::vector<std::string>& chunks) {
  std::vector<std::string> out;
  StderrLines lines;
  auto deliver = [&](std::string_view line) { out.emplace_back(line); };
  for (const auto& chunk : chunks) lines.feed(chunk, deliver);
  lines.finish(deliver);
  return out;
}

TEST(WhatsAppBridgeStderr, CutsLinesWhateverTheChunking) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  const std::string replacement = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"plain", {"one\ntwo\n"}, {"one", "two"}},
      {"carriage returns", {"one\r\ntwo\r", "\n"}, {"one", "two"}},
      {"split across chunks", {"on", "e\nt", "wo\n"}, {"one", "two"}},
      {"last line without feed", {"one\ntwo"}, {"one", "two"}},
      {"empty lines kept", {"\n\nx\n"}, {"", "", "x"}},
      {"invalid bytes replaced, reading goes on", {"bad \xff\xfe\n", "open db: locked\n"},
       {"bad " + replacement + replacement, "open db: locked"}},
      {"truncated sequence at the end of a line", {"a\xE2\x82\nb\n"}, {"a" + replacement, "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(c.chunks), c.lines) << c.name;
}

TEST(WhatsAppBridgeStderr, BoundsEveryLine) {
  // A megabyte without a line feed, then a short line: the long one is cut, the next one is whole.
  std::vector<std::string> chunks(256, std::string(4096, 'x'));
  chunks.push_back("\nconfig error: bad\n");
  auto lines = lines_of(chunks);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(kStderrLineScanBytes, 'x'));
  EXPECT_EQ(lines[1], "config error: bad");
}

TEST(WhatsAppBridgeStderr, RecognisesTheErrorPhrasesAnywhereCaseSensitive) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"fatal: another bridge probably runs", true}, {"missing WHATSAPP_DB_KEY", true},
      {"DB key: too short", true},                    {"x open db: locked", true},
      {"bridge init: no network", true},             {"config error", true},
      {"Open DB: locked", false},                    {"db key: short", false},
      {"listening on 127.0.0.1", false},             {"", false},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(is_error_phrase_line(line), expected) << line;
}

TEST(WhatsAppBridgeStderr, RemembersTwoHundredCharacters) {
  std::string line = "open db: ";
  for (int i = 0; i < 300; ++i) line += "\xC3\xA9";  // two bytes each
  auto kept = remembered_line(line);
  EXPECT_TRUE(text::is_valid_utf8(kept));
  EXPECT_EQ(kept.size(), 9u + 191u * 2u);
  EXPECT_EQ(remembered_line("short"), "short");
  // A key across the cut is masked whole, never halved.
  const std::string key = "AKIAIOSFODNN7EXAMPLE";
  for (std::size_t inside : {std::size_t{1}, std::size_t{10}, key.size() - 1}) {
    const std::string across = "open db: " + std::string(200 - 9 - 1 - inside, 'w') + " " + key + " failed";
    ASSERT_EQ(across.find(key) + inside, 200u);
    const std::string remembered = remembered_line(across);
    EXPECT_EQ(remembered.find("AKIA"), std::string::npos) << remembered;
    EXPECT_TRUE(remembered.starts_with("open db: www")) << remembered;
  }
}

TEST(WhatsAppBridgeStderr, ReadingAPipeStopsOnlyAtItsEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([fd = fds[1]] {
    std::string bytes = "\xff\xff not utf-8\n" + std::string(20000, 'y') + "\nbridge init: late\n";
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  });
  std::vector<std::string> seen;
  read_stderr_lines(fds[0], [&](std::string_view line) { seen.emplace_back(line); });
  writer.join();
  ::close(fds[0]);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2], "bridge init: late");
  EXPECT_EQ(seen[1].size(), kStderrLineScanBytes);
}

}  // namespace
}  // namespace velmoria::whatsapp
