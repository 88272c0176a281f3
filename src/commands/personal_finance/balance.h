// Balance amounts of personal accounts: the accepted currencies with their minor units, the one
// canonical form of a balance, and the checks of one account. Pure functions, no state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmoria::commands::personal_finance {

struct CurrencyDigits {
  std::string_view code;
  std::uint8_t minor_units;
};

// Every accepted ISO 4217 alphabetic code with the digits of its minor unit.
std::span<const CurrencyDigits> currency_table();
// The code's minor units, compared byte for byte; none for a code not in the table.
std::optional<std::uint8_t> minor_units(std::string_view currency);

inline constexpr std::uint64_t kMaxExactMinor = 9007199254740991;  // 2^53 - 1

struct Balance {
  std::string canonical;
  std::uint64_t minor = 0;  // the value in minor units
};

// The canonical form and value of a balance, or none when the currency is unknown or the
// balance breaks the grammar or the bound.
std::optional<Balance> parse_balance(std::string_view currency, std::string_view balance);
std::optional<std::string> canonical_balance(std::string_view currency, std::string_view balance);

// The label rule: not blank once trimmed, at most 120 characters as sent, no C0 control or DEL
// inside the trimmed label.
bool valid_label(std::string_view label);
// YYYY-MM-DD naming a real day of a year from 1 to 9999.
bool valid_as_of(std::string_view date);

}  // namespace velmoria::commands::personal_finance
