// Every command of the surface, declared in registration order.
#pragma once

#include "ipc/command_table.h"

namespace velmoria::commands {

void declare_all(CommandTable& table);

}  // namespace velmoria::commands
