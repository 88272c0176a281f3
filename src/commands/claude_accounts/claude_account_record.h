// Recording a slot that now holds a login: its identity read from the slot, checked against every
// other linked account and the ambient login, written into the registry under its lock, audited,
// and its stale session-expired mark cleared.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/claude_accounts/claude_account_views.h"
#include "core/context.h"
#include "router_invoke/account_registry.h"

namespace velmoria::commands::claude_accounts {

struct RecordOutcome {
  enum class Kind { linked, linked_needs_attention, failed };
  Kind kind = Kind::failed;
  std::optional<ClaudeAccountView> view;
  LoginFlowResponse::Code code;  // attention or failure code
  std::string message;
};

RecordOutcome finalize_from_slot(const Context& context, std::string_view account_id, std::string_view label,
                                 const std::optional<std::filesystem::path>& slot, std::string_view principal_user);

// Puts the ambient login first as "default" unless the registry has it; an unreadable ambient
// identity refuses.
Expected<void, std::string> ensure_default_seated(accounts::CliAccountRegistry& registry,
                                                  const accounts::LiveIdentity& ambient);

}  // namespace velmoria::commands::claude_accounts
