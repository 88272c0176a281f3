// Log lines as standard error shows them: escaped as the application log escapes them, so text
// from outside can neither forge a line nor steer the terminal; the sink still gets the line as it
// was composed (the application log escapes and redacts it itself).
#include <gtest/gtest.h>

#include "core/log.h"
#include "support/log_capture.h"

namespace velmoria {
namespace {

TEST(LogLine, StandardErrorGetsEachPieceEscapedAndContinuationsMarked) {
  struct Case {
    std::string line;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"[deep-link] plain", "[deep-link] plain\n"},
      {"tab\tstays", "tab\tstays\n"},
      {"esc \x1b[2J bell \x07 cr \r", "esc \\u{1b}[2J bell \\u{7} cr \\r\n"},
      {std::string("nul \0 del \x7f", 11), "nul \\u{0} del \\u{7f}\n"},
      {"c1 \u0085 rlo \u202e iso \u2066", "c1 \\u{85} rlo \\u{202e} iso \\u{2066}\n"},
      {"bad \xff byte", "bad \uFFFD byte\n"},
      {"first\n[crash] forged\n", "first\n | [crash] forged\n | \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_log_line(c.line), c.shown) << c.line;
}

TEST(LogLine, StandardErrorNeverShowsASecretTheApplicationLogWouldHide) {
  ::testing::internal::CaptureStderr();
  write_log_line("[auth] refresh failed for https://user:hunter2@runtime.test with token=abc123secretvalue");
  write_log_line("Authorization: Bearer eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJ4In0.c2lnbmF0dXJl");
  const std::string shown = ::testing::internal::GetCapturedStderr();
  for (const char* secret : {"hunter2", "abc123secretvalue", "eyJhbGciOiJSUzI1NiJ9"})
    EXPECT_EQ(shown.find(secret), std::string::npos) << secret << " in: " << shown;
  EXPECT_NE(shown.find("[auth] refresh failed"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[redacted]"), std::string::npos) << shown;
}

TEST(LogLine, StandardErrorCutsALongLineAsTheApplicationLogDoes) {
  const std::string marker = std::string(kLogTruncatedMarker) + "\n";
  const std::size_t fits = kMaxLogLineBytes - 1;  // and the final line feed
  struct Case {
    const char* what;
    std::string line;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"exactly the cap", std::string(fits, 'a'), std::string(fits, 'a') + "\n"},
      {"one byte more", std::string(fits + 1, 'a'), std::string(fits + 1, 'a') + marker},
      {"a character across the cap", std::string(fits - 1, 'a') + "\u20ac", std::string(fits - 1, 'a') + marker},
      // An escape across the cap goes whole: half of one would read as other text.
      {"escapes count as shown", std::string(fits / 6 + 1, '\x1b'), [] {
         std::string s;
         while (s.size() + 6 <= kMaxLogLineBytes) s += "\\u{1b}";
         return s;
       }() + marker},
      {"ten megabytes", std::string(10u << 20, 'm'), std::string(kMaxLogLineBytes, 'm') + marker},
  };
  for (const auto& c : cases) {
    auto shown = standard_error_text(c.line);
    ASSERT_TRUE(shown) << c.what;
    EXPECT_EQ(shown->size(), c.shown.size()) << c.what;
    EXPECT_EQ(*shown, c.shown) << c.what;
  }

  ::testing::internal::CaptureStderr();
  write_log_line("[ipc] argument " + std::string(10u << 20, 'x'));
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written.size(), kMaxLogLineBytes + marker.size());
  EXPECT_EQ(written.rfind("[ipc] argument xxx", 0), 0u);
}

TEST(LogLine, AKeyAcrossTheMessageCutIsMaskedWhole) {
  const std::string begin = "-----BEGIN PRIVATE KEY-----", end = "-----END PRIVATE KEY-----";
  const std::string key = "hf_Zq9vX2mK7pL4nR8tY1wE5uI3oA6sD0fG";
  // A block the rules fold into one word, then the key from 10 bytes before the message cut.
  for (std::size_t inside : {std::size_t{1}, std::size_t{10}, key.size() - 1}) {
    const std::string line =
        begin + std::string(kMaxLogMessageBytes - inside - 1 - begin.size() - end.size(), 'k') + end + " " + key + " ok";
    ASSERT_EQ(line.find(key) + inside, kMaxLogMessageBytes);
    auto shown = standard_error_text(line);
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, "[redacted] [redacted] ok\n") << inside;
  }
}

// A line far longer than the message cut whose key masks it short (a tool server's re-spawn record
// quoting a private key): the words before and after the key stay.
TEST(LogLine, ALongLineWhoseKeyMasksItShortKeepsItsWords) {
  std::string key = "-----BEGIN PRIVATE KEY-----\n";
  while (key.size() < (68u << 10)) key += "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj\n";
  key += "-----END PRIVATE KEY-----";
  const std::string line = "[mcp_host] failed to re-spawn 'vault': mcp error: refused " + key + " so nothing started";
  ASSERT_GT(line.size(), 2 * kMaxLogMessageBytes + 4096);
  auto shown = standard_error_text(line);
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, "[mcp_host] failed to re-spawn 'vault': mcp error: refused [redacted] so nothing started\n");
}

TEST(LogLine, TheSinkGetsTheLineAsComposed) {
  testing::LogCapture capture;
  write_log_line("a\x1b[31m\nb");
  EXPECT_EQ(capture.all(), std::vector<std::string>{"a\x1b[31m\nb"});
}

}  // namespace
}  // namespace velmoria
