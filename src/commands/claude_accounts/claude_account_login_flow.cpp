#include "commands/claude_accounts/claude_account_login_flow.h"

#include <fmt/format.h>

#include "commands/claude_accounts/claude_account_guards.h"
#include "commands/claude_accounts/claude_account_program.h"
#include "commands/claude_accounts/claude_account_record.h"
#include "core/log.h"

namespace velmoria::commands::claude_accounts {

using accounts::CLAUDE;

Expected<PendingLoginAuthorization, IpcError> authorize_pending_flow(const AppHandle& app, std::string_view tenant_id,
                                                                     PendingLogins& logins, std::string_view login_id) {
  auto bound = logins.authorization_for(login_id);
  auto current = TRY(authorize_account_control(app, tenant_id, bound));
  if (!bound) return current;
  // The flow may have been replaced while the (possibly slow) authorization ran.
  auto again = logins.authorization_for(login_id);
  if (current == *bound && again && *again == *bound) return current;
  return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, std::string(kSignInAgain)));
}

namespace {

// The account as the registry holds it now; none when it is not there.
Expected<std::optional<ClaudeAccountView>, IpcError> durable_login_account(const Context& context,
                                                                           std::string_view account_id) {
  auto loaded = TRY(load_registry_reconciled(context));
  auto health = accounts::HealthStore::load_for(CLAUDE, context);
  for (std::size_t i = 0; i < loaded.registry.accounts.size(); ++i)
    if (loaded.registry.accounts[i].id == account_id)
      return std::optional(view_of(context, loaded.registry.accounts[i], i, health));
  return std::optional<ClaudeAccountView>{};
}

std::optional<ClaudeAccountView> durable_or_logged(const Context& context, std::string_view account_id,
                                                   std::string_view what) {
  auto read = durable_login_account(context, account_id);
  if (read) return *read;
  log_line("claude_accounts: {} terminal durable read unavailable: {}", what, read.error().display());
  return std::nullopt;
}

TerminalLoginOutcome outcome_of(const LoginFlowResponse& response) {
  using S = LoginFlowResponse::Status;
  auto kind = response.status == S::linked                   ? TerminalLoginOutcome::Kind::linked
              : response.status == S::linked_needs_attention ? TerminalLoginOutcome::Kind::linked_needs_attention
                                                             : TerminalLoginOutcome::Kind::failed;
  return TerminalLoginOutcome{kind, response.code, response.message};
}

}  // namespace

LoginFlowResponse still_needs_cleanup() {
  return LoginFlowResponse::cleanup(LoginCleanupCode::sign_out_unverified,
                                    "This sign-in still needs cleanup. Click Cancel to retry cleanup.");
}

LoginFlowResponse replay_terminal_or_missing(const AppHandle& app, PendingLogins& logins, std::string_view login_id) {
  auto record = logins.newest_terminal(login_id);
  if (!record)
    return LoginFlowResponse::failed(LoginFailureCode::session_not_found,
                                     "This sign-in is no longer active. Refresh linked accounts or start again.");
  const Context& context = app.context();
  switch (record->outcome.kind) {
    case TerminalLoginOutcome::Kind::linked: {
      auto account = durable_or_logged(context, record->account_id, "linked");
      if (account && account->status != "needs_login" && account->status != "session_expired")
        return LoginFlowResponse::linked(std::move(*account));
      return LoginFlowResponse::attention(
          LoginAttentionCode::durable_state_needs_refresh,
          "The account was recorded, but its routing health still needs attention. Refresh it from Connect.",
          std::move(account));
    }
    case TerminalLoginOutcome::Kind::linked_needs_attention: {
      LoginFlowResponse out{LoginFlowResponse::Status::linked_needs_attention, record->outcome.code,
                            record->outcome.message, 0, durable_or_logged(context, record->account_id, "attention")};
      return out;
    }
    case TerminalLoginOutcome::Kind::failed:
      return LoginFlowResponse{LoginFlowResponse::Status::failed, record->outcome.code, record->outcome.message, 0, {}};
  }
  return LoginFlowResponse::failed(LoginFailureCode::session_not_found,
                                   "This sign-in is no longer active. Refresh linked accounts or start again.");
}

Expected<bool, IpcError> cancel_login_session_with_terminal(const AppHandle& app, PendingLogins& logins,
                                                            std::string_view login_id,
                                                            std::optional<TerminalLoginOutcome> outcome) {
  auto taken = TRY(logins.take_session(login_id));
  if (!taken) return false;
  auto& session = taken->session;
  if (session->child) {
    if (auto stopped = accounts::stop_login_child(*session->child); !stopped) {
      session->cleanup_required = true;
      taken->completion.restore(std::move(session));
      return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, fmt::format(
          "Velmoria could not safely stop this sign-in. It remains visible so you can click Cancel to retry: {}",
          IpcError::shell(stopped.error()).display())));
    }
  }
  if (auto signed_out = ensure_slot_signed_out(app.context(), session->config_dir); !signed_out) {
    session->cleanup_required = true;
    taken->completion.restore(std::move(session));
    return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, fmt::format(
        "Velmoria stopped the sign-in but could not verify that its Claude Code slot is signed out. The sign-in "
        "remains visible so you can click Cancel to retry: {}",
        signed_out.error().display())));
  }
  if (outcome) taken->completion.finish(std::move(*outcome));
  return true;
}

LoginFlowResponse complete_login_session_with_verified_cleanup(const AppHandle& app, TakenSession taken,
                                                               Finishing finishing) {
  const Context& context = app.context();
  auto& session = taken.session;
  if (session->child) {
    if (auto stopped = accounts::stop_login_child(*session->child); !stopped) {
      log_line("claude_accounts: could not stop login child before finalize: {}", IpcError::shell(stopped.error()).display());
      session->cleanup_required = true;
      taken.completion.restore(std::move(session));
      return LoginFlowResponse::cleanup(LoginCleanupCode::child_stop_failed,
                                        "Velmoria could not safely stop this sign-in. Click Cancel to retry cleanup.");
    }
  }
  LoginFlowResponse failure;
  if (finishing == Finishing::record) {
    auto recorded = finalize_from_slot(context, session->account_id, session->label, session->config_dir,
                                       router_invoke::principal_user(session->authorization.principal));
    if (recorded.kind != RecordOutcome::Kind::failed) {
      LoginFlowResponse answer =
          recorded.kind == RecordOutcome::Kind::linked
              ? LoginFlowResponse::linked(recorded.view.value_or(ClaudeAccountView{}))
              : LoginFlowResponse{LoginFlowResponse::Status::linked_needs_attention, recorded.code, recorded.message, 0,
                                  recorded.view};
      taken.completion.finish(outcome_of(answer));
      return answer;
    }
    failure = LoginFlowResponse{LoginFlowResponse::Status::failed, recorded.code, recorded.message, 0, {}};
  } else {
    failure = LoginFlowResponse::failed(
        LoginFailureCode::manual_completion_rejected,
        "Claude did not accept that sign-in code. The failed sign-in was cleaned up; start again.");
  }
  if (auto signed_out = ensure_slot_signed_out(context, session->config_dir); !signed_out) {
    log_line("claude_accounts: failed login cleanup could not be verified: {}", signed_out.error().display());
    session->cleanup_required = true;
    taken.completion.restore(std::move(session));
    return LoginFlowResponse::cleanup(
        LoginCleanupCode::sign_out_unverified,
        "The sign-in did not finish, and Velmoria could not verify cleanup. Click Cancel to retry cleanup.");
  }
  taken.completion.finish(outcome_of(failure));
  return failure;
}

LoginFlowResponse retry_by_current_phase(const AppHandle& app, PendingLogins& logins, std::string_view login_id) {
  auto view = logins.current_view();
  if (!view) return replay_terminal_or_missing(app, logins, login_id);
  switch (view->phase) {
    case PendingLoginPhase::preparing: return LoginFlowResponse::retryable(LoginRetryableCode::preparing);
    case PendingLoginPhase::completing: return LoginFlowResponse::retryable(LoginRetryableCode::completing);
    default: return LoginFlowResponse::retryable(LoginRetryableCode::state_changed);
  }
}

}  // namespace velmoria::commands::claude_accounts
