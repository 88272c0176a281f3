#include "update_standin.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <httplib.h>

namespace velmoria::standin::updates {

Expected<std::unique_ptr<UpdateStandin>, std::string> UpdateStandin::start(int port) {
  std::unique_ptr<UpdateStandin> standin(new UpdateStandin());
  auto* self = standin.get();
  standin->server_.http().Get(R"(.*)", [self](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(self->mutex_);
    self->requested_.push_back(request.path);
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
    publish("/" + std::filesystem::relative(entry.path(), folder).generic_string(), body.str());
  }
}

std::vector<std::string> UpdateStandin::requested_paths() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

}  // namespace velmoria::standin::updates
