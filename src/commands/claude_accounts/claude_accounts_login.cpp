// The sign-in commands: begin (a new slot), sign in again (an existing one), the pending view, the
// automatic poll, completion with a pasted code, and cancel. Each step answers a LoginFlowResponse;
// only a failed authorization or a failed worker is an error.
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "commands/claude_accounts/claude_account_login_flow.h"
#include "commands/claude_accounts/claude_account_program.h"
#include "commands/claude_accounts/claude_account_worker.h"
#include "commands/claude_accounts/claude_accounts.h"
#include "core/log.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::commands::claude_accounts {

namespace fs = std::filesystem;
using accounts::CLAUDE;

namespace {

constexpr auto kCompletionWait = std::chrono::seconds{45};
constexpr auto kCompletionLook = std::chrono::milliseconds{100};

// Starts the program in the slot and makes the reserved flow a running session.
Expected<LoginBeginResponse, IpcError> start_session(const Context& context, PendingLoginReservation& reservation,
                                                     const PendingLoginAuthorization& control, std::string account_id,
                                                     std::string label, const std::optional<fs::path>& slot,
                                                     PendingLoginMode mode) {
  TRY(ensure_slot_signed_out(context, slot));
  auto spawned = TRY(spawn_login_with_url_capture(context, slot));
  auto session = std::make_unique<LoginSession>();
  session->authorization = control;
  session->account_id = std::move(account_id);
  session->label = std::move(label);
  session->begin = LoginBeginResponse{reservation.login_id(), std::move(spawned.authorize_url),
                                      slot ? text::repair_utf8(slot->native()) : std::string()};
  session->config_dir = slot;
  session->child = std::move(spawned.child);
  session->mode = mode;
  LoginBeginResponse begin = session->begin;
  reservation.activate(std::move(session));
  return begin;
}

}  // namespace

Expected<LoginBeginResponse, IpcError> claude_accounts_login_begin_blocking(const AppHandle& app, PendingLogins& logins,
                                                                           std::string_view tenant_id,
                                                                           const std::string& label) {
  const Context& context = app.context();
  auto control = TRY(authorize_with_owner(app, tenant_id));
  std::string id = slot_id_from_label(label);
  if (std::none_of(id.begin(), id.end(), [](char c) { return c != '-'; }))
    return std::unexpected(IpcError::shell(fmt::format("label '{}' has no letters or digits; pick a label with some", label)));
  if (id == "default") return std::unexpected(IpcError::shell("'default' is reserved for your existing ~/.claude login"));
  auto reservation = TRY(logins.reserve(new_login_flow_id(), PendingLoginMode::add, control));
  auto loaded = TRY(load_registry_reconciled(context));
  if (loaded.registry.get(id))
    return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, fmt::format(
        "An account slot named '{}' already exists. Use Re-authenticate, remove it, or choose another label.", id)));
  auto slot = CLAUDE.prepare_slot_dir(context, id);
  if (!slot) return std::unexpected(IpcError::shell(fmt::format("could not create account slot dir: {}", slot.error().display())));
  return start_session(context, reservation, control, id, label, *slot, PendingLoginMode::add);
}

Async<Expected<LoginBeginResponse, IpcError>> claude_accounts_login_begin(AppHandle& app, State<PendingLogins> logins,
                                                                         std::string tenant_id, std::string label) {
  return on_account_worker<LoginBeginResponse>(
      [&app, logins, tenant_id, label] { return claude_accounts_login_begin_blocking(app, *logins, tenant_id, label); });
}

Expected<LoginBeginResponse, IpcError> claude_accounts_reauth_begin_blocking(const AppHandle& app, PendingLogins& logins,
                                                                            std::string_view tenant_id,
                                                                            const std::string& id) {
  const Context& context = app.context();
  auto control = TRY(authorize_with_owner(app, tenant_id));
  auto reservation = TRY(logins.reserve(new_login_flow_id(), PendingLoginMode::reauth, control));
  auto loaded = TRY(load_registry_reconciled(context));
  std::string label;
  std::optional<fs::path> slot;
  if (id == "default") {
    const auto* existing = loaded.registry.get("default");
    label = existing ? existing->label : std::string(CLAUDE.default_label);
  } else {
    const auto* account = loaded.registry.get(id);
    if (!account) return std::unexpected(IpcError::shell(fmt::format("no account with id '{}'", id)));
    label = account->label;
    accounts::AccountResult<fs::path> prepared = account->config_dir.value_or(fs::path());
    if (account->config_dir) {
      if (auto made = accounts::ensure_private_folder(*account->config_dir); !made) prepared = std::unexpected(made.error());
    } else {
      prepared = CLAUDE.prepare_slot_dir(context, id);
    }
    if (!prepared)
      return std::unexpected(IpcError::shell(fmt::format("could not open account slot dir: {}", prepared.error().display())));
    slot = *prepared;
  }
  return start_session(context, reservation, control, id, label, slot, PendingLoginMode::reauth);
}

Async<Expected<LoginBeginResponse, IpcError>> claude_accounts_reauth_begin(AppHandle& app, State<PendingLogins> logins,
                                                                          std::string tenant_id, std::string id) {
  return on_account_worker<LoginBeginResponse>(
      [&app, logins, tenant_id, id] { return claude_accounts_reauth_begin_blocking(app, *logins, tenant_id, id); });
}

Expected<std::optional<PendingLoginView>, IpcError> claude_accounts_pending_login_blocking(const AppHandle& app,
                                                                                          PendingLogins& logins,
                                                                                          std::string_view tenant_id) {
  auto bound = logins.current_authorization();
  auto current = TRY(authorize_account_control(app, tenant_id, bound));
  auto view = logins.current_view();
  auto again = logins.current_authorization();
  const IpcError changed = IpcError::sentence(IpcError::Kind::Shell, "The sign-in state changed while Connect was checking it. Try again.");
  if (!bound) {
    if (!again) return std::optional<PendingLoginView>{};
    return std::unexpected(changed);
  }
  if (current == *bound && again && *again == *bound) return view;
  return std::unexpected(changed);
}

Async<Expected<std::optional<PendingLoginView>, IpcError>> claude_accounts_pending_login(AppHandle& app,
                                                                                        State<PendingLogins> logins,
                                                                                        std::string tenant_id) {
  return on_account_worker<std::optional<PendingLoginView>>(
      [&app, logins, tenant_id] { return claude_accounts_pending_login_blocking(app, *logins, tenant_id); });
}

Expected<LoginFlowResponse, IpcError> claude_accounts_login_poll_blocking(const AppHandle& app, PendingLogins& logins,
                                                                         std::string_view tenant_id,
                                                                         const std::string& login_id) {
  const Context& context = app.context();
  TRY(authorize_pending_flow(app, tenant_id, logins, login_id));
  auto where = logins.lookup(login_id);
  switch (where.where) {
    case LoginLookup::Where::preparing: return LoginFlowResponse::retryable(LoginRetryableCode::preparing);
    case LoginLookup::Where::completing: return LoginFlowResponse::retryable(LoginRetryableCode::completing);
    case LoginLookup::Where::nowhere: return replay_terminal_or_missing(app, logins, login_id);
    case LoginLookup::Where::session: break;
  }
  if (where.cleanup_required) return still_needs_cleanup();

  // The probe can take 20 s: no lock is held while it runs.
  auto answer = run_claude_oneshot(context, {"auth", "status"}, where.config_dir);
  if (!answer) {
    log_line("claude_accounts: login status probe unavailable: {}", answer.error().display());
    return LoginFlowResponse::retryable(LoginRetryableCode::status_unavailable);
  }
  auto logged_in = accounts::parse_auth_status_logged_in_value(*answer);
  if (!logged_in) return LoginFlowResponse::retryable(LoginRetryableCode::status_unreadable);
  if (*logged_in) {
    auto taken = logins.take_session(login_id);
    if (!taken) return LoginFlowResponse::retryable(LoginRetryableCode::state_changed);
    if (!*taken) return replay_terminal_or_missing(app, logins, login_id);
    if ((*taken)->session->cleanup_required) {
      (*taken)->completion.restore(std::move((*taken)->session));
      return still_needs_cleanup();
    }
    return complete_login_session_with_verified_cleanup(app, std::move(**taken), Finishing::record);
  }

  auto exited = logins.session_child_exited(login_id);
  if (!exited) return replay_terminal_or_missing(app, logins, login_id);
  if (!*exited) {
    log_line("claude_accounts: could not inspect login child: {}", exited->error().display());
    return LoginFlowResponse::retryable(LoginRetryableCode::child_state_unavailable);
  }
  if (!**exited) return LoginFlowResponse::pending();

  const std::string ended = "Claude sign-in ended before an account was linked. Start again to retry.";
  auto cancelled = cancel_login_session_with_terminal(
      app, logins, login_id, TerminalLoginOutcome{TerminalLoginOutcome::Kind::failed, LoginFailureCode::child_exited, ended});
  if (!cancelled) {
    log_line("claude_accounts: exited login cleanup failed: {}", cancelled.error().display());
    return LoginFlowResponse::cleanup(
        LoginCleanupCode::sign_out_unverified,
        "The sign-in ended, but Velmoria could not verify cleanup. Click Cancel to retry cleanup.");
  }
  if (!*cancelled) return retry_by_current_phase(app, logins, login_id);
  if (logins.newest_terminal(login_id)) return LoginFlowResponse::failed(LoginFailureCode::child_exited, ended);
  return replay_terminal_or_missing(app, logins, login_id);
}

Async<Expected<LoginFlowResponse, IpcError>> claude_accounts_login_poll(AppHandle& app, State<PendingLogins> logins,
                                                                       std::string tenant_id, std::string login_id) {
  return on_account_worker<LoginFlowResponse>(
      [&app, logins, tenant_id, login_id] { return claude_accounts_login_poll_blocking(app, *logins, tenant_id, login_id); });
}

Expected<LoginFlowResponse, IpcError> claude_accounts_login_complete_blocking(const AppHandle& app,
                                                                             PendingLogins& logins,
                                                                             std::string_view tenant_id,
                                                                             const std::string& login_id,
                                                                             const std::string& code) {
  const Context& context = app.context();
  TRY(authorize_pending_flow(app, tenant_id, logins, login_id));
  auto taken = logins.take_session(login_id);
  if (!taken) return retry_by_current_phase(app, logins, login_id);
  if (!*taken) return replay_terminal_or_missing(app, logins, login_id);
  TakenSession owned = std::move(**taken);
  LoginSession& session = *owned.session;
  if (session.cleanup_required) {
    owned.completion.restore(std::move(owned.session));
    return still_needs_cleanup();
  }
  if (session.child && !session.code_sent) {
    // The code goes to the program only; a write that fails shows in the status probe below.
    (void)session.child->write_stdin(std::string(text::trim_unicode_whitespace(code)) + "\n");
    session.child->close_stdin();
    session.code_sent = true;
  }
  if (session.child) {
    const auto deadline = std::chrono::steady_clock::now() + kCompletionWait;
    while (std::chrono::steady_clock::now() < deadline) {
      auto state = session.child->try_wait();
      if (!state || state->has_value()) break;
      std::this_thread::sleep_for(kCompletionLook);
    }
  }
  auto answer = run_claude_oneshot(context, {"auth", "status"}, session.config_dir);
  if (!answer) {
    log_line("claude_accounts: manual completion status unavailable: {}", answer.error().display());
    owned.completion.restore(std::move(owned.session));
    return LoginFlowResponse::retryable(LoginRetryableCode::status_unavailable);
  }
  auto logged_in = accounts::parse_auth_status_logged_in_value(*answer);
  if (logged_in == true) return complete_login_session_with_verified_cleanup(app, std::move(owned), Finishing::record);
  if (!logged_in) {
    owned.completion.restore(std::move(owned.session));
    return LoginFlowResponse::retryable(LoginRetryableCode::status_unreadable);
  }
  Expected<std::optional<int>, IoError> state = session.child ? session.child->try_wait()
                                                              : Expected<std::optional<int>, IoError>(std::optional<int>(0));
  if (!state) {
    log_line("claude_accounts: manual completion child state unavailable: {}", state.error().display());
    owned.completion.restore(std::move(owned.session));
    return LoginFlowResponse::retryable(LoginRetryableCode::child_state_unavailable);
  }
  if (state->has_value()) return complete_login_session_with_verified_cleanup(app, std::move(owned), Finishing::reject);
  owned.completion.restore(std::move(owned.session));
  return LoginFlowResponse::retryable(LoginRetryableCode::completing);
}

Async<Expected<LoginFlowResponse, IpcError>> claude_accounts_login_complete(AppHandle& app, State<PendingLogins> logins,
                                                                           std::string tenant_id, std::string login_id,
                                                                           std::string code) {
  return on_account_worker<LoginFlowResponse>([&app, logins, tenant_id, login_id, code] {
    return claude_accounts_login_complete_blocking(app, *logins, tenant_id, login_id, code);
  });
}

Expected<std::monostate, IpcError> claude_accounts_login_cancel_blocking(const AppHandle& app, PendingLogins& logins,
                                                                        std::string_view tenant_id,
                                                                        const std::string& login_id) {
  std::string id(text::trim_unicode_whitespace(login_id));
  if (id.empty()) {
    auto view = logins.current_view();
    if (!view) return std::monostate{};
    id = view->login_id;
    TRY(authorize_pending_flow(app, tenant_id, logins, id));
  } else {
    id = login_id;
    auto bound = logins.authorization_for(id);
    if (bound && bound->workspace != text::trim_unicode_whitespace(tenant_id))
      return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, std::string(kSignInAgain)));
  }
  TRY(cancel_login_session_with_terminal(app, logins, id, std::nullopt));
  return std::monostate{};
}

Async<Expected<std::monostate, IpcError>> claude_accounts_login_cancel(AppHandle& app, State<PendingLogins> logins,
                                                                      std::string tenant_id, std::string login_id) {
  return on_account_worker<std::monostate>(
      [&app, logins, tenant_id, login_id] { return claude_accounts_login_cancel_blocking(app, *logins, tenant_id, login_id); });
}

}  // namespace velmoria::commands::claude_accounts
