/*
 * Lets agent runs use the linked accounts through the agent::GranolaAccess interface, with errors
 * turned into display text. An access object remembers the owner found by owner_now, and the
 * account lookups and restores that follow work for that owner. restore_for_run prepares the
 * servers when a run starts; prepare_agent_call builds a new access object and runs the checks
 * before a single call.
 */
#include "commands/granola/granola_link_access.h"

#include <algorithm>

#include "commands/granola/granola_link_restore.h"

namespace velmoria::commands::granola_link {
namespace {

class LinkAccess final : public agent::GranolaAccess {
 public:
  explicit LinkAccess(LinkServices link) : link_(std::move(link)) {}

  // The same mutex that the link commands lock, so a run's checks and a connect or disconnect
  // exclude each other.
  std::mutex& operations() override { return *link_.operations; }

  // Has to succeed before account_connected or restore_account is called, since both use the owner
  // stored here and not one passed in.
  Expected<agent::GranolaOwner, std::string> owner_now(std::string_view tenant_id) override {
    auto owner = granola_link::owner_now(link_, tenant_id);
    if (!owner) return std::unexpected(owner.error().display());
    std::lock_guard lock(mutex_);
    owner_ = *owner;
    return agent::GranolaOwner{owner->tenant_id, owner->principal};
  }

  Expected<std::string, std::string> server_account(std::string_view server_name,
                                                    const agent::GranolaOwner& owner) override {
    // Looked up with the run's own tenant and principal as the caller; the answer is the account
    // that the server is bound to.
    auto bound = link_.servers->binding_of(server_name, mcp_host::McpCaller{owner.tenant_id, owner.principal});
    if (!bound) return std::unexpected(bound.error().display());
    return bound->account_id;
  }

  // Looks only at the stored accounts; whether the server runs is left to restore_account.
  Expected<bool, std::string> account_connected(std::string_view account) override {
    auto accounts = stored_accounts(link_, owner());
    if (!accounts) return std::unexpected(accounts.error().display());
    return std::any_of(accounts->begin(), accounts->end(), [&](const auto& a) { return a.id == account; });
  }

  // The operations lock must already be held, as for every restore.
  Expected<void, std::string> restore_account(std::string_view account) override {
    auto restored = restore_account_locked(link_, owner(), account);
    if (!restored) return std::unexpected(restored.error().display());
    return {};
  }

  // The first argument is unused because the check needs nothing beyond the owner.
  Expected<void, std::string> check_owner(std::string_view, const agent::GranolaOwner& owner) override {
    auto checked = granola_link::check_owner(link_, GranolaOwner{owner.tenant_id, owner.principal});
    if (!checked) return std::unexpected(checked.error().display());
    return {};
  }

  Expected<std::string, std::string> principal_now(std::string_view tenant_id) override {
    auto principal = link_.principal_now(tenant_id);
    if (!principal) return std::unexpected(principal.error().display());
    return std::move(*principal);
  }

 private:
  // The owner of the check under way: the checks hold the operations lock from owner_now on.
  GranolaOwner owner() const {
    // Returns a copy, so the mutex is free again before the store or a server is used.
    std::lock_guard lock(mutex_);
    return owner_;
  }

  LinkServices link_;
  mutable std::mutex mutex_;
  GranolaOwner owner_;
};

}  // namespace

std::shared_ptr<agent::GranolaAccess> agent_access(LinkServices link) {
  return std::make_shared<LinkAccess>(std::move(link));
}

std::optional<GranolaOwner> restore_for_run(const LinkServices& link, std::string_view tenant) {
  auto principal = link.principal_now(tenant);
  if (!principal) return std::nullopt;
  const GranolaOwner first{std::string(tenant), std::move(*principal)};
  // A first look without the operations lock, so a run with nothing linked does not wait behind
  // another operation. Its results are not reused; owner and accounts are read again under the
  // lock.
  auto linked = stored_accounts(link, first);
  if (!linked || linked->empty()) return std::nullopt;

  std::lock_guard operations(*link.operations);
  auto owner = owner_now(link, tenant);
  if (!owner) return std::nullopt;
  auto accounts = stored_accounts(link, *owner);
  if (!accounts) return std::nullopt;
  // An account that fails to restore has its server stopped, so the run does not meet one left
  // over from an earlier state.
  for (const auto& account : *accounts)
    if (!restore_account_locked(link, *owner, account.id)) (void)link.servers->stop(binding(*owner, account));
  // A member who changed during the restores gets no owner back, although the servers may already
  // have been restored.
  if (!check_owner(link, *owner)) return std::nullopt;
  return std::move(*owner);
}

std::optional<std::string> prepare_agent_call(const LinkServices& link, std::string_view tenant,
                                              std::string_view run_principal, std::string_view server_id) {
  const agent::GranolaChecks checks(agent_access(link), std::string(tenant), std::string(run_principal));
  return checks.before_call(server_id);
}

}  // namespace velmoria::commands::granola_link
