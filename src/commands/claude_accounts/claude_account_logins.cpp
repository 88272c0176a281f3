#include "commands/claude_accounts/claude_account_logins.h"

#include "core/text/uuid.h"

namespace velmoria::commands::claude_accounts {

namespace login_state {

struct PreparingLogin {
  PendingLoginAuthorization authorization;
  PendingLoginMode mode;
};

struct CompletingLogin {
  PendingLoginAuthorization authorization;
  PendingLoginView view;
};

struct Shared {
  mutable std::mutex mutex;  // "pending logins lock"
  std::deque<TerminalLoginRecord> terminal;
  std::map<std::string, PreparingLogin, std::less<>> preparing;
  std::map<std::string, std::unique_ptr<LoginSession>, std::less<>> sessions;
  std::map<std::string, CompletingLogin, std::less<>> completing;
  bool mutation = false;

  bool any_flow() const { return !preparing.empty() || !sessions.empty() || !completing.empty(); }
};

}  // namespace login_state

PendingLoginView LoginSession::pending_view() const {
  return PendingLoginView{begin.login_id, mode,
                          cleanup_required ? PendingLoginPhase::cleanup_required : PendingLoginPhase::awaiting_code,
                          begin};
}

// ---- reservation --------------------------------------------------------------------------------

PendingLoginReservation::PendingLoginReservation(PendingLoginReservation&& other) noexcept
    : shared_(std::move(other.shared_)), login_id_(std::move(other.login_id_)), done_(std::exchange(other.done_, true)) {}

PendingLoginReservation::~PendingLoginReservation() {
  if (done_ || !shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->preparing.erase(login_id_);
}

void PendingLoginReservation::activate(std::unique_ptr<LoginSession> session) {
  std::unique_ptr<LoginSession> replaced;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->preparing.erase(login_id_);
    auto& slot = shared_->sessions[login_id_];
    replaced = std::move(slot);
    slot = std::move(session);
    done_ = true;
  }
  // A replaced session's child is stopped outside the lock.
}

PendingAccountMutation::~PendingAccountMutation() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->mutation = false;
}

// ---- completion ---------------------------------------------------------------------------------

PendingLoginCompletion::PendingLoginCompletion(PendingLoginCompletion&& other) noexcept
    : shared_(std::move(other.shared_)),
      authorization_(std::move(other.authorization_)),
      login_id_(std::move(other.login_id_)),
      account_id_(std::move(other.account_id_)),
      armed_(std::exchange(other.armed_, false)) {}

PendingLoginCompletion::~PendingLoginCompletion() {
  if (!armed_ || !shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->completing.erase(login_id_);
}

void PendingLoginCompletion::restore(std::unique_ptr<LoginSession> session) {
  std::lock_guard lock(shared_->mutex);
  shared_->completing.erase(login_id_);
  shared_->sessions[login_id_] = std::move(session);
  armed_ = false;
}

void PendingLoginCompletion::finish(TerminalLoginOutcome outcome) {
  std::lock_guard lock(shared_->mutex);
  shared_->completing.erase(login_id_);
  if (shared_->terminal.size() >= PendingLogins::kRememberedOutcomes) shared_->terminal.pop_front();
  shared_->terminal.push_back(TerminalLoginRecord{authorization_, login_id_, account_id_, std::move(outcome)});
  armed_ = false;
}

// ---- the state ----------------------------------------------------------------------------------

PendingLogins::PendingLogins() : shared_(std::make_shared<login_state::Shared>()) {}

Expected<PendingLoginReservation, IpcError> PendingLogins::reserve(std::string login_id, PendingLoginMode mode,
                                                                   PendingLoginAuthorization authorization) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->preparing.contains(login_id) || shared_->sessions.contains(login_id))
    return std::unexpected(IpcError::shell("this sign-in is already in progress; finish or cancel it first"));
  if (shared_->mutation)
    return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, "Wait for the current account change to finish before starting a sign-in."));
  if (shared_->any_flow())
    return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, "Finish or cancel the current Claude sign-in before starting another."));
  shared_->preparing.emplace(login_id, login_state::PreparingLogin{std::move(authorization), mode});
  return PendingLoginReservation(shared_, std::move(login_id));
}

Expected<PendingAccountMutation, IpcError> PendingLogins::reserve_mutation() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->mutation || shared_->any_flow())
    return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, "Finish the current account change before starting another."));
  shared_->mutation = true;
  return PendingAccountMutation(shared_);
}

Expected<std::optional<TakenSession>, IpcError> PendingLogins::take_session(std::string_view login_id) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->preparing.contains(login_id))
    return std::unexpected(IpcError::shell("this sign-in is still preparing; retry in a moment"));
  if (shared_->completing.contains(login_id))
    return std::unexpected(IpcError::shell("this sign-in is already completing and cannot be canceled"));
  auto it = shared_->sessions.find(login_id);
  if (it == shared_->sessions.end()) return std::optional<TakenSession>{};
  std::unique_ptr<LoginSession> session = std::move(it->second);
  shared_->sessions.erase(it);
  PendingLoginView view = session->pending_view();
  view.phase = PendingLoginPhase::completing;
  shared_->completing.emplace(std::string(login_id), login_state::CompletingLogin{session->authorization, view});
  PendingLoginCompletion completion(shared_, session->authorization, std::string(login_id), session->account_id);
  return std::optional<TakenSession>(TakenSession{std::move(session), std::move(completion)});
}

std::optional<PendingLoginView> PendingLogins::current_view() const {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->preparing.empty()) {
    const auto& [id, entry] = *shared_->preparing.begin();
    return PendingLoginView{id, entry.mode, PendingLoginPhase::preparing, std::nullopt};
  }
  if (!shared_->sessions.empty()) return shared_->sessions.begin()->second->pending_view();
  if (!shared_->completing.empty()) return shared_->completing.begin()->second.view;
  return std::nullopt;
}

std::optional<PendingLoginAuthorization> PendingLogins::current_authorization() const {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->preparing.empty()) return shared_->preparing.begin()->second.authorization;
  if (!shared_->sessions.empty()) return shared_->sessions.begin()->second->authorization;
  if (!shared_->completing.empty()) return shared_->completing.begin()->second.authorization;
  return std::nullopt;
}

std::optional<PendingLoginAuthorization> PendingLogins::authorization_for(std::string_view login_id) const {
  std::lock_guard lock(shared_->mutex);
  if (auto it = shared_->preparing.find(login_id); it != shared_->preparing.end()) return it->second.authorization;
  if (auto it = shared_->sessions.find(login_id); it != shared_->sessions.end()) return it->second->authorization;
  if (auto it = shared_->completing.find(login_id); it != shared_->completing.end()) return it->second.authorization;
  for (auto it = shared_->terminal.rbegin(); it != shared_->terminal.rend(); ++it)
    if (it->login_id == login_id) return it->authorization;
  return std::nullopt;
}

std::optional<TerminalLoginRecord> PendingLogins::newest_terminal(std::string_view login_id) const {
  std::lock_guard lock(shared_->mutex);
  for (auto it = shared_->terminal.rbegin(); it != shared_->terminal.rend(); ++it)
    if (it->login_id == login_id) return *it;
  return std::nullopt;
}

LoginLookup PendingLogins::lookup(std::string_view login_id) const {
  std::lock_guard lock(shared_->mutex);
  if (shared_->preparing.contains(login_id)) return {LoginLookup::Where::preparing, false, std::nullopt};
  if (shared_->completing.contains(login_id)) return {LoginLookup::Where::completing, false, std::nullopt};
  if (auto it = shared_->sessions.find(login_id); it != shared_->sessions.end())
    return {LoginLookup::Where::session, it->second->cleanup_required, it->second->config_dir};
  return {};
}

std::optional<Expected<bool, IoError>> PendingLogins::session_child_exited(std::string_view login_id) {
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->sessions.find(login_id);
  if (it == shared_->sessions.end()) return std::nullopt;
  LoginChild* child = it->second->child.get();
  if (!child) return Expected<bool, IoError>(true);
  auto state = child->try_wait();
  if (!state) return Expected<bool, IoError>(std::unexpected(state.error()));
  return Expected<bool, IoError>(state->has_value());
}

std::string new_login_flow_id() { return text::uuid_v4(); }

}  // namespace velmoria::commands::claude_accounts
