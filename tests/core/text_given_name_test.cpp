#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/text/given_name.h"

namespace velmoria::text {
namespace {

using namespace std::string_literals;

struct NameCase {
  const char* what;
  std::string given;
  std::optional<std::string> stored;  // none: refused with `fault`
  GivenNameFault fault = GivenNameFault::TooLong;
};

TEST(GivenName, OneStoredFormAndNothingHiddenInIt) {
  const NameCase cases[] = {
      {"plain ASCII", "github", "github"},
      {"surrounding white space trimmed", " \t\u00a0github\u3000 ", "github"},
      {"inner spaces kept", "my  files", "my  files"},
      {"decomposed café stored precomposed", "cafe\u0301", "caf\u00e9"},
      {"precomposed café unchanged", "caf\u00e9", "caf\u00e9"},
      {"Hangul jamo composed", "\u1112\u1161\u11ab", "\ud55c"},
      {"Cyrillic look-alike kept as it is", "git\u0443b", "git\u0443b"},
      {"emoji with variation selector", "\u2699\ufe0f Meta", "\u2699\ufe0f Meta"},
      {"emoji joined by ZWJ", "\U0001F468\u200d\U0001F469\u200d\U0001F467", "\U0001F468\u200d\U0001F469\u200d\U0001F467"},
      {"Persian with ZWNJ", "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645", "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645"},
      {"ill-formed UTF-8 shown as U+FFFD", "a\xff" "b", "a\ufffd" "b"},
      {"empty is the caller's to judge", "   ", ""},
      {"ESC", "git\x1bhub", std::nullopt, GivenNameFault::Control},
      {"line feed", "git\nhub", std::nullopt, GivenNameFault::Control},
      {"carriage return inside", "git\rhub", std::nullopt, GivenNameFault::Control},
      {"DEL", "git\x7fhub", std::nullopt, GivenNameFault::Control},
      {"NUL", "git\0hub"s, std::nullopt, GivenNameFault::Control},
      {"C1 NEL inside", "git\u0085hub", std::nullopt, GivenNameFault::Control},
      {"line separator inside", "git\u2028hub", std::nullopt, GivenNameFault::Control},
      {"paragraph separator inside", "git\u2029hub", std::nullopt, GivenNameFault::Control},
      {"zero-width space", "git\u200bhub", std::nullopt, GivenNameFault::Invisible},
      {"ZWJ between ASCII letters", "git\u200dhub", std::nullopt, GivenNameFault::Invisible},
      {"ZWNJ between ASCII letters", "git\u200chub", std::nullopt, GivenNameFault::Invisible},
      {"ZWJ at the end", "\U0001F468\u200d", std::nullopt, GivenNameFault::Invisible},
      {"right-to-left override", "\u202ebuhtig", std::nullopt, GivenNameFault::Invisible},
      {"right-to-left isolate", "a\u2067b", std::nullopt, GivenNameFault::Invisible},
      {"left-to-right mark", "a\u200eb", std::nullopt, GivenNameFault::Invisible},
      {"Arabic letter mark", "\u0645\u061c\u0645", std::nullopt, GivenNameFault::Invisible},
      {"soft hyphen", "git\u00adhub", std::nullopt, GivenNameFault::Invisible},
      {"word joiner", "git\u2060hub", std::nullopt, GivenNameFault::Invisible},
      {"byte order mark", "\ufeffgithub", std::nullopt, GivenNameFault::Invisible},
      {"tag character", "github\U000E0041", std::nullopt, GivenNameFault::Invisible},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = normalise_given_name(c.given, 64);
    if (c.stored) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, *c.stored);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.fault);
    }
  }
}

TEST(GivenName, TwinsMeetInOneStoredForm) {
  EXPECT_EQ(normalise_given_name("cafe\u0301", 64), normalise_given_name(" caf\u00e9", 64));
  EXPECT_NE(normalise_given_name("git\u0443b", 64), normalise_given_name("github", 64));
}

TEST(GivenName, LengthCountsCharactersOfTheStoredFormBeforeAnythingElse) {
  std::string decomposed;
  for (int i = 0; i < 64; ++i) decomposed += "e\u0301";  // 128 code points given, 64 stored
  auto composed = normalise_given_name(decomposed, 64);
  ASSERT_TRUE(composed.has_value());
  EXPECT_EQ(composed->size(), 128u);  // 64 two-byte characters

  EXPECT_TRUE(normalise_given_name(std::string(64, 'a'), 64).has_value());
  EXPECT_EQ(normalise_given_name(std::string(65, 'a'), 64).error(), GivenNameFault::TooLong);
  std::string wide;
  for (int i = 0; i < 64; ++i) wide += "\u00e9";
  EXPECT_TRUE(normalise_given_name(wide, 64).has_value());
  // A long text holding controls is refused for its length.
  std::string huge(1'000'000, 'a');
  huge[10] = '\x1b';
  huge[20] = '\r';
  huge[30] = '\n';
  EXPECT_EQ(normalise_given_name(huge, 120).error(), GivenNameFault::TooLong);
}

}  // namespace
}  // namespace velmoria::text
