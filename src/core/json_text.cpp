/*
 * Appends compact JSON to the end of a caller's string, leaving what is already there. Strings and
 * numbers are formatted directly for speed of assembly without a tree, while append_tree hands
 * whole values, and strings with invalid UTF-8, to the library's serialiser.
 */
#include "core/json_text.h"

#include <charconv>
#include <cmath>

#include "core/json_scan.h"
#include "core/text/utf8.h"

namespace velmoria::json_text {

void append_tree(std::string& out, const Json& value) {
  // Writes into `out` itself, where dump() would answer a separate string.
  nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                            Json::error_handler_t::strict);
  writer.dump(value, false, false, 0);
}

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t start = out.size();
  out.reserve(start + text.size() + 2);
  out.push_back('"');
  bool ascii = true;
  const char* const end = text.data() + text.size();
  const char* run = text.data();  // first byte not yet copied
  // Restarts one past each stop. Non-ASCII bytes stay in the pending run and are copied with it;
  // only an escaped byte flushes the run.
  for (const char* at = json_scan::plain_run_end(run, end); at != end; at = json_scan::plain_run_end(at + 1, end)) {
    const auto c = static_cast<unsigned char>(*at);
    if (c >= 0x80) {
      ascii = false;
      continue;
    }
    out.append(run, at);
    run = at + 1;
    out.push_back('\\');
    switch (c) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '\b': out.push_back('b'); break;
      case '\t': out.push_back('t'); break;
      case '\n': out.push_back('n'); break;
      case '\f': out.push_back('f'); break;
      case '\r': out.push_back('r'); break;
      default:
        out.append("u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  // One check over the whole text, skipped when it was all ASCII.
  if (!ascii && !text::is_valid_utf8(text)) {
    // The serialiser's own refusal, with its byte index and message.
    out.resize(start);
    append_tree(out, Json(std::string(text)));
    return;
  }
  out.append(run, end);
  out.push_back('"');
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  char buffer[64];
  // Writes no terminating NUL; the length comes from the returned end.
  char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

void append_unsigned(std::string& out, std::uint64_t value) {
  // The longest value has 20 digits, so to_chars cannot run out of room.
  char buffer[24];
  auto done = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, done.ptr);
}

void append_signed(std::string& out, std::int64_t value) {
  char buffer[24];
  auto done = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, done.ptr);
}

}  // namespace velmoria::json_text
