// The steps shared by the sign-in commands: proving a step belongs to the flow's own sign-in,
// answering for a flow that already ended, and ending a taken session either by recording its
// account or by cleaning up after it. A cleanup that cannot be confirmed keeps the session (phase
// cleanup_required) so the member can retry with Cancel.
#pragma once

#include <optional>
#include <string_view>

#include "commands/claude_accounts/claude_account_logins.h"
#include "ipc/app_handle.h"

namespace velmoria::commands::claude_accounts {

// The current authorization when it still matches the one the flow was bound to.
Expected<PendingLoginAuthorization, IpcError> authorize_pending_flow(const AppHandle& app, std::string_view tenant_id,
                                                                     PendingLogins& logins, std::string_view login_id);

// The remembered end of a finished flow, or "session_not_found".
LoginFlowResponse replay_terminal_or_missing(const AppHandle& app, PendingLogins& logins, std::string_view login_id);

// Takes the session, stops its child, signs the slot out and verifies it; with an outcome the end
// is remembered. False when there was no session.
Expected<bool, IpcError> cancel_login_session_with_terminal(const AppHandle& app, PendingLogins& logins,
                                                            std::string_view login_id,
                                                            std::optional<TerminalLoginOutcome> outcome);

enum class Finishing { record, reject };
LoginFlowResponse complete_login_session_with_verified_cleanup(const AppHandle& app, TakenSession taken,
                                                               Finishing finishing);

// Retryable by the phase of whatever flow is pending now; nothing pending replays.
LoginFlowResponse retry_by_current_phase(const AppHandle& app, PendingLogins& logins, std::string_view login_id);

LoginFlowResponse still_needs_cleanup();

}  // namespace velmoria::commands::claude_accounts
