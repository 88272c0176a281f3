// An environment whose home and XDG data, config and cache folders all lie in one temporary folder,
// so nothing the back end writes reaches the real home.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "core/context.h"

namespace velmoria::testing {

inline std::shared_ptr<MapEnvironment> home_environment(const std::filesystem::path& home) {
  auto env = std::make_shared<MapEnvironment>();
  env->set("HOME", home.string());
  env->set("XDG_DATA_HOME", (home / "data").string());
  env->set("XDG_CONFIG_HOME", (home / "config").string());
  env->set("XDG_CACHE_HOME", (home / "cache").string());
  return env;
}

// The environment for a back-end program a test starts: this process's own, with the home and XDG
// folders under `home`, without the session bus (so never the real keyring) and without our own
// settings, then `extra` ("NAME=value"). Concurrent tests then never share state through the real
// home.
inline std::vector<std::string> child_environment(const std::filesystem::path& home,
                                                  std::initializer_list<std::string> extra = {}) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    if (name == "HOME" || name == "XDG_DATA_HOME" || name == "XDG_CONFIG_HOME" || name == "XDG_CACHE_HOME" ||
        name == "DBUS_SESSION_BUS_ADDRESS" || name.starts_with("VELMORIA_"))
      continue;
    env.emplace_back(text);
  }
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
  env.insert(env.end(), extra);
  return env;
}

}  // namespace velmoria::testing
