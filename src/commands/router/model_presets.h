// The active workspace's model presets in the hosted runtime (router_config/model_presets.h holds
// the wire): list, read, create, change, delete and resolve. Each command reads the active tenant
// once, before its request; none keeps state, writes a log line or an audit row.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "auth/active_tenant.h"
#include "ipc/command_table.h"
#include "router_config/model_presets.h"

namespace velmoria::commands {

Async<Expected<router_config::PresetList, IpcError>> model_presets_list(State<auth::ActiveTenant> active);
Async<Expected<router_config::ModelPreset, IpcError>> model_presets_get(std::string preset_id,
                                                                       State<auth::ActiveTenant> active);
Async<Expected<router_config::ModelPreset, IpcError>> model_presets_create(
    router_config::ModelPresetCreateInput payload, State<auth::ActiveTenant> active);
Async<Expected<router_config::ModelPreset, IpcError>> model_presets_update(
    std::string preset_id, router_config::ModelPresetUpdateInput payload, State<auth::ActiveTenant> active);
Async<Expected<std::monostate, IpcError>> model_presets_delete(std::string preset_id, State<auth::ActiveTenant> active);
Async<Expected<router_config::ResolvedPreset, IpcError>> model_presets_resolve(
    std::string preset_id, std::optional<router_config::ResolveContext> context, State<auth::ActiveTenant> active);

void declare_model_preset_commands(CommandTable& table);

}  // namespace velmoria::commands
