/*
 * Puts a signature check in front of a manifest fetch and runs update checks from a loop thread.
 * Manifest text comes out only after the key parses, both fetches succeed and the signature
 * verifies.
 */
#include "reliability/update_check.h"

#include "core/log.h"
#include "reliability/signing.h"

namespace velmoria::reliability {

ManifestFetch verified_manifest_fetch(std::string public_key_setting, ManifestFetch fetch) {
  return [key_text = std::move(public_key_setting), fetch = std::move(fetch)](const std::string& url)
             -> Expected<std::string, std::string> {
    // Parsed on each call and ahead of the fetches, so an unusable key setting fails before
    // anything is requested.
    auto key = read_public_key(key_text);
    if (!key) return std::unexpected("the update verification key is unusable: " + key.error());
    auto manifest = TRY(fetch(url));
    auto signature = fetch(url + ".minisig");
    if (!signature) return std::unexpected("the update manifest has no signature: " + signature.error());
    if (auto verified = verify_message(*key, manifest, *signature); !verified)
      return std::unexpected("the update manifest's signature is refused: " + verified.error());
    return manifest;
  };
}

void periodic_check_once(const UpdateCheck& check, const AnnounceUpdate& announce) {
  auto result = check();
  if (!result) {
    log_line("[updater] periodic check failed: {}", result.error());
    return;
  }
  if (!*result) return;
  log_line("[updater] periodic check (no webview required) found {}", **result);
  announce(**result);
}

// The lambda captures this, so the object must not move while the thread can run. The callables
// are declared before the thread and therefore outlive it during destruction.
PeriodicUpdateCheck::PeriodicUpdateCheck(UpdateCheck check, AnnounceUpdate announce)
    : check_(std::move(check)), announce_(std::move(announce)),
      thread_("update-check", kInterval, kInterval, [this] { periodic_check_once(check_, announce_); }) {}

}  // namespace velmoria::reliability
