// The one pending Claude sign-in of the process and the remembered outcomes of the latest ones.
// Every operation takes the state's lock for one short bookkeeping step; starting the program,
// probes, stopping the child and all file work happen outside it. A flow being completed or
// cancelled sits in `completing`, where no one else can take it, so only one caller at a time owns
// a session. The same state carries the account-change reservation: an account change and a
// sign-in never overlap.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/claude_accounts/claude_account_views.h"
#include "core/login_child.h"
#include "ipc/ipc_error.h"
#include "router_invoke/machine_gate.h"

namespace velmoria::commands::claude_accounts {

// Who began a sign-in, for which workspace (trimmed). Later steps of the flow must match it.
struct PendingLoginAuthorization {
  router_invoke::MachinePrincipal principal;
  std::string workspace;
  bool operator==(const PendingLoginAuthorization&) const = default;
};

struct LoginSession {
  PendingLoginAuthorization authorization;
  std::string account_id;
  std::string label;
  LoginBeginResponse begin;
  std::optional<std::filesystem::path> config_dir;  // none: the ambient login
  std::unique_ptr<LoginChild> child;                // killed and reaped when the session goes
  bool cleanup_required = false;
  bool code_sent = false;  // a pasted code is written once per session
  PendingLoginMode mode = PendingLoginMode::add;

  PendingLoginView pending_view() const;
};

struct TerminalLoginOutcome {
  enum class Kind { linked, linked_needs_attention, failed };
  Kind kind = Kind::failed;
  LoginFlowResponse::Code code;
  std::string message;
};

struct TerminalLoginRecord {
  PendingLoginAuthorization authorization;
  std::string login_id;
  std::string account_id;
  TerminalLoginOutcome outcome;
};

namespace login_state {
struct Shared;
}

// Held by a begin command between reserving and starting the program; dropped unused, the
// reservation vanishes and nothing is remembered.
class PendingLoginReservation {
 public:
  PendingLoginReservation(std::shared_ptr<login_state::Shared> shared, std::string login_id)
      : shared_(std::move(shared)), login_id_(std::move(login_id)) {}
  PendingLoginReservation(PendingLoginReservation&& other) noexcept;
  PendingLoginReservation& operator=(PendingLoginReservation&&) = delete;
  ~PendingLoginReservation();
  const std::string& login_id() const { return login_id_; }
  void activate(std::unique_ptr<LoginSession> session);

 private:
  std::shared_ptr<login_state::Shared> shared_;
  std::string login_id_;
  bool done_ = false;
};

// The account-change reservation; released on every path when dropped.
class PendingAccountMutation {
 public:
  explicit PendingAccountMutation(std::shared_ptr<login_state::Shared> shared) : shared_(std::move(shared)) {}
  PendingAccountMutation(PendingAccountMutation&& other) noexcept : shared_(std::move(other.shared_)) {}
  PendingAccountMutation& operator=(PendingAccountMutation&&) = delete;
  ~PendingAccountMutation();

 private:
  std::shared_ptr<login_state::Shared> shared_;
};

// Handed out with a taken session. Dropped while armed, the flow disappears without a record.
class PendingLoginCompletion {
 public:
  PendingLoginCompletion(std::shared_ptr<login_state::Shared> shared, PendingLoginAuthorization authorization,
                         std::string login_id, std::string account_id)
      : shared_(std::move(shared)),
        authorization_(std::move(authorization)),
        login_id_(std::move(login_id)),
        account_id_(std::move(account_id)) {}
  PendingLoginCompletion(PendingLoginCompletion&& other) noexcept;
  PendingLoginCompletion& operator=(PendingLoginCompletion&&) = delete;
  ~PendingLoginCompletion();

  // Puts the session back as it is (the caller sets cleanup_required first when a cleanup failed).
  void restore(std::unique_ptr<LoginSession> session);
  // Ends the flow and remembers its outcome; the caller drops the session.
  void finish(TerminalLoginOutcome outcome);
  const std::string& login_id() const { return login_id_; }

 private:
  std::shared_ptr<login_state::Shared> shared_;
  PendingLoginAuthorization authorization_;
  std::string login_id_;
  std::string account_id_;
  bool armed_ = true;
};

struct TakenSession {
  std::unique_ptr<LoginSession> session;
  PendingLoginCompletion completion;
};

// Where a login id stands, for the poll.
struct LoginLookup {
  enum class Where { preparing, completing, session, nowhere };
  Where where = Where::nowhere;
  bool cleanup_required = false;
  std::optional<std::filesystem::path> config_dir;
};

class PendingLogins {
 public:
  static constexpr std::string_view state_name = "PendingLogins";
  static constexpr std::size_t kRememberedOutcomes = 16;

  PendingLogins();

  Expected<PendingLoginReservation, IpcError> reserve(std::string login_id, PendingLoginMode mode,
                                                       PendingLoginAuthorization authorization);
  Expected<PendingAccountMutation, IpcError> reserve_mutation();
  // None when no started session has this id.
  Expected<std::optional<TakenSession>, IpcError> take_session(std::string_view login_id);

  std::optional<PendingLoginView> current_view() const;
  std::optional<PendingLoginAuthorization> current_authorization() const;
  std::optional<PendingLoginAuthorization> authorization_for(std::string_view login_id) const;
  std::optional<TerminalLoginRecord> newest_terminal(std::string_view login_id) const;
  LoginLookup lookup(std::string_view login_id) const;
  // Without blocking, whether the session's child has ended: none when the session is gone.
  std::optional<Expected<bool, IoError>> session_child_exited(std::string_view login_id);

 private:
  std::shared_ptr<login_state::Shared> shared_;
};

// A random version-4 UUID, lower case: one-use, never an account id.
std::string new_login_flow_id();

}  // namespace velmoria::commands::claude_accounts
