// Back-end log lines. A line is composed whole, written to standard error, then handed to the
// application log (which redacts and appends it) once that log is installed by the setup hook.
//   log_line("[deep-link] refused link: {}", reason);
// Lines often carry text from outside (links, arguments, replies), so standard error gets them
// redacted and escaped the way the application log does: no known secret shape is shown, and
// nothing in a line can forge another line or steer the terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace velmoria {

using LogSink = void (*)(std::string_view line);

// What one line may cost wherever it is kept: the message is redacted and then cut (a window of it
// past twice the cut is never read), the finished line (standard error's, or the application
// log's record) is capped and marked. A line carrying a
// megabyte of someone else's text must not fill a terminal or a journal.
inline constexpr std::size_t kMaxLogMessageBytes = 32768;
inline constexpr std::size_t kMaxLogLineBytes = 16384;
inline constexpr std::string_view kLogTruncatedMarker = " [truncated]";

// Installed once the application log exists; lines before that go to standard error only.
void set_log_sink(LogSink sink);

void write_log_line(std::string_view line);

// One piece of a line (no line feed in it) with the characters that could forge or hide lines
// escaped: C0 controls but TAB, DEL and C1, U+2028..U+202E and U+2066..U+2069 (CR as backslash r,
// the others as backslash u{hex}); bytes that are not UTF-8 become U+FFFD.
std::string escape_log_piece(std::string_view piece);

// A line as standard error shows it: each piece escaped, the pieces after the first on lines of
// their own that start with " | ", and a final line feed.
std::string escape_log_line(std::string_view line);

// What write_log_line puts on standard error: the line redacted, cut to kMaxLogMessageBytes,
// escaped, and past kMaxLogLineBytes cut where a character and an escape end, and ended with
// kLogTruncatedMarker and a line feed; none when the redaction table is absent.
std::optional<std::string> standard_error_text(std::string_view line);

template <class... Args>
void log_line(fmt::format_string<Args...> format, Args&&... args) {
  write_log_line(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace velmoria
