// The bridge program and the tools wheel are fetched from the release downloads, pinned to one
// version and one SHA-256 per file, and kept in the bin folder. A present file whose digest matches
// is used as it is (no network); otherwise the asset is downloaded into "<name>.partial", checked
// while it streams (size cap, digest) and renamed into place, so the final name only ever holds a
// verified file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::whatsapp {

inline constexpr std::string_view kDownloadFailed = "whatsapp:download_failed";
inline constexpr std::string_view kDownloadMismatch = "whatsapp:download_mismatch";

inline constexpr std::uint64_t kMaxAssetBytes = 67108864;  // 64 MiB
inline constexpr std::size_t kAssetChunkBytes = 65536;
inline constexpr std::chrono::seconds kDownloadTimeLimit{300};
inline constexpr long kMaxRedirects = 5;

// Settings that override the build defaults (the release base and the pinned digests).
inline constexpr std::string_view kReleaseBaseVariable = "VELMORIA_WHATSAPP_RELEASE_BASE";
inline constexpr std::string_view kBridgeDigestVariable = "VELMORIA_WHATSAPP_BRIDGE_SHA256";
inline constexpr std::string_view kToolsDigestVariable = "VELMORIA_WHATSAPP_TOOLS_SHA256";

struct ReleaseAsset {
  std::string name;    // the file name, in the download address and on disk
  std::string sha256;  // the pinned digest: 64 lower-case hexadecimal characters
};

// The bridge program's asset name for this processor ("whatsapp-bridge-linux-amd64", "-arm64"),
// or empty on a processor the release has no bridge for.
std::string_view bridge_asset_name();
// The tools package's wheel file name, and the program its wheel installs.
std::string_view tools_wheel_name();
std::string_view tools_entry_point();

struct ReleaseSettings {
  // The release-download base; an asset's address is base + "/v0.6.0/" + name.
  std::string base;
  // The bridge for this processor; none when no digest is pinned for it.
  std::optional<ReleaseAsset> bridge;
  ReleaseAsset tools;

  // The build defaults, each replaced by its setting (kReleaseBaseVariable, ...) when that is set.
  static ReleaseSettings from(const Context& context);
  // The address of the release folder: base + "/v" + version.
  std::string folder_address() const;
};

// True when a well-formed digest is pinned for this processor's bridge and for the tools wheel.
bool available(const ReleaseSettings& settings);

// The path of a verified copy of `asset` in `folder`, downloading it when the file there is
// missing, unreadable or different. Errors: the I/O kind, or the runtime kind carrying
// kDownloadFailed / kDownloadMismatch. Blocking.
Expected<std::filesystem::path, IpcError> ensure(const ReleaseSettings& settings, const std::filesystem::path& folder,
                                                 const ReleaseAsset& asset, bool executable);

struct InstalledRelease {
  std::filesystem::path bridge;  // executable
  std::filesystem::path wheel;
};

// The bridge (executable) then the tools wheel; the first error ends it. Installs are serialised
// process-wide, so two callers never write the same partial file.
Expected<InstalledRelease, IpcError> install(const ReleaseSettings& settings, const std::filesystem::path& folder);

}  // namespace velmoria::whatsapp
