/*
 * Turns a credential, a context string and a plaintext into one sealed string and back, leaving
 * the cryptography to the vault functions. Both directions pass the same key label, so an envelope
 * opens only with the credential and associated data it was sealed with. Inputs are checked first,
 * then vault faults are translated into this module's own error enum, which display turns into
 * sentences.
 */
#include "auth/personal_memory_seal.h"

namespace velmoria::auth::personal_memory_seal {
namespace {

// CryptoInvariant breaks out to the final return, which also catches a value outside the
// enumerators, so every path yields an error.
PersonalMemorySealError from_fault(vault::Fault fault) {
  switch (fault) {
    case vault::Fault::Rng: return PersonalMemorySealError::Rng;
    case vault::Fault::Malformed: return PersonalMemorySealError::Malformed;
    case vault::Fault::Rejected: return PersonalMemorySealError::UnsealFailed;
    case vault::Fault::CryptoInvariant: break;
  }
  return PersonalMemorySealError::CryptoInvariant;
}

}  // namespace

std::string_view display(PersonalMemorySealError error) {
  switch (error) {
    case PersonalMemorySealError::EmptyCredential: return "personal credential must be non-empty";
    case PersonalMemorySealError::PlaintextLength: return "plaintext must be non-empty and shorter than 1 MiB";
    case PersonalMemorySealError::Malformed: return "envelope is malformed (truncated or unknown version)";
    case PersonalMemorySealError::UnsealFailed:
      return "unseal failed \u2014 wrong credential, wrong context, or a tampered envelope";
    case PersonalMemorySealError::Rng: return "the platform RNG failed";
    case PersonalMemorySealError::CryptoInvariant: return "an internal crypto invariant was violated";
  }
  return "an internal crypto invariant was violated";
}

Expected<vault::Key, PersonalMemorySealError> derive_kek(std::string_view credential, std::string_view salt) {
  vault::Key key{};
  if (!vault::hkdf_sha256(credential, salt, kKeyLabel, key)) return std::unexpected(PersonalMemorySealError::CryptoInvariant);
  return key;
}

Expected<std::string, PersonalMemorySealError> seal(std::string_view credential, std::string_view associated,
                                                    std::string_view plaintext, const vault::RandomFill& random) {
  // The checks come in this order, all before any randomness is drawn.
  if (credential.empty()) return std::unexpected(PersonalMemorySealError::EmptyCredential);
  // The bound is inclusive: 1048575 bytes pass and 1048576 are refused.
  if (plaintext.empty() || plaintext.size() > kMaxPlaintextBytes)
    return std::unexpected(PersonalMemorySealError::PlaintextLength);
  auto sealed = vault::seal(credential, kKeyLabel, associated, plaintext, random);
  if (!sealed) return std::unexpected(from_fault(sealed.error()));
  return std::move(*sealed);
}

Expected<std::string, PersonalMemorySealError> unseal(std::string_view credential, std::string_view associated,
                                                      std::string_view envelope) {
  // Only the credential is checked here; a truncated or otherwise bad envelope is left to
  // vault::open, whose fault from_fault then maps.
  if (credential.empty()) return std::unexpected(PersonalMemorySealError::EmptyCredential);
  auto opened = vault::open(credential, kKeyLabel, associated, envelope);
  if (!opened) return std::unexpected(from_fault(opened.error()));
  return std::move(*opened);
}

// Scope "s1" with type "fact" gives "s1|fact". Sealing and unsealing must build identical bytes,
// so a changed separator or order would leave existing envelopes unopenable.
std::string record_context(std::string_view scope_id, std::string_view record_type) {
  std::string out(scope_id);
  out += '|';
  out += record_type;
  return out;
}

std::string thread_snapshot_context(std::string_view scope_id) { return record_context(scope_id, "thread_snapshot"); }

}  // namespace velmoria::auth::personal_memory_seal
