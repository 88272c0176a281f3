// The balance grammar on arbitrary text: never a crash; an accepted balance's canonical form is
// its own canonical form with the same value in minor units, stays within 2^53 − 1, and writes
// that value back digit for digit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/personal_finance/balance.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmoria::commands::personal_finance;
  if (size < 1) return 0;
  const auto table = currency_table();
  const auto& currency = table[data[0] % table.size()];
  const std::string_view balance(reinterpret_cast<const char*>(data + 1), size - 1);
  auto parsed = parse_balance(currency.code, balance);
  if (!parsed) return 0;
  velmoria::fuzzing::check(parsed->minor <= kMaxExactMinor, "the value stays exact");
  auto again = parse_balance(currency.code, parsed->canonical);
  velmoria::fuzzing::check(again && again->canonical == parsed->canonical, "canonical of canonical is itself");
  velmoria::fuzzing::check(again->minor == parsed->minor, "the minor-unit value is kept");
  // The canonical text without its point is the value's digits, padded with leading zeros.
  std::string digits;
  for (char c : parsed->canonical)
    if (c != '.') digits += c;
  const auto first = digits.find_first_not_of('0');
  const std::string value = first == std::string::npos ? "0" : digits.substr(first);
  velmoria::fuzzing::check(std::to_string(parsed->minor) == value, "the canonical digits are the value");
  return 0;
}
