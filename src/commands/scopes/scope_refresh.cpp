/*
 * Renews the bearers of scopes on a blocking worker, either for one tenant id or for each row of
 * the tenants index. Both commands take the scope's lock from the shared ScopeRefreshLocks and
 * pass it to auth::ensure_one_locked with the current time, so a single call and a sweep that meet
 * on one scope go through the same lock. The sweep reads the index first and fails as a whole only
 * when that read fails.
 */
#include "commands/scopes/scope_refresh.h"

#include "auth/scope_ids.h"
#include "auth/services.h"

namespace velmoria::commands {
namespace {

auth::RealIo real_io() { return auth::RealIo(auth::ScopeDeps::from_process()); }

}  // namespace

Async<Expected<auth::ScopeRefreshResult, IpcError>> scope_ensure_fresh(std::string tenant_id,
                                                                       State<auth::ScopeRefreshLocks> locks) {
  using R = Expected<auth::ScopeRefreshResult, IpcError>;
  // An id with other characters is refused here, before a lock is looked up for it or a worker is
  // started.
  if (!auth::scope_id_characters_only(tenant_id)) return Async<R>::ready(std::unexpected(IpcError::runtime("invalid tenant id")));
  auto handle = locks->for_scope(tenant_id);
  return run_blocking("scope ensure fresh", [tenant_id = std::move(tenant_id), handle]() -> R {
    auto io = real_io();
    return auth::ensure_one_locked(io, tenant_id, *handle, auth::unix_seconds(auth::sign_in_context()));
  });
}

Async<Expected<std::vector<auth::ScopeRefreshResult>, IpcError>> scopes_ensure_fresh(State<auth::ScopeRefreshLocks> locks) {
  using R = Expected<std::vector<auth::ScopeRefreshResult>, IpcError>;
  return run_blocking("scopes ensure fresh", [locks]() -> R {
    auto rows = auth::tenants_index()->read();
    if (!rows) return std::unexpected(IpcError::tenant(rows.error().display()));
    auto io = real_io();
    std::vector<auth::ScopeRefreshResult> results;
    results.reserve(rows->size());
    // One scope at a time, each under its own lock, so a sweep never holds two.
    for (const auto& row : *rows) {
      auto handle = locks->for_scope(row.tenant_id);
      // The clock is read again for each row, since earlier refreshes may have taken time. The
      // outcome becomes one entry, in index order, and does not end the sweep.
      results.push_back(auth::ensure_one_locked(io, row.tenant_id, *handle, auth::unix_seconds(auth::sign_in_context())));
    }
    return results;
  });
}

void declare_scope_refresh_commands(CommandTable& table) {
  table.add("scope_ensure_fresh", &scope_ensure_fresh, {"tenant_id"})
      .owner(5)
      .doc(" Refreshes one scope's bearer when it is at or near expiry: a scope with a sign-in session is\n"
           " re-minted, so a bearer that expired mid-session heals without the member; a scope without one\n"
           " answers `no_session` and the reconnect prompt still shows.");
  table.add("scopes_ensure_fresh", &scopes_ensure_fresh)
      .owner(5)
      .doc(" The proactive sweep before the Master view fans out: every known scope, one after another,\n"
           " each single-flighted; fresh bearers cost only a local decode of their expiry. One result per scope.");
}

}  // namespace velmoria::commands
