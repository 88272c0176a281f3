// What a begun sign-in must remember until its deep-link callback returns: the PKCE verifier and
// what the sign-in was for, keyed by the sign-in state. Four ledgers, one per flavour, in memory
// only (a restart forgets them). An attempt left without its callback for kPendingLifetime is
// dropped and its secrets (verifier, personal credential, recovery code) are overwritten, so an
// abandoned sign-in does not keep a passphrase in memory for the rest of the run.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/workos_error.h"
#include "core/context.h"

namespace velmoria {
class AppHandle;
}

namespace velmoria::auth {

inline constexpr std::chrono::minutes kPendingLifetime{30};
// The identity ledger remembers this many superseded states.
inline constexpr std::size_t kSupersededKept = 8;

struct PendingSignIn {
  std::string tenant_slug;
  std::string verifier;
};

// Organisation (team) sign-ins.
class PendingSignIns {
 public:
  static constexpr std::string_view state_name = "PendingSignIns";
  explicit PendingSignIns(const Clock& clock) : clock_(&clock) {}
  ~PendingSignIns();

  void insert(const std::string& state, std::string tenant_slug, std::string verifier);
  std::optional<PendingSignIn> take(std::string_view state);
  void sweep();
  std::size_t size() const;

 private:
  struct Entry {
    PendingSignIn value;
    std::chrono::steady_clock::time_point created;
  };
  void purge_locked();
  const Clock* clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> pending_;
};

// Identity-first sign-ins: only the newest attempt is pending; earlier ones are remembered as
// superseded so their late callbacks can be told apart from unknown ones.
class PendingIdentitySignIns {
 public:
  static constexpr std::string_view state_name = "PendingIdentitySignIns";
  explicit PendingIdentitySignIns(const Clock& clock) : clock_(&clock) {}
  ~PendingIdentitySignIns();

  void start_attempt(const std::string& state, std::string verifier);
  std::optional<std::string> take(std::string_view state);
  bool is_current_attempt(std::string_view state) const;
  bool was_superseded(std::string_view state) const;
  void sweep();
  std::size_t size() const;

 private:
  struct Entry {
    std::string verifier;
    std::chrono::steady_clock::time_point created;
  };
  void purge_locked();
  const Clock* clock_;
  mutable std::mutex pending_mutex_;
  std::map<std::string, Entry, std::less<>> pending_;
  mutable std::mutex current_mutex_;
  std::optional<std::string> current_;
  mutable std::mutex superseded_mutex_;
  std::deque<std::string> superseded_;
};

struct AccountSignInContext {
  std::string personal_email;                       // normalised
  std::optional<std::string> company_access_token;  // the sponsoring organisation session's token
  bool operator==(const AccountSignInContext&) const = default;
};

struct PendingPersonalSignIn {
  std::string verifier;
  std::string personal_credential;  // empty for the personal-account flavour
  std::optional<std::string> expected_tenant_id;
  std::optional<AccountSignInContext> account;
};

// Personal sign-ins, including the personal-account flavour, whose newest attempt is "current":
// only the current one may complete, and cancelling clears it.
class PendingPersonalSignIns {
 public:
  static constexpr std::string_view state_name = "PendingPersonalSignIns";
  explicit PendingPersonalSignIns(const Clock& clock) : clock_(&clock) {}
  ~PendingPersonalSignIns();

  void insert(const std::string& state, PendingPersonalSignIn entry);
  std::optional<PendingPersonalSignIn> take(std::string_view state);
  // Records a personal-account attempt and makes it the current one.
  Expected<void, WorkOsError> insert_account(const std::string& state, PendingPersonalSignIn entry);
  // The held account-attempt guard while `state` is the current attempt; "personal sign-in was
  // cancelled or replaced" otherwise. While it is held no account attempt is recorded or cancelled;
  // everything else (insert, take, size) goes on, so a begin on the window's thread never waits
  // for a completion's keyring and index writes.
  Expected<std::unique_lock<std::mutex>, WorkOsError> account_attempt_guard(std::string_view state);
  // Clears the current account attempt when it is `state`; the pending entry stays.
  Expected<void, WorkOsError> cancel_account_attempt(std::string_view state);
  std::optional<std::string> current_account_attempt() const;
  void sweep();
  std::size_t size() const;

 private:
  struct Entry {
    PendingPersonalSignIn value;
    std::chrono::steady_clock::time_point created;
  };
  void purge_locked();
  const Clock* clock_;
  // Lock order: attempt_mutex_, then current_mutex_, then pending_mutex_. Only the guard's holder
  // keeps attempt_mutex_ for long; the other two are held for a few map operations.
  std::mutex attempt_mutex_;
  mutable std::mutex current_mutex_;
  std::optional<std::string> current_;
  mutable std::mutex pending_mutex_;
  std::map<std::string, Entry, std::less<>> pending_;
};

struct PendingRecovery {
  std::string verifier;
  std::string recovery_code;  // trimmed
};

class PendingPersonalRecoveries {
 public:
  static constexpr std::string_view state_name = "PendingPersonalRecoveries";
  explicit PendingPersonalRecoveries(const Clock& clock) : clock_(&clock) {}
  ~PendingPersonalRecoveries();

  void insert(const std::string& state, std::string verifier, std::string recovery_code);
  bool contains(std::string_view state);
  std::optional<PendingRecovery> take(std::string_view state);
  void sweep();
  std::size_t size() const;

 private:
  struct Entry {
    PendingRecovery value;
    std::chrono::steady_clock::time_point created;
  };
  void purge_locked();
  const Clock* clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> pending_;
};

// The four ledgers together, in the order a callback's state is offered to them.
struct PendingLedgers {
  PendingIdentitySignIns& identity;
  PendingPersonalRecoveries& recoveries;
  PendingPersonalSignIns& personal;
  PendingSignIns& team;
  // Looks them up in the managed state; a missing one is a start-up defect and stops the process.
  static PendingLedgers from_handle(const AppHandle& app);
  void sweep();
};

// Overwrites the bytes of a secret before it is released.
void wipe_secret(std::string& secret);

}  // namespace velmoria::auth
