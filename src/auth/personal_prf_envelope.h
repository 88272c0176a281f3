// The passkey recovery envelope: the personal credential sealed on this device under a key derived
// from a passkey's PRF secret, carried as standard padded base64 text. The runtime stores the text
// as an opaque blob and can never open it; only a device whose passkey evaluates the same PRF input
// can. Same byte layout as the memory seal (vault_seal.h), with its own labels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/vault_seal.h"
#include "core/error.h"

namespace velmoria::auth::prf_envelope {

// Handed to the passkey as the PRF evaluation input on every ceremony, so one passkey always
// yields the same secret.
inline constexpr std::string_view kPrfInput = "velmoria.personal.recovery.prf.v1";
inline constexpr std::string_view kKeyLabel = "velmoria.personal.recovery.kek.v1";
inline constexpr std::string_view kAssociatedData = "velmoria.personal.recovery.envelope.v1";
// A WebAuthn PRF output is 32 bytes.
inline constexpr std::size_t kMinPrfSecretBytes = 32;
// Credentials are 1 byte to one byte short of 8 KiB.
inline constexpr std::size_t kMaxCredentialBytes = 8191;

enum class PrfEnvelopeError : std::uint8_t {
  PrfTooShort,
  CredentialLength,
  Malformed,
  DecryptFailed,
  Rng,
  CryptoInvariant,
};
std::string_view display(PrfEnvelopeError error);

Expected<vault::Key, PrfEnvelopeError> derive_kek(std::string_view prf_secret, std::string_view salt);

// The envelope text of `credential`.
Expected<std::string, PrfEnvelopeError> wrap_credential(std::string_view prf_secret, std::string_view credential,
                                                        const vault::RandomFill& random = vault::system_random);
// The credential inside an envelope text; canonical base64 only, and UTF-8 text only.
Expected<std::string, PrfEnvelopeError> unwrap_credential(std::string_view prf_secret, std::string_view envelope_text);
// The self-test before recovery is armed: the envelope opens with this secret to exactly
// `expected` (compared in constant time).
Expected<void, PrfEnvelopeError> verify_envelope_roundtrips(std::string_view prf_secret,
                                                            std::string_view envelope_text,
                                                            std::string_view expected);

}  // namespace velmoria::auth::prf_envelope
