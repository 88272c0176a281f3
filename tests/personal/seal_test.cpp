// The two sealing schemes: the local memory seal and the passkey recovery envelope. Fixed vectors
// were computed with an independent implementation (Python's cryptography package: HKDF-SHA256 and
// AES-GCM) from the same salt, nonce, secret and labels.
#include <gtest/gtest.h>

#include <string>

#include "auth/personal_memory_seal.h"
#include "auth/personal_prf_envelope.h"
#include "auth/vault_seal.h"
#include "core/text/base64.h"
#include "core/text/hex.h"

namespace velmoria::auth {
namespace {

namespace seal = personal_memory_seal;
namespace prf = prf_envelope;
using seal::PersonalMemorySealError;
using prf::PrfEnvelopeError;

// The result is unwrapped unchecked, so the argument has to be valid hex. It suits literals
// written in this file.
std::string unhex(std::string_view hex) { return text::hex_decode(hex).value(); }

// Hands out the given bytes in order: the salt first, then the nonce.
vault::RandomFill fixed(std::string bytes) {
  // The position sits behind a shared pointer for two reasons: the lambda is not mutable, so it
  // could not advance an offset captured by value, and copies of the returned function go on from
  // one common position instead of starting again at the salt.
  auto offset = std::make_shared<std::size_t>(0);
  return [bytes, offset](std::span<unsigned char> out) {
    // A request that does not fit is refused whole and the offset stays put. With 28 bytes, a
    // 16-byte and then a 12-byte request use up the supply (16 + 12 = 28), and a further non-empty
    // request fails.
    if (*offset + out.size() > bytes.size()) return false;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(*offset), out.size(), out.begin());
    *offset += out.size();
    return true;
  };
}

// Builds consecutive byte values: range(0xa0, 12) gives a0 to ab. Values above 0x7f are stored by
// bit pattern, so from + count must stay within 256.
std::string range(int from, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<char>(from + i));
  return out;
}

// Works on its own copy, so the caller's envelope can be reused for the next case. Toggling the
// lowest bit guarantees a byte that differs from the old one; the index must lie inside the
// string.
std::string flip(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  return bytes;
}

TEST(VaultKeyDerivation, MatchesTheHkdfReferenceVector) {
  // RFC 5869, test case 1 (SHA-256): the first 32 bytes of its 42-byte output.
  vault::Key key{};
  // The arguments are secret, salt, label and output. HKDF produces its output in 32-byte SHA-256
  // blocks, so a 32-byte key equals the start of the vector's longer output.
  ASSERT_TRUE(vault::hkdf_sha256(std::string(22, '\x0b'), unhex("000102030405060708090a0b0c"),
                                 unhex("f0f1f2f3f4f5f6f7f8f9"), key));
  EXPECT_EQ(text::hex_encode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size())),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf");
  // Each scheme's own label yields its own key from the same secret and salt.
  auto memory = seal::derive_kek("correct horse battery staple", range(0, 16)).value();
  EXPECT_EQ(text::hex_encode(std::string_view(reinterpret_cast<const char*>(memory.data()), 32)),
            "1d55701ebe2d70a1b6a5daa882036eba426e1141a8c0556482f7fdd34757c0e2");
  auto recovery = prf::derive_kek(std::string(32, '\x11'), range(0x20, 16)).value();
  EXPECT_EQ(text::hex_encode(std::string_view(reinterpret_cast<const char*>(recovery.data()), 32)),
            "5bb4cb3b3a5abe0d578a60bf9f2d9fec64676e54b47d445dccb60f35729e7bd8");
}

TEST(MemorySeal, FixedVectorSealsAndOpens) {
  // The layout is one version byte, 16 salt bytes, 12 nonce bytes, then the ciphertext and a
  // 16-byte tag. The 17-character plaintext therefore gives 1 + 16 + 12 + 17 + 16 = 62 bytes.
  const std::string expected = unhex(
      "01000102030405060708090a0b0c0d0e0fa0a1a2a3a4a5a6a7a8a9aaab85c4ecdc033b9563802ee00030997aebfa175ef4e7bab6e5ecf"
      "e8e577f2a7cff0b");
  // The context is spelled out here but built with record_context when opening below, so the test
  // also pins how scope and record type are joined. Changing that separator would leave stored
  // envelopes unopenable.
  auto sealed = seal::seal("correct horse battery staple", "scope-1|fact", "remember the milk",
                           fixed(range(0, 16) + range(0xa0, 12)));
  ASSERT_TRUE(sealed);
  // Both sides are compared as hex so that a mismatch prints readable text instead of raw bytes.
  EXPECT_EQ(text::hex_encode(*sealed), text::hex_encode(expected));
  EXPECT_EQ(seal::unseal("correct horse battery staple", seal::record_context("scope-1", "fact"), expected).value(),
            "remember the milk");
}

TEST(MemorySeal, EverySealIsFreshAndOpensOnlyInItsOwnContext) {
  const std::string credential = "correct horse battery staple";
  const std::string context = seal::record_context("brain-1", "decision");
  // No random source is passed, so the default one supplies salt and nonce. The same inputs sealed
  // twice must still give different envelopes, and both must open.
  auto first = seal::seal(credential, context, "chose the blue one").value();
  auto second = seal::seal(credential, context, "chose the blue one").value();
  EXPECT_NE(first, second);
  // The overhead is fixed at 45 bytes: version 1, salt 16, nonce 12, tag 16. The 18-character text
  // becomes 63 bytes.
  EXPECT_EQ(first.size(), std::string("chose the blue one").size() + 45);
  EXPECT_EQ(seal::unseal(credential, context, first).value(), "chose the blue one");
  EXPECT_EQ(seal::unseal(credential, context, second).value(), "chose the blue one");

  // Each row changes one thing about an envelope that opens. Offsets follow the layout: version at
  // 0, salt 1 to 16, nonce 17 to 28, ciphertext from 29, tag in the last 16 bytes. A wrong version
  // or fewer than 45 bytes is Malformed; a wrong key, context or altered byte gives the same
  // UnsealFailed, so the caller cannot tell which it was. The last row breaks two rules at once to
  // fix their order: the credential is checked before the envelope.
  struct Case {
    std::string name, credential, context, envelope;
    PersonalMemorySealError error;
  } cases[] = {
      {"another credential", "correct horse battery stapler", context, first, PersonalMemorySealError::UnsealFailed},
      {"another scope", credential, seal::record_context("brain-2", "decision"), first,
       PersonalMemorySealError::UnsealFailed},
      {"another record type", credential, seal::record_context("brain-1", "fact"), first,
       PersonalMemorySealError::UnsealFailed},
      {"the thread list's context", credential, seal::thread_snapshot_context("brain-1"), first,
       PersonalMemorySealError::UnsealFailed},
      {"salt changed", credential, context, flip(first, 1), PersonalMemorySealError::UnsealFailed},
      {"nonce changed", credential, context, flip(first, 20), PersonalMemorySealError::UnsealFailed},
      {"ciphertext changed", credential, context, flip(first, 29), PersonalMemorySealError::UnsealFailed},
      {"tag changed", credential, context, flip(first, first.size() - 1), PersonalMemorySealError::UnsealFailed},
      {"unknown version", credential, context, std::string("\x02") + first.substr(1), PersonalMemorySealError::Malformed},
      {"44 bytes", credential, context, first.substr(0, 44), PersonalMemorySealError::Malformed},
      {"empty", credential, context, "", PersonalMemorySealError::Malformed},
      {"empty credential before a malformed envelope", "", context, "x", PersonalMemorySealError::EmptyCredential},
  };
  for (const auto& c : cases) {
    auto opened = seal::unseal(c.credential, c.context, c.envelope);
    // The assertion guards the next line, since there is no error to read when the envelope
    // opened.
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.error) << c.name;
  }
  EXPECT_EQ(seal::display(PersonalMemorySealError::UnsealFailed),
            "unseal failed \u2014 wrong credential, wrong context, or a tampered envelope");
  EXPECT_EQ(seal::display(PersonalMemorySealError::Malformed), "envelope is malformed (truncated or unknown version)");
}

TEST(MemorySeal, LimitsAndTheOrderOfChecks) {
  const std::string largest(seal::kMaxPlaintextBytes, 'a');
  auto sealed = seal::seal("k", "ctx", largest);
  ASSERT_TRUE(sealed);
  // The limit is exclusive: 1048620 - 45 = 1048575, one byte below 1 MiB.
  EXPECT_EQ(sealed->size(), 1048620u);
  EXPECT_EQ(seal::unseal("k", "ctx", *sealed).value(), largest);

  // A random source that fails on every call. Any row expecting another error than Rng proves that
  // its check ran before salt or nonce were requested.
  auto never = [](std::span<unsigned char>) { return false; };
  struct Case {
    std::string name, credential, plaintext;
    PersonalMemorySealError error;
  } cases[] = {
      {"1 MiB", "k", std::string(1048576, 'a'), PersonalMemorySealError::PlaintextLength},
      {"empty plaintext", "k", "", PersonalMemorySealError::PlaintextLength},
      {"empty credential first", "", "", PersonalMemorySealError::EmptyCredential},
      {"checks before randomness", "", "fine", PersonalMemorySealError::EmptyCredential},
      {"random source down", "k", "fine", PersonalMemorySealError::Rng},
  };
  for (const auto& c : cases) {
    // All rows use the failing source, even those whose inputs are refused. The last row has valid
    // inputs, so it alone gets as far as the source and reports Rng.
    auto result = seal::seal(c.credential, "ctx", c.plaintext, never);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  EXPECT_EQ(seal::display(PersonalMemorySealError::PlaintextLength), "plaintext must be non-empty and shorter than 1 MiB");
  EXPECT_EQ(seal::display(PersonalMemorySealError::EmptyCredential), "personal credential must be non-empty");
}

TEST(MemorySeal, AnEnvelopeWithoutCiphertextOpensOnlyWhenItsTagVerifies) {
  // seal::seal refuses an empty plaintext, so the envelope is made one layer down with the same
  // key label. The label has to match, or unseal would derive another key and fail for the wrong
  // reason.
  auto bare = vault::seal("k", seal::kKeyLabel, "ctx", "").value();
  ASSERT_EQ(bare.size(), 45u);
  EXPECT_EQ(seal::unseal("k", "ctx", bare).value(), "");
  // Index 44 is the last byte of the 45, inside the tag. With no ciphertext, the tag is still what
  // decides whether the envelope opens.
  EXPECT_EQ(seal::unseal("k", "ctx", flip(bare, 44)).error(), PersonalMemorySealError::UnsealFailed);
}

TEST(PrfEnvelope, FixedVectorWrapsAndUnwraps) {
  const std::string secret(32, '\x11');
  // The recovery envelope travels as padded base64 text. The 22-character credential plus 45 bytes
  // of overhead is 67 bytes, which encodes to 92 characters ending in two padding signs.
  const std::string expected =
      "ASAhIiMkJSYnKCkqKywtLi8wMTIzNDU2Nzg5OjtA3h+FcXecOE+kR8tLSNzCWXvVwKnadM3RiupHoyunuoyH3XmbAQ==";
  auto wrapped = prf::wrap_credential(secret, "my personal credential", fixed(range(0x20, 16) + range(0x30, 12)));
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(*wrapped, expected);
  EXPECT_EQ(prf::unwrap_credential(secret, expected).value(), "my personal credential");
  EXPECT_TRUE(prf::verify_envelope_roundtrips(secret, expected, "my personal credential"));
}

TEST(PrfEnvelope, SizesAndCredentialLimits) {
  const std::string secret(32, '\x42');
  auto thirty_two = prf::wrap_credential(secret, std::string(32, 'c')).value();
  // 32 + 45 = 77 bytes, rounded up to 26 groups of three, gives 26 * 4 = 104 characters.
  EXPECT_EQ(thirty_two.size(), 104u);
  auto largest = prf::wrap_credential(secret, std::string(8191, 'c'));
  ASSERT_TRUE(largest);
  // The longest credential allowed: 8191 + 45 = 8236 bytes, which is 2746 groups of three and so
  // 10984 characters.
  EXPECT_EQ(largest->size(), 10984u);
  EXPECT_EQ(text::base64_decode(*largest)->size(), 8236u);
  EXPECT_EQ(prf::unwrap_credential(secret, *largest).value(), std::string(8191, 'c'));
  // The two sides just outside the range: 8192 is one byte too long, and empty is one too short.
  for (const auto& refused : {std::string(8192, 'c'), std::string()})
    EXPECT_EQ(prf::wrap_credential(secret, refused).error(), PrfEnvelopeError::CredentialLength) << refused.size();
  EXPECT_EQ(prf::display(PrfEnvelopeError::CredentialLength), "credential must be non-empty and shorter than 8 KiB");
  // One byte less than the 32-byte secrets that succeed in this test.
  EXPECT_EQ(prf::wrap_credential(std::string(31, 'x'), "credential").error(), PrfEnvelopeError::PrfTooShort);
  EXPECT_NE(prf::wrap_credential(secret, "same").value(), prf::wrap_credential(secret, "same").value());
}

TEST(PrfEnvelope, RefusesWhatItCannotTrust) {
  const std::string secret(32, '\x42');
  const std::string text = prf::wrap_credential(secret, "hunter22-credential").value();
  const std::string bytes = text::base64_decode(text).value();
  auto encode = [](const std::string& raw) { return text::base64_encode(raw); };
  // The first four rows are faults of the base64 text itself; replacing the character at index 10
  // keeps the length, so the alphabet is what gets refused. The next two decode well but have a
  // bad length or version. The flipped bytes fall in the salt (5), nonce (18), ciphertext (30) and
  // the first tag byte (size - 16), and all end as DecryptFailed.
  struct Case {
    std::string name, secret, envelope;
    PrfEnvelopeError error;
  } cases[] = {
      {"url-safe alphabet", secret, text.substr(0, 10) + "-" + text.substr(11), PrfEnvelopeError::Malformed},
      {"underscore", secret, text.substr(0, 10) + "_" + text.substr(11), PrfEnvelopeError::Malformed},
      {"padding missing", secret, text.substr(0, text.find('=')), PrfEnvelopeError::Malformed},
      {"surplus padding", secret, text + "==", PrfEnvelopeError::Malformed},
      {"44 bytes", secret, encode(bytes.substr(0, 44)), PrfEnvelopeError::Malformed},
      {"version 2", secret, encode("\x02" + bytes.substr(1)), PrfEnvelopeError::Malformed},
      {"another secret", std::string(32, '\x43'), text, PrfEnvelopeError::DecryptFailed},
      {"salt changed", secret, encode(flip(bytes, 5)), PrfEnvelopeError::DecryptFailed},
      {"nonce changed", secret, encode(flip(bytes, 18)), PrfEnvelopeError::DecryptFailed},
      {"ciphertext changed", secret, encode(flip(bytes, 30)), PrfEnvelopeError::DecryptFailed},
      {"tag changed", secret, encode(flip(bytes, bytes.size() - 16)), PrfEnvelopeError::DecryptFailed},
      {"secret too short", std::string(16, '\x42'), text, PrfEnvelopeError::PrfTooShort},
  };
  for (const auto& c : cases) {
    auto opened = prf::unwrap_credential(c.secret, c.envelope);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.error) << c.name;
  }
  // Non-zero bits after the last encoded byte are not canonical: refused before any decryption
  // (the canonical spelling of the same 46 bytes reaches the cipher and fails there).
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // 46 bytes is one more than the 45-byte minimum, so the length check passes. 46 leaves one byte
  // over after 15 groups of three, hence the two padding signs asserted next.
  std::string canonical = encode(bytes.substr(0, 46));
  ASSERT_EQ(canonical.substr(canonical.size() - 2), "==");
  EXPECT_EQ(prf::unwrap_credential(secret, canonical).error(), PrfEnvelopeError::DecryptFailed);
  std::string odd = canonical;
  // The character just before the two padding signs. It carries two data bits and four unused
  // bits.
  char& last = odd[odd.size() - 3];
  // In the canonical form the four unused bits are zero, so the character's position is 0, 16, 32
  // or 48. Adding one sets an unused bit without changing the decoded bytes, and cannot run off
  // the end of the alphabet.
  last = alphabet[alphabet.find(last) + 1];
  EXPECT_EQ(prf::unwrap_credential(secret, odd).error(), PrfEnvelopeError::Malformed);

  // A sealed plaintext that is not UTF-8 is not a credential.
  auto binary = vault::seal(secret, prf::kKeyLabel, prf::kAssociatedData, "\xff\xfe").value();
  // The key and tag are right here, so the refusal comes after decryption, yet it is reported with
  // the same error as a wrong secret.
  EXPECT_EQ(prf::unwrap_credential(secret, encode(binary)).error(), PrfEnvelopeError::DecryptFailed);
  // An envelope with no ciphertext opens to the empty text when its tag verifies.
  auto bare = vault::seal(secret, prf::kKeyLabel, prf::kAssociatedData, "").value();
  EXPECT_EQ(prf::unwrap_credential(secret, encode(bare)).value(), "");
}

TEST(PrfEnvelope, SelfTestAcceptsOnlyTheExactCredential) {
  const std::string secret(32, '\x07');
  const std::string text = prf::wrap_credential(secret, "exact-credential").value();
  EXPECT_TRUE(prf::verify_envelope_roundtrips(secret, text, "exact-credential"));
  // A change in the last letter, a trailing space, a prefix and the empty text. The envelope
  // itself opens in each case; the comparison fails, and that too is reported as DecryptFailed.
  for (const char* other : {"exact-credentiaL", "exact-credential ", "exact-cred", ""})
    EXPECT_EQ(prf::verify_envelope_roundtrips(secret, text, other).error(), PrfEnvelopeError::DecryptFailed) << other;
  EXPECT_EQ(prf::verify_envelope_roundtrips(std::string(32, '\x08'), text, "exact-credential").error(),
            PrfEnvelopeError::DecryptFailed);
  EXPECT_EQ(prf::display(PrfEnvelopeError::DecryptFailed),
            "decryption failed \u2014 wrong passkey/PRF secret or tampered ciphertext");
}

}  // namespace
}  // namespace velmoria::auth
