// What a member reads of a program's or provider's words: nothing in it hides or reorders text,
// whichever way the words reached the sentence, while every script, accent and emoji stays as it
// was written; and the provider's words, when they are cut, are cut after a whole word.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli_output/cli_output.h"
#include "cli_output/model_failure.h"
#include "core/text/utf8.h"

namespace velmoria::cli_output {
namespace {

using Class = ModelFailureClass;

std::string utf8(char32_t c) {
  std::string out;
  text::append_utf8(out, c);
  return out;
}

// "X" in a shape stands for the character under test.
std::string with(std::string_view shape, std::string_view inserted) {
  std::string out;
  for (char c : shape) {
    if (c == 'X') out += inserted;
    else out += c;
  }
  return out;
}

// Direction controls and marks, zero-width characters, the byte order mark and their kin.
const std::vector<char32_t> kHidden{0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069,
                                    0x200E, 0x200F, 0x061C, 0x200B, 0x200C, 0x200D, 0x2060, 0xFEFF, 0x00AD,
                                    0x180E, 0x2061, 0x206A, 0xFFF9, 0xE0001, 0xE0041};

bool holds_hidden(std::string_view text) {
  for (char32_t c : kHidden)
    if (text.find(utf8(c)) != std::string_view::npos) return true;
  return false;
}

TEST(HiddenCharacters, NoneIsLeftInAnExcerptWhereverItStands) {
  struct Place {
    std::string_view shape;
    std::string_view expected;
  };
  const std::vector<Place> places{
      {"file Xgpj.exe is too large", "file gpj.exe is too large"},
      {"Xfile gpj.exe", "file gpj.exe"},
      {"file gpj.exeX", "file gpj.exe"},
      {"fiXle", "file"},
      {"file XX gpj", "file gpj"},
      {"fileXXXgpj", "filegpj"},
      {"X file X", "file"},
      {"X", ""},
      {"a\nX\nb", "a b"},
      {"/home/Xada/notes", "~/notes"},
      {"adaX@example.com", "<email>"},
  };
  for (char32_t c : kHidden) {
    const std::string hidden = utf8(c);
    for (const Place& place : places) {
      const std::string input = with(place.shape, hidden);
      SCOPED_TRACE(fmt::format("U+{:04X} in \"{}\"", static_cast<std::uint32_t>(c), place.shape));
      const std::string said = sanitize_cli_text(input);
      EXPECT_EQ(said, place.expected);
      EXPECT_FALSE(holds_hidden(clamp_to_bytes(said)));
    }
  }
}

TEST(HiddenCharacters, AJoinerOrTagsOutOfPlaceAreDroppedToo) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"git\u200dhub", "github"},                                   // between Latin letters: a twin of the word
      {"e\u200ce", "ee"},
      {"\U0001F44D\u200d", "\U0001F44D"},                           // a joiner ending the text
      {"a\u200d\U0001F600", "a\U0001F600"},                        // a letter is no pictograph
      {"\u200d\U0001F600", "\U0001F600"},
      {"hi\U000E0069\U000E0067\U000E006E\U000E006F", "hi"},         // tags after no flag: hidden words
      {"\U0001F3F4\U000E0069\U000E0067\U000E006E\U000E006F\U000E0072\U000E0065\U000E0020\U000E0061\U000E006C\U000E006C"
       "\U000E007F",
       "\U0001F3F4"},                                                // a run of tags too long for a flag
      {"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067", "\U0001F3F4"},  // no cancel tag
      {"\u0D28\u0D4D\u200d", "\u0D28\u0D4D"},                     // after a virama, but before no letter
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(sanitize_cli_text(input), expected) << input;
}

TEST(HiddenCharacters, ScriptsAccentsAndEmojiStayAsWritten) {
  for (std::string_view text : {
           "café naïve Ångström Øresund",
           "Zürich — 東京 ✓ «quoted»",
           "\U0001F600 \U0001F44D\U0001F3FD \u2764\uFE0F 1\uFE0F\u20E3",
           "\U0001F468\u200d\U0001F469\u200d\U0001F467 family",             // joined emoji
           "\U0001F469\U0001F3FD\u200d\U0001F4BB at work",                   // a skin tone before the joiner
           "\u2764\uFE0F\u200d\U0001F525",                                   // a presentation selector before it
           "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F flag",  // a subdivision's flag
           "مرحبا بالعالم",                                                  // Arabic
           "שלום עולם",                                                      // Hebrew
           "file عربي.txt and קובץ.md",
           "\u0645\u06CC\u200c\u062E\u0648\u0627\u0647\u0645",               // Persian, a non-joiner inside the word
           "\u0915\u094D\u200d\u0937",                                       // Devanagari, a joiner after the virama
       })
    EXPECT_EQ(sanitize_cli_text(text), text);
}

// The one message in every shape a provider's or program's failure reaches the reader in.
std::vector<std::string> failure_shapes(const std::string& raw, const std::string& escaped) {
  const std::string body =
      R"({"type":"error","error":{"type":"invalid_request_error","message":")" + escaped + R"("},"request_id":"r1"})";
  std::string in_envelope;
  for (char c : body) {
    if (c == '"' || c == '\\') in_envelope += '\\';
    in_envelope += c;
  }
  std::string upstream;
  for (char c : std::string(R"({"error":{"message":")" + escaped + R"("}})")) {
    if (c == '"' || c == '\\') upstream += '\\';
    upstream += c;
  }
  return {
      "API Error: 400 " + body,                                                              // read as a tree
      "API Error: 400 " + body.substr(0, body.find(R"("},"request_id")")),                  // a body cut short
      "400: " + body,                                                                        // an HTTP reply
      R"({"type":"result","subtype":"success","is_error":true,"result":"API Error: 400 )" + in_envelope + R"("})",
      R"({"type":"result","is_error":true,"result":"API Error: 400 )" + in_envelope,         // an envelope cut short
      R"(API Error: 400 {"error":{"message":"upstream: )" + upstream + R"("}})",            // an upstream's body
      R"(API Error: 400 {"type":"error","error":{"type":"invalid_request_error","message":")" + raw + R"("}})",
  };
}

TEST(HiddenCharacters, NoneReachesAFailureSentenceWhicheverWayTheBodyIsRead) {
  const std::string expected =
      "Claude refused this request: file gpj.exe is too large. Change the request or choose another model, then try "
      "again.";
  for (char32_t c : kHidden) {
    const std::string raw = "file " + utf8(c) + "gpj.exe is too large";
    // A JSON escape of the character, as a pair of surrogates past the first plane.
    std::string escaped = "file ";
    if (c < 0x10000) {
      escaped += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(c));
    } else {
      const std::uint32_t v = static_cast<std::uint32_t>(c) - 0x10000;
      escaped += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
    }
    escaped += "gpj.exe is too large";
    for (const std::string& source : {raw, escaped}) {
      for (const std::string& text : failure_shapes(raw, source)) {
        SCOPED_TRACE(fmt::format("U+{:04X} in {}", static_cast<std::uint32_t>(c), text));
        const auto said = api_error_sentence("claude-max", text);
        ASSERT_TRUE(said.has_value());
        EXPECT_EQ(*said, expected);
        // The same line as the account walk keeps it: an excerpt first, its sentence later.
        if (text.find("API Error") == std::string::npos) continue;
        const auto walked = classify_banner(text);
        ASSERT_TRUE(walked.has_value());
        EXPECT_FALSE(holds_hidden(walked->text));
        const auto from_excerpt = api_error_sentence("claude-max", walked->text);
        ASSERT_TRUE(from_excerpt.has_value());
        EXPECT_TRUE(from_excerpt->starts_with("Claude refused this request: file gpj")) << *from_excerpt;
        EXPECT_FALSE(holds_hidden(*from_excerpt));
      }
    }
    // A caller's own reason goes through the same rule.
    EXPECT_EQ(model_failure_sentence(Class::Refused, "anthropic-api", raw), expected);
    EXPECT_EQ(model_failure_sentence(Class::NotPermitted, "claude-max", raw),
              "Claude did not permit this request: file gpj.exe is too large. Check what the account may use, or "
              "choose another model.");
  }
}

TEST(HiddenCharacters, TheProvidersWordsInEveryScriptReachTheSentence) {
  for (std::string_view words : {"הקובץ גדול מדי", "الملف كبير جدا", "Datei für Jürgen zu groß",
                                 "\U0001F468\u200d\U0001F469\u200d\U0001F467 is not a model",
                                 "\u0645\u06CC\u200c\u062E\u0648\u0627\u0647\u0645"}) {
    const std::string text = R"(API Error: 400 {"type":"error","error":{"type":"invalid_request_error","message":")" +
                             std::string(words) + R"("}})";
    EXPECT_EQ(api_error_sentence("claude-max", text),
              fmt::format("Claude refused this request: {}. Change the request or choose another model, then try again.",
                          words));
  }
}

}  // namespace
}  // namespace velmoria::cli_output
