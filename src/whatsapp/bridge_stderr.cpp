#include "whatsapp/bridge_stderr.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/text/text_cut.h"
#include "core/text/utf8.h"

namespace velmoria::whatsapp {

namespace {

constexpr std::array<std::string_view, 6> kErrorPhrases{"another bridge probably", "WHATSAPP_DB_KEY", "DB key:",
                                                         "open db:",                "bridge init:",    "config error"};

}  // namespace

bool is_error_phrase_line(std::string_view line) {
  for (auto phrase : kErrorPhrases)
    if (line.find(phrase) != std::string_view::npos) return true;
  return false;
}

// Masked before it is cut: the log masks the line again, and half a key would pass it.
std::string remembered_line(std::string_view line) { return text::returned_excerpt(line, kRememberedLineChars); }

void StderrLines::emit(const Deliver& deliver) {
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  std::string repaired = text::repair_utf8(line_);
  line_.clear();
  dropping_ = false;
  deliver(repaired);
}

void StderrLines::feed(std::string_view bytes, const Deliver& deliver) {
  while (!bytes.empty()) {
    auto end = bytes.find('\n');
    std::string_view piece = bytes.substr(0, end);
    if (!dropping_) {
      // Keep one byte past the limit so a carriage return right at the limit is still dropped.
      std::size_t room = kStderrLineScanBytes + 1 - line_.size();
      if (piece.size() > room) {
        line_.append(piece.substr(0, room));
        dropping_ = true;
      } else {
        line_.append(piece);
      }
    }
    if (end == std::string_view::npos) return;
    if (line_.size() > kStderrLineScanBytes && line_.back() != '\r') line_.resize(kStderrLineScanBytes);
    emit(deliver);
    bytes.remove_prefix(end + 1);
  }
}

void StderrLines::finish(const Deliver& deliver) {
  if (line_.empty() && !dropping_) return;
  if (line_.size() > kStderrLineScanBytes) line_.resize(kStderrLineScanBytes);
  emit(deliver);
}

void read_stderr_lines(int fd, const StderrLines::Deliver& deliver) {
  StderrLines lines;
  std::array<char, 8192> buffer;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), deliver);
  }
  lines.finish(deliver);
}

}  // namespace velmoria::whatsapp
