/*
 * Turns a typed currency code and decimal amount into an exact count of minor units plus one fixed
 * spelling, and checks the label and date that go with it. Amounts go through unsigned integers
 * only, never floating point, and every step that could overflow is tested first. The currency
 * table decides how many decimals an amount may have and how far it is scaled. Input that breaks a
 * rule gives nullopt or false, without rounding or repair.
 */
#include "commands/personal_finance/balance.h"

#include <array>

#include "core/text/unicode_text.h"

namespace velmoria::commands::personal_finance {

namespace {

// Grouped by number of decimals, and lookup does not depend on the order. The array size is
// spelled out, so adding a code means raising it as well.
constexpr std::array<CurrencyDigits, 165> kCurrencies{{
    {"BIF", 0}, {"CLP", 0}, {"DJF", 0}, {"GNF", 0}, {"ISK", 0}, {"JPY", 0}, {"KMF", 0}, {"KRW", 0}, {"PYG", 0},
    {"RWF", 0}, {"UGX", 0}, {"UYI", 0}, {"VND", 0}, {"VUV", 0}, {"XAF", 0}, {"XOF", 0}, {"XPF", 0},
    {"BHD", 3}, {"IQD", 3}, {"JOD", 3}, {"KWD", 3}, {"LYD", 3}, {"OMR", 3}, {"TND", 3},
    {"CLF", 4}, {"UYW", 4},
    {"AED", 2}, {"AFN", 2}, {"ALL", 2}, {"AMD", 2}, {"AOA", 2}, {"ARS", 2}, {"AUD", 2}, {"AWG", 2}, {"AZN", 2},
    {"BAM", 2}, {"BBD", 2}, {"BDT", 2}, {"BMD", 2}, {"BND", 2}, {"BOB", 2}, {"BOV", 2}, {"BRL", 2}, {"BSD", 2},
    {"BTN", 2}, {"BWP", 2}, {"BYN", 2}, {"BZD", 2}, {"CAD", 2}, {"CDF", 2}, {"CHE", 2}, {"CHF", 2}, {"CHW", 2},
    {"CNY", 2}, {"COP", 2}, {"COU", 2}, {"CRC", 2}, {"CUP", 2}, {"CVE", 2}, {"CZK", 2}, {"DKK", 2}, {"DOP", 2},
    {"DZD", 2}, {"EGP", 2}, {"ERN", 2}, {"ETB", 2}, {"EUR", 2}, {"FJD", 2}, {"FKP", 2}, {"GBP", 2}, {"GEL", 2},
    {"GHS", 2}, {"GIP", 2}, {"GMD", 2}, {"GTQ", 2}, {"GYD", 2}, {"HKD", 2}, {"HNL", 2}, {"HTG", 2}, {"HUF", 2},
    {"IDR", 2}, {"ILS", 2}, {"INR", 2}, {"IRR", 2}, {"JMD", 2}, {"KES", 2}, {"KGS", 2}, {"KHR", 2}, {"KPW", 2},
    {"KYD", 2}, {"KZT", 2}, {"LAK", 2}, {"LBP", 2}, {"LKR", 2}, {"LRD", 2}, {"LSL", 2}, {"MAD", 2}, {"MDL", 2},
    {"MGA", 2}, {"MKD", 2}, {"MMK", 2}, {"MNT", 2}, {"MOP", 2}, {"MRU", 2}, {"MUR", 2}, {"MVR", 2}, {"MWK", 2},
    {"MXN", 2}, {"MXV", 2}, {"MYR", 2}, {"MZN", 2}, {"NAD", 2}, {"NGN", 2}, {"NIO", 2}, {"NOK", 2}, {"NPR", 2},
    {"NZD", 2}, {"PAB", 2}, {"PEN", 2}, {"PGK", 2}, {"PHP", 2}, {"PKR", 2}, {"PLN", 2}, {"QAR", 2}, {"RON", 2},
    {"RSD", 2}, {"RUB", 2}, {"SAR", 2}, {"SBD", 2}, {"SCR", 2}, {"SDG", 2}, {"SEK", 2}, {"SGD", 2}, {"SHP", 2},
    {"SLE", 2}, {"SOS", 2}, {"SRD", 2}, {"SSP", 2}, {"STN", 2}, {"SVC", 2}, {"SYP", 2}, {"SZL", 2}, {"THB", 2},
    {"TJS", 2}, {"TMT", 2}, {"TOP", 2}, {"TRY", 2}, {"TTD", 2}, {"TWD", 2}, {"TZS", 2}, {"UAH", 2}, {"USD", 2},
    {"USN", 2}, {"UYU", 2}, {"UZS", 2}, {"VED", 2}, {"VES", 2}, {"WST", 2}, {"XAD", 2}, {"XCD", 2}, {"XCG", 2},
    {"YER", 2}, {"ZAR", 2}, {"ZMW", 2}, {"ZWG", 2},
}};

// True for an empty view, so callers rule out emptiness themselves where it matters; parse_balance
// relies on this for an amount without a fraction.
bool all_digits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Multiply-add in u64 with every overflow refused.
bool accumulate(std::uint64_t& value, std::string_view digits) {
  // Expects digits already checked by all_digits. The test rearranges value * 10 + d <=
  // UINT64_MAX, so it refuses exactly the values that would wrap.
  for (char c : digits) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - d) / 10) return false;
    value = value * 10 + d;
  }
  return true;
}

bool scale(std::uint64_t& value, std::size_t places) {
  for (std::size_t i = 0; i < places; ++i) {
    if (value > UINT64_MAX / 10) return false;
    value *= 10;
  }
  return true;
}

// No overflow check: callers pass short, already verified digit runs, at most the four of a year.
int read_number(std::string_view digits) {
  int out = 0;
  for (char c : digits) out = out * 10 + (c - '0');
  return out;
}

}  // namespace

// The span refers to static storage and stays valid for the whole run.
std::span<const CurrencyDigits> currency_table() { return kCurrencies; }

// The match is exact and case-sensitive: "USD" gives 2, "usd" gives none.
std::optional<std::uint8_t> minor_units(std::string_view currency) {
  if (currency.size() != 3) return std::nullopt;
  for (const auto& entry : kCurrencies)
    if (entry.code == currency) return entry.minor_units;
  return std::nullopt;
}

// Traced for "12.5" in USD: whole 12 scales to 1200, fraction 5 scales to 50, so minor is 1250 and
// canonical "12.50". In JPY the same text is refused, because that currency has no decimals.
std::optional<Balance> parse_balance(std::string_view currency, std::string_view balance) {
  const auto m = minor_units(currency);
  if (!m) return std::nullopt;
  if (balance.empty() || balance.size() > 32) return std::nullopt;
  std::string_view whole = balance;
  std::string_view fraction;
  if (auto dot = balance.find('.'); dot != std::string_view::npos) {
    whole = balance.substr(0, dot);
    fraction = balance.substr(dot + 1);
    // "12." is refused here, so from now on an empty fraction means there was no dot at all.
    if (fraction.empty()) return std::nullopt;
  }
  // "0.5" is fine, but ".5" and "012" are not.
  if (whole.empty() || (whole.size() > 1 && whole[0] == '0')) return std::nullopt;
  // Extra decimals are refused even when they are zeros. This also keeps the unsigned subtraction
  // *m - fraction.size() below from wrapping.
  if (fraction.size() > *m) return std::nullopt;
  // Signs, spaces, grouping commas and a second dot all fail here.
  if (!all_digits(whole) || !all_digits(fraction)) return std::nullopt;
  // whole × 10^m + fraction × 10^(m − digits), every step checked.
  std::uint64_t value = 0;
  if (!accumulate(value, whole) || !scale(value, *m)) return std::nullopt;
  std::uint64_t part = 0;
  if (!accumulate(part, fraction) || !scale(part, *m - fraction.size())) return std::nullopt;
  // Compares by subtraction, because the sum itself could wrap before it was tested.
  if (value > UINT64_MAX - part) return std::nullopt;
  value += part;
  if (value > kMaxExactMinor) return std::nullopt;
  Balance out;
  out.minor = value;
  out.canonical = std::string(whole);
  // Pads the fraction to the full number of decimals, so "12", "12.5" and "12.50" in USD share one
  // spelling; a currency without decimals gets no dot.
  if (*m > 0) {
    out.canonical += '.';
    out.canonical += fraction;
    out.canonical.append(*m - fraction.size(), '0');
  }
  return out;
}

// Applying it to its own result changes nothing, as a canonical text parses back to itself.
std::optional<std::string> canonical_balance(std::string_view currency, std::string_view balance) {
  auto parsed = parse_balance(currency, balance);
  if (!parsed) return std::nullopt;
  return std::move(parsed->canonical);
}

bool valid_label(std::string_view label) {
  const std::string_view trimmed = text::trim_unicode_whitespace(label);
  if (trimmed.empty()) return false;
  // A label under 32 bytes cannot hold more than 120 characters, so counting is skipped. The count
  // takes every byte that is not a UTF-8 continuation byte, and it covers the untrimmed label, so
  // surrounding whitespace uses up the limit.
  if (label.size() >= 32) {
    std::size_t chars = 0;
    for (unsigned char c : label)
      if ((c & 0xC0) != 0x80) ++chars;
    if (chars > 120) return false;
  }
  // Bytes are read as unsigned; as signed chars, those of non-ASCII letters could be negative and
  // fail the control-character test.
  for (unsigned char c : trimmed)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// Accepts only a zero-padded YYYY-MM-DD that exists in the Gregorian calendar, and does not
// compare it with today.
bool valid_as_of(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  const std::string_view y = date.substr(0, 4), mo = date.substr(5, 2), d = date.substr(8, 2);
  if (!all_digits(y) || !all_digits(mo) || !all_digits(d)) return false;
  const int year = read_number(y), month = read_number(mo), day = read_number(d);
  // The month range must be settled before month - 1 indexes kDays.
  if (year == 0 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2024 and 2000 are leap years, 1900 is not, so "1900-02-29" is refused.
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  const int length = month == 2 && leap ? 29 : kDays[month - 1];
  return day <= length;
}

}  // namespace velmoria::commands::personal_finance
