/*
 * Seals a credential under a PRF secret into base64 text, opens such text again, and can check
 * that an envelope gives back an expected credential. Wrapping runs from length checks through
 * vault::seal to encoding; unwrapping reverses that and adds checks on format, version and text.
 * The key label and associated data are fixed constants shared by both directions, so changing
 * either makes existing envelopes unopenable. Decrypted or raw sealed bytes that are not handed to
 * the caller are wiped before returning.
 */
#include "auth/personal_prf_envelope.h"

#include "core/text/base64.h"
#include "core/text/utf8.h"

namespace velmoria::auth::prf_envelope {
namespace {

PrfEnvelopeError from_fault(vault::Fault fault) {
  switch (fault) {
    case vault::Fault::Rng: return PrfEnvelopeError::Rng;
    case vault::Fault::Malformed: return PrfEnvelopeError::Malformed;
    case vault::Fault::Rejected: return PrfEnvelopeError::DecryptFailed;
    case vault::Fault::CryptoInvariant: break;
  }
  return PrfEnvelopeError::CryptoInvariant;
}

}  // namespace

std::string_view display(PrfEnvelopeError error) {
  switch (error) {
    case PrfEnvelopeError::PrfTooShort: return "prf_secret must be at least 32 bytes (WebAuthn PRF output)";
    case PrfEnvelopeError::CredentialLength: return "credential must be non-empty and shorter than 8 KiB";
    case PrfEnvelopeError::Malformed: return "envelope is malformed (bad base64, truncated, or unknown version)";
    case PrfEnvelopeError::DecryptFailed: return "decryption failed \u2014 wrong passkey/PRF secret or tampered ciphertext";
    case PrfEnvelopeError::Rng: return "the platform RNG failed";
    case PrfEnvelopeError::CryptoInvariant: return "an internal crypto invariant was violated";
  }
  return "an internal crypto invariant was violated";
}

Expected<vault::Key, PrfEnvelopeError> derive_kek(std::string_view prf_secret, std::string_view salt) {
  vault::Key key{};
  if (!vault::hkdf_sha256(prf_secret, salt, kKeyLabel, key)) return std::unexpected(PrfEnvelopeError::CryptoInvariant);
  return key;
}

// Both directions refuse a PRF secret shorter than a WebAuthn output themselves, so a caller that
// forgot its own check cannot derive a key from an empty or truncated secret.
Expected<std::string, PrfEnvelopeError> wrap_credential(std::string_view prf_secret, std::string_view credential,
                                                        const vault::RandomFill& random) {
  // The credential is checked before the secret, so when both are bad the caller sees
  // CredentialLength. Sizes 1 to 8191 pass.
  if (credential.empty() || credential.size() > kMaxCredentialBytes)
    return std::unexpected(PrfEnvelopeError::CredentialLength);
  if (prf_secret.size() < kMinPrfSecretBytes) return std::unexpected(PrfEnvelopeError::PrfTooShort);
  auto sealed = vault::seal(prf_secret, kKeyLabel, kAssociatedData, credential, random);
  if (!sealed) return std::unexpected(from_fault(sealed.error()));
  std::string text = text::base64_encode(*sealed);
  // The caller receives only the text, so the raw envelope is cleared once it has been encoded.
  vault::wipe(*sealed);
  return text;
}

Expected<std::string, PrfEnvelopeError> unwrap_credential(std::string_view prf_secret, std::string_view envelope_text) {
  auto envelope = text::base64_decode(envelope_text, text::Base64Mode::strict);
  if (!envelope) return std::unexpected(PrfEnvelopeError::Malformed);
  // The size test must come first, since it guards the read of byte 0. The cast matters where char
  // is signed: a byte 0xff would otherwise compare as -1 instead of 255.
  if (envelope->size() < vault::kMinEnvelopeBytes || static_cast<std::uint8_t>((*envelope)[0]) != vault::kVersion)
    return std::unexpected(PrfEnvelopeError::Malformed);
  // Comes after the format checks, so a malformed envelope reports Malformed even when the secret
  // is also too short.
  if (prf_secret.size() < kMinPrfSecretBytes) return std::unexpected(PrfEnvelopeError::PrfTooShort);
  auto opened = vault::open(prf_secret, kKeyLabel, kAssociatedData, *envelope);
  if (!opened) return std::unexpected(from_fault(opened.error()));
  // Bytes that decrypt correctly but are not UTF-8 cannot be a credential. They are wiped and
  // reported like a failed decryption.
  if (!text::is_valid_utf8(*opened)) {
    vault::wipe(*opened);
    return std::unexpected(PrfEnvelopeError::DecryptFailed);
  }
  return std::move(*opened);
}

Expected<void, PrfEnvelopeError> verify_envelope_roundtrips(std::string_view prf_secret,
                                                            std::string_view envelope_text,
                                                            std::string_view expected) {
  // TRY returns unwrap's own error unchanged, so DecryptFailed from this function can mean either
  // a failed opening or a mismatch.
  auto unwrapped = TRY(unwrap_credential(prf_secret, envelope_text));
  bool equal = vault::constant_time_equal(unwrapped, expected);
  // The result is saved first so that the decrypted copy is wiped on both outcomes.
  vault::wipe(unwrapped);
  if (!equal) return std::unexpected(PrfEnvelopeError::DecryptFailed);
  return {};
}

}  // namespace velmoria::auth::prf_envelope
