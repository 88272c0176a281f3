// The back end as the headless driver runs it, in this process: JSON lines in, replies out, events
// recorded. A test builds one over a SignInWorld, so the keyring double and the tenants index
// outlive it and a second session plays the restarted application.
#pragma once

#include <sstream>

#include "app/backend.h"
#include "headless_driver.h"
#include "sign_in_fixture.h"
#include "support/backend_call.h"

namespace velmoria::testing {

class HeadlessSession {
 public:
  explicit HeadlessSession(SignInWorld& world) : world_(world) {
    auto options = test_backend_options(std::make_shared<RecordingOpener>(), world.secrets_handle());
    backend_ = std::make_unique<Backend>(world.context(), world.events_handle(), std::move(options));
    driver_ = std::make_unique<HeadlessDriver>(*backend_, writer_);
  }
  ~HeadlessSession() { backend_->shutdown(); }

  // Sends one command and answers its reply line ({"id":..,"ok":..} or {"id":..,"err":..}).
  Json call(std::string_view command, Json args = Json::object()) {
    Json line{{"id", ++next_id_}, {"cmd", std::string(command)}, {"args", std::move(args)}};
    std::istringstream in(line.dump() + "\n");
    driver_->run(in, std::chrono::seconds(30));
    std::istringstream lines(take_output());
    Json reply;
    for (std::string text; std::getline(lines, text);) {
      auto parsed = Json::parse(text, nullptr, false);
      if (parsed.is_object() && parsed.value("id", -1) == next_id_) reply = parsed;
    }
    return reply;
  }
  // Hands a link to the application as a forwarded second launch would.
  void open_link(const std::string& url) {
    std::istringstream in(Json{{"deep_link", url}}.dump() + "\n");
    driver_->run(in, std::chrono::seconds(30));
  }

  Backend& backend() { return *backend_; }

 private:
  std::string take_output() {
    std::string out = buffer_.str();
    buffer_.str("");
    return out;
  }

  SignInWorld& world_;
  std::ostringstream buffer_;
  std::shared_ptr<LineWriter> writer_ = std::make_shared<LineWriter>(buffer_);
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<HeadlessDriver> driver_;
  int next_id_ = 0;
};

}  // namespace velmoria::testing
