// The member's ranked priorities, goals and overrides on the personal plane, and a company scope's
// master ranking. Personal routes carry the member's personal credential when one is found; the
// master route carries the scope's bearer alone. Nothing is cached, retried or logged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "auth/active_tenant.h"
#include "commands/home/home_call.h"
#include "commands/priorities/priority_records.h"
#include "ipc/command_table.h"

namespace velmoria::commands::home {

// The reply check of every personal-plane priority route: a reply below 400 passes; no reply is
// "<label> transport: …"; a personal-scope refusal is the personal-access error; any other refusal
// "<label> returned <status>: <body quoted with a bound>".
Expected<Reply, IpcError> personal_priority_response(Expected<Reply, std::string> outcome, std::string_view label);

// 1 to 128 characters of [A-Za-z0-9._:-], not dots only.
bool valid_goal_id(std::string_view id);
// A value quoted and escaped for a message, as "text".
std::string debug_quoted(std::string_view value);

Async<Expected<PersonalPrioritiesResponse, IpcError>> personal_priorities_fetch(std::string scope_id,
                                                                                std::optional<Json> scope_weights,
                                                                                std::optional<double> half_life_days,
                                                                                State<auth::ActiveTenant>);
Async<Expected<MasterPrioritiesResponse, IpcError>> master_priorities_fetch(std::string scope_id);

Async<Expected<PersonalGoalsResponse, IpcError>> personal_priority_goals_list(std::string scope_id,
                                                                              State<auth::ActiveTenant>);
Async<Expected<std::monostate, IpcError>> personal_priority_goal_set(std::string scope_id, std::string goal_id,
                                                                     std::string label, std::vector<std::string> terms,
                                                                     std::optional<std::string> scope, double weight,
                                                                     bool active, State<auth::ActiveTenant>);
Async<Expected<std::monostate, IpcError>> personal_priority_goal_clear(std::string scope_id, std::string goal_id,
                                                                       State<auth::ActiveTenant>);

Async<Expected<std::monostate, IpcError>> personal_priority_override_set(std::string scope_id, std::string item_id,
                                                                         std::string action,
                                                                         std::optional<double> delta,
                                                                         State<auth::ActiveTenant>);
Async<Expected<std::monostate, IpcError>> personal_priority_override_clear(std::string scope_id, std::string item_id,
                                                                           State<auth::ActiveTenant>);

void declare_priority_commands(CommandTable& table);

}  // namespace velmoria::commands::home
