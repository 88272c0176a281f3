// The member's choice of notes folder per personal brain, kept in one small file beside the audit
// database, and the per-folder cursor file names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velmoria::personal_brain {

struct Consent {
  std::string grant_id;
  bool active = false;
  std::optional<std::string> last_synced_at;
  std::uint32_t notes_sent = 0;
  bool operator==(const Consent&) const = default;
};

using Consents = std::map<std::string, Consent>;  // tenant id -> consent

inline constexpr const char* kConsentFileName = "notes-folder-state.json";

// A file that is missing, unreadable or malformed in any member reads as no consents.
Consents parse_consents(std::string_view text);
Consents load_consents(const std::filesystem::path& state_dir);
std::string serialize_consents(const Consents& consents);
// Through a flushed temporary and a rename; false when any step failed.
bool save_consents(const std::filesystem::path& state_dir, const Consents& consents);
std::optional<Consent> active_consent(const std::filesystem::path& state_dir, std::string_view tenant_id);

// Exactly 64 of 0-9, a-f, A-F.
bool valid_grant_id(std::string_view grant_id);
// "notes-sync-cursor-<grant>.json" in the state folder; none for an invalid grant id.
std::optional<std::filesystem::path> cursor_path(const std::filesystem::path& state_dir, std::string_view grant_id);

}  // namespace velmoria::personal_brain
