/*
 * A single catch-all GET handler logs the path, then tries the scripted rules, then the published
 * bodies, and otherwise answers 404. One mutex guards the rules, bodies and log, so callers can
 * change them while requests are being served.
 */
#include "update_standin.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <httplib.h>

namespace velmoria::standin::updates {

Expected<std::unique_ptr<UpdateStandin>, std::string> UpdateStandin::start(int port) {
  std::unique_ptr<UpdateStandin> standin(new UpdateStandin());
  // The handler keeps this raw pointer, which stays valid when the unique_ptr moves to the caller.
  auto* self = standin.get();
  standin->server_.http().Get(R"(.*)", [self](const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(self->mutex_);
    self->requested_.push_back(request.path);
    for (auto& [rule, answered] : self->rules_) {
      // Earlier rules win. With times = 2, the third match falls through to later rules or the
      // files; 0 never runs out.
      if (!rule.matches(request) || (rule.times > 0 && answered >= rule.times)) continue;
      ++answered;
      // Copied because clear_scripts() or script() may invalidate the reference once the lock is
      // released, and a delay must not block other requests.
      ScriptRule chosen = rule;
      lock.unlock();
      if (chosen.delay.count() > 0) std::this_thread::sleep_for(chosen.delay);
      chosen.answer(request, response);
      return;
    }
    auto it = self->files_.find(request.path);
    if (it == self->files_.end()) {
      response.status = 404;
      response.set_content("not published", "text/plain");
      return;
    }
    response.set_content(it->second, request.path.ends_with(".json") ? "application/json" : "application/octet-stream");
  });
  TRY_VOID(standin->server_.listen(port));
  return standin;
}

UpdateStandin::~UpdateStandin() { stop(); }

void UpdateStandin::stop() { server_.stop(); }

std::string UpdateStandin::base_url() const { return server_.base_url(); }

void UpdateStandin::publish(const std::string& path, std::string body) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(body);
}

void UpdateStandin::withdraw(const std::string& path) {
  std::lock_guard lock(mutex_);
  files_.erase(path);
}

void UpdateStandin::publish_folder(const std::string& folder) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    // A file at a/b.zip inside the folder is served at /a/b.zip. Each publish locks separately, so
    // a request during the walk can see only part of the folder.
    publish("/" + std::filesystem::relative(entry.path(), folder).generic_string(), body.str());
  }
}

void UpdateStandin::script(ScriptRule rule) {
  std::lock_guard lock(mutex_);
  rules_.emplace_back(std::move(rule), 0);
}

void UpdateStandin::clear_scripts() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

// Includes paths that got a 404 or a scripted answer, repeats too.
std::vector<std::string> UpdateStandin::requested_paths() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

}  // namespace velmoria::standin::updates
