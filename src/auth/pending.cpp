/*
 * Keeps begun sign-ins in mutex-guarded maps keyed by state, where a begin adds an entry and the
 * callback takes it out once. Adding, taking and sweeping first drop entries that have reached
 * kPendingLifetime, so a late callback finds nothing, while the size methods count without
 * purging. Secrets are overwritten when an entry is purged, replaced or destroyed with its ledger;
 * a take moves them to the caller, who then has to wipe them. Two ledgers also track a current
 * attempt, which outlives the take of its entry so that a completion can still be checked against
 * it.
 */
#include "auth/pending.h"

#include <algorithm>

#include <fmt/format.h>

#include "ipc/app_handle.h"
#include "runtime/http.h"

namespace velmoria::auth {
namespace {

void wipe_optional(std::optional<std::string>& secret) {
  if (secret) runtime::wipe(*secret);
}

// Covers the three secrets of an entry; the e-mail and the expected tenant id are left as they
// are. A new secret field in PendingPersonalSignIn must be added here, since purge, replacement
// and the destructor rely on this one function.
void wipe_entry(PendingPersonalSignIn& entry) {
  runtime::wipe(entry.verifier);
  runtime::wipe(entry.personal_credential);
  if (entry.account) wipe_optional(entry.account->company_access_token);
}

bool expired(std::chrono::steady_clock::time_point created, std::chrono::steady_clock::time_point now) {
  // The limit itself counts as expired: an entry created at minute 5 is kept at 34:59 and dropped
  // at 35:00. The steady clock keeps changes of the wall clock out of the sum.
  return now - created >= kPendingLifetime;
}

// Removes the expired entries of `pending`, wiping them first; answers whether `watched` was one.
template <class Map, class Wipe>
bool purge(Map& pending, std::chrono::steady_clock::time_point now, const std::optional<std::string>& watched,
           Wipe wipe) {
  bool watched_gone = false;
  for (auto it = pending.begin(); it != pending.end();) {
    if (expired(it->second.created, now)) {
      // The key is compared before the erase, because it->first is destroyed with the node.
      if (watched && it->first == *watched) watched_gone = true;
      wipe(it->second);
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
  return watched_gone;
}

}  // namespace

void wipe_secret(std::string& secret) { runtime::wipe(secret); }

// ---- organisation sign-ins ----------------------------------------------------------------------

PendingSignIns::~PendingSignIns() {
  for (auto& [state, entry] : pending_) runtime::wipe(entry.value.verifier);
}

void PendingSignIns::purge_locked() {
  purge(pending_, clock_->steady_now(), std::nullopt, [](Entry& e) { runtime::wipe(e.value.verifier); });
}

void PendingSignIns::insert(const std::string& state, std::string tenant_slug, std::string verifier) {
  std::lock_guard lock(mutex_);
  purge_locked();
  // A repeated state replaces the old entry. Assignment alone gives no promise that the old
  // verifier's bytes are overwritten, so they are wiped first.
  if (auto it = pending_.find(state); it != pending_.end()) runtime::wipe(it->second.value.verifier);
  pending_[state] = Entry{PendingSignIn{std::move(tenant_slug), std::move(verifier)}, clock_->steady_now()};
}

std::optional<PendingSignIn> PendingSignIns::take(std::string_view state) {
  std::lock_guard lock(mutex_);
  purge_locked();
  auto it = pending_.find(state);
  if (it == pending_.end()) return std::nullopt;
  PendingSignIn out = std::move(it->second.value);
  pending_.erase(it);
  return out;
}

void PendingSignIns::sweep() {
  std::lock_guard lock(mutex_);
  purge_locked();
}

std::size_t PendingSignIns::size() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

// ---- identity-first sign-ins ----------------------------------------------------------------------

PendingIdentitySignIns::~PendingIdentitySignIns() {
  for (auto& [state, entry] : pending_) runtime::wipe(entry.verifier);
}

// Needs pending_mutex_ held; current_mutex_ is taken inside it, and start_attempt nests them the
// same way. Code that took them in the reverse order could deadlock.
void PendingIdentitySignIns::purge_locked() {
  std::optional<std::string> current;
  {
    std::lock_guard lock(current_mutex_);
    current = current_;
  }
  bool current_expired =
      purge(pending_, clock_->steady_now(), current, [](Entry& e) { runtime::wipe(e.verifier); });
  // An expired current attempt is forgotten whole, so its late callback reads as unknown instead
  // of being taken for a sibling completion of the same state.
  if (current_expired) {
    std::lock_guard lock(current_mutex_);
    if (current_ == current) current_.reset();
  }
}

void PendingIdentitySignIns::start_attempt(const std::string& state, std::string verifier) {
  std::lock_guard pending(pending_mutex_);
  purge_locked();
  std::optional<std::string> previous;
  for (auto& [old_state, entry] : pending_) {
    // Every start clears the map, so at most one entry is found here and it is the previous
    // attempt. One already taken or expired is gone from the map and is therefore not recorded as
    // superseded.
    if (!previous) previous = old_state;
    runtime::wipe(entry.verifier);
  }
  pending_.clear();
  pending_[state] = Entry{std::move(verifier), clock_->steady_now()};
  {
    std::lock_guard current(current_mutex_);
    current_ = state;
  }
  if (previous) {
    std::lock_guard superseded(superseded_mutex_);
    // The oldest state falls off the front: with eight kept, a ninth superseded state pushes out
    // the first, for which was_superseded then answers false.
    superseded_.push_back(std::move(*previous));
    while (superseded_.size() > kSupersededKept) superseded_.pop_front();
  }
}

std::optional<std::string> PendingIdentitySignIns::take(std::string_view state) {
  std::lock_guard lock(pending_mutex_);
  purge_locked();
  auto it = pending_.find(state);
  if (it == pending_.end()) return std::nullopt;
  std::string verifier = std::move(it->second.verifier);
  // current_ stays set, so is_current_attempt still answers true for this state after its verifier
  // has been handed out.
  pending_.erase(it);
  return verifier;
}

bool PendingIdentitySignIns::is_current_attempt(std::string_view state) const {
  std::lock_guard lock(current_mutex_);
  // Does not purge: an expired attempt still counts as current until a start, take or sweep
  // removes it.
  return current_ && *current_ == state;
}

bool PendingIdentitySignIns::was_superseded(std::string_view state) const {
  std::lock_guard lock(superseded_mutex_);
  return std::find(superseded_.begin(), superseded_.end(), state) != superseded_.end();
}

void PendingIdentitySignIns::sweep() {
  std::lock_guard lock(pending_mutex_);
  purge_locked();
}

std::size_t PendingIdentitySignIns::size() const {
  std::lock_guard lock(pending_mutex_);
  return pending_.size();
}

// ---- personal sign-ins --------------------------------------------------------------------------

PendingPersonalSignIns::~PendingPersonalSignIns() {
  for (auto& [state, entry] : pending_) wipe_entry(entry.value);
}

// Called with current_mutex_ and pending_mutex_ held: an expired current attempt is forgotten too.
void PendingPersonalSignIns::purge_locked() {
  // purge reads current_ by const reference, and the reset follows once its loop is done. An
  // account attempt already taken has no entry left to expire, so it stays current until it is
  // cancelled or replaced.
  if (purge(pending_, clock_->steady_now(), current_, [](Entry& e) { wipe_entry(e.value); })) current_.reset();
}

void PendingPersonalSignIns::insert(const std::string& state, PendingPersonalSignIn entry) {
  // Not the account-attempt guard: a completion holds it across keyring and index writes.
  std::lock_guard current(current_mutex_);
  std::lock_guard pending(pending_mutex_);
  purge_locked();
  if (auto it = pending_.find(state); it != pending_.end()) wipe_entry(it->second.value);
  pending_[state] = Entry{std::move(entry), clock_->steady_now()};
}

std::optional<PendingPersonalSignIn> PendingPersonalSignIns::take(std::string_view state) {
  // A completion holding the account-attempt guard must not hold up other callbacks.
  std::lock_guard current(current_mutex_);
  std::lock_guard pending(pending_mutex_);
  purge_locked();
  auto it = pending_.find(state);
  if (it == pending_.end()) return std::nullopt;
  PendingPersonalSignIn out = std::move(it->second.value);
  // The attempt stays current after its entry is gone, so a callback can take the entry first and
  // then ask for account_attempt_guard.
  pending_.erase(it);
  return out;
}

Expected<void, WorkOsError> PendingPersonalSignIns::insert_account(const std::string& state,
                                                                   PendingPersonalSignIn entry) {
  // Waits while a completion holds the guard, so the current attempt is not replaced in the middle
  // of its writes. A thread that holds the guard must not call this, cancel_account_attempt or
  // account_attempt_guard: std::mutex is not recursive.
  std::lock_guard attempt(attempt_mutex_);
  std::lock_guard current(current_mutex_);
  std::lock_guard pending(pending_mutex_);
  purge_locked();
  if (auto it = pending_.find(state); it != pending_.end()) wipe_entry(it->second.value);
  pending_[state] = Entry{std::move(entry), clock_->steady_now()};
  current_ = state;
  return {};
}

Expected<std::unique_lock<std::mutex>, WorkOsError> PendingPersonalSignIns::account_attempt_guard(
    std::string_view state) {
  std::unique_lock attempt(attempt_mutex_);
  std::lock_guard current(current_mutex_);
  // Returning moves the lock into the result, so attempt_mutex_ stays held for the caller while
  // current_mutex_ is released. On the refusal below, both are released.
  if (current_ && *current_ == state) return attempt;
  return std::unexpected(WorkOsError::http("personal sign-in was cancelled or replaced"));
}

Expected<void, WorkOsError> PendingPersonalSignIns::cancel_account_attempt(std::string_view state) {
  std::lock_guard attempt(attempt_mutex_);
  std::lock_guard current(current_mutex_);
  // A state that has been replaced leaves the newer attempt alone and still reports success.
  if (current_ && *current_ == state) current_.reset();
  return {};
}

std::optional<std::string> PendingPersonalSignIns::current_account_attempt() const {
  std::lock_guard current(current_mutex_);
  return current_;
}

void PendingPersonalSignIns::sweep() {
  std::lock_guard current(current_mutex_);
  std::lock_guard pending(pending_mutex_);
  purge_locked();
}

std::size_t PendingPersonalSignIns::size() const {
  std::lock_guard pending(pending_mutex_);
  return pending_.size();
}

// ---- personal recoveries ------------------------------------------------------------------------

PendingPersonalRecoveries::~PendingPersonalRecoveries() {
  for (auto& [state, entry] : pending_) {
    runtime::wipe(entry.value.verifier);
    runtime::wipe(entry.value.recovery_code);
  }
}

void PendingPersonalRecoveries::purge_locked() {
  purge(pending_, clock_->steady_now(), std::nullopt, [](Entry& e) {
    runtime::wipe(e.value.verifier);
    runtime::wipe(e.value.recovery_code);
  });
}

void PendingPersonalRecoveries::insert(const std::string& state, std::string verifier, std::string recovery_code) {
  std::lock_guard lock(mutex_);
  purge_locked();
  if (auto it = pending_.find(state); it != pending_.end()) {
    runtime::wipe(it->second.value.verifier);
    runtime::wipe(it->second.value.recovery_code);
  }
  pending_[state] = Entry{PendingRecovery{std::move(verifier), std::move(recovery_code)}, clock_->steady_now()};
}

bool PendingPersonalRecoveries::contains(std::string_view state) {
  std::lock_guard lock(mutex_);
  // Purges like take but leaves a live entry in place. A true answer is no promise for a later
  // take, since the entry may expire or be taken in between.
  purge_locked();
  return pending_.find(state) != pending_.end();
}

std::optional<PendingRecovery> PendingPersonalRecoveries::take(std::string_view state) {
  std::lock_guard lock(mutex_);
  purge_locked();
  auto it = pending_.find(state);
  if (it == pending_.end()) return std::nullopt;
  PendingRecovery out = std::move(it->second.value);
  pending_.erase(it);
  return out;
}

void PendingPersonalRecoveries::sweep() {
  std::lock_guard lock(mutex_);
  purge_locked();
}

std::size_t PendingPersonalRecoveries::size() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

// ---- together -----------------------------------------------------------------------------------

PendingLedgers PendingLedgers::from_handle(const AppHandle& app) {
  auto* identity = app.state<PendingIdentitySignIns>();
  auto* recoveries = app.state<PendingPersonalRecoveries>();
  auto* personal = app.state<PendingPersonalSignIns>();
  auto* team = app.state<PendingSignIns>();
  // Each pointer is checked before the references are formed. The result borrows the ledgers, so
  // it must not outlive the state that app manages.
  if (!identity) fatal(fmt::format("state() called before manage() for {}", PendingIdentitySignIns::state_name));
  if (!recoveries) fatal(fmt::format("state() called before manage() for {}", PendingPersonalRecoveries::state_name));
  if (!personal) fatal(fmt::format("state() called before manage() for {}", PendingPersonalSignIns::state_name));
  if (!team) fatal(fmt::format("state() called before manage() for {}", PendingSignIns::state_name));
  return PendingLedgers{*identity, *recoveries, *personal, *team};
}

void PendingLedgers::sweep() {
  identity.sweep();
  recoveries.sweep();
  personal.sweep();
  team.sweep();
}

}  // namespace velmoria::auth
