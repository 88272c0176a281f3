// The two commands that steer and show the Master view's per-tenant runtime event streams.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "ipc/command_table.h"
#include "runtime/stream.h"

namespace velmoria::commands {

// Makes the live streams exactly `tenant_ids` (within the fan-out cap); the same list twice
// changes nothing.
Expected<std::monostate, std::string> master_stream_set(std::vector<std::string> tenant_ids, AppHandle& app,
                                                        State<runtime::MasterStreams> streams);

// A snapshot of the stream registry; touches no network.
Expected<runtime::MasterStreamStatus, std::string> master_stream_status(State<runtime::MasterStreams> streams);

void declare_master_stream_commands(CommandTable& table);

}  // namespace velmoria::commands
