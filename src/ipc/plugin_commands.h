// The shell's own plugin commands, named "plugin:<group>|<command>" (such as
// "plugin:updater|check"). They stand beside the program's command surface, not in it: every call
// is checked against the one capability the interface holds before any plugin sees it.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "ipc/app_handle.h"

namespace velmoria {

inline constexpr std::string_view kPluginKeyPrefix = "plugin:";

// Whether an invocation's name is a plugin command key rather than one of the program's commands.
bool is_plugin_key(std::string_view name);

// The one grant of this build: to the window labelled `main` only, for pages of the embedded files
// only, without scopes or denials.
struct PluginCapability {
  std::string window_label = "main";
  std::set<std::string, std::less<>> commands;  // the granted keys

  // The 102 commands granted to the interface: the core groups' default sets, the deep-link and
  // process defaults, three notification commands and the updater's default set.
  static PluginCapability of_this_build();

  // The key is granted, the window is the grant's (exact label) and its page is one of ours.
  bool allows(std::string_view key, const CallingWindow& window) const;
};

// The answer to a call the capability does not allow.
std::string plugin_refused_text(std::string_view key);

// One plugin command's body: runs on the blocking pool (its work waits on disk or network) and
// answers a JSON value or the error text.
using PluginCommand = std::function<Expected<Json, std::string>(const Json& args, AppHandle& app)>;

class PluginCommands {
 public:
  explicit PluginCommands(PluginCapability capability = PluginCapability::of_this_build())
      : capability_(std::move(capability)) {}

  void add(std::string key, PluginCommand body) { bodies_[std::move(key)] = std::move(body); }
  const PluginCommand* find(std::string_view key) const {
    auto it = bodies_.find(key);
    return it == bodies_.end() ? nullptr : &it->second;
  }
  const PluginCapability& capability() const { return capability_; }

 private:
  PluginCapability capability_;
  std::map<std::string, PluginCommand, std::less<>> bodies_;
};

}  // namespace velmoria
