// The runtime bearers as the hosted runtime client reads them: the keyring's token store behind the
// runtime's TokenStore interface. One instance serves the whole process (streams, desks, telemetry).
#pragma once

#include <memory>

#include "runtime/token_store.h"

namespace velmoria::auth {

class KeyringTokenStore final : public runtime::TokenStore {
 public:
  // Reads through the self-heal: a bearer the keyring refuses is cleared and reads as none.
  runtime::TokenRead get(std::string_view tenant_id) override;
  // Reads only; never changes the keyring.
  runtime::TokenRead peek(std::string_view tenant_id) override;
  // Stores the bearer and records the tenant in the index (a new row is labelled from its id).
  Expected<void, runtime::TokenStoreError> store(std::string_view tenant_id, std::string_view bearer) override;
};

// The process's store over the installed keyring.
std::shared_ptr<runtime::TokenStore> keyring_token_store();

}  // namespace velmoria::auth
