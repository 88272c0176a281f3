// The periodic update check (hourly, from a thread of its own, no window needed) and the
// signature gate in front of it: a published update manifest is believed only when its minisign
// signature, fetched beside it ("<manifest URL>.minisig"), verifies against the build's key.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "core/loop_thread.h"

namespace velmoria::reliability {

inline constexpr std::string_view kUpdateAvailableEvent = "updater:update-available";

using ManifestFetch = std::function<Expected<std::string, std::string>(const std::string& url)>;
// Fetches the manifest and its signature with `fetch` and answers the manifest only when the
// signature verifies against `public_key_setting`; the error says why it was refused.
ManifestFetch verified_manifest_fetch(std::string public_key_setting, ManifestFetch fetch);

// One check: the version of an available update, nothing, or the updater's error.
using UpdateCheck = std::function<Expected<std::optional<std::string>, std::string>()>;
using AnnounceUpdate = std::function<void(const std::string& version)>;

// One round: logs a failure or a found version, and announces the version.
void periodic_check_once(const UpdateCheck& check, const AnnounceUpdate& announce);

// The hourly thread: first check an hour after start, then an hour after each check finished.
class PeriodicUpdateCheck {
 public:
  static constexpr std::chrono::hours kInterval{1};
  PeriodicUpdateCheck(UpdateCheck check, AnnounceUpdate announce);
  void start() { thread_.start(); }
  void run_one_cycle() { thread_.run_one_cycle(); }

 private:
  UpdateCheck check_;
  AnnounceUpdate announce_;
  LoopThread thread_;
};

}  // namespace velmoria::reliability
