// A whole back end in a temporary home, against the runtime stand-in on loopback, with an
// in-memory keyring, a recording opener and a recording event sink: commands go through the real
// dispatcher exactly as the interface sends them.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "../support/temp_dir.h"
#include "app/backend.h"
#include "auth/keyring.h"
#include "auth/keyring_token_store.h"
#include "core/log.h"
#include "standins/runtime/standin.h"
#include "telemetry/app_log.h"

namespace velmoria::testing {

class RecordedEvents final : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  std::vector<std::pair<std::string, Json>> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

class BackendWorld : public ::testing::Test {
 protected:
  BackendWorld() {
    env_->set("HOME", home_.path().string());
    env_->set("XDG_DATA_HOME", (home_ / "data").string());
    env_->set("XDG_CONFIG_HOME", (home_ / "config").string());
    env_->set("XDG_CACHE_HOME", (home_ / "cache").string());
    env_->set("VELMORIA_RUNTIME_URL", standin_->base_url());
    BackendOptions options;
    options.opener = opener_;
    options.sign_in.secrets = std::make_shared<auth::MemorySecretStore>();
    backend_ = std::make_unique<Backend>(context_, events_, std::move(options));
    EXPECT_TRUE(auth::keyring_token_store()->store("velmoria-dev", standin_->seed().bearer).has_value());
  }
  ~BackendWorld() override {
    backend_.reset();
    // Nothing may keep writing into the home that is about to be removed.
    telemetry::install_app_log(Context(std::make_shared<MapEnvironment>(), clock_));
  }

  // The reply's JSON text, and whether it was a success.
  Reply call(std::string name, std::string_view args = "{}") {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    bool handled = backend_->dispatcher().dispatch(Invocation{std::move(name), Json::parse(args), {},
                                                              [promise](Reply r) { promise->set_value(std::move(r)); }});
    EXPECT_TRUE(handled);
    return future.get();
  }
  Json ok(std::string name, std::string_view args = "{}") {
    auto reply = call(name, args);
    EXPECT_TRUE(reply.ok) << name << " " << args << ": " << reply.json;
    return reply.ok ? Json::parse(reply.json) : Json();
  }
  std::string err(std::string name, std::string_view args = "{}") {
    auto reply = call(name, args);
    EXPECT_FALSE(reply.ok) << name << " " << args << ": " << reply.json;
    return reply.ok ? std::string() : Json::parse(reply.json).get<std::string>();
  }

  TempDir home_{"velmoria-backend"};
  std::unique_ptr<standin::RuntimeStandin> standin_ = standin::RuntimeStandin::start().value();
  std::shared_ptr<MapEnvironment> env_ = std::make_shared<MapEnvironment>();
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(std::chrono::system_clock::now());
  Context context_{env_, clock_};
  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
  std::shared_ptr<RecordedEvents> events_ = std::make_shared<RecordedEvents>();
  std::unique_ptr<Backend> backend_;
};

}  // namespace velmoria::testing
