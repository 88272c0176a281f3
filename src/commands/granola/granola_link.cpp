/*
 * Answers the commands that list, link, disconnect and limit a member's Granola accounts. A
 * command builds a LinkServices and moves it with its arguments into a body that runs on a
 * blocking worker; accounts, disconnect and permissions all end in page_locked, which builds the
 * page they answer. Two locks are shared by the whole process: the operations lock covers work on
 * stored accounts and tool servers, the pending mutex covers the table of sign-in attempts. Where
 * both are held here, the operations lock is taken first. The owner is checked again after slow
 * steps, so a sign-in that changed meanwhile ends in an error.
 */
#include "commands/granola/granola_link.h"

#include <algorithm>

#include "auth/remote_endpoints.h"
#include "auth/services.h"
#include "auth/session.h"
#include "auth/session_freshness.h"
#include "commands/granola/granola_link_listener.h"
#include "commands/granola/granola_link_restore.h"
#include "commands/granola/granola_link_save.h"
#include "core/text/uuid.h"
#include "documents/owner.h"
#include "router_invoke/call_consumer/authority.h"

namespace velmoria::commands {
namespace granola_link {
namespace {

// The pointer leads into `accounts`, so the vector must outlive it and stay unchanged; null means
// that no account has this id.
const auth::RemoteAccount* find(const std::vector<auth::RemoteAccount>& accounts, std::string_view id) {
  const auto it = std::find_if(accounts.begin(), accounts.end(), [&](const auto& a) { return a.id == id; });
  return it == accounts.end() ? nullptr : &*it;
}

// The subject of the workspace's runtime bearer, read between two checks of the member's authority.
Expected<std::string, IpcError> principal_of(const AppHandle& app, const Clock& clock, std::string_view tenant) {
  // Taken before the bearer is read, so that both checks below measure against the same starting
  // authority.
  auto authority = TRY(calls::own_call_authority_now(app, tenant));
  auto bearer = TRY(calls::authority_bearer(tenant));
  // From here on the bearer is held in memory, so each return below has to wipe it first; the TRY
  // above can leave without a wipe because it holds no bearer yet.
  auto wipe = [&bearer] { auth::wipe_text(bearer); };
  if (auto checked = calls::check_authority(app, tenant, *authority, true, bearer); !checked) {
    wipe();
    return std::unexpected(checked.error());
  }
  auto seconds = auth::now(clock);
  if (!seconds) {
    wipe();
    return std::unexpected(refused(kConnectionUnavailable));
  }
  auto subject = documents::current_bearer_subject(bearer, *seconds);
  if (!subject) {
    wipe();
    return std::unexpected(refused(kSignInRequired));
  }
  // The second check uses the same bearer, so the wipe has to wait for it. Its result is kept in a
  // variable so that the wipe runs whether it passed or not.
  auto checked = calls::check_authority(app, tenant, *authority, true, bearer);
  wipe();
  if (!checked) return std::unexpected(checked.error());
  return std::move(*subject);
}

// No active session, no slug and a failed or empty session read all give none, which
// connect_cancel turns into a sign-in refusal.
std::optional<std::string> active_session_user(const AppHandle& app) {
  const auto* active = app.state<auth::ActiveWorkOSSession>();
  if (!active) return std::nullopt;
  auto slug = active->get();
  if (!slug) return std::nullopt;
  auto session = auth::get_session(*slug);
  if (!session || !*session) return std::nullopt;
  // Only the user id leaves this function; the tokens that came with the session are overwritten
  // before it returns.
  std::string user = (*session)->user_id;
  auth::wipe_text((*session)->access_token);
  auth::wipe_text((*session)->refresh_token);
  return user;
}

// Runs a command body through run_blocking_or. The fallback spells out the body's own result type,
// because a bare std::unexpected would not convert to the same Expected by itself.
template <class Body>
auto blocking(Body body) {
  using R = std::invoke_result_t<Body&>;
  return run_blocking_or(std::move(body), []() -> R { return std::unexpected(refused(kConnectionUnavailable)); });
}

}  // namespace

// Every command calls this anew, yet the attempt table and the operations lock are function
// statics, so separate LinkServices values still exclude each other and see the same attempts.
LinkServices process_link(AppHandle& app) {
  static const auto pending = std::make_shared<PendingTable>();
  static const auto operations = std::make_shared<std::mutex>();
  auto* host = app.state<mcp_host::McpHost>();
  if (!host) fatal("state() called before manage()");
  LinkServices link;
  link.oauth = auth::RemoteOAuthSetting::from(app.context());
  // The clock is captured by itself because `link` is a local that gets returned. `app` is
  // captured by reference, so it must outlive every copy of these services, including the one that
  // a listener thread carries.
  link.principal_now = [&app, clock = link.oauth.clock](std::string_view tenant) {
    return principal_of(app, *clock, tenant);
  };
  link.session_user = [&app] { return active_session_user(app); };
  link.store = std::make_shared<auth::NativeConnectionStore>(auth::keyring());
  link.http = std::make_shared<auth::NativeOAuthHttp>();
  link.servers = host_servers(*host);
  link.pending = pending;
  link.operations = operations;
  return link;
}

// The caller must hold the operations lock. Building the page is more than a read: it tries to
// restore each stored account, and the outcome of that try becomes the account's status.
Expected<GranolaAccounts, IpcError> page_locked(const LinkServices& link, const GranolaOwner& owner) {
  TRY_VOID(check_owner(link, owner));
  const auto stored = TRY(stored_accounts(link, owner));
  GranolaAccounts page;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const auto& account = stored[i];
    // A failed restore marks this one account "unavailable" and the loop goes on, so one broken
    // link does not hide the others.
    const bool restored = restore_account_locked(link, owner, account.id).has_value();
    page.accounts.push_back(GranolaAccountView{account.id, display_label(account, i + 1), std::nullopt, std::nullopt,
                                               restored ? "connected" : "unavailable", account.notes_enabled,
                                               account.transcripts_enabled});
  }
  {
    std::lock_guard lock(link.pending->mutex);
    // Pruning first keeps outdated attempts from being reported as pending.
    prune_pending(*link.pending, std::chrono::steady_clock::now());
    for (const auto& [id, attempt] : link.pending->attempts) {
      if (!owns(attempt.owner, owner)) continue;
      // A recorded failure makes the phase "failed" and travels along as the reason. The loop
      // stops at the owner's first attempt, since the page has room for one.
      page.pending = GranolaPendingView{id, attempt.failure ? "failed" : "waiting", attempt.failure};
      break;
    }
  }
  // The restores above may take a while; if the owner changed during them, the page is dropped
  // instead of being answered to someone else.
  TRY_VOID(check_owner(link, owner));
  return page;
}

// The owner is read after the lock is taken, so time spent waiting for another operation cannot
// make it outdated.
Expected<GranolaAccounts, IpcError> accounts(const LinkServices& link, const std::string& tenant) {
  std::lock_guard operations(*link.operations);
  const auto owner = TRY(owner_now(link, tenant));
  return page_locked(link, owner);
}

// Checks the limits, opens the callback socket, prepares the authorization, records the attempt
// and only then starts the listener. A given `account_id` means a reconnect, which must name a
// stored account and is not held to the account limit.
Expected<GranolaConnectBegin, IpcError> connect_begin(const LinkServices& link, const std::string& tenant,
                                                      const std::optional<std::string>& account_id) {
  std::lock_guard operations(*link.operations);
  const auto owner = TRY(owner_now(link, tenant));
  const auto stored = TRY(stored_accounts(link, owner));
  if (account_id) {
    if (!find(stored, *account_id)) return std::unexpected(refused(kConnectionUnavailable));
  } else if (stored.size() >= auth::kMaxRemoteAccounts) {
    return std::unexpected(refused(kAccountLimit));
  }
  {
    std::lock_guard lock(link.pending->mutex);
    // An early refusal, before a socket or a network request is spent. The mutex is released
    // afterwards, so insert_attempt can still refuse below.
    TRY_VOID(pending_capacity(*link.pending, owner));
  }
  // The socket comes before the authorization request because the redirect address contains the
  // port that the system picked.
  auto socket = TRY(open_callback_socket());
  auto pending = auth::begin_with_http(*link.http, link.oauth, redirect_uri(socket.port));
  if (!pending) return std::unexpected(refused(kConnectionUnavailable));
  // With an account already stored, the authorization must ask which account to use; if that
  // cannot be added, no attempt is started.
  if (!stored.empty() && !pending->request_account_selection()) return std::unexpected(refused(kConnectionUnavailable));
  TRY_VOID(check_owner(link, owner));

  std::string attempt_id = text::uuid_v4();
  // One flag shared by the table's entry and the listener thread, so that a cancel made through
  // the table reaches the loop that polls it.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(link.pending->mutex);
    // The entry must exist before the listener starts, because the listener looks it up by id to
    // record how the attempt ended.
    TRY_VOID(insert_attempt(*link.pending, owner, attempt_id,
                            Attempt{owner, account_id, std::nullopt, std::chrono::steady_clock::now(), cancelled}));
  }
  // Copies the id and the address now, since both sources are moved into the listener next.
  GranolaConnectBegin begun{attempt_id, pending->authorize_url};
  start_listener(ListenerStart{link, owner, account_id, std::move(attempt_id), std::move(cancelled), std::move(socket),
                               std::move(*pending)});
  return begun;
}

Expected<void, IpcError> connect_cancel(const LinkServices& link, const std::string& tenant,
                                        const std::string& attempt_id) {
  // Only the signed-in session: a cancel never waits behind a save or a restore.
  auto user = link.session_user();
  if (!user) return std::unexpected(refused(kSignInRequired));
  const GranolaOwner owner{tenant, std::move(*user)};
  std::lock_guard lock(link.pending->mutex);
  prune_pending(*link.pending, std::chrono::steady_clock::now());
  const auto it = link.pending->attempts.find(attempt_id);
  // An unknown id, or an attempt of another owner, changes nothing and still answers success, so
  // repeating a cancel is harmless.
  if (it != link.pending->attempts.end() && owns(it->second.owner, owner)) {
    cancel(it->second);
    link.pending->attempts.erase(it);
  }
  return {};
}

// Takes the pending mutex and releases it before it waits for the operations lock; holding both in
// that order could deadlock with page_locked, which nests them the other way round.
Expected<GranolaAccounts, IpcError> disconnect(const LinkServices& link, const std::string& tenant,
                                               const std::string& account_id) {
  const auto owner = TRY(owner_now(link, tenant));
  {
    // Before the operations lock, so a save waiting for it finds its attempt gone.
    std::lock_guard lock(link.pending->mutex);
    cancel_owned_in(*link.pending, owner, account_id);
  }
  std::lock_guard operations(*link.operations);
  // The owner was read before the wait for the lock, so it has to be confirmed before anything is
  // removed.
  TRY_VOID(check_owner(link, owner));
  const auto stored = TRY(stored_accounts(link, owner));
  const auth::RemoteAccount* account = find(stored, account_id);
  if (!account) return std::unexpected(refused(kConnectionUnavailable));
  // The server stops before the account leaves the store. If the stop fails, the account is still
  // stored and the disconnect can be tried again.
  TRY(link.servers->stop(binding(owner, *account)));
  if (!auth::remove_with_store(*link.store, store_owner(owner), account_id))
    return std::unexpected(refused(kStorageUnavailable));
  return page_locked(link, owner);
}

// Narrows the tool servers first and writes the flags second. If the write fails, the servers may
// be left with fewer rights than before, but this loop has not given them more.
Expected<GranolaAccounts, IpcError> permissions(const LinkServices& link, const std::string& tenant, bool notes,
                                                bool transcripts) {
  std::lock_guard operations(*link.operations);
  const auto owner = TRY(owner_now(link, tenant));
  const auto stored = TRY(stored_accounts(link, owner));
  for (const auto& account : stored) {
    auto narrowed = binding(owner, account);
    // A right survives only if the binding has it and the call asks for it. With notes on and
    // transcripts off, a call for notes off and transcripts on narrows to both off, while the
    // index below stores off and on.
    narrowed.notes_enabled = narrowed.notes_enabled && notes;
    narrowed.transcripts_enabled = narrowed.transcripts_enabled && transcripts;
    TRY_VOID(mcp_host::validate_granola_binding(narrowed));
    TRY_VOID(link.servers->narrow(narrowed));
  }
  {
    // Held across the read, the change and the write of the index, so that another writer using
    // this mutex cannot slip in between and have its change lost.
    std::lock_guard lock(auth::remote_connections_mutation());
    // The lambda lets TRY leave with a store error, which is then answered as the single storage
    // refusal.
    const auto written = [&]() -> auth::StoreResult<void> {
      const std::string hash = TRY(auth::owner_hash(store_owner(owner)));
      auto read = TRY(auth::read_index(*link.store, hash));
      // Without accounts there is nothing to carry the flags, so the call succeeds and writes
      // nothing.
      if (read.index.accounts.empty()) return {};
      for (auto& account : read.index.accounts) {
        account.notes_enabled = notes;
        account.transcripts_enabled = transcripts;
      }
      const std::string index = TRY(auth::index_json(read.index));
      // After a failed write the previous content is put back as far as possible; the write's
      // error is answered even if that fails too.
      if (auto done = auth::write_verified(*link.store, auth::kRemoteIndexService, hash, index); !done) {
        (void)auth::restore(*link.store, auth::kRemoteIndexService, hash, read.previous);
        return done;
      }
      return {};
    }();
    if (!written) return std::unexpected(refused(kStorageUnavailable));
  }
  return page_locked(link, owner);
}

}  // namespace granola_link

Async<Expected<GranolaAccounts, IpcError>> granola_accounts(AppHandle& app, std::string tenant_id) {
  // The services are built while the closure is made, before the worker runs it, and the tenant is
  // moved in because the body may run after this function has returned.
  return granola_link::blocking([link = granola_link::process_link(app), tenant = std::move(tenant_id)] {
    return granola_link::accounts(link, tenant);
  });
}

Async<Expected<GranolaConnectBegin, IpcError>> granola_connect_begin(AppHandle& app, std::string tenant_id,
                                                                     std::optional<std::string> account_id) {
  return granola_link::blocking(
      [link = granola_link::process_link(app), tenant = std::move(tenant_id), account = std::move(account_id)] {
        return granola_link::connect_begin(link, tenant, account);
      });
}

Async<Expected<std::monostate, IpcError>> granola_connect_cancel(AppHandle& app, std::string tenant_id,
                                                                 std::string attempt_id) {
  // The return type is spelled out because connect_cancel answers void, while the command has to
  // answer a value, here an empty monostate.
  return granola_link::blocking([link = granola_link::process_link(app), tenant = std::move(tenant_id),
                                 attempt = std::move(attempt_id)]() -> Expected<std::monostate, IpcError> {
    TRY_VOID(granola_link::connect_cancel(link, tenant, attempt));
    return std::monostate{};
  });
}

Async<Expected<GranolaAccounts, IpcError>> granola_disconnect(AppHandle& app, std::string tenant_id,
                                                              std::string account_id) {
  return granola_link::blocking(
      [link = granola_link::process_link(app), tenant = std::move(tenant_id), account = std::move(account_id)] {
        return granola_link::disconnect(link, tenant, account);
      });
}

Async<Expected<GranolaAccounts, IpcError>> granola_permissions(AppHandle& app, std::string tenant_id,
                                                               bool notes_enabled, bool transcripts_enabled) {
  return granola_link::blocking(
      [link = granola_link::process_link(app), tenant = std::move(tenant_id), notes_enabled, transcripts_enabled] {
        return granola_link::permissions(link, tenant, notes_enabled, transcripts_enabled);
      });
}

// The names listed for each command follow its parameters after `app`, in the same order; a
// changed signature needs its list changed too.
void declare_granola_link_commands(CommandTable& table) {
  table.add("granola_accounts", &granola_accounts, {"tenant_id"})
      .owner(16)
      .doc(" The tenant's linked Granola accounts and the pending link attempt, if any.");
  table.add("granola_connect_begin", &granola_connect_begin, {"tenant_id", "account_id"})
      .owner(16)
      .doc(" Begins a link attempt through Granola's own authorization. The callback returns to a listener on\n"
           " this computer (127.0.0.1). `account_id` names the linked account that the attempt concerns, or is\n"
           " null. Answers the attempt's id and the address to open.");
  table.add("granola_connect_cancel", &granola_connect_cancel, {"tenant_id", "attempt_id"})
      .owner(16)
      .doc(" Cancels the pending attempt that `attempt_id` names.");
  table.add("granola_disconnect", &granola_disconnect, {"tenant_id", "account_id"})
      .owner(16)
      .doc(" Disconnects one linked account and answers the refreshed accounts.");
  table.add("granola_permissions", &granola_permissions, {"tenant_id", "notes_enabled", "transcripts_enabled"})
      .owner(16)
      .doc(" Sets, for the tenant's Granola link, whether meeting notes may be read and whether transcripts\n"
           " may be read. Answers the refreshed accounts, whose views carry the same two flags.");
}

}  // namespace velmoria::commands
