/*
 * Cuts a byte stream into lines, collects an event's name and data from them, and acts on the
 * event at the blank line that ends it. feed() finds the lines, handle_line() stores their fields,
 * and dispatch() tells the handler or answers with a close reason. An empty answer means keep
 * feeding; once a StreamEnd comes back, the rest of that piece is unread. A half line and the
 * pending event live on between calls, so a reader must get the pieces of one connection, in
 * order.
 */
#include "runtime/sse.h"

#include <cstring>

#include "core/log.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::runtime {

std::string_view case_name(StreamClosedReason reason) {
  switch (reason) {
    case StreamClosedReason::TenantUnavailable: return "TenantUnavailable";
  }
  return "TenantUnavailable";
}

std::optional<StreamClosedReason> closed_reason_from_wire(std::string_view text) {
  if (text == "tenant_unavailable") return StreamClosedReason::TenantUnavailable;
  return std::nullopt;
}

namespace {

// UTF-8 validity with a fast path for runs of ASCII, which is nearly all of an event stream.
bool valid_utf8(std::string_view line) {
  std::size_t at = 0;
  while (at + 8 <= line.size()) {
    std::uint64_t word;
    // Copied because the line may start at an address not aligned for a 64-bit read.
    std::memcpy(&word, line.data() + at, 8);
    // The mask picks the top bit of each of the eight bytes; a set one means non-ASCII. The break
    // leaves `at` before this word, and only ASCII lies behind it, so no character is cut. Of
    // eleven ASCII bytes, eight pass here and three go to the full check.
    if (word & 0x8080808080808080ull) break;
    at += 8;
  }
  return text::is_valid_utf8(line.substr(at));
}

bool ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text without White_Space at either end. The text is valid UTF-8, so the last character can
// be found by stepping back over continuation bytes.
std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.front());
    if (c < 0x80) {
      if (!ascii_space(c)) break;
      text.remove_prefix(1);
      continue;
    }
    const text::Utf8Unit u = text::decode_utf8_at(text, 0);
    if (!text::is_unicode_whitespace(u.code_point)) break;
    text.remove_prefix(u.length);
  }
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.back());
    if (c < 0x80) {
      if (!ascii_space(c)) break;
      text.remove_suffix(1);
      continue;
    }
    // For C2 A0, the no-break space, this starts at A0 and steps back to C2, so the whole
    // character is decoded and removed.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const text::Utf8Unit u = text::decode_utf8_at(text, start);
    if (!text::is_unicode_whitespace(u.code_point)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

struct ClosedPayload {
  StreamClosedReason reason{};
};
struct ClosedFrame {
  ClosedPayload payload;
};

// An unknown reason is an error, not a default, so read_closed_frame fails on it as it does on a
// missing one.
WireResult<StreamClosedReason> read_reason(const WireValue& v) {
  if (!v.is_string()) return std::unexpected(WireReadError{"expected a close reason"});
  auto reason = closed_reason_from_wire(v.text);
  if (!reason) return std::unexpected(WireReadError{"unknown close reason `" + v.text + "`"});
  return *reason;
}

WireResult<ClosedPayload> read_payload(const WireValue& v) {
  using P = WireField<ClosedPayload>::Presence;
  static const std::vector<WireField<ClosedPayload>> fields = {
      {"reason", P::Required, wire_member(&ClosedPayload::reason, read_reason)}};
  return read_wire_record(v, "ClosedPayload", fields);
}

}  // namespace

WireResult<StreamClosedReason> read_closed_frame(std::string_view data) {
  using P = WireField<ClosedFrame>::Presence;
  static const std::vector<WireField<ClosedFrame>> fields = {
      {"payload", P::Required, wire_member(&ClosedFrame::payload, read_payload)}};
  auto parsed = TRY(parse_wire_json(data));
  auto frame = TRY(read_wire_record(parsed, "ClosedFrame", fields));
  return frame.payload.reason;
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
        else out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

void SseReader::drop_line(std::size_t length) {
  ++dropped_lines_;
  log_line("[master-stream] {}: dropped a stream line of {} bytes (longer than {})", label_, length, max_line_);
}

std::optional<StreamEnd> SseReader::feed(std::string_view chunk) {
  while (!chunk.empty()) {
    const void* found = std::memchr(chunk.data(), '\n', chunk.size());
    if (!found) {
      // A partial line: keep it for the next piece unless it is already past the bound.
      if (discarding_) {
        discarded_ += chunk.size();
      } else if (carry_.size() + chunk.size() > max_line_) {
        // With a bound of 65536, 40000 bytes kept and 30000 new ones pass it: the text is let go
        // and only the length, 70000, is carried on until a newline comes.
        discarding_ = true;
        discarded_ = carry_.size() + chunk.size();
        carry_.clear();
        carry_.shrink_to_fit();
      } else {
        carry_.append(chunk);
      }
      return std::nullopt;
    }
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data());
    std::string_view piece = chunk.substr(0, at);
    chunk.remove_prefix(at + 1);

    // This newline ends the over-long line. Its tail must not be read as a line of its own; what
    // follows in the piece is read as usual.
    if (discarding_) {
      discarding_ = false;
      drop_line(discarded_ + piece.size());
      continue;
    }
    std::optional<StreamEnd> end;
    if (carry_.empty()) {
      if (piece.size() > max_line_) drop_line(piece.size());
      else end = handle_line(piece);
    } else {
      if (carry_.size() + piece.size() > max_line_) {
        drop_line(carry_.size() + piece.size());
      } else {
        carry_.append(piece);
        end = handle_line(carry_);
      }
      // handle_line() works on a view into carry_, so it can be emptied only now.
      carry_.clear();
    }
    if (end) return end;
  }
  return std::nullopt;
}

std::optional<StreamEnd> SseReader::handle_line(std::string_view line) {
  // Makes a bare CRLF count as the blank line that ends an event. The bound in feed() has already
  // counted this byte.
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (!valid_utf8(line)) return StreamEnd::normal();
  if (handler_.stopped()) return StreamEnd::normal();
  if (line.empty()) {
    // dispatch() needs the flags, so they are cleared after it. event_ and data_ keep their old
    // text, which counts only while its flag is set.
    auto end = dispatch();
    has_event_ = false;
    has_data_ = false;
    return end;
  }
  if (line.front() == ':') return std::nullopt;
  if (line.starts_with("event:")) {
    event_.assign(trim_white_space(line.substr(6)));
    has_event_ = true;
  } else if (line.starts_with("data:")) {
    // Only the last data line of an event counts; they are not joined.
    data_.assign(trim_white_space(line.substr(5)));
    has_data_ = true;
  }
  return std::nullopt;
}

std::optional<StreamEnd> SseReader::dispatch() {
  // Data without an event name does nothing. A bare "event:" line does set the flag, so the empty
  // name reaches the handler.
  if (!has_event_) return std::nullopt;
  if (event_ == "heartbeat") return std::nullopt;
  if (event_ == "stream.closed") {
    WireResult<StreamClosedReason> reason = std::unexpected(WireReadError{"no data"});
    if (has_data_) reason = read_closed_frame(data_);
    if (!reason) {
      log_line("master-stream: {} frame with a reason outside the alphabet; reading it as a normal end: {}",
               "stream.closed", has_data_ ? "Some(" + debug_quoted(data_) + ")" : std::string("None"));
      return std::nullopt;
    }
    return StreamEnd{*reason};
  }
  handler_.on_activity(event_);
  return std::nullopt;
}

}  // namespace velmoria::runtime
