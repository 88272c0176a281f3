// Reading the bridge's standard error. A line that is not UTF-8 or that never ends must not end the
// reading: that would look like the bridge's exit and tear a healthy bridge down. So bytes that are
// not UTF-8 are replaced, each line keeps a bounded head (the rest up to its line feed is dropped),
// and only the end of the stream or a read error stops it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmoria::whatsapp {

// Of a remembered error line, only this many characters are kept.
inline constexpr std::size_t kRememberedLineChars = 200;
// Of each line, this many bytes are looked at; the rest of a longer line is dropped unread.
inline constexpr std::size_t kStderrLineScanBytes = 4096;

// The phrases of the bridge's error lines that say why it could not start.
bool is_error_phrase_line(std::string_view line);

// A line as it is remembered: masked, then its first kRememberedLineChars characters.
std::string remembered_line(std::string_view line);

class StderrLines {
 public:
  using Deliver = std::function<void(std::string_view line)>;

  // Cuts `bytes` into lines (line feed, and a carriage return before it, removed), each handed to
  // `deliver` with invalid UTF-8 replaced and at most kStderrLineScanBytes bytes long.
  void feed(std::string_view bytes, const Deliver& deliver);
  // The stream ended: a last line without its line feed is delivered too.
  void finish(const Deliver& deliver);

 private:
  void emit(const Deliver& deliver);
  std::string line_;
  bool dropping_ = false;  // past the scan limit of the current line
};

// Reads `fd` until its end or a read error (EINTR is retried), handing each line to `deliver`.
// Does not close `fd`.
void read_stderr_lines(int fd, const StderrLines::Deliver& deliver);

}  // namespace velmoria::whatsapp
