#include "platform/opener.h"

#include <gio/gio.h>

namespace velmoria {
namespace {

Expected<void, std::string> launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string message = error ? error->message : "no handler for this address";
  if (error) g_error_free(error);
  return std::unexpected(std::move(message));
}

}  // namespace

Expected<void, std::string> DesktopOpener::open_url(const std::string& url) { return launch_default(url); }

Expected<void, std::string> DesktopOpener::reveal_folder(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string text = uri ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return launch_default(text);
}

Expected<void, std::string> RecordingOpener::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  if (!failure_.empty()) return std::unexpected(failure_);
  opened_.push_back(url);
  return {};
}

Expected<void, std::string> RecordingOpener::reveal_folder(const std::string& path) { return open_url(path); }

void RecordingOpener::fail_with(std::string message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

std::vector<std::string> RecordingOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace velmoria
