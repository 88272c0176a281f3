/*
 * Guards calls to Granola-backed tool servers through a chain of GranolaAccess lookups that ends
 * at the first failure, whatever its cause, with one fixed sentence.
 */
#include "agent/runs/granola_checks.h"

namespace velmoria::agent {

namespace {
std::optional<std::string> recheck() { return std::string(kGranolaRecheck); }
}  // namespace

std::optional<std::string> GranolaChecks::before_call(std::string_view server_name) const {
  std::lock_guard operations(access_->operations());
  auto owner = access_->owner_now(tenant_id_);
  if (!owner) return recheck();
  auto account = access_->server_account(server_name, *owner);
  if (!account) return recheck();
  auto connected = access_->account_connected(*account);
  // Covers both an unreadable store and a readable one that lacks the account.
  if (!connected || !*connected) return recheck();
  if (!access_->restore_account(*account)) return recheck();
  if (!access_->check_owner(*account, *owner)) return recheck();
  // A valid owner may still differ from the principal the run began with.
  if (owner->principal != principal_) return recheck();
  return std::nullopt;
}

std::optional<std::string> GranolaChecks::after_call() const {
  auto principal = access_->principal_now(tenant_id_);
  if (!principal || *principal != principal_) return recheck();
  return std::nullopt;
}

}  // namespace velmoria::agent
