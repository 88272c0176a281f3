// The keyring on the desktop's Secret Service (gnome-keyring, KWallet's bridge, ...) through
// libsecret. It never prompts: it talks to the service through a client whose prompt handlers fail
// with "is locked", searches without asking to unlock, and treats a locked item or collection as
// the NeedsUnlock error. Reads and writes address the default collection.
#pragma once

#include <memory>
#include <mutex>

#include "auth/keyring.h"

namespace velmoria::auth {

// Once per process, before the first keyring call: registers the prompt-refusing client. Stops the
// process with "cannot safely start while automatic keyring prompts are enabled" when it cannot.
void init_keystore();

class LibsecretStore final : public SecretStore {
 public:
  LibsecretStore();
  ~LibsecretStore() override;

  Expected<std::optional<std::string>, BackendError> read(std::string_view service, std::string_view account) override;
  Expected<void, BackendError> write(std::string_view service, std::string_view account,
                                     std::string_view value) override;
  Expected<void, BackendError> erase(std::string_view service, std::string_view account) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmoria::auth
