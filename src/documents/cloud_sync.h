// Whether a folder lies inside a folder a consumer cloud-sync service keeps in sync, and which.
// Read-only and never failing: any doubt answers none.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/record.h"
#include "ipc/ipc_error.h"

namespace velmoria::documents {

// `mounts` is the text of the mount table (/proc/self/mounts), for rclone and GVFS cloud mounts.
std::optional<std::string> detect_cloud_sync(const std::filesystem::path& folder, const std::filesystem::path& home,
                                             std::string_view mounts = {});

// The SQLite address of a database file: every byte but the unreserved ones and "/" percent-encoded.
std::string sqlite_file_uri(const std::filesystem::path& file);

struct VaultCloudStatus {
  bool in_sync_root = false;
  std::optional<std::string> service;
  bool already_sidecared = false;
  bool git_present = false;
  VELMORIA_RECORD(VaultCloudStatus, " Whether a vault lies in a cloud-synced folder, and the state of its .git.")
  static constexpr auto fields() {
    return std::tuple{field("in_sync_root", &VaultCloudStatus::in_sync_root, " True when the vault path resolves inside a consumer cloud-sync root."), field("service", &VaultCloudStatus::service, " The human-readable label of the detected service, for example \"iCloud Drive (Documents sync)\";\n"
                                                                                                                                                         " null when no service was detected."),
                      field("already_sidecared", &VaultCloudStatus::already_sidecared, " True when `.git` is already a pointer file, that is, when the machinery has already been moved\n"
                        " to the sidecar."),
                      field("git_present", &VaultCloudStatus::git_present, " True when the vault is a git repository: a `.git` folder or a `.git` pointer file is present.")};
  }
};

Expected<VaultCloudStatus, IpcError> vault_cloud_status(const std::filesystem::path& vault, const std::filesystem::path& home,
                                                        std::string_view mounts = {});

}  // namespace velmoria::documents
