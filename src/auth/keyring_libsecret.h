// The keyring on the desktop's Secret Service (gnome-keyring, KWallet's bridge, ...) through
// libsecret. It never prompts: it talks to the service through a client whose prompt handlers fail
// with "is locked", searches without asking to unlock, and treats a locked item or collection as
// the NeedsUnlock error. Reads and writes address the default collection. libsecret and GLib are
// loaded on the store's first call (platform/glib_stack.h); without them every call answers
// NoService, as when no keyring is on the session bus.
#pragma once

#include <memory>
#include <mutex>

#include "auth/keyring.h"
#include "platform/glib_stack_source.h"

namespace velmoria::auth {

// Once per process, before the first keyring call: loads the libraries and registers the
// prompt-refusing client (a store's first call does it too). Stops the process with "cannot
// safely start while automatic keyring prompts are enabled" when the libraries loaded but the
// client cannot be registered.
void init_keystore();

class LibsecretStore final : public SecretStore {
 public:
  // Over the process's libraries.
  LibsecretStore();
  // Over the table `libraries` answers, asked on the first call.
  explicit LibsecretStore(platform::GLibStackSource libraries);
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
