// The local audit log's two commands: verify the rolling hash chain, export the whole log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/command_table.h"

namespace velmoria::commands {

Async<Expected<bool, IpcError>> audit_verify_chain();
Async<Expected<std::vector<std::uint8_t>, IpcError>> audit_export(std::string format);

// The bodies, for a given context (the commands use the process's).
Expected<bool, IpcError> verify_audit_chain(const Context& context);
Expected<std::vector<std::uint8_t>, IpcError> export_audit_log(const Context& context, const std::string& format);

void declare_audit_commands(CommandTable& table);

}  // namespace velmoria::commands
