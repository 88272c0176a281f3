// A back end under test, its commands sent through the real dispatcher exactly as the interface
// sends them.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "app/backend.h"
#include "auth/keyring.h"

namespace velmoria::testing {

// A recording opener and an in-memory keyring: no browser opens and the real keyring stays untouched.
inline BackendOptions test_backend_options(
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>(),
    std::shared_ptr<auth::MemorySecretStore> secrets = std::make_shared<auth::MemorySecretStore>()) {
  BackendOptions options;
  options.opener = std::move(opener);
  options.sign_in.secrets = std::move(secrets);
  return options;
}

// Sends one command and waits for its reply.
inline Reply call_command(Backend& backend, std::string name, Payload payload) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  bool handled = backend.dispatcher().dispatch(
      Invocation{std::move(name), std::move(payload), {}, [promise](Reply r) { promise->set_value(std::move(r)); }});
  EXPECT_TRUE(handled);
  return future.get();
}

}  // namespace velmoria::testing
