// Strings read and written a word at a time: a byte that needs care is found wherever it falls in
// a word or at its edges, and both directions still agree with the JSON library byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "core/json_scan.h"
#include "core/json_text.h"
#include "core/text/utf8.h"

namespace velmoria {
namespace {

TEST(JsonPlainRun, EveryByteThatNeedsCareIsFoundAtEveryPlace) {
  const std::string specials[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x01", "\x1f", "\xC3\xA9", "\xE2\x82\xAC",
                                  "\xF0\x9F\x98\x80",
                                  "\x80", "\x9f", "\xff"};
  for (const auto& special : specials) {
    for (std::size_t place = 0; place <= 20; ++place) {
      std::string text(24, 'a');
      text.replace(place, 1, special);
      SCOPED_TRACE(::testing::Message() << "byte " << static_cast<int>(static_cast<unsigned char>(special[0])) << " at "
                                        << place);
      EXPECT_EQ(json_scan::plain_run_end(text.data(), text.data() + text.size()), text.data() + place);
      if (!text::is_valid_utf8(text)) continue;  // a stray byte: found, and refused as before

      std::string written;
      json_text::append_string(written, text);
      EXPECT_EQ(written, Json(text).dump());

      std::string read;
      json_scan::Scanner scan(written);
      EXPECT_TRUE(scan.read_string(read));
      EXPECT_TRUE(scan.at_end());
      EXPECT_EQ(read, text);
    }
  }
}

TEST(JsonPlainRun, TextIsValidUtf8WhereverItsFirstNonAsciiByteFalls) {
  for (std::size_t place = 0; place <= 20; ++place) {
    std::string text(24, 'a');
    SCOPED_TRACE(place);
    text.replace(place, 1, "\xC3\xA9");
    EXPECT_TRUE(text::is_valid_utf8(text));
    text.replace(place, 2, "\xC3(");
    EXPECT_FALSE(text::is_valid_utf8(text));
    text.replace(place, 2, "\x80");
    EXPECT_FALSE(text::is_valid_utf8(text));
  }
}

TEST(JsonPlainRun, PlainTextRunsToTheEnd) {
  // Every byte from space to DEL but the quote and the backslash, at every length up to three words.
  std::string plain;
  for (int c = 0x20; c < 0x80; ++c)
    if (c != '"' && c != '\\') plain.push_back(static_cast<char>(c));
  for (std::size_t length = 0; length <= plain.size(); ++length) {
    const std::string text = plain.substr(plain.size() - length);
    SCOPED_TRACE(length);
    EXPECT_EQ(json_scan::plain_run_end(text.data(), text.data() + text.size()), text.data() + text.size());
    std::string written;
    json_text::append_string(written, text);
    EXPECT_EQ(written, "\"" + text + "\"");
  }
}

}  // namespace
}  // namespace velmoria
