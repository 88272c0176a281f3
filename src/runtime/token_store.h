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

// A failed read or write of the store. Its text is for logs only; members see a fixed sentence.
struct TokenStoreError {
  std::string message;
  const std::string& display() const { return message; }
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
