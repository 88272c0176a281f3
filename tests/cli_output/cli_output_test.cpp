#include "cli_output/cli_output.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli_output/refusal.h"
#include "core/text/utf8.h"

namespace velmoria::cli_output {
namespace {

using Kind = CliFailureKind;

std::optional<Kind> kind_of(const std::optional<CliFailure>& failure) {
  return failure ? std::optional<Kind>(failure->kind) : std::nullopt;
}

TEST(CliOutputClassify, EachTableAndItsPrecedence) {
  struct Case {
    const char* text;
    std::optional<Kind> expected;
  } cases[] = {
      {"You've HIT YOUR USAGE LIMIT · resets 5pm (Europe/Paris)", Kind::OutOfQuota},
      {"Invalid API key · Please run /login", Kind::CredentialInvalid},
      {"Rate limit exceeded. Also: not logged in", Kind::OutOfQuota},  // usage limits are tried first
      {"error: this model requires a newer version of codex; not logged in", Kind::CliOutdated},
      {"Unable to connect to API (ConnectionRefused)", Kind::RefusalBanner},
      {"FailedToOpenSocket", Kind::RefusalBanner},
      {"503 Service Unavailable", Kind::RefusalBanner},
      {"5-hour limit reached ∙ resets 3am", Kind::OutOfQuota},
      {"Session expired. Sign in again.", Kind::CredentialInvalid},
      // Full Unicode lower-casing: "İ" maps to "i̇", so a dotted capital does not read as "i".
      {"NOT LOGGED İN", std::nullopt},
      {"Everything went fine", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kind_of(classify_banner(c.text)), c.expected) << c.text;
}

TEST(CliOutputClassify, OutdatedCarriesTheFixedHint) {
  auto failure = classify_banner("Please upgrade to the latest app or CLI");
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, (CliFailure{Kind::CliOutdated, std::string(kCliOutdatedText)}));
  EXPECT_EQ(kCliOutdatedText.size(), 130u);
}

TEST(CliOutputClassify, GenericApiErrorKeepsASanitisedClampedExcerpt) {
  std::string body = "API Error: 500 {\"type\":\"error\",\"error\":{\"message\":\"Internal server error for "
                     "ada.lovelace+work@example.co.uk at /home/ada/project\"}}";
  body += std::string(300, 'x');
  auto failure = classify_banner(body);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, Kind::UnclassifiedRefusal);
  EXPECT_EQ(failure->text, clamp_to_bytes(sanitize_cli_text(body)));
  EXPECT_LE(failure->text.size(), kExcerptLimitBytes);
  EXPECT_NE(failure->text.find("<email>"), std::string::npos);
  EXPECT_NE(failure->text.find("~/project"), std::string::npos);
  EXPECT_EQ(failure->text.find("ada"), std::string::npos);
}

TEST(CliOutputClassify, StreamsTakeTheGraverClassAndStdoutFirstForUnclassified) {
  struct Case {
    const char* out;
    const char* err;
    std::optional<Kind> expected;
    const char* excerpt_from;  // for unclassified refusals: the stream the excerpt comes from
  } cases[] = {
      {"You've hit your usage limit", "error: upgrade to the latest app or CLI", Kind::CliOutdated, nullptr},
      {"not logged in", "rate limit exceeded", Kind::OutOfQuota, nullptr},
      {"service unavailable", "authentication failed", Kind::CredentialInvalid, nullptr},
      {"API Error: 400 bad", "unable to connect to api", Kind::RefusalBanner, nullptr},
      {"API Error: from stdout", "API Error: from stderr", Kind::UnclassifiedRefusal, "API Error: from stdout"},
      {"API Error: only stdout", "nothing here", Kind::UnclassifiedRefusal, "API Error: only stdout"},
      {"nothing here", "API Error: only stderr", Kind::UnclassifiedRefusal, "API Error: only stderr"},
      {"all good", "also fine", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    auto failure = classify_cli_streams(c.out, c.err);
    EXPECT_EQ(kind_of(failure), c.expected) << c.out << " | " << c.err;
    if (c.excerpt_from && failure) {
      EXPECT_EQ(failure->text, c.excerpt_from);
    }
  }
}

TEST(CliOutputRefusal, ContainsAnyLowerCasesTheTextOnce) {
  EXPECT_TRUE(contains_any("ÜBER: Hit Your Weekly Limit", kUsageLimitPhrases));
  EXPECT_FALSE(contains_any("hit your weekly", kUsageLimitPhrases));
  EXPECT_EQ(kUsageLimitPhrases.size(), 13u);
  EXPECT_EQ(kSignInPhrases.size(), 7u);
  EXPECT_EQ(kConnectivityPhrases.size(), 4u);
}

TEST(CliOutputSanitize, MasksAndCollapses) {
  const std::string digits_run = "abcdefghij-abcdefghij-abcdefghij-abcdefgh1j";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/Users/ada/Library/config.json missing", "~/Library/config.json missing"},
      {R"(C:\Users\Ada\AppData\x)", R"(~\AppData\x)"},
      {"home is /home/ada", "home is ~"},
      {"mail ada.lovelace+work@example.co.uk now", "mail <email> now"},
      {"mail zoë.ñandú@exämple.de now", "mail <email> now"},  // letters beyond ASCII are word characters
      {"run abcdefghij-abcdefghij-abcdefghij-abcdefghij ok", "run abcdefghij-abcdefghij-abcdefghij-abcdefghij ok"},
      {"run " + digits_run + " ok", "run <token> ok"},
      {"jwt eyJ ok", "jwt <token> ok"},
      {"jwt eyJhbGciOi.eyJzdWIi.sig ok", "jwt <token> ok"},
      // An "@" escaped as a provider's JSON, a URL or a page writes it.
      {"mail ada\\u0040example.com now", "mail <email> now"},
      {"mail ada\\\\u0040example.com now", "mail <email> now"},
      {"mail ada%40example.com or ada&#64;example.com", "mail <email> or <email>"},
      {"u0040 alone and a \\u0040 alone", "u0040 alone and a \\u0040 alone"},
      // Then the shared table's shapes: what the log and the audit rows mask, an excerpt masks.
      {"key sk-proj-4fJ9aK2mQ7xZ1vB8 refused", "key [redacted] refused"},
      {"key sk-ant-api03-AbC_d ok", "key [redacted] ok"},
      {"sent Bearer ya29.a0AfH6SMBx3kQ", "sent Bearer [redacted]"},
      {"secret wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "secret [redacted]"},
      {"see src/router_invoke/attempt.cpp", "see src/router_invoke/attempt.cpp"},
      {"  first line\n\n   second line\t", "first line second line"},
      {"tabs\u00a0and\u2003wide\u3000spaces", "tabs and wide spaces"},
      {"\x1b[31mred\x1b[0m", "[31mred [0m"},  // control characters separate like white space
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_cli_text(c.in), c.out) << c.in;
}

TEST(CliOutputSanitize, BadInputGivesValidText) {
  // Not UTF-8, NUL bytes, a lone continuation byte, a truncated sequence.
  std::string bad = std::string("a\xff\xfe b\0c \x80 d\xe2\x82", 12) + " /home/ada";
  std::string out = sanitize_cli_text(bad);
  EXPECT_TRUE(text::is_valid_utf8(out));
  EXPECT_EQ(out.find('\0'), std::string::npos);
  EXPECT_EQ(out, "a\uFFFD\uFFFD b c \uFFFD d\uFFFD ~");

  // Many MiB: still linear, masked and clamped.
  std::string big;
  for (int i = 0; i < 200'000; ++i) big += "user" + std::to_string(i) + "@example.com /home/u" + std::to_string(i) + " ";
  ASSERT_GT(big.size(), 6u << 20);
  std::string excerpt = clamp_to_bytes(sanitize_cli_text(big));
  EXPECT_LE(excerpt.size(), kExcerptLimitBytes);
  EXPECT_TRUE(excerpt.starts_with("<email> ~ <email> ~"));
}

TEST(CliOutputClamp, CutsOnCharacterBoundaries) {
  EXPECT_EQ(clamp_to_bytes(std::string(200, 'a')), std::string(200, 'a'));
  EXPECT_EQ(clamp_to_bytes(std::string(201, 'a')), std::string(197, 'a') + "\u2026");
  EXPECT_EQ(clamp_to_bytes(std::string(201, 'a')).size(), 200u);
  // "é" is two bytes: 196 ASCII bytes then "é" straddles byte 197, so the cut moves before it.
  std::string straddling = std::string(196, 'a') + "\u00e9" + std::string(10, 'b');
  std::string cut = clamp_to_bytes(straddling);
  EXPECT_EQ(cut, std::string(196, 'a') + "\u2026");
  EXPECT_LT(cut.size(), 200u);
  // Four-byte characters all the way.
  std::string emoji;
  for (int i = 0; i < 60; ++i) emoji += "\U0001F600";
  cut = clamp_to_bytes(emoji);
  EXPECT_TRUE(text::is_valid_utf8(cut));
  EXPECT_EQ(cut.size(), 196u + 3u);
  // Not UTF-8 going in: repaired, so the promise still holds.
  cut = clamp_to_bytes(std::string(300, '\xff'));
  EXPECT_TRUE(text::is_valid_utf8(cut));
  EXPECT_LE(cut.size(), 200u);
}

// The excerpt's cut keeps what a reader sees as one letter whole: a joined emoji, a flag, a skin
// tone, a letter and its accent, and an escape of the JSON a program printed.
TEST(CliOutputClamp, KeepsLettersAndEscapesWhole) {
  struct Case {
    const char* what;
    std::string letter;
  };
  const std::vector<Case> cases{
      {"a joined family", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"a flag", "\U0001F1EA\U0001F1F8"},
      {"a skin tone", "\U0001F44D\U0001F3FD"},
      {"an accent after its letter", "e\u0301\u0301"},
      {"an escaped Hebrew letter", "\\u05e9"},
      {"an escaped pair of surrogates", "\\ud83d\\ude00"},
      {"an escaped backslash", "\\\\"},
  };
  for (const Case& c : cases) {
    // Ending one byte past the 197 the text may keep: it goes whole.
    const std::size_t across = 197 - c.letter.size() + 1;
    EXPECT_EQ(clamp_to_bytes(std::string(across, 'a') + c.letter + std::string(20, 'b')),
              std::string(across, 'a') + "\u2026")
        << c.what;
    // Ending at byte 197: it stays whole.
    const std::size_t within = across - 1;
    EXPECT_EQ(clamp_to_bytes(std::string(within, 'a') + c.letter + std::string(20, 'b')),
              std::string(within, 'a') + c.letter + "\u2026")
        << c.what;
  }
}

}  // namespace
}  // namespace velmoria::cli_output
