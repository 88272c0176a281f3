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

TEST(LogLine, TheSinkGetsTheLineAsComposed) {
  testing::LogCapture capture;
  write_log_line("a\x1b[31m\nb");
  EXPECT_EQ(capture.all(), std::vector<std::string>{"a\x1b[31m\nb"});
}

}  // namespace
}  // namespace velmoria
