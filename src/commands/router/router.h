// The model router's settings desk: program detection with the routing presets, the interface's
// router configuration, and the member's engine order. All of it touches disk or starts programs,
// so every body runs on a blocking worker.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ipc/command_table.h"
#include "router/presets.h"
#include "router_config/router_config.h"

namespace velmoria::commands {

Async<Expected<router::RouterPresets, IpcError>> detect_clis();
Async<Expected<std::optional<router_config::RouterConfig>, IpcError>> router_config_get();
Async<Expected<std::monostate, IpcError>> router_config_set(router_config::RouterConfig config);
Async<Expected<std::vector<std::string>, IpcError>> member_engine_order_get();
Async<Expected<std::vector<std::string>, IpcError>> member_engine_order_set(std::vector<std::string> engines);

void declare_router_commands(CommandTable& table);

}  // namespace velmoria::commands
