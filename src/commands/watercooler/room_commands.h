// The team-room commands: message pages, posting, presence and heartbeats, gatherings, and a
// gathering's decision written to the brain. Each checks the workspace before any keychain or
// network work, then makes one runtime call on a blocking worker; nothing is kept or retried. The
// active tenant is handed in and never read.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "auth/active_tenant.h"
#include "commands/watercooler/room_records.h"
#include "ipc/command_table.h"

namespace velmoria::commands::watercooler {

inline constexpr std::string_view kDefaultGathering = "the-watercooler";

Async<Expected<RoomMessagesResponse, IpcError>> room_list_messages(std::string scope_id,
                                                                   std::optional<std::string> gathering_id,
                                                                   std::optional<std::string> before,
                                                                   State<auth::ActiveTenant>);
Async<Expected<RoomMessagesResponse, IpcError>> room_messages_since(std::string scope_id,
                                                                    std::optional<std::string> gathering_id,
                                                                    std::optional<std::string> after,
                                                                    State<auth::ActiveTenant>);
Async<Expected<RoomPostResponse, IpcError>> room_post_message(std::string scope_id, std::string body,
                                                              std::optional<std::string> gathering_id,
                                                              std::optional<std::string> parent_id,
                                                              State<auth::ActiveTenant>);
Async<Expected<RoomPresenceResponse, IpcError>> room_presence(std::string scope_id, State<auth::ActiveTenant>);
Async<Expected<std::monostate, IpcError>> room_heartbeat(std::string scope_id, State<auth::ActiveTenant>);
Async<Expected<RoomGatheringsResponse, IpcError>> room_gatherings(std::string scope_id, State<auth::ActiveTenant>);
Async<Expected<BecomesBrainResponse, IpcError>> room_becomes_brain(std::string scope_id, std::string gathering_id,
                                                                   std::string decision, std::string idempotency_key,
                                                                   State<auth::ActiveTenant>);

void declare_room_commands(CommandTable& table);

}  // namespace velmoria::commands::watercooler
