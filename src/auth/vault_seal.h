// The sealed-envelope format shared by the local personal memory store and the passkey recovery
// envelope: one self-describing byte string holding a version byte, a fresh HKDF salt, a fresh
// AES-GCM nonce, the ciphertext and its tag. The key is derived from a secret for every envelope
// (HKDF-SHA256 with the envelope's salt and a purpose label) and wiped as soon as it was used, so
// no key is ever kept. Stateless; safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velmoria::auth::vault {

inline constexpr std::uint8_t kVersion = 0x01;
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kKeyBytes = 32;
// Version, salt and nonce come before the ciphertext.
inline constexpr std::size_t kHeaderBytes = 1 + kSaltBytes + kNonceBytes;
// The shortest readable envelope: no ciphertext, only the tag.
inline constexpr std::size_t kMinEnvelopeBytes = kHeaderBytes + kTagBytes;

using Key = std::array<unsigned char, kKeyBytes>;

// Fills `out` from a secure random source; false when the source failed.
using RandomFill = std::function<bool(std::span<unsigned char> out)>;
// The system's generator (OpenSSL's, seeded by the kernel).
bool system_random(std::span<unsigned char> out);

enum class Fault : std::uint8_t {
  Rng,              // the random source failed
  CryptoInvariant,  // the crypto library refused an operation that cannot fail on valid input
  Malformed,        // too short, or an unknown version
  Rejected,         // the tag did not verify: wrong secret, wrong associated data, or changed bytes
};

// HKDF-SHA256 (RFC 5869) of `secret` with `salt` and `info`, 32 bytes. On failure `out` is zeroed.
Expected<void, Fault> hkdf_sha256(std::string_view secret, std::string_view salt, std::string_view info,
                                  Key& out);

// Seals `plaintext` under HKDF(secret, fresh salt, info), authenticating `associated` (which is not
// stored). Salt then nonce are drawn from `random`.
Expected<std::string, Fault> seal(std::string_view secret, std::string_view info, std::string_view associated,
                                  std::string_view plaintext, const RandomFill& random = system_random);

// Opens an envelope made by seal() with the same secret, info and associated data.
Expected<std::string, Fault> open(std::string_view secret, std::string_view info, std::string_view associated,
                                  std::string_view envelope);

// Overwrites a byte buffer in a way the optimiser keeps.
void wipe(std::span<unsigned char> bytes);
void wipe(std::string& bytes);

// Equal length and equal bytes, comparing every byte whatever the earlier ones were.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace velmoria::auth::vault
