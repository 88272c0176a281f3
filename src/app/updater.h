// The updater plugin, check only: asks the update endpoint of the shell's context whether a newer
// version is published for this platform. Downloading, verifying the signature against the
// context's key and installing belong to the reliability subsystem.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_context.h"
#include "core/error.h"

namespace velmoria {

struct UpdateSettings {
  std::vector<std::string> endpoints;  // "https://…/updates/manifest.json"
  std::string pubkey;                  // empty: this build takes no updates
  std::string current_version;
  std::string platform = "linux-x86_64";
};

UpdateSettings update_settings(const ApplicationContext& context);

struct AvailableUpdate {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;        // the archive
  std::string signature;  // checked against the key before anything is installed
};

// Reads a published manifest: the update when its version is newer than the running one and it
// carries this platform's archive and signature; nothing when the running version is current.
Expected<std::optional<AvailableUpdate>, std::string> read_update_manifest(std::string_view body,
                                                                           const UpdateSettings& settings);

// -1, 0 or 1; "1.2.3" style, an optional leading "v", a pre-release ("-beta") below its release.
// Nothing when either is not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// Fetches one URL's body; the error is a sentence for the log.
using UpdateFetch = std::function<Expected<std::string, std::string>(const std::string& url)>;
// HTTPS only (no redirect to anything else; plain HTTP to this machine alone), 30 s, at most 1 MiB.
UpdateFetch https_fetch();

class Updater {
 public:
  static constexpr std::string_view state_name = "Updater";
  Updater(UpdateSettings settings, UpdateFetch fetch) : settings_(std::move(settings)), fetch_(std::move(fetch)) {}

  // Blocking (network): call it off the main thread. Tries the endpoints in order; the first that
  // answers decides.
  Expected<std::optional<AvailableUpdate>, std::string> check() const;
  const UpdateSettings& settings() const { return settings_; }

 private:
  UpdateSettings settings_;
  UpdateFetch fetch_;
};

// The updater plugin's check as the interface calls it ("plugin:updater|check"): null when nothing
// newer is published, else the update with `version`, `currentVersion`, `date` and `body` (the
// release notes).
Expected<Json, std::string> updater_check_answer(const Updater& updater);

}  // namespace velmoria
