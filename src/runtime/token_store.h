// Where runtime bearers are kept, one per tenant id. The application keeps them in the keyring
// (auth::KeyringTokenStore); MemoryTokenStore is the double for tests. The back end hands one store
// to every user (MasterStreams, the desks' with_bearer_for calls), so a bearer stored by sign-in is
// the one the streams read.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velmoria::runtime {

// What a member reads when the keyring cannot be reached at all (no Secret Service answers, or the
// keyring's libraries could not be loaded): something they can act on, where any other failure
// reads "keychain access failed".
inline constexpr std::string_view kKeyringUnavailable =
    "The keyring is not available on this desktop (no Secret Service answers, or its libraries could not be "
    "loaded), so sign-ins cannot be saved or read here; start the desktop's keyring and try again.";

// A failed read or write of the store. Its text is for logs only; members see a fixed sentence.
struct TokenStoreError {
  std::string message;
  bool keyring_unavailable = false;  // no keyring could be reached at all
  const std::string& display() const { return message; }
  // What the member reads.
  std::string shown() const {
    return keyring_unavailable ? std::string(kKeyringUnavailable) : std::string("keychain access failed");
  }
  bool operator==(const TokenStoreError&) const = default;
};

using TokenRead = Expected<std::optional<std::string>, TokenStoreError>;

class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // The tenant's bearer, or none when nothing is stored. Never prompts the member; a store may
  // repair an unreadable entry on this path (it then reads as none).
  virtual TokenRead get(std::string_view tenant_id) = 0;
  // Same answer, for reads that only answer a question: never repairs or deletes anything.
  virtual TokenRead peek(std::string_view tenant_id) = 0;
  virtual Expected<void, TokenStoreError> store(std::string_view tenant_id, std::string_view bearer) = 0;
};

class MemoryTokenStore final : public TokenStore {
 public:
  TokenRead get(std::string_view tenant_id) override;
  TokenRead peek(std::string_view tenant_id) override;
  Expected<void, TokenStoreError> store(std::string_view tenant_id, std::string_view bearer) override;

  // Tests: every later call fails with `error` (or works again with nullopt).
  void fail_with(std::optional<TokenStoreError> error);
  // Tests: how many get/peek reads were made.
  int reads() const;

 private:
  TokenRead read(std::string_view tenant_id);
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> bearers_;
  std::optional<TokenStoreError> failure_;
  int reads_ = 0;
};

}  // namespace velmoria::runtime
