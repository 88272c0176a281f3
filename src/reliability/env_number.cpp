/*
 * Turns environment text into numbers and switches, with every doubtful number ending in the
 * caller's fallback and the unit conversions saturating instead of wrapping.
 */
#include "reliability/env_number.h"

#include <limits>

#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::reliability {

std::uint64_t env_u64(const Context& context, std::string_view name, std::uint64_t fallback) {
  auto value = context.var(name);
  if (!value || !text::is_valid_utf8(*value)) return fallback;
  std::string_view text = text::trim_unicode_whitespace(*value);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return fallback;
  std::uint64_t parsed = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return fallback;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, so the next line cannot wrap. With 1844674407370955161
    // parsed so far, a digit 5 passes and gives exactly the largest value, while a digit 6 lowers
    // the limit to 1844674407370955160 and falls back.
    if (parsed > (kMax - digit) / 10) return fallback;
    parsed = parsed * 10 + digit;
  }
  return parsed == 0 ? fallback : parsed;
}

std::uint64_t megabytes_to_bytes(std::uint64_t megabytes) {
  // 2^44 * 2^20 is 2^64, one more than the type can hold.
  if (megabytes >= (std::uint64_t{1} << 44)) return std::numeric_limits<std::uint64_t>::max();
  return megabytes << 20;
}

std::uint64_t days_to_seconds(std::uint64_t days) {
  constexpr std::uint64_t kDay = 86400;
  if (days > std::numeric_limits<std::uint64_t>::max() / kDay) return std::numeric_limits<std::uint64_t>::max();
  return days * kDay;
}

bool switch_is_set(const Context& context, std::string_view name) {
  auto value = context.var(name);
  return value && text::is_valid_utf8(*value);
}

bool variable_present(const Context& context, std::string_view name) { return context.var(name).has_value(); }

}  // namespace velmoria::reliability
