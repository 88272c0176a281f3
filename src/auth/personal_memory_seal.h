// How the local personal memory store keeps a record: sealed into one envelope (vault_seal.h)
// under a key derived from the member's personal credential for the scope, with caller-supplied
// associated data (the scope id and the record type) that must match again to open it. Nothing
// leaves the device and no key is stored: it is derived again for every envelope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/vault_seal.h"
#include "core/error.h"

namespace velmoria::auth::personal_memory_seal {

inline constexpr std::string_view kKeyLabel = "velmoria.personal.memory.local-store.kek.v1";
// Plaintexts are 1 byte to one byte short of 1 MiB.
inline constexpr std::size_t kMaxPlaintextBytes = (1u << 20) - 1;

enum class PersonalMemorySealError : std::uint8_t {
  EmptyCredential,
  PlaintextLength,
  Malformed,
  UnsealFailed,
  Rng,
  CryptoInvariant,
};
std::string_view display(PersonalMemorySealError error);

// The 32-byte key of one envelope.
Expected<vault::Key, PersonalMemorySealError> derive_kek(std::string_view credential, std::string_view salt);

Expected<std::string, PersonalMemorySealError> seal(std::string_view credential, std::string_view associated,
                                                    std::string_view plaintext,
                                                    const vault::RandomFill& random = vault::system_random);
Expected<std::string, PersonalMemorySealError> unseal(std::string_view credential, std::string_view associated,
                                                      std::string_view envelope);

// The associated data the store passes: "<scope>|<record type>" ("fact", "decision", "outcome"),
// and "<scope>|thread_snapshot" for the saved thread list.
std::string record_context(std::string_view scope_id, std::string_view record_type);
std::string thread_snapshot_context(std::string_view scope_id);

}  // namespace velmoria::auth::personal_memory_seal
