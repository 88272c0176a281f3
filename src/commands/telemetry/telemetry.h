// The four usage-telemetry commands of the privacy settings; each answers the status record.
#pragma once

#include "ipc/command_table.h"
#include "telemetry/telemetry_state.h"

namespace velmoria::commands {

using telemetry::TelemetryStatus;

Async<Expected<TelemetryStatus, IpcError>> telemetry_status(AppHandle& app);
Async<Expected<TelemetryStatus, IpcError>> telemetry_enable(AppHandle& app);
Async<Expected<TelemetryStatus, IpcError>> telemetry_disable(AppHandle& app);
Async<Expected<TelemetryStatus, IpcError>> telemetry_sync_now(AppHandle& app);

void declare_telemetry_commands(CommandTable& table);

}  // namespace velmoria::commands
