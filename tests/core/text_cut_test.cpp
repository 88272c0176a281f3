#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/text/text_cut.h"
#include "core/text/utf8.h"

namespace velmoria::text {
namespace {

// A letter as a reader sees it, spelt some way, and how many characters it reads as.
struct Letter {
  std::string spelling;
  std::size_t chars;
};

struct Spelt {
  const char* name;
  std::vector<Letter> letters;
  CutReading reading;
};

// Every limit from nothing to past the end: the cut keeps the longest run of whole letters
// within the limit, counted in characters as read, and never anything of the next letter.
void expect_whole_letters(const Spelt& spelt) {
  std::string text;
  std::size_t total_chars = 0;
  for (const Letter& letter : spelt.letters) {
    text += letter.spelling;
    total_chars += letter.chars;
  }
  for (std::size_t limit = spelt.letters.front().chars; limit <= total_chars + 1; ++limit) {
    std::string expected;
    std::size_t used = 0;
    for (const Letter& letter : spelt.letters) {
      if (used + letter.chars > limit) break;
      expected += letter.spelling;
      used += letter.chars;
    }
    EXPECT_EQ(cut_chars(text, limit, spelt.reading), expected) << spelt.name << " chars " << limit;
  }
  for (std::size_t limit = spelt.letters.front().spelling.size(); limit <= text.size() + 1; ++limit) {
    std::string expected;
    for (const Letter& letter : spelt.letters) {
      if (expected.size() + letter.spelling.size() > limit) break;
      expected += letter.spelling;
    }
    EXPECT_EQ(cut_bytes(text, limit, spelt.reading), expected) << spelt.name << " bytes " << limit;
  }
}

constexpr CutReading kPlain{};
constexpr CutReading kEscapes{.backslash = true};
constexpr CutReading kPercent{.percent = true};
constexpr CutReading kHtml{.html = true};

TEST(TextCutTest, CutsOnlyBetweenWholeLetters) {
  const std::vector<Spelt> cases = {
      {"ascii", {{"a", 1}, {"b", 1}, {" ", 1}, {"c", 1}}, kPlain},
      {"hebrew", {{"\u05e9", 1}, {"\u05dc", 1}, {"\u05d5", 1}, {"\u05dd", 1}}, kPlain},
      {"cjk and four-byte letters", {{"\u6f22", 1}, {"\U0002000B", 1}, {"x", 1}, {"\u5b57", 1}}, kPlain},
      {"accent after its letter", {{"e\u0301", 2}, {"a", 1}, {"o\u0308\u0304", 3}, {"z", 1}}, kPlain},
      {"joined family", {{"a", 1}, {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 5}, {"b", 1}}, kPlain},
      {"flags", {{"\U0001F1EA\U0001F1F8", 2}, {"\U0001F1EB\U0001F1F7", 2}, {"\U0001F1EF\U0001F1F5", 2}}, kPlain},
      {"skin tone", {{"x", 1}, {"\U0001F44D\U0001F3FD", 2}, {"\U0001F44B\U0001F3FF", 2}, {"y", 1}}, kPlain},
      {"variation selector", {{"\u2764\uFE0F", 2}, {"k", 1}}, kPlain},
      {"line end of two", {{"a", 1}, {"\r\n", 2}, {"b", 1}}, kPlain},
      {"vowel signs", {{"\u0915\u093F", 2}, {"\u0928\u0940", 2}, {" ", 1}}, kPlain},
      {"json escapes",
       {{"\\u05e9", 1}, {"\\u05dc", 1}, {"\\ud83d\\ude00", 1}, {"\\\\", 1}, {"\\n", 1}, {"\\\"", 1}, {"q", 1}},
       kEscapes},
      {"escaped joined family",
       {{"a", 1}, {"\\ud83d\\udc68\\u200d\\ud83d\\udc69\\u200d\\ud83d\\udc67", 5}, {"b", 1}},
       kEscapes},
      {"escaped accent", {{"e\\u0301", 2}, {"\\u00e9", 1}, {"x", 1}}, kEscapes},
      {"log escapes", {{"a", 1}, {"\\u{1b}", 1}, {"\\r", 1}, {"\\u{202e}", 1}, {"b", 1}}, kEscapes},
      {"percent-encoded", {{"%E2%80%A6", 1}, {"a", 1}, {"%2D", 1}, {"%F0%9F%98%80", 1}, {"%25", 1}}, kPercent},
      {"percent-encoded flag", {{"x", 1}, {"%F0%9F%87%AA%F0%9F%87%B8", 2}, {"y", 1}}, kPercent},
      {"character references", {{"a", 1}, {"&amp;", 1}, {"&#45;", 1}, {"&#x5d0;", 1}, {"&hellip;", 1}}, kHtml},
      {"joined by reference", {{"x", 1}, {"\U0001F468&zwj;\U0001F469", 3}, {"y", 1}}, kHtml},
  };
  for (const Spelt& spelt : cases) expect_whole_letters(spelt);
}

TEST(TextCutTest, ReadsOnlyTheSpellingsItIsAskedTo) {
  struct Case {
    std::string_view text;
    std::size_t chars;
    CutReading reading;
    std::string_view kept;
  };
  const std::vector<Case> cases = {
      {"\\u05e9\\u05dc", 3, kPlain, "\\u0"},
      {"\\u05e9\\u05dc", 1, kEscapes, "\\u05e9"},
      {"%E2%80%A6x", 2, kPlain, "%E"},
      {"%E2%80%A6x", 1, kPercent, "%E2%80%A6"},
      {"&amp;x", 2, kPlain, "&a"},
      {"&amp;x", 1, kHtml, "&amp;"},
      // What only looks like an escape is read as it stands.
      {"\\u05zz", 2, kEscapes, "\\u0"},
      {"%G1ab", 2, kPercent, "%G"},
      {"&no such;ab", 2, kHtml, "&n"},
      {"&;ab", 2, kHtml, "&;"},
      // A lone surrogate is one character (it reads as U+FFFD), never half an escape.
      {"\\ud83dxy", 1, kEscapes, "\\ud83d"},
      // A stray lead byte in percent form is one character too.
      {"%E2x", 1, kPercent, "%E2"},
  };
  for (const Case& c : cases) EXPECT_EQ(cut_chars(c.text, c.chars, c.reading), c.kept) << c.text << " " << c.chars;
}

TEST(TextCutTest, TextWithinTheLimitIsWholeAndOneMoreIsCut) {
  const std::string text = "sh\u00e9ll\U0001F600";  // 6 characters, 10 bytes
  EXPECT_EQ(cut_chars(text, 6), text);
  EXPECT_EQ(cut_chars(text, 7), text);
  EXPECT_EQ(cut_chars(text, 5), "sh\u00e9ll");
  EXPECT_EQ(cut_chars(text, 0), "");
  EXPECT_EQ(cut_bytes(text, 10), text);
  EXPECT_EQ(cut_bytes(text, 9), "sh\u00e9ll");
  EXPECT_EQ(cut_bytes(text, 0), "");
  EXPECT_EQ(cut_chars("", 3), "");
  EXPECT_EQ(cut_bytes("", 3), "");
}

TEST(TextCutTest, IllFormedBytesAreOneCharacterEach) {
  EXPECT_EQ(cut_chars("a\xff\xfe" "b", 2), "a\xff");
  EXPECT_EQ(cut_chars("a\xe2\x82" "b", 2), "a\xe2\x82");
  EXPECT_EQ(cut_bytes("a\xe2\x82" "b", 2), "a");
}

TEST(TextCutTest, OneLetterLongerThanTheLimitIsCutBetweenItsCharacters) {
  std::string piled = "a";
  for (int i = 0; i < 300; ++i) piled += "\u0301";
  const std::string_view by_chars = cut_chars(piled, 10);
  EXPECT_EQ(by_chars, std::string_view(piled).substr(0, 1 + 9 * 2));
  const std::string_view by_bytes = cut_bytes(piled, 10);
  EXPECT_EQ(by_bytes, std::string_view(piled).substr(0, 9));
  EXPECT_TRUE(is_valid_utf8(by_bytes));
}

TEST(TextCutTest, MarkedCutFitsTheLimitWithItsMarker) {
  constexpr std::string_view kEllipsis = "\u2026";
  const std::string fits(200, 'x');
  EXPECT_EQ(cut_bytes_marked(fits, 200, kEllipsis), fits);
  // 200 bytes, the flag's first half within the 197 the text may keep and its second beyond.
  const std::string over = std::string(192, 'x') + "\U0001F1EA\U0001F1F8" + "y";
  const std::string marked = cut_bytes_marked(over, 200, kEllipsis);
  EXPECT_EQ(marked, std::string(192, 'x') + "\u2026");
  EXPECT_LE(marked.size(), 200u);
  EXPECT_EQ(cut_bytes_marked("abcdef", 2, kEllipsis), "ab");
}

TEST(TextCutTest, ALongTextIsReadOnlyAsFarAsTheCut) {
  // A cut near the start of a long text costs the cut, not the text.
  const std::string long_text(8 << 20, 'a');
  EXPECT_EQ(cut_chars(long_text, 5).size(), 5u);
  EXPECT_EQ(cut_bytes(long_text, 5).size(), 5u);
  // Spellings that never close are read once each: a cut deep into them stays linear.
  const std::string ampersands(256 << 10, '&');
  EXPECT_EQ(cut_chars(ampersands, 200000, kHtml).size(), 200000u);
  const std::string percents(256 << 10, '%');
  EXPECT_EQ(cut_bytes(percents, 200000, kPercent).size(), 200000u);
}

// A mask that knows one secret and drops every "x" (standing in for masks that shorten a text).
std::string test_mask(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i).starts_with("SECRETWORD")) {
      out += "[m]";
      i += 9;
    } else if (text[i] != 'x') {
      out += text[i];
    }
  }
  return out;
}

TEST(TextCutTest, MasksBeforeItCuts) {
  // Across the cut: masked whole, so nothing of it is left.
  const std::string across = std::string(95, 'a') + "SECRETWORD" + std::string(50, 'b');
  EXPECT_EQ(mask_then_cut_bytes(across, 100, test_mask), std::string(95, 'a') + "[m]bb");
  // What the mask keeps is cut as any text.
  EXPECT_EQ(mask_then_cut_bytes(std::string(150, 'a'), 100, test_mask), std::string(100, 'a'));
  EXPECT_EQ(mask_then_cut_bytes("short", 100, test_mask), "short");
}

TEST(TextCutTest, ALongTextIsMaskedAsFarAsItsWindowAndNothingNearTheWindowsEdgeIsKept) {
  constexpr std::size_t kCut = 100;
  constexpr std::size_t kWindow = 2 * kCut + kSecretReach;
  // Far longer than the window, with the mask keeping plenty: the cut is as for a short text.
  const std::string long_text = std::string(90, 'a') + "SECRETWORD" + std::string(kWindow * 3, 'b');
  EXPECT_EQ(mask_then_cut_bytes(long_text, kCut, test_mask), std::string(90, 'a') + "[m]" + std::string(7, 'b'));
  // The mask shortens the window to nothing much, and the window's edge cuts a secret: what was
  // near that edge is not kept, so no part of the secret is.
  const std::string shrinking = std::string(kWindow - 4, 'x') + "SECRETWORD" + std::string(kWindow, 'b');
  const std::string kept = mask_then_cut_bytes(shrinking, kCut, test_mask);
  EXPECT_EQ(kept.find("SECR"), std::string::npos) << kept;
  EXPECT_LE(kept.size(), kCut);
  // With the mask leaving more than the reach before the edge, the start is kept.
  const std::string mixed = std::string(kSecretReach + kCut, 'a') + std::string(kWindow, 'x') + "SECRETWORD";
  EXPECT_EQ(mask_then_cut_bytes(mixed, kCut, test_mask), std::string(kCut, 'a'));
}

// A mask that makes a run of "k" one "[m]", however long the run (standing in for a long key).
std::string key_mask(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != 'k') {
      out += text[i];
      continue;
    }
    out += "[m]";
    while (i + 1 < text.size() && text[i + 1] == 'k') ++i;
  }
  return out;
}

TEST(TextCutTest, AMaskThatShortensALongTextKeepsTheWordsBeforeAndAfterIt) {
  constexpr std::size_t kCut = 100;
  const struct {
    const char* what;
    std::size_t key;
  } keys[] = {
      {"a key far longer than the first window", 300 << 10},
      {"a key just past the first window", 2 * kCut + kSecretReach},
      {"a key past twice the first window", 3 * (2 * kCut + kSecretReach)},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.what);
    const std::string text = "tools: refused " + std::string(k.key, 'k') + " after the words";
    EXPECT_EQ(mask_then_cut_bytes(text, kCut, key_mask), "tools: refused [m] after the words");
    // The words after it are still cut where the cut falls.
    EXPECT_EQ(mask_then_cut_bytes(text, 20, key_mask), "tools: refused [m] a");
  }
  // A mask that answers a sentence for the whole text (a provider's status line become words).
  const auto sentence = [](std::string_view text) {
    return text.find("overloaded") != std::string_view::npos ? std::string("The provider is overloaded.") : std::string(text);
  };
  const std::string overloaded = "API Error: 529 {\"type\":\"overloaded_error\",\"message\":\"" + std::string(200 << 10, 'o') + "\"}";
  EXPECT_EQ(mask_then_cut_bytes(overloaded, kCut, sentence), "The provider is overloaded.");
  // Past the farthest window the mask is not run: what stands before it is still kept, and
  // nothing of a secret the last window's edge cuts.
  const std::string endless = "before " + std::string(kMaskReach * 2, 'k') + " after";
  EXPECT_EQ(mask_then_cut_bytes(endless, kCut, key_mask), "before [m]");
  const std::string cut_at_the_edge = std::string(kMaskReach - 4, 'x') + "SECRETWORD" + std::string(kMaskReach, 'b');
  const std::string kept = mask_then_cut_bytes(cut_at_the_edge, kCut, test_mask);
  EXPECT_EQ(kept.find("SECR"), std::string::npos) << kept.substr(0, 40);
  EXPECT_EQ(kept, "");
}

TEST(TextCutTest, ExcerptsAreMaskedWholeThenCut) {
  const std::string key = "AKIAIOSFODNN7EXAMPLE";
  for (std::size_t inside = 1; inside < key.size(); ++inside) {
    const std::string text = std::string(40 - inside - 1, 'w') + " " + key + " refused";
    ASSERT_EQ(text.find(key) + inside, 40u);
    for (const std::string& kept : {masked_excerpt(text, 40), returned_excerpt(text, 40)}) {
      EXPECT_EQ(kept.find("AKIA"), std::string::npos) << kept;
      EXPECT_TRUE(kept.starts_with(std::string(40 - inside - 1, 'w'))) << kept;
    }
  }
  // What is no secret is cut as it stands, ill-formed bytes repaired.
  EXPECT_EQ(masked_excerpt("notes/Quarterly-report.md was moved", 25), "notes/Quarterly-report.md");
  EXPECT_EQ(returned_excerpt("bad \xff byte", 5), "bad \xef\xbf\xbd");
}

}  // namespace
}  // namespace velmoria::text
