// The update service's stand-in: an HTTP server of our own on 127.0.0.1 that serves what the maker
// publishes (the update manifest, its signature, archives) and records what it was asked for.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.h"
#include "standins/common/loopback_server.h"
#include "standins/common/script_rule.h"

namespace velmoria::standin::updates {

class UpdateStandin {
 public:
  // Serves on a free loopback port (or `port`).
  static Expected<std::unique_ptr<UpdateStandin>, std::string> start(int port = 0);
  ~UpdateStandin();

  std::string base_url() const;
  // Serves `body` at `path` ("/updates/manifest.json") from now on.
  void publish(const std::string& path, std::string body);
  void withdraw(const std::string& path);
  // Serves every file of a folder under its relative path.
  void publish_folder(const std::string& folder);
  std::vector<std::string> requested_paths() const;
  // Answers the matching requests from now on, before the published files (a status, a redirect
  // with its Location header, a body cut short, a dropped connection).
  void script(ScriptRule rule);
  void clear_scripts();
  void stop();

 private:
  UpdateStandin() = default;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::vector<std::string> requested_;
  std::vector<std::pair<ScriptRule, int>> rules_;  // with how often each has answered
  // Last, so it stops (and its handler with it) before the files go.
  LoopbackServer server_;
};

}  // namespace velmoria::standin::updates
