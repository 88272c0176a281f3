/*
 * Edits the environment a member's program will get, a list of NAME=value entries. Login::select
 * works through set_var and remove_var, so env must be filled before it runs.
 */
#include "agent/engines/native_command.h"

#include <algorithm>

#include "core/overloaded.h"

namespace velmoria::agent::engines {
namespace {
bool names(std::string_view entry, std::string_view name) {
  // The name must match up to the equals sign: for PATH, the entry PATH=/bin matches, but
  // PATHEXT=x does not.
  return entry.size() > name.size() && entry[name.size()] == '=' && entry.starts_with(name);
}
}  // namespace

std::optional<std::string> NativeCommand::var(std::string_view name) const {
  for (const std::string& entry : env)
    if (names(entry, name)) return entry.substr(name.size() + 1);
  return std::nullopt;
}

void NativeCommand::set_var(std::string_view name, std::string_view value) {
  // Old entries go first, so one entry is left for the name and var, which returns the first
  // match, finds the new value.
  remove_var(name);
  env.push_back(std::string(name) + "=" + std::string(value));
}

void NativeCommand::remove_var(std::string_view name) {
  std::erase_if(env, [&](const std::string& entry) { return names(entry, name); });
}

void Login::select(NativeCommand& command, const accounts::ProviderDescriptor& provider) const {
  std::visit(Overloaded{[](const Ambient&) {},
                        [&](const Default&) {
                          command.remove_var(provider.isolation_env);
                          for (std::string_view name : provider.scrubbed_env) command.remove_var(name);
                        },
                        [&](const Slot& slot) {
                          command.set_var(provider.isolation_env, slot.folder.string());
                          for (std::string_view name : provider.scrubbed_env) command.remove_var(name);
                        }},
             form);
}

}  // namespace velmoria::agent::engines
