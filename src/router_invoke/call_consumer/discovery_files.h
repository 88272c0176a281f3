// The two small files that let a member's call processor resume after a restart: where its pass
// over the runtime's call listing stands (the discovery file) and whether it paused itself and
// until when (the hold file). Both are compact JSON, read strictly and replaced atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velmoria::calls {

inline constexpr std::size_t kDiscoveryFileMax = 24576;
inline constexpr std::size_t kHoldFileMax = 1024;

struct Current {
  std::string call_id;
  std::string source_revision;
  std::optional<std::string> resume_cursor;
  bool pass_end_reached = false;
  std::uint8_t failed = 0;
  bool operator==(const Current&) const = default;
};

struct Discovery {
  std::optional<std::string> pass_cursor;
  std::optional<Current> current;
  bool operator==(const Discovery&) const = default;
};

enum class Hold { Capped, NeedsReauth, UpdateRequired, Unavailable };
std::string_view hold_code(Hold hold);

struct SavedHold {
  Hold hold = Hold::Unavailable;
  std::uint64_t until = 0;
  std::uint32_t failures = 0;
};

// "<key>.json" and "<key>.hold" in the folder.
std::filesystem::path discovery_path(const std::filesystem::path& folder, std::string_view key);
std::filesystem::path hold_path(const std::filesystem::path& discovery);

std::string discovery_json(const Discovery& discovery);
// None for content that breaks any rule of the file.
std::optional<Discovery> read_discovery(std::string_view text);
// A missing file reads as the empty state; invalid content is deleted and reads as empty. Any other
// open or read failure is an error.
Expected<Discovery, IoError> load_discovery(const std::filesystem::path& path);

std::string hold_json(const SavedHold& hold);
std::optional<SavedHold> read_hold(std::string_view text);
// A missing or unreadable file: none.
std::optional<SavedHold> load_hold(const std::filesystem::path& path);

}  // namespace velmoria::calls
