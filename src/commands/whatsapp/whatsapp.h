// The WhatsApp card's commands: switching WhatsApp on and off for the personal workspace, its
// status (bridge, tools, phone link, QR code) and linking a phone by number.
#pragma once

#include <string>
#include <variant>

#include "ipc/app_handle.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "mcp_host/host.h"
#include "whatsapp/connection/status.h"

namespace velmoria::commands {

Async<Expected<whatsapp::WhatsAppStatus, IpcError>> whatsapp_status(AppHandle& app, State<mcp_host::McpHost> host);
Async<Expected<std::monostate, IpcError>> whatsapp_connect(AppHandle& app, State<mcp_host::McpHost> host,
                                                           std::string scope_id);
Async<Expected<std::string, IpcError>> whatsapp_pair_phone(std::string phone_number);
Async<Expected<bool, IpcError>> whatsapp_disconnect(AppHandle& app, State<mcp_host::McpHost> host);

void declare_whatsapp_commands(CommandTable& table);

}  // namespace velmoria::commands
