// Balance amounts: the grammar and canonical form per currency, the bound, and the account checks.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "commands/personal_finance/balance.h"
#include "commands/personal_finance/personal_finance_checks.h"

namespace velmoria::commands::personal_finance {
namespace {

// An empty canonical means that the balance must be refused.
struct BalanceCase {
  const char* currency;
  const char* balance;
  std::optional<std::string> canonical;
};

// Missing fraction digits are filled up, but extra ones are refused even when they are zeros. The
// bound is 9007199254740991 minor units, or 2^53 - 1, for every currency, so the largest amount
// moves with the number of digits: 90071992547409.91 in USD but 9007199254740991 in JPY.
// 18446744073709551617 is 2^64 + 1, which would wrap to 1 in 64-bit arithmetic and pass as a small
// amount if the bound were checked too late.
TEST(CanonicalBalance, FollowsTheGrammarOfEachCurrency) {
  const BalanceCase cases[] = {
      {"USD", "0", "0.00"},     {"USD", "12.5", "12.50"},  {"USD", "12.50", "12.50"}, {"USD", "0.07", "0.07"},
      {"USD", "12.505", {}},    {"USD", "012", {}},        {"USD", "00", {}},         {"USD", "12.", {}},
      {"USD", ".5", {}},        {"USD", "-1", {}},         {"USD", "+1", {}},         {"USD", "1,000", {}},
      {"USD", "1e3", {}},       {"USD", " 1", {}},         {"USD", "1 ", {}},         {"USD", "1.2.3", {}},
      {"USD", "", {}},          {"JPY", "1500", "1500"},   {"JPY", "1500.0", {}},     {"JPY", "1500.", {}},
      {"KWD", "1.5", "1.500"},  {"KWD", "1.5000", {}},     {"CLF", "2", "2.0000"},    {"usd", "1", {}},
      {"US", "1", {}},          {"USDT", "1", {}},         {"XAU", "1", {}},          {"EUR", "10", "10.00"},
      {"USD", "90071992547409.91", "90071992547409.91"},   {"USD", "90071992547409.92", {}},
      {"JPY", "9007199254740991", "9007199254740991"},     {"JPY", "9007199254740992", {}},
      {"KWD", "9007199254740.991", "9007199254740.991"},  {"CLF", "900719925474.0991", "900719925474.0991"},
      {"JPY", "18446744073709551617", {}},                 {"USD", "99999999999999999999", {}},
      {"USD", "000000000000000000000000000000001", {}},   {"USD", "1.0000000000000000000000000000000", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(canonical_balance(c.currency, c.balance), c.canonical) << c.currency << " " << c.balance;
}

TEST(CanonicalBalance, TableHoldsEveryGroup) {
  EXPECT_EQ(currency_table().size(), 165u);
  // The index is the number of minor digits, from 0 to 4. The four groups checked below add up to
  // 17 + 139 + 7 + 2 = 165, the whole table, so no currency has a single minor digit.
  std::size_t by_digits[5] = {};
  for (const auto& entry : currency_table()) ++by_digits[entry.minor_units];
  EXPECT_EQ(by_digits[0], 17u);
  EXPECT_EQ(by_digits[2], 139u);
  EXPECT_EQ(by_digits[3], 7u);
  EXPECT_EQ(by_digits[4], 2u);
}

// The interface's expense editor reads the same table from its own file.
TEST(CanonicalBalance, InterfaceKeepsTheSameTable) {
  // If the file cannot be opened the text stays empty, no entry matches, and the count at the end
  // fails the test.
  std::ifstream in(std::string(VELMORIA_SOURCE_DIR) + "/web/src/desks/finance/minor-units.ts");
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  // This matches entries such as "USD: 2" anywhere in the text, comments included, so such a
  // pattern outside the table would be counted too.
  const std::regex entry("([A-Z]{3}): ([0-9])");
  std::size_t count = 0;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), entry); it != std::sregex_iterator(); ++it) {
    ++count;
    EXPECT_EQ(minor_units((*it)[1].str()), std::optional<std::uint8_t>(static_cast<std::uint8_t>(std::stoi((*it)[2].str()))))
        << (*it)[1].str();
  }
  // The loop shows only that the interface's entries agree with the table; the equal count is what
  // exposes a currency the interface lacks.
  EXPECT_EQ(count, currency_table().size());
}

// Random amounts within and past the bound: the canonical form is its own canonical form and
// keeps the value in minor units.
TEST(CanonicalBalance, CanonicalOfCanonicalIsItselfAndKeepsTheValue) {
  // The fixed seed gives the same amounts on each run, so a failure can be repeated.
  std::mt19937_64 random(20261219);
  for (const auto& entry : currency_table()) {
    for (int i = 0; i < 20; ++i) {
      // The remainder runs from 0 to one past the bound, so the only value that must be refused is
      // kMaxExactMinor + 1.
      const std::uint64_t minor = random() % (kMaxExactMinor + 2);
      std::string digits = std::to_string(minor);
      std::string text;
      if (entry.minor_units == 0) {
        text = digits;
      } else {
        // The padding leaves at least one digit before the point: 7 in USD becomes "007" and then
        // "0.07".
        if (digits.size() <= entry.minor_units) digits.insert(0, entry.minor_units + 1 - digits.size(), '0');
        text = digits.substr(0, digits.size() - entry.minor_units) + "." + digits.substr(digits.size() - entry.minor_units);
        // Drop trailing zeros of the fraction (and the point): another form of the same value.
        while (text.back() == '0') text.pop_back();
        // Stripping stops at the point, so zeros of the whole part stay: 1250 in USD goes from
        // "12.50" to "12.5", and 1200 goes from "12.00" to "12." and loses its point here.
        if (text.back() == '.') text.pop_back();
      }
      const auto parsed = parse_balance(entry.code, text);
      if (minor > kMaxExactMinor) {
        EXPECT_FALSE(parsed) << entry.code << " " << text;
        continue;
      }
      ASSERT_TRUE(parsed) << entry.code << " " << text;
      EXPECT_EQ(parsed->minor, minor);
      const auto again = parse_balance(entry.code, parsed->canonical);
      ASSERT_TRUE(again);
      EXPECT_EQ(again->canonical, parsed->canonical);
      EXPECT_EQ(again->minor, minor);
    }
  }
}

// The defaults pass every check, so a test that changes one argument is refused only for that
// argument.
PersonalFinanceAccountInput account(std::string label, std::string as_of = "2024-02-29", std::string balance = "10") {
  return {std::move(label), PersonalFinanceAccountKind::Asset, "EUR", std::move(balance), std::move(as_of)};
}

// The limit is 120 characters, counted before trimming: 118 letters and three spaces make 121 and
// are refused. Characters are not bytes, so 120 accented letters pass although they take 240
// bytes.
TEST(ValidateAccount, LabelRules) {
  EXPECT_TRUE(validate_account(account("  Savings  ")));
  EXPECT_FALSE(validate_account(account("")));
  EXPECT_FALSE(validate_account(account("    ")));
  EXPECT_FALSE(validate_account(account("Main\tSavings")));
  EXPECT_FALSE(validate_account(account("Main\x7fSavings")));
  EXPECT_TRUE(validate_account(account("Caf\xc3\xa9 \xc2\x85 fund")));  // a C1 control passes
  EXPECT_TRUE(validate_account(account(std::string(120, 'a'))));
  EXPECT_FALSE(validate_account(account(std::string(121, 'a'))));
  EXPECT_FALSE(validate_account(account(std::string(118, 'a') + "   ")));
  std::string accented;
  for (int i = 0; i < 120; ++i) accented += "\xc3\xa9";
  EXPECT_TRUE(validate_account(account(accented)));
  EXPECT_FALSE(validate_account(account(accented + "\xc3\xa9")));
}

// Leap years follow the Gregorian rule: 2000 is divisible by 400 and has a 29 February, 1900 is
// not and has none. Years run from 0001 to 9999. The last bad date has the right length of ten
// bytes but ends in one that is not a digit.
TEST(ValidateAccount, DateRules) {
  for (const char* good : {"2024-02-29", "2000-02-29", "0001-01-01", "9999-12-31", "2023-04-30"})
    EXPECT_TRUE(validate_account(account("A", good))) << good;
  for (const char* bad : {"2023-02-29", "1900-02-29", "0000-01-01", "2024-13-01", "2024-00-10", "2024-01-00", "2024-04-31",
                          "2024-1-01", "2024/01/01", "20240101", "2024-01-01 ", "2024-01-0a", "", "2024-01-1\xc3"})
    EXPECT_FALSE(validate_account(account("A", bad))) << bad;
}

// "10" passes although its canonical form is "10.00"; "10.001" has one fraction digit more than
// EUR allows.
TEST(ValidateAccount, BalanceNeedNotBeCanonicalYet) {
  EXPECT_TRUE(validate_account(account("A", "2024-01-01", "10")));
  EXPECT_FALSE(validate_account(account("A", "2024-01-01", "10.001")));
}

// Only the 8-4-4-4-12 layout and the hex digits count; the version digit may differ, as 4 and 1 do
// here.
TEST(Uuid, HyphenatedFormInEitherCase) {
  EXPECT_TRUE(is_hyphenated_uuid("0f8fad5b-d9cb-469f-a165-70867728950e"));
  EXPECT_TRUE(is_hyphenated_uuid("0F8FAD5B-D9CB-169F-A165-70867728950E"));
  for (const char* bad : {"0f8fad5bd9cb469fa16570867728950e", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                          "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165_70867728950e",
                          "0f8fad5g-d9cb-469f-a165-70867728950e", "urn:uuid:0f8fad5b-d9cb-469f-a165-7086772"})
    EXPECT_FALSE(is_hyphenated_uuid(bad)) << bad;
}

}  // namespace
}  // namespace velmoria::commands::personal_finance
