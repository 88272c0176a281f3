// Routes each invocation to its command: inline commands run on the delivering thread before
// dispatch() returns; every other command becomes its own task on the task pool.
#pragma once

#include "ipc/command_table.h"
#include "ipc/plugin_commands.h"

namespace velmoria {

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, AppHandle& app, const PluginCommands* plugins = nullptr)
      : table_(table), app_(app), plugins_(plugins) {}

  // True when the name is a command (the reply is then sent exactly once, now or from a task);
  // false otherwise, leaving the invocation unanswered for the shell's "not found" reply. A plugin
  // command key is first checked against the capability: a refused call is answered with the
  // refusal and no plugin sees it; an allowed key whose plugin this build lacks is not found.
  bool dispatch(Invocation&& invocation) const;

  const CommandTable& table() const { return table_; }
  AppHandle& app() const { return app_; }

 private:
  bool dispatch_plugin(Invocation&& invocation) const;

  const CommandTable& table_;
  AppHandle& app_;
  const PluginCommands* plugins_;
};

// The shell's answer to a name that matches no command.
std::string command_not_found_text(std::string_view name);

}  // namespace velmoria
