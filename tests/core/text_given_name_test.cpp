#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "core/text/given_name.h"
#include "core/text/utf8.h"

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
      {"a run of inner spaces read as one", "my  files", "my files"},
      {"decomposed café stored precomposed", "cafe\u0301", "caf\u00e9"},
      {"precomposed café unchanged", "caf\u00e9", "caf\u00e9"},
      {"Hangul jamo composed", "\u1112\u1161\u11ab", "\ud55c"},
      {"Cyrillic look-alike kept as it is", "git\u0443b", "git\u0443b"},
      {"emoji with variation selector reads as the emoji", "\u2699\ufe0f Meta", "\u2699 Meta"},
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
      // Every space reads as one plain space.
      {"no-break space inside", "my\u00a0server", "my server"},
      {"ideographic space inside", "my\u3000server", "my server"},
      {"narrow no-break and figure spaces inside", "a\u202fb\u2007c", "a b c"},
      // A joiner stays only where a script or an emoji sequence needs it.
      {"emoji with skin tone joined by ZWJ", "\U0001F469\U0001F3FD\u200d\U0001F4BB", "\U0001F469\U0001F3FD\u200d\U0001F4BB"},
      {"flag with presentation selector joined by ZWJ", "\U0001F3F3\ufe0f\u200d\U0001F308", "\U0001F3F3\ufe0f\u200d\U0001F308"},
      {"Devanagari ZWJ after a virama", "\u0915\u094d\u200d\u0937", "\u0915\u094d\u200d\u0937"},
      {"Devanagari ZWNJ after a virama", "\u0915\u094d\u200c\u0937", "\u0915\u094d\u200c\u0937"},
      {"Arabic ZWJ between joining letters", "\u0644\u200d\u0645", "\u0644\u200d\u0645"},
      {"ZWJ between accented Latin letters", "\u00e9\u200d\u00e9", std::nullopt, GivenNameFault::Invisible},
      {"ZWNJ between Greek letters", "\u03b1\u200c\u03b2", std::nullopt, GivenNameFault::Invisible},
      {"ZWJ between Devanagari letters without a virama", "\u0915\u200d\u0937", std::nullopt, GivenNameFault::Invisible},
      {"ZWJ after a virama before a letter of another script", "\u0915\u094d\u200d\u00e9", std::nullopt, GivenNameFault::Invisible},
      {"ZWJ between an emoji and a letter", "\U0001F468\u200d\u00e9", std::nullopt, GivenNameFault::Invisible},
      {"ZWNJ inside an emoji sequence", "\U0001F468\u200c\U0001F469", std::nullopt, GivenNameFault::Invisible},
      {"ZWNJ after an Arabic letter that does not join on", "\u0627\u200c\u0645", std::nullopt, GivenNameFault::Invisible},
      // A variation selector stays only where it is part of the one spelling of an emoji; after
      // an emoji, an ideograph or a Mongolian letter it is dropped, elsewhere refused.
      {"keycap digit with presentation selector", "1\ufe0f\u20e3", "1\ufe0f\u20e3"},
      {"emoji with text presentation selector", "\u2764\ufe0e", "\u2764"},
      {"ideograph with an ideographic variation selector", "\u845b\U000E0100", "\u845b"},
      {"presentation selector after a letter", "github\ufe0f", std::nullopt, GivenNameFault::Invisible},
      {"presentation selector after a digit without keycap", "v1\ufe0f", std::nullopt, GivenNameFault::Invisible},
      {"standard variation selector after a letter", "g\ufe00ithub", std::nullopt, GivenNameFault::Invisible},
      {"ideographic variation selector after a letter", "git\U000E0100hub", std::nullopt, GivenNameFault::Invisible},
      {"Mongolian free variation selector after a Mongolian letter", "\u1820\u180b", "\u1820"},
      {"Mongolian free variation selector after a Latin letter", "a\u180bb", std::nullopt, GivenNameFault::Invisible},
      // Other default-ignorable, unassigned and private-use code points.
      {"combining grapheme joiner", "git\u034fhub", std::nullopt, GivenNameFault::Invisible},
      {"Hangul filler", "git\u3164hub", std::nullopt, GivenNameFault::Invisible},
      {"halfwidth Hangul filler", "\uffa0github", std::nullopt, GivenNameFault::Invisible},
      {"Hangul choseong filler", "\u115f\u1160", std::nullopt, GivenNameFault::Invisible},
      {"unassigned code point", "git\u0378hub", std::nullopt, GivenNameFault::Invisible},
      {"noncharacter", "git\ufdd0hub", std::nullopt, GivenNameFault::Invisible},
      {"private use", "git\ue000hub", std::nullopt, GivenNameFault::Invisible},
      {"supplementary private use", "github\U000F0000", std::nullopt, GivenNameFault::Invisible},
      // A name with nothing in it that shows.
      {"only a blank pattern", "\u2800", std::nullopt, GivenNameFault::Invisible},
      {"only marks standing alone", "\u0301\u0301", std::nullopt, GivenNameFault::Invisible},
      {"blank pattern and spaces", "\u2800 \u2800", std::nullopt, GivenNameFault::Invisible},
      {"a mark on a letter shows", "a\u0301", "\u00e1"},
      {"a leading mark sits on nothing", "\u0301a", std::nullopt, GivenNameFault::Invisible},
      {"a mark after a space sits on nothing", "a \u0301b", std::nullopt, GivenNameFault::Invisible},
      {"the same mark twice on one letter", "e\u0301\u0301", std::nullopt, GivenNameFault::Invisible},
      {"the same mark twice on a precomposed letter", "\u00e9\u0301", std::nullopt, GivenNameFault::Invisible},
      {"the same mark twice with another between", "a\u0301\u0308\u0301", std::nullopt, GivenNameFault::Invisible},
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
  EXPECT_EQ(normalise_given_name("my\u00a0server", 64), normalise_given_name("my server", 64));
  EXPECT_NE(normalise_given_name("git\u0443b", 64), normalise_given_name("github", 64));

  // Each pair reads the same; the first is stored as the second.
  const struct {
    const char* what;
    std::string given;
    std::string reads_as;
  } twins[] = {
      {"blank pattern inside", "my\u2800server", "my server"},
      {"blank pattern beside a space", "my \u2800 server", "my server"},
      {"blank pattern at the end", "server\u2800", "server"},
      {"blank pattern at the start", "\u2800server", "server"},
      {"two spaces", "my  server", "my server"},
      {"an ideographic and a no-break space", "my\u3000\u00a0server", "my server"},
      {"ZWJ between emoji of no sequence", "\U0001F44D\u200d\U0001F44D", "\U0001F44D\U0001F44D"},
      {"ZWJ after a presentation selector, no sequence", "\u2699\ufe0f\u200d\U0001F44D", "\u2699\U0001F44D"},
      {"family kept, stray joiner after it dropped",
       "\U0001F468\u200d\U0001F469\u200d\U0001F467\u200d\U0001F44D",
       "\U0001F468\u200d\U0001F469\u200d\U0001F467\U0001F44D"},
      {"stray joiner before a sequence dropped", "\U0001F44D\u200d\U0001F3F3\ufe0f\u200d\U0001F308",
       "\U0001F44D\U0001F3F3\ufe0f\u200d\U0001F308"},
      {"skin-toned sequence kept", "\U0001F469\U0001F3FD\u200d\U0001F4BB", "\U0001F469\U0001F3FD\u200d\U0001F4BB"},
      {"a full-width low line", "notes\uff3fx", "notes_x"},
      {"full-width letters and digits", "\uff47\uff49\uff54\uff48\uff55\uff42\uff12", "github2"},
      {"a full-width hyphen and full stop", "my\uff0dnotes\uff0ev2", "my-notes.v2"},
      {"half-width katakana with a voiced mark", "\uff76\uff9e\uff72\uff84\uff9e", "\u30ac\u30a4\u30c9"},
  };
  for (const auto& t : twins) {
    SCOPED_TRACE(t.what);
    auto given = normalise_given_name(t.given, 64);
    auto plain = normalise_given_name(t.reads_as, 64);
    ASSERT_TRUE(given.has_value());
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*given, t.reads_as);
    EXPECT_EQ(*plain, t.reads_as) << "the plain spelling is its own stored form";
  }
  // Only blanks and spaces still show nothing.
  EXPECT_EQ(normalise_given_name("\u2800\u2800", 64).error(), GivenNameFault::Invisible);
}

// Two spellings that read the same are one name: each pair is stored once or its odd spelling is
// refused, never kept beside the plain one.
TEST(GivenName, TwinSpellingsAreNeverStoredApart) {
  const struct {
    const char* what;
    std::string odd;
    std::string plain;
  } pairs[] = {
      {"standard variation selector after an ideograph", "\u845b\ufe00\u57ce", "\u845b\u57ce"},
      {"ideographic variation selector", "\u8fbb\U000E0101\u4e2d", "\u8fbb\u4e2d"},
      {"presentation selector on a heart", "team \u2764\ufe0f", "team \u2764"},
      {"Mongolian free variation selectors", "\u1820\u180c\u1821\u180d\u1822\u180f", "\u1820\u1821\u1822"},
      {"a doubled combining mark", "cafe\u0301\u0301", "caf\u00e9"},
      {"a leading combining mark", "\u0308server", "server"},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.what);
    auto plain = normalise_given_name(p.plain, 64);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, p.plain) << "the plain spelling is its own stored form";
    auto odd = normalise_given_name(p.odd, 64);
    if (odd) {
      EXPECT_EQ(*odd, *plain);
    }
  }
}

// What must pass as it is: names in other scripts, marks where they belong, and emoji whose
// selector is part of their only spelling.
TEST(GivenName, OrdinaryNamesOfEveryScriptPassUnchanged) {
  const std::string names[] = {
      "\u958b\u767a\u30c1\u30fc\u30e0",                  // Japanese: kanji and katakana
      "\u3072\u3089\u304c\u306a \u30b5\u30fc\u30d0\u30fc",  // hiragana, a space, katakana
      "\u30ac\u30a4\u30c9",                                // katakana with a voiced mark, precomposed
      "\u0641\u0631\u064a\u0642 \u0627\u0644\u0645\u0628\u064a\u0639\u0627\u062a",  // Arabic
      "\u0645\u064f\u062d\u064e\u0645\u064e\u0651\u062f",  // Arabic with vowel marks and a shadda
      "Cr\u00e8me br\u00fbl\u00e9e",                        // accented Latin
      "Ti\u1ebfng Vi\u1ec7t",                                // two marks on one letter, different ones
      "\u0928\u092e\u0938\u094d\u0924\u0947",                  // Devanagari with a virama and a vowel sign
      "1\ufe0f\u20e3 first",                                // keycap: the selector is its spelling
      "#\ufe0f\u20e3 ops",
      "\U0001F3F3\ufe0f\u200d\U0001F308 pride",                // rainbow flag sequence
      "\U0001F441\ufe0f\u200d\U0001F5E8\ufe0f witness",          // eye in speech bubble, two selectors
      "\u2764\ufe0f\u200d\U0001F525 hot",                      // heart on fire
      "\U0001F680 launch",                                   // an emoji that needs no selector
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    auto got = normalise_given_name(name, 64);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, name);
  }
}

TEST(GivenName, LookAlikesShareOneFormAndDifferentNamesDoNot) {
  const std::pair<std::string, std::string> alike[] = {
      {"g\u0456thub", "github"},       // Cyrillic i
      {"g\u03bfogle", "google"},       // Greek omicron
      {"\u0430cme", "acme"},           // Cyrillic a
      {"paypa1", "paypal"},            // digit one for l
      {"modern", "modem"},             // rn for m
  };
  for (const auto& [one, other] : alike) EXPECT_EQ(look_alike_form(one), look_alike_form(other)) << one;
  const std::pair<std::string, std::string> apart[] = {
      {"github", "gitlab"},
      {"linear", "linear-2"},
      {"\u958b\u767a", "\u8a66\u9a13"},
      {"\u0641\u0631\u064a\u0642", "\u0641\u0631\u0642"},
      {"\U0001F680 launch", "\U0001F6F8 launch"},
  };
  for (const auto& [one, other] : apart) EXPECT_NE(look_alike_form(one), look_alike_form(other)) << one;
  EXPECT_EQ(look_alike_form("github"), look_alike_form("github"));
}

TEST(GivenName, AWordMixingScriptsThatPassForEachOtherIsTold) {
  const char* mixed[] = {
      "gith\u0443b",                                    // Cyrillic у
      "g\u0456thub",                                    // Cyrillic і
      "\u0430cme tools", "tools \u0430cme",             // Cyrillic а, first word or last
      "s\u0435rver", "d\u043ecs", "\u0440ost", "\u0441ode",  // Cyrillic е, о, р, с
      "g\u03bfogle",                                    // Greek ο
      "\u03b1pp",                                       // Greek α
      "g\u0585ogle",                                    // Armenian օ
      "\u0440\u0430\u0443\u0440\u0430l",                   // Cyrillic letters before a Latin l
      "\u041co\u0439",                                  // a Latin o in a Cyrillic word
      "h\u0451llo",                                     // Cyrillic ё, a mark on a letter that passes
      "v\u0417",                                        // Cyrillic З passes for the digit 3
      "\u0441\u03bf\u0440",                               // Cyrillic and Greek, both passing for Latin
      // A word that itself mixes a look-alike with Latin letters, beside another word.
      "g\u0456thub-tools",                              // Cyrillic і
      "\u0440\u0430\u0443\u0440\u0430l-sync",            // Cyrillic р, а, у before a Latin l
      "tools.g\u0456thub", "v2_\u0441ode", "k8s-\u0441ode",  // after a dot, a low line, a hyphen
  };
  for (const char* name : mixed) EXPECT_TRUE(mixes_look_alike_scripts(name)) << name;
  const char* plain[] = {
      "github", "\u041c\u043e\u0439 github", "\u0444\u043e\u0442\u043e", "\u03b1\u03b2\u03b3 tools",
      // Greek letters that read as nothing Latin, beside Latin ones.
      "\u03bcservice", "\u03bb-tools", "\u03c0-calc", "\u0394-sync", "\u03a3stats", "\u03bb\u03c0 calc",
      // A word all in one script, even one whose every letter passes for Latin.
      "\u0455\u0441\u043e\u0440\u0435", "\u0441\u043e\u0440",
      "\u958b\u767a\u30c1\u30fc\u30e0tools", "\u0641\u0631\u064a\u0642 tools", "Cr\u00e8me br\u00fbl\u00e9e",
      "Ti\u1ebfng Vi\u1ec7t", "\u0261ithub", "server-2 \U0001F680", "\ud55c\uad6d\uc5b4 notes", "\u1820\u1821",
      "my  server", "",
      // Punctuation ends a word: each side is a word of its own script.
      "github-\u0441\u0435\u0440\u0432\u0435\u0440", "CRM-\u041f\u0440\u043e\u0434\u0430\u0436\u0438",
      "k8s-\u043a\u043b\u0430\u0441\u0442\u0435\u0440",
      "GitHub-\u0420\u0435\u043f\u043e\u0437\u0438\u0442\u043e\u0440\u0438\u0438",
      "Grafana-\u041f\u0430\u043d\u0435\u043b\u044c",
      "API-\u03a3\u03b7\u03bc\u03b5\u03b9\u03ce\u03c3\u03b5\u03b9\u03c2",
      "notes.\u0437\u0430\u043c\u0435\u0442\u043a\u0438", "notes_\u0437\u0430\u043c\u0435\u0442\u043a\u0438",
      "tools/\u0441\u043e\u0440 (beta)", "\u0441\u043e\u0440:api", "\u0441\u043e\u0440\u2014api",
  };
  for (const char* name : plain) EXPECT_FALSE(mixes_look_alike_scripts(name)) << name;
}

// A name passes for a registered one only where a character outside ASCII makes it so: every
// keyboard types "rn" and "m" alike, and a list shows them apart.
TEST(GivenName, NamesReadAlikeOnlyWhereACharacterOutsideAsciiMakesThem) {
  const std::pair<std::string, std::string> alike[] = {
      {"\u0261ithub", "github"},                        // Latin script g
      {"g\u0456thub", "github"},                        // Cyrillic і
      {"githu\u0184", "github"},                        // Latin tone six for b
      {"g\u03bfogle", "google"},                        // Greek ο
      {"\u0440\u0430\u0443\u0440\u0430l", "paypal"},        // Cyrillic letters and a Latin l
      {"\u0455\u0441\u043e\u0440\u0435", "scope"},          // all Cyrillic
      {"cafe\u0301", "caf\u00e9"},                      // decomposed and precomposed
      {"my\u00a0server", "my server"},                  // a no-break space
      {"\u041c\u043e\u0439 g\u0456thub", "\u041c\u043e\u0439 github"},  // the same Cyrillic word before
      {"\u03a3stats", "\u01a9stats"},                    // Greek sigma and Latin esh
      {"github", "github"},
  };
  for (const auto& [one, other] : alike) {
    EXPECT_TRUE(reads_alike(one, other)) << one;
    EXPECT_TRUE(reads_alike(other, one)) << one;
  }
  const std::pair<std::string, std::string> apart[] = {
      {"modern", "modem"}, {"learn-notes", "leam-notes"}, {"corn-tools", "com-tools"}, {"burn-down", "bum-down"},
      {"dbl", "db1"}, {"paypa1", "paypal"}, {"g00gle", "google"}, {"my  server", "my server"},
      {"\u041c\u043e\u0439 modern", "\u041c\u043e\u0439 modem"},  // only ASCII differs beside a Cyrillic word
      {"github", "gitlab"}, {"caf\u00e9", "cafe"}, {"gith\u0443b", "github"} /* reads as "githyb" */, {"\u958b\u767a", "\u8a66\u9a13"},
      {"\u03bcservice", "uservice"}, {"\u03a3stats", "Sstats"},
  };
  for (const auto& [one, other] : apart) {
    EXPECT_FALSE(reads_alike(one, other)) << one;
    EXPECT_FALSE(reads_alike(other, one)) << one;
  }
}

// A tool server's name keeps the runs of spaces it was given, each space a plain one; its ends
// are trimmed as any name's are.
TEST(GivenName, KeptSpaceRunsStayAsTyped) {
  const std::pair<std::string, std::string> cases[] = {
      {"my  server", "my  server"},
      {"  my   server  ", "my   server"},
      {"my\u00a0\u00a0server", "my  server"},
      {"my \u3000server", "my  server"},
      {"my\u2800server", "my server"},
      {"server\u2800 ", "server"},
      {"\u2800 server", "server"},
      {"a b c", "a b c"},
  };
  for (const auto& [given, stored] : cases) {
    SCOPED_TRACE(given);
    auto got = normalise_given_name(given, 64, SpaceRuns::Kept);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, stored);
    // The rule's faults are the same either way.
    EXPECT_TRUE(normalise_given_name(given, 64, SpaceRuns::OneSpace).has_value());
  }
  EXPECT_EQ(normalise_given_name("  ", 64, SpaceRuns::Kept), "");
  EXPECT_EQ(normalise_given_name("\u2800 \u2800", 64, SpaceRuns::Kept).error(), GivenNameFault::Invisible);
  EXPECT_EQ(normalise_given_name("my \u200b server", 64, SpaceRuns::Kept).error(), GivenNameFault::Invisible);
  EXPECT_EQ(normalise_given_name(std::string(30, 'a') + std::string(40, ' ') + "b", 64, SpaceRuns::Kept).error(),
            GivenNameFault::TooLong);
}

// Whatever Unicode marks as default-ignorable or as a format character, set between two letters
// that need no joiner, makes no second name: none of them is kept there.
TEST(GivenName, NoDefaultIgnorableOrFormatCharacterPassesBetweenPlainLetters) {
  std::vector<std::string> passed;
  int looked_at = 0;
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (!u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) && u_charType(c) != U_FORMAT_CHAR) continue;
    ++looked_at;
    std::string name = "\u00e9";
    append_utf8(name, static_cast<char32_t>(c));
    name += "\u00e9";
    if (normalise_given_name(name, 64)) passed.push_back(fmt::format("U+{:04X}", c));
  }
  EXPECT_GT(looked_at, 4000);
  EXPECT_EQ(passed, std::vector<std::string>{});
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
