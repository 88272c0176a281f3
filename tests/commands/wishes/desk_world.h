// A back end in a fresh home with an in-memory keyring, talking to a runtime stand-in of its own:
// commands go through the real dispatcher and answer as the interface receives them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/backend.h"
#include "auth/keyring_token_store.h"
#include "core/json.h"
#include "standins/runtime/standin.h"
#include "support/app_home.h"
#include "support/backend_call.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace velmoria::testing {

// What a command answered: its JSON, or its error text.
struct Answer {
  bool ok = false;
  Json value;
  std::string error() const { return ok ? std::string("<ok>") : value.get<std::string>(); }
};

class DeskWorld {
 public:
  // `plugins` registers what the window would (dialogs, for example) on the back end's handle.
  explicit DeskWorld(std::function<void(AppHandle&)> plugins = {})
      : home_("velmoria-desk"),
        standin_(standin::RuntimeStandin::start().value()),
        context_(env(), std::make_shared<SystemClock>()),
        backend_(std::make_unique<Backend>(context_, std::make_shared<RecordingEvents>(), options(std::move(plugins)))) {
    use_bearer(tenant(), standin_->seed().bearer);
  }
  ~DeskWorld() {
    backend_->shutdown();
    standin_->stop();
  }

  const std::string& tenant() const { return standin_->seed().tenant_id; }
  standin::RuntimeStandin& standin() { return *standin_; }
  Backend& backend() { return *backend_; }

  void use_bearer(const std::string& tenant_id, const std::string& bearer) {
    ASSERT_TRUE(auth::keyring_token_store()->store(tenant_id, bearer).has_value());
  }
  // A bearer of the seeded workspace for a member who is not its administrator.
  std::string member_bearer() { return standin_->store().mint_bearer(tenant(), std::string("user_01MEMBER")); }

  Answer call(const std::string& name, Json args) {
    Reply reply = call_command(*backend_, name, std::move(args));
    return Answer{reply.ok, Json::parse(reply.json)};
  }

 private:
  static BackendOptions options(std::function<void(AppHandle&)> plugins) {
    auto o = test_backend_options();
    if (plugins) o.register_window_plugins = std::move(plugins);
    return o;
  }
  std::shared_ptr<MapEnvironment> env() {
    auto e = home_environment(home_.path());
    e->set("VELMORIA_RUNTIME_URL", standin_->base_url());
    return e;
  }

  TempDir home_;
  std::unique_ptr<standin::RuntimeStandin> standin_;
  Context context_;
  std::unique_ptr<Backend> backend_;
};

}  // namespace velmoria::testing
