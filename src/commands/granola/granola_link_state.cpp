/*
 * Holds the rules for waiting sign-in attempts, the owner checks and the adapter to the tool host.
 * An attempt is ended by setting its shared flag and erasing its entry; the flag is held by shared
 * pointer, so another holder still sees the cancellation once the entry is gone. The table
 * functions take no lock themselves, and the ones that count, add or cancel attempts prune first,
 * so stale entries do not weigh in their decisions.
 */
#include "commands/granola/granola_link_state.h"

#include <algorithm>

namespace velmoria::commands::granola_link {
namespace {

// The limit itself counts as expired: an attempt is live at 599 seconds and expired at 600. The
// steady clock keeps changes to the system time out of this.
bool expired(const Attempt& attempt, std::chrono::steady_clock::time_point now) {
  // A start later than now counts as young.
  return now > attempt.started && now - attempt.started >= kAttemptLifetime;
}

// An attempt without a flag counts as not cancelled. The acquire load pairs with the release store
// in cancel.
bool flagged(const Attempt& attempt) { return attempt.cancelled && attempt.cancelled->load(std::memory_order_acquire); }

// Forwards each call to the tool host. It keeps only a reference, so the host must outlive every
// shared pointer that host_servers returns.
class HostServers final : public GranolaServers {
 public:
  explicit HostServers(mcp_host::McpHost& host) : host_(host) {}
  Expected<mcp_host::GranolaSessionInfo, IpcError> start(std::string access_token,
                                                         const mcp_host::GranolaBinding& binding,
                                                         const std::optional<std::string>& expected) override {
    return host_.start_granola(std::move(access_token), binding, expected);
  }
  Expected<bool, IpcError> stop(const mcp_host::GranolaBinding& binding) override { return host_.stop_granola(binding); }
  Expected<bool, IpcError> verify(const mcp_host::GranolaBinding& binding) override {
    return host_.verify_granola(binding);
  }
  Expected<void, IpcError> narrow(const mcp_host::GranolaBinding& binding) override {
    return host_.set_granola_permissions(binding);
  }
  Expected<bool, IpcError> hand_token(std::string access_token, const mcp_host::GranolaBinding& binding) override {
    return host_.hand_granola_token(binding, std::move(access_token));
  }
  Expected<void, IpcError> resync(const mcp_host::GranolaBinding& binding) override {
    return host_.resync_granola(binding);
  }
  Expected<mcp_host::GranolaBinding, IpcError> binding_of(std::string_view server_id,
                                                          const mcp_host::McpCaller& caller) override {
    return host_.granola_binding_of(server_id, caller);
  }

 private:
  mcp_host::McpHost& host_;
};

}  // namespace

IpcError refused(std::string_view code) { return IpcError::mcp(std::string(code)); }

bool owns(const GranolaOwner& attempt_owner, const GranolaOwner& owner) { return attempt_owner == owner; }

// The permissions are part of the binding, so one built before a record's permissions change still
// carries the old ones.
mcp_host::GranolaBinding binding(const GranolaOwner& owner, const auth::RemoteAccount& account) {
  return {owner.tenant_id, owner.principal, account.id, account.notes_enabled, account.transcripts_enabled};
}

auth::RemoteOwner store_owner(const GranolaOwner& owner) { return {owner.tenant_id, owner.principal}; }

// Only raises the flag; erasing the entry is left to the caller.
void cancel(const Attempt& attempt) {
  if (attempt.cancelled) attempt.cancelled->store(true, std::memory_order_release);
}

// An expired attempt is flagged as it is erased, so whoever shares the flag learns that it ended.
// One already flagged only needs erasing.
void prune_pending(PendingTable& table, std::chrono::steady_clock::time_point now) {
  std::erase_if(table.attempts, [&](const auto& entry) {
    if (expired(entry.second, now)) {
      cancel(entry.second);
      return true;
    }
    return flagged(entry.second);
  });
}

// Without an account id, all of the owner's attempts end. With one, only attempts to reconnect
// that account do: an attempt for a new account has no id, compares unequal and stays.
void cancel_owned_in(PendingTable& table, const GranolaOwner& owner, const std::optional<std::string>& account_id) {
  prune_pending(table, std::chrono::steady_clock::now());
  std::erase_if(table.attempts, [&](const auto& entry) {
    const Attempt& attempt = entry.second;
    if (!owns(attempt.owner, owner)) return false;
    if (account_id && attempt.account_id != account_id) return false;
    cancel(attempt);
    return true;
  });
}

// Letting an owner through at 64 does not grow the table, because insert_attempt removes their
// waiting attempt before adding the new one.
Expected<void, IpcError> pending_capacity(PendingTable& table, const GranolaOwner& owner) {
  prune_pending(table, std::chrono::steady_clock::now());
  if (table.attempts.size() < kMaxPendingAttempts) return {};
  // A member who already waits may always replace their own attempt.
  if (std::any_of(table.attempts.begin(), table.attempts.end(),
                  [&](const auto& entry) { return owns(entry.second.owner, owner); }))
    return {};
  return std::unexpected(refused(kAccountLimit));
}

Expected<void, IpcError> insert_attempt(PendingTable& table, const GranolaOwner& owner, const std::string& attempt_id,
                                        Attempt attempt) {
  TRY(pending_capacity(table, owner));
  // Tested before the owner's earlier attempt is cancelled, so a refused insert does not cost them
  // the attempt they already have.
  if (table.attempts.contains(attempt_id)) return std::unexpected(refused(kConnectionUnavailable));
  cancel_owned_in(table, owner, std::nullopt);
  table.attempts.emplace(attempt_id, std::move(attempt));
  return {};
}

// A missing, foreign, cancelled or expired attempt gives the same refusal. The listener's own flag
// is tested beside the entry's, so either one is enough to end the attempt. The answer holds only
// while the caller keeps the table's lock.
Expected<void, IpcError> require_live_attempt(PendingTable& table, const GranolaOwner& owner,
                                              std::string_view attempt_id, const std::atomic<bool>& listener_cancelled) {
  const auto it = table.attempts.find(attempt_id);
  if (it == table.attempts.end() || !owns(it->second.owner, owner) || flagged(it->second) ||
      listener_cancelled.load(std::memory_order_acquire) || expired(it->second, std::chrono::steady_clock::now()))
    return std::unexpected(refused(kCancelled));
  return {};
}

std::shared_ptr<GranolaServers> host_servers(mcp_host::McpHost& host) { return std::make_shared<HostServers>(host); }

// A clock error is reported as an unavailable connection, so callers never compute an expiry from
// a missing time.
Expected<std::uint64_t, IpcError> now(const LinkServices& link) {
  auto seconds = auth::now(*link.oauth.clock);
  if (!seconds) return std::unexpected(refused(kConnectionUnavailable));
  return *seconds;
}

Expected<GranolaOwner, IpcError> owner_now(const LinkServices& link, std::string_view tenant) {
  auto principal = TRY(link.principal_now(tenant));
  return GranolaOwner{std::string(tenant), std::move(principal)};
}

// Asks for the workspace's current principal on each call, which is why callers repeat it after
// slow steps. A failed lookup passes on its own error; a different principal asks for a sign-in.
Expected<void, IpcError> check_owner(const LinkServices& link, const GranolaOwner& owner) {
  auto principal = TRY(link.principal_now(owner.tenant_id));
  if (principal != owner.principal) return std::unexpected(refused(kSignInRequired));
  return {};
}

// A failed read is an error and not an empty list, which save_connection would take to mean that
// this is the first account.
Expected<std::vector<auth::RemoteAccount>, IpcError> stored_accounts(const LinkServices& link,
                                                                     const GranolaOwner& owner) {
  auto accounts = auth::list_with_store(*link.store, store_owner(owner));
  if (!accounts) return std::unexpected(refused(kStorageUnavailable));
  return std::move(*accounts);
}

}  // namespace velmoria::commands::granola_link
