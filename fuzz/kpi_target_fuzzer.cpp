// The KPI target rule against a slow reference: the reference checks the grammar with a regular
// expression, writes the value out in full (digits normalised, the decimal point placed by the
// scale) and compares the integer part with 10^18 as strings. Both must agree on every input.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

#include "commands/home_kpis/kpi_config.h"
#include "core/text/unicode_text.h"
#include "fuzz_check.h"

namespace {

// "a <= b" for non-negative decimal integers without leading zeros, as strings.
bool at_most(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a <= b;
}

bool reference(std::string_view text) {
  if (text.empty() || text.size() > 1040) return false;
  if (velmoria::text::trim_unicode_whitespace(text).size() != text.size()) return false;
  static const std::regex grammar(R"(^\+?(\d*)(?:\.(\d*))?(?:[eE]([+-]?)(\d+))?$)");
  std::cmatch m;
  if (!std::regex_match(text.data(), text.data() + text.size(), m, grammar)) return false;
  const std::string integer = m[1].str(), fraction = m[2].str(), sign = m[3].str();
  if (integer.empty() && fraction.empty()) return false;
  __int128 exponent = 0;
  if (m[4].matched) {
    // Within the signed 64-bit range, compared as strings.
    std::string digits = m[4].str();
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    if (!at_most(digits, sign == "-" ? "9223372036854775808" : "9223372036854775807")) return false;
    exponent = static_cast<__int128>(std::stoull(digits)) * (sign == "-" ? -1 : 1);
  }
  const __int128 scale = exponent - static_cast<__int128>(fraction.size());
  if (scale < INT64_MIN) return false;
  std::string digits = (integer.empty() ? "0" : integer) + fraction;
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.size() > 38) return false;
  if (scale < -1000 || scale > 1000) return false;
  if (digits.empty()) return true;
  // The value written out: its integer part and whether any fraction digit is not zero.
  std::string whole, rest;
  if (scale >= 0) {
    whole = digits + std::string(static_cast<std::size_t>(scale), '0');
  } else {
    const auto cut = static_cast<std::int64_t>(digits.size()) + static_cast<std::int64_t>(scale);
    whole = cut > 0 ? digits.substr(0, static_cast<std::size_t>(cut)) : "";
    rest = cut > 0 ? digits.substr(static_cast<std::size_t>(cut)) : digits;
  }
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  const std::string limit = "1000000000000000000";
  if (!at_most(whole, limit)) return false;
  if (whole == limit) return rest.find_first_not_of('0') == std::string::npos;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  velmoria::fuzzing::check(velmoria::commands::home::target_is_valid(text) == reference(text),
                           "the target rule agrees with the slow reference");
  return 0;
}
