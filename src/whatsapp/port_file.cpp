/*
 * Reads a port number strictly from text or from a file, giving none for whatever does not parse.
 */
#include "whatsapp/port_file.h"

#include "core/atomic_file.h"
#include "core/state_file.h"

namespace velmoria::whatsapp {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<std::uint16_t> parse_port_text(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  // One sign, after the trimming: "+8080" gives 8080, while "++80" and "+ 80" fail at the digit
  // check.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested at every digit, so the value never exceeds 655359 and a long run of digits cannot
    // wrap round.
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> read_port_file(const std::filesystem::path& file) {
  auto text = read_state_bytes(file);
  if (!text) return std::nullopt;
  return parse_port_text(*text);
}

}  // namespace velmoria::whatsapp
