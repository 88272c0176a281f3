// The order in which the command surface is exported (`--schema`, `--list-commands`, the generated
// client): one fixed list of command names, independent of the order the desks declare them in.
#pragma once

#include <span>
#include <string_view>

namespace velmoria::commands {

// Every command name in export order, each once.
std::span<const std::string_view> registry_order();

}  // namespace velmoria::commands
