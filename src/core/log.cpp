#include "core/log.h"

#include <atomic>
#include <string>

#include <unistd.h>

#include "core/text/redact.h"
#include "core/text/text_cut.h"
#include "core/text/utf8.h"

namespace velmoria {
namespace {
std::atomic<LogSink> g_sink{nullptr};

bool needs_escape(char32_t c) {
  return (c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

void set_log_sink(LogSink sink) { g_sink.store(sink); }

std::string escape_log_piece(std::string_view piece) {
  std::string out;
  out.reserve(piece.size());
  std::size_t pos = 0;
  while (pos < piece.size()) {
    auto c = static_cast<unsigned char>(piece[pos]);
    if (c >= 0x20 && c < 0x7F) {  // printable ASCII, the common case
      out.push_back(static_cast<char>(c));
      ++pos;
      continue;
    }
    auto unit = text::decode_utf8_at(piece, pos);
    if (unit.code_point == '\r') out += "\\r";
    else if (needs_escape(unit.code_point)) out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(unit.code_point));
    else if (unit.valid) out.append(piece, pos, unit.length);
    else out += "\xEF\xBF\xBD";
    pos += unit.length;
  }
  return out;
}

std::string escape_log_line(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 1);
  for (std::size_t start = 0;;) {
    std::size_t end = line.find('\n', start);
    out += escape_log_piece(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    out += "\n | ";
    start = end + 1;
  }
  out.push_back('\n');
  return out;
}

std::optional<std::string> standard_error_text(std::string_view line) {
  const auto* redactor = text::Redactor::shared();
  if (!redactor) return std::nullopt;
  // A line may quote what a provider or a program sent back: the wider reading.
  // Masked before it is cut, so a key standing across the cut is gone rather than halved.
  std::string shown = escape_log_line(text::mask_then_cut_bytes(
      line, kMaxLogMessageBytes, [&](std::string_view part) { return redactor->redact_returned(part); }));
  if (shown.size() > kMaxLogLineBytes) {
    // The line's own escapes ("\u{1b}", "\r") stay whole.
    shown.resize(text::cut_bytes(shown, kMaxLogLineBytes, {.backslash = true}).size());
    shown += kLogTruncatedMarker;
    shown.push_back('\n');
  }
  return shown;
}

void write_log_line(std::string_view line) {
  // Standard error may be kept by whoever started us (a terminal, a service manager's journal), so
  // it gets the same redaction and the same cut as the application log; without the table nothing
  // is shown.
  auto shown = standard_error_text(line);
  std::string whole = shown ? std::move(*shown) : std::string("[log line withheld: redaction unavailable]\n");
  // One write call per line keeps concurrent lines from interleaving.
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, whole.data(), whole.size());
  if (auto sink = g_sink.load()) sink(line);
}

}  // namespace velmoria
