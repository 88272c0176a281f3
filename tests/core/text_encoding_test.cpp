#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/text/base64.h"
#include "core/text/hex.h"
#include "core/text/sha256.h"
#include "core/text/url_encode.h"
#include "core/text/uuid.h"

namespace velmoria::text {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;

// Every byte value once, so an encoder that mishandles the sign of char shows up.
std::string all_bytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// ---- UUID -----------------------------------------------------------------------------------

TEST(Uuid, GeneratedValuesAreCanonicalUniqueAndRandomInEveryFreeDigit) {
  constexpr int kCount = 2000;
  std::set<std::string> seen;
  std::set<char> variants;
  std::set<char> digits_at[36];
  for (int i = 0; i < kCount; ++i) {
    const std::string id = uuid_v4();
    ASSERT_TRUE(is_canonical_uuid4(id)) << id;
    seen.insert(id);
    variants.insert(id[19]);
    for (std::size_t k = 0; k < id.size(); ++k) digits_at[k].insert(id[k]);
  }
  EXPECT_EQ(seen.size(), std::size_t{kCount});
  // All four variant digits occur: the two random bits next to the variant bits are kept.
  EXPECT_EQ(variants, (std::set<char>{'8', '9', 'a', 'b'}));
  // Every free position takes all 16 digits over 2000 draws (a stuck nibble would show as one).
  for (std::size_t k : {0u, 7u, 9u, 12u, 15u, 17u, 20u, 24u, 35u})
    EXPECT_EQ(digits_at[k].size(), 16u) << "position " << k;
}

// Ids come from a batch of random bytes drawn ahead: a forked child must not hand out the ids its
// parent is about to.
TEST(Uuid, ForkedChildDoesNotRepeatItsParentsNextId) {
  (void)uuid_v4();  // the parent's batch is drawn and partly used
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string id = uuid_v4();
    const bool written = ::write(fds[1], id.data(), id.size()) == static_cast<ssize_t>(id.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  char buffer[64] = {};
  const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, 36);
  const std::string from_child(buffer, static_cast<std::size_t>(got));
  const std::string parents_next = uuid_v4();
  EXPECT_TRUE(is_canonical_uuid4(from_child)) << from_child;
  EXPECT_NE(from_child, parents_next);
}

TEST(Uuid, CanonicalFormCheck) {
  struct Case {
    std::string_view text;
    bool ok;
  };
  const Case cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"00000000-0000-4000-8000-000000000000", true},
      {"ffffffff-ffff-4fff-bfff-ffffffffffff", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", false},  // upper case
      {"0f8fad5b-d9cb-469f-A165-70867728950e", false},  // one upper-case digit
      {"0f8fad5b-d9cb-169f-a165-70867728950e", false},  // version 1
      {"0f8fad5b-d9cb-469f-c165-70867728950e", false},  // variant 110x (Microsoft)
      {"0f8fad5b-d9cb-469f-7165-70867728950e", false},  // variant 0xxx (NCS)
      {"0f8fad5bd9cb469fa16570867728950e", false},      // no hyphens
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},   // 35 characters
      {"0f8fad5b-d9cb-469f-a165-70867728950e0", false}, // 37 characters
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", false},
      {"0f8fad5b-d9cb-469fa-165-70867728950e", false},  // hyphen moved
      {"0f8fad5g-d9cb-469f-a165-70867728950e", false},  // 'g'
      {"0f8fad5b d9cb-469f-a165-70867728950e", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_canonical_uuid4(c.text), c.ok) << c.text;
}

// ---- SHA-256 --------------------------------------------------------------------------------

struct ShaVector {
  std::string message;
  std::string_view digest;
};

// FIPS 180-2 examples and the NIST byte-oriented vectors, plus a message with a NUL in it.
std::vector<ShaVector> sha_vectors() {
  return {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"a\0b"s, "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
}

TEST(Sha256, OneShotMatchesKnownVectors) {
  for (const auto& v : sha_vectors()) {
    EXPECT_EQ(sha256_hex(v.message), v.digest) << "message of " << v.message.size() << " bytes";
    EXPECT_EQ(hex_encode(sha256(v.message)), v.digest);
  }
}

TEST(Sha256, IncrementalMatchesOneShotWhateverTheSplit) {
  for (const auto& v : sha_vectors()) {
    if (v.message.size() > 200) continue;
    for (std::size_t cut = 0; cut <= v.message.size(); ++cut) {
      Sha256 h;
      h.update(std::string_view(v.message).substr(0, cut)).update(std::string_view(v.message).substr(cut));
      EXPECT_EQ(h.finish_hex(), v.digest) << "cut at " << cut;
    }
  }
  // The million 'a's in 1000-byte chunks, through the byte-span overload.
  const std::vector<std::uint8_t> chunk(1000, 'a');
  Sha256 h;
  for (int i = 0; i < 1000; ++i) h.update(chunk);
  EXPECT_EQ(h.finish_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, FinishStartsOverAndMovedHasherKeepsItsState) {
  Sha256 h;
  h.update("ab");
  Sha256 moved(std::move(h));
  moved.update("c");
  EXPECT_EQ(moved.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // After finish the same object hashes a fresh message, not "abc" + more.
  EXPECT_EQ(moved.finish_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  moved.update("abc");
  Sha256 assigned;
  assigned.update("junk");
  assigned = std::move(moved);
  EXPECT_EQ(assigned.finish(), sha256("abc"));
}

// ---- Base64 ---------------------------------------------------------------------------------

TEST(Base64, EncodesRfc4648Vectors) {
  struct Case {
    std::string_view in, padded, unpadded;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.in), c.padded);
    EXPECT_EQ(base64_encode(c.in, Base64Padding::without), c.unpadded);
    EXPECT_EQ(base64url_encode(c.in), c.padded);
    EXPECT_EQ(base64url_encode(c.in, Base64Padding::without), c.unpadded);
    EXPECT_EQ(base64_decode(c.padded).value(), c.in);
    EXPECT_EQ(base64url_decode(c.padded).value(), c.in);
    EXPECT_EQ(base64_decode(c.unpadded, Base64Mode::lenient).value(), c.in);
  }
}

TEST(Base64, AlphabetsDifferOnlyInTheLastTwoDigits) {
  const std::string bytes = "\xfb\xff\xbf"s;  // 111110 111111 111110 111111
  EXPECT_EQ(base64_encode(bytes), "+/+/");
  EXPECT_EQ(base64url_encode(bytes), "-_-_");
  EXPECT_EQ(base64_encode("\xff"s), "/w==");
  EXPECT_EQ(base64url_encode("\xff"s, Base64Padding::without), "_w");
  EXPECT_EQ(base64url_decode("-_-_").value(), bytes);
}

TEST(Base64, RoundTripsEveryByteAtEveryLength) {
  const std::string bytes = all_bytes();
  for (std::size_t len = 0; len <= bytes.size(); ++len) {
    // Rotate so each length ends on different byte values.
    std::string in = bytes.substr(len % 256) + bytes.substr(0, len % 256);
    in.resize(len);
    for (auto pad : {Base64Padding::with, Base64Padding::without}) {
      const auto mode = pad == Base64Padding::with ? Base64Mode::strict : Base64Mode::lenient;
      EXPECT_EQ(base64_decode(base64_encode(in, pad), mode).value(), in) << len;
      EXPECT_EQ(base64url_decode(base64url_encode(in, pad), mode).value(), in) << len;
    }
  }
}

struct RejectCase {
  std::string text;
  std::size_t offset;
  std::string_view message;  // a fragment of the expected message
};

TEST(Base64, StrictModeRefusesAllButTheCanonicalText) {
  const RejectCase cases[] = {
      {"Zm9v YmFy", 4, "white space"},
      {"Zm9vYmFy\n", 8, "white space"},
      {"\tZm9v", 0, "white space"},
      {"Zg", 2, "missing padding"},
      {"Zm8", 3, "missing padding"},
      {"Zg=", 2, "1 padding character(s) where 2 belong"},
      {"Zm8==", 3, "2 padding character(s) where 1 belong"},
      {"Zg===", 2, "3 padding character(s) where 2 belong"},
      {"Zm9v=", 4, "after a complete group"},
      {"====", 0, "after a complete group"},
      {"Zg==Zg==", 2, "before the end"},
      {"Z", 0, "one character in the last group"},
      {"Zm9vY===", 4, "one character in the last group"},
      {"Zh==", 1, "non-zero bits"},  // 'h' leaves 0001 below the byte
      {"Zm9=", 2, "non-zero bits"},  // '9' leaves 01
      {"Zm9v!A==", 4, "'!' is not a base64 character"},
      {"Zm-v", 2, "belongs to the base64url alphabet"},
      {"Zm9v\xc3\xa9", 4, "byte 0xc3"},
      {"Zm\0v"s, 2, "byte 0x00"},
  };
  for (const auto& c : cases) {
    const auto r = base64_decode(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().offset, c.offset) << c.text;
    EXPECT_THAT(r.error().message, HasSubstr(c.message)) << c.text;
    EXPECT_THAT(r.error().display(), HasSubstr("base64")) << c.text;
  }
  const auto url = base64url_decode("Zm+v");
  ASSERT_FALSE(url.has_value());
  EXPECT_THAT(url.error().message, HasSubstr("belongs to the base64 alphabet, not base64url"));
}

TEST(Base64, LenientModeRelaxesOnlyPaddingAndTrailingBits) {
  struct Accept {
    std::string_view text, bytes;
  };
  const Accept accepted[] = {{"Zg", "f"}, {"Zg==", "f"}, {"Zm8", "fo"}, {"Zh", "f"}, {"Zm9", "fo"}, {"", ""}};
  for (const auto& a : accepted) {
    const auto r = base64_decode(a.text, Base64Mode::lenient);
    ASSERT_TRUE(r.has_value()) << a.text << ": " << r.error().display();
    EXPECT_EQ(*r, a.bytes) << a.text;
  }
  for (std::string_view bad : {"Zg=", "Zg===", "Z", "Zm9v=", " Zg", "Zg\n", "Zg==Zg", "Z-g"})
    EXPECT_FALSE(base64_decode(bad, Base64Mode::lenient).has_value()) << bad;
}

// ---- Hex ------------------------------------------------------------------------------------

TEST(Hex, EncodesLowerCaseAndRoundTripsEveryByte) {
  EXPECT_EQ(hex_encode(""), "");
  EXPECT_EQ(hex_encode("\x00\x7f\x80\xff"s), "007f80ff");
  const std::uint8_t raw[] = {0xde, 0xad, 0xbe, 0xef};
  EXPECT_EQ(hex_encode(raw), "deadbeef");
  const std::string bytes = all_bytes();
  const std::string hex = hex_encode(bytes);
  ASSERT_EQ(hex.size(), 512u);
  EXPECT_EQ(hex.substr(0, 8), "00010203");
  EXPECT_EQ(hex.substr(504), "fcfdfeff");
  EXPECT_EQ(hex_decode(hex).value(), bytes);
}

TEST(Hex, DecodeAcceptsBothCasesAndRefusesEverythingElse) {
  EXPECT_EQ(hex_decode("DeadBEEF").value(), "\xde\xad\xbe\xef"s);
  EXPECT_EQ(hex_decode("").value(), "");
  const RejectCase cases[] = {
      {"abc", 3, "odd length"},
      {"0g", 1, "not a hex digit"},
      {"g0", 0, "not a hex digit"},
      {"0x00", 1, "not a hex digit"},
      {"00 11", 5, "odd length"},
      {"00 1", 2, "not a hex digit"},
      {"ab\xc3\xa9", 2, "not a hex digit"},
      {"-1", 0, "not a hex digit"},
  };
  for (const auto& c : cases) {
    const auto r = hex_decode(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().offset, c.offset) << c.text;
    EXPECT_THAT(r.error().display(), HasSubstr(c.message)) << c.text;
  }
}

TEST(UrlEncode, PercentAndFormEncodingOfEveryKindOfByte) {
  struct Case {
    std::string in, percent, form;
  };
  const Case cases[] = {
      {"", "", ""},
      {"a b", "a%20b", "a+b"},
      {"AZaz09-._", "AZaz09-._", "AZaz09-._"},
      {"~*", "~%2A", "%7E*"},
      {"\xc3\xa9", "%C3%A9", "%C3%A9"},
      {"://", "%3A%2F%2F", "%3A%2F%2F"},
      {"a+b&c=d", "a%2Bb%26c%3Dd", "a%2Bb%26c%3Dd"},
      {std::string("\0\xff", 2), "%00%FF", "%00%FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(c.in), c.percent) << c.in;
    EXPECT_EQ(form_urlencode(c.in), c.form) << c.in;
  }
}

}  // namespace
}  // namespace velmoria::text
