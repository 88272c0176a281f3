// The folders the member allowed agents to work in, and how far: "agent-folder-grants.json" in the
// application data folder, shared by every run, checkout and process. Each grant keeps the device
// and inode of its folder, so a folder replaced by another at the same path is set aside instead of
// trusted. Every change is audited before it is saved; a change that fails is simply not there
// next time and the member is asked again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/record.h"

namespace velmoria::grants {

// "off" < "ask" < "allow".
enum class CapabilityMode { off = 0, ask = 1, allow = 2 };
std::string_view mode_name(CapabilityMode mode);
std::optional<CapabilityMode> parse_mode(std::string_view text);
inline CapabilityMode wider(CapabilityMode a, CapabilityMode b) { return a < b ? b : a; }
inline CapabilityMode narrower(CapabilityMode a, CapabilityMode b) { return a < b ? a : b; }

struct AgentPolicy {
  CapabilityMode write = CapabilityMode::off;
  CapabilityMode exec = CapabilityMode::off;
  bool operator==(const AgentPolicy&) const = default;
  VELMORIA_RECORD(AgentPolicy, " The write and exec postures of one agent run; reading is never gated.")
  static constexpr auto fields() {
    return std::tuple{field("write", &AgentPolicy::write, " Writing files in the run's folder."),
                      field("exec", &AgentPolicy::exec, " Running shell commands in the run's folder.")};
  }
};

struct StoredGrant {
  std::string id;  // 32 hex digits
  std::string path;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  AgentPolicy ceiling;
  std::uint64_t used_ms = 0;
  bool operator==(const StoredGrant&) const = default;
};

struct GrantRegistry {
  std::uint32_t version = 1;
  std::vector<StoredGrant> grants;
};

inline constexpr std::string_view kGrantFileName = "agent-folder-grants.json";
inline constexpr std::size_t kMaxGrants = 256;
inline constexpr std::uintmax_t kMaxGrantFileBytes = 262'144;
inline constexpr std::uint64_t kDayMs = 86'400'000;

inline constexpr std::string_view kStoreUnavailable = "the store is unavailable";
inline constexpr std::string_view kStoreUnsupported = "the store has an unsupported shape";
inline constexpr std::string_view kStoreUnsafe = "the store permissions are unsafe";
inline constexpr std::string_view kStoreMalformed = "the store is malformed";
inline constexpr std::string_view kStoreNotSaved = "the store could not be saved";

// Reads and checks the file in `folder`; a missing file is an empty registry.
Expected<GrantRegistry, std::string> load_registry(const std::filesystem::path& folder, bool jail_available);
// The checks of the text itself (everything after the file was read).
Expected<GrantRegistry, std::string> parse_registry(std::string_view text, bool jail_available);
std::string serialize_registry(const GrantRegistry& registry);
Expected<void, std::string> save_registry(const std::filesystem::path& folder, const GrantRegistry& registry);

// The identity of a folder taken through an open handle of it (never following a final link).
struct FolderPin {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
};
Expected<FolderPin, IoError> pin_folder(const std::filesystem::path& folder);

struct GrantMatch {
  std::string path;
  AgentPolicy ceiling;
};
struct MatchResult {
  std::optional<GrantMatch> match;
  std::vector<std::string> stale;
};
// The deepest grant covering `folder` whose own folder is still the one it was granted for. A grant
// on exactly `folder` is checked against the caller's pin; an ancestor's is pinned now.
MatchResult matching_grant(const std::vector<StoredGrant>& grants, const std::filesystem::path& folder,
                           std::uint64_t dev, std::uint64_t ino);

// Called with (operation, grant id, ceiling) before a change is saved; an error stops the change.
using GrantChangeLogger =
    std::function<Expected<void, std::string>(std::string_view operation, std::string_view id, const AgentPolicy&)>;
// Where the store's failure lines go (standard error and the application log in the application).
using GrantLineSink = std::function<void(std::string_view line)>;
void log_to_stderr_and_app_log(std::string_view line);

class FileGrantStore {
 public:
  // Never fails: an unusable file is moved aside and the store starts empty.
  static FileGrantStore load(std::filesystem::path folder, bool jail_available, std::uint64_t now_ms,
                             GrantChangeLogger logger, GrantLineSink sink = log_to_stderr_and_app_log);

  const GrantRegistry& registry() const { return registry_; }
  const std::vector<StoredGrant>& grants() const { return registry_.grants; }
  bool jail_available() const { return jail_available_; }

  // Matches, then sets aside each stale grant met on the way.
  std::optional<GrantMatch> covering(const std::filesystem::path& folder, std::uint64_t dev, std::uint64_t ino);
  void remember(const std::string& path, std::uint64_t dev, std::uint64_t ino, CapabilityMode write,
                CapabilityMode exec, std::uint64_t now_ms);
  // Refreshes `used_ms` of the grant for exactly `path` when it is older than a day.
  void touch(const std::string& path, std::uint64_t now_ms);
  void set_aside(const std::string& path);

 private:
  FileGrantStore(std::filesystem::path folder, bool jail_available, GrantChangeLogger logger, GrantLineSink sink)
      : folder_(std::move(folder)), jail_available_(jail_available), logger_(std::move(logger)),
        sink_(std::move(sink)) {}
  std::filesystem::path folder_;
  bool jail_available_ = false;
  GrantRegistry registry_;
  GrantChangeLogger logger_;
  GrantLineSink sink_;
};

}  // namespace velmoria::grants

namespace velmoria {
template <>
struct EnumTraits<grants::CapabilityMode> {
  static constexpr std::string_view name = "CapabilityMode";
  static constexpr std::string_view docs = " The posture of one capability: refused, asked each time, or allowed.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr auto variants = std::to_array<EnumVariant<grants::CapabilityMode>>({
      {grants::CapabilityMode::off, "off", " Refused for the run."},
      {grants::CapabilityMode::ask, "ask", " Each use waits for the member's consent."},
      {grants::CapabilityMode::allow, "allow", " Used without asking."},
  });
};
}  // namespace velmoria
