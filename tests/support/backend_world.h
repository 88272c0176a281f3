// A whole back end in a temporary home against the runtime stand-in, for tests of the commands
// that reach the runtime.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "auth/keyring_token_store.h"
#include "standins/runtime/standin.h"
#include "support/app_home.h"
#include "support/backend_call.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"
#include "telemetry/app_log.h"

namespace velmoria::testing {

// The back end in a temporary home, against the runtime stand-in on loopback, with the member's
// bearer in the keyring and every event recorded.
class BackendWorld : public ::testing::Test {
 protected:
  BackendWorld() : BackendWorld(nullptr) {}
  // `prepare` adds to the environment before the back end is built, so the back end reads those
  // settings from its start (the home is the world's temporary home).
  explicit BackendWorld(const std::function<void(const std::filesystem::path& home, MapEnvironment& env)>& prepare) {
    env_->set("VELMORIA_RUNTIME_URL", standin_->base_url());
    if (prepare) prepare(home_.path(), *env_);
    backend_ = std::make_unique<Backend>(context_, events_, test_backend_options(opener_));
    EXPECT_TRUE(auth::keyring_token_store()->store("velmoria-dev", standin_->seed().bearer).has_value());
  }
  ~BackendWorld() override {
    backend_.reset();
    // Nothing may keep writing into the home that is about to be removed.
    telemetry::install_app_log(Context(std::make_shared<MapEnvironment>(), clock_));
  }

  // The reply's JSON text, and whether it was a success.
  Reply call(std::string name, std::string_view args = "{}") {
    return call_command(*backend_, std::move(name), Json::parse(args));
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
  std::shared_ptr<MapEnvironment> env_ = home_environment(home_.path());
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(std::chrono::system_clock::now());
  Context context_{env_, clock_};
  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
  std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
  std::unique_ptr<Backend> backend_;
};

}  // namespace velmoria::testing
