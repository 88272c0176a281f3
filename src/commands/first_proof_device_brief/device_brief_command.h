// The command of the on-device brief: pins the run's machine-subscription authorizer, gathers the
// credential and the base URL, and binds the real runtime and model calls for device_brief_core.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "auth/active_tenant.h"
#include "commands/first_proof_device_brief/device_brief_core.h"
#include "ipc/async.h"
#include "ipc/command_table.h"

namespace velmoria::commands::first_proof_device_brief {

inline constexpr std::uint32_t kDefaultMaxCitations = 5;

Async<Expected<DeviceBriefOutcome, IpcError>> first_proof_device_brief(AppHandle& app, std::string tenant_id,
                                                                       std::optional<std::uint32_t> max_citations,
                                                                       State<auth::ActiveTenant> active);

void declare_device_brief_commands(CommandTable& table);

}  // namespace velmoria::commands::first_proof_device_brief
