/*
 * Reads variables from the live process or from a mutex-guarded map, and keeps a hand-moved clock
 * whose wall and steady readings share one lock. Context builds its folders from whichever
 * environment it was given: data, config and cache lookups all go through xdg(), which falls back
 * to a path under home(). No variable's value is cached, so a change shows in the next call.
 */
#include "core/context.h"

#include <cstdlib>
#include <unistd.h>

namespace velmoria {

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const {
  // getenv() needs a terminating NUL, which a string_view does not promise, hence the temporary
  // string.
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> ProcessEnvironment::entries() const {
  std::vector<std::string> out;
  // environ itself can be null, for instance after clearenv().
  for (char** entry = environ; entry && *entry; ++entry)
    if (std::string_view(*entry).find('=') != std::string_view::npos) out.emplace_back(*entry);
  return out;
}

void MapEnvironment::set(std::string name, std::string value) {
  std::lock_guard lock(mutex_);
  vars_[std::move(name)] = std::move(value);
}

void MapEnvironment::unset(const std::string& name) {
  std::lock_guard lock(mutex_);
  vars_.erase(name);
}

std::optional<std::string> MapEnvironment::get(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> MapEnvironment::entries() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(vars_.size());
  for (const auto& [name, value] : vars_) out.push_back(name + "=" + value);
  return out;
}

std::chrono::system_clock::time_point FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

std::chrono::steady_clock::time_point FakeClock::steady_now() const {
  std::lock_guard lock(mutex_);
  return steady_;
}

void FakeClock::advance(std::chrono::nanoseconds by) {
  std::lock_guard lock(mutex_);
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
  steady_ += by;
}

// Moves the wall clock alone, backwards too; steady_ keeps its value, so intervals measured on it
// do not jump.
void FakeClock::set(std::chrono::system_clock::time_point to) {
  std::lock_guard lock(mutex_);
  wall_ = to;
}

const Context& Context::process() {
  static const Context context(std::make_shared<ProcessEnvironment>(), std::make_shared<SystemClock>());
  return context;
}

std::filesystem::path Context::home() const { return var("HOME").value_or(""); }

std::filesystem::path Context::xdg(std::string_view name, std::string_view fallback) const {
  if (auto value = var(name); value && !value->empty()) {
    std::filesystem::path p(*value);
    if (p.is_absolute()) return p;
  }
  // With HOME unset or empty this is a relative path, such as ".config" for config_home().
  return home() / fallback;
}

std::filesystem::path Context::data_home() const { return xdg("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path Context::config_home() const { return xdg("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path Context::cache_home() const { return xdg("XDG_CACHE_HOME", ".cache"); }

}  // namespace velmoria
