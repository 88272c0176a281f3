// The signed manifest of an install folder, the Linux counterpart of a code signature: every
// folder, file (mode, size, SHA-256) and link (target) of the folder, signed with the maker's key.
// A folder verifies only when the signature holds and the folder holds exactly what is listed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "reliability/signing.h"

namespace velmoria::reliability {

inline constexpr std::string_view kManifestName = "velmoria-bundle.manifest";
inline constexpr std::string_view kManifestSignatureName = "velmoria-bundle.manifest.minisig";

// The manifest text of a folder (the manifest and its signature themselves are not listed).
Expected<std::string, std::string> build_manifest(const std::filesystem::path& folder);

// Writes the manifest, and its signature when a key is given.
Expected<void, std::string> write_manifest(const std::filesystem::path& folder, const SecretKey* key,
                                           std::string_view trusted_comment);

struct VerifyFailure {
  std::string status;  // "signature" or "contents"
  std::string text;
};

Expected<void, VerifyFailure> verify_bundle(const std::filesystem::path& folder, const PublicKey& key);

}  // namespace velmoria::reliability
