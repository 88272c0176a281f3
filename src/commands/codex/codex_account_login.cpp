// Signing a further Codex account in: begin starts `codex login` in a fresh slot folder, poll links
// the slot once an identity appears there, cancel stops the program and clears the slot.
#include <fmt/format.h>

#include "commands/codex/codex_accounts.h"
#include "core/log.h"
#include "core/text/utf8.h"
#include "core/text/uuid.h"
#include "router_invoke/sentences.h"

namespace velmoria::commands {

namespace fs = std::filesystem;
namespace ri = router_invoke;
using accounts::CODEX;

namespace {

constexpr std::uint64_t kRetryAfterMs = 2000;
constexpr std::string_view kNoLongerInProgress = "this sign-in is no longer in progress; start it again";
constexpr std::string_view kEndedWithoutAccount = "The sign-in finished without linking an account. Try again.";
constexpr std::string_view kStopFailed =
    "The Codex sign-in could not be stopped. Retry Cancel before starting another sign-in.";

IpcError shell(std::string text) { return IpcError::shell(std::move(text)); }

// Stops the program of a session nobody holds any more; true when it has ended.
bool stop_session(LoginSession& session) {
  std::lock_guard lock(session.child_mutex);
  if (!session.child) return true;
  auto stopped = stop_login_child(*session.child);
  return stopped && *stopped;
}

// Ends the pending session when nobody can reach it any more: its program has ended, or it has
// waited longer than a sign-in takes. Answers the pending refusal while it stays pending.
Expected<void, IpcError> end_abandoned_session(const Context& context, CliLoginSessions& sessions) {
  struct Found {
    std::string id;
    std::shared_ptr<LoginSession> session;
  };
  auto abandoned = sessions.inspect([&](auto& map) -> Expected<std::optional<Found>, IpcError> {
    if (map.empty()) return std::optional<Found>{};
    auto& [id, session] = *map.begin();
    if (session->busy) return std::unexpected(shell(std::string(CliLoginSessions::kPendingText)));
    bool ended = false;
    {
      std::unique_lock child(session->child_mutex, std::try_to_lock);
      if (child.owns_lock() && session->child) {
        auto state = session->child->try_wait();
        ended = !state || state->has_value();
      }
    }
    const bool expired = context.now() - session->started >= kLoginSessionLifetime;
    if (!ended && !expired) return std::unexpected(shell(std::string(CliLoginSessions::kPendingText)));
    session->busy = true;
    return std::optional<Found>{Found{id, session}};
  });
  if (!abandoned) return std::unexpected(std::move(abandoned).error());
  if (!*abandoned) return {};
  auto& [id, session] = **abandoned;
  if (!stop_session(*session)) {
    sessions.inspect([&](auto&) { session->busy = false; });
    return std::unexpected(shell(std::string(CliLoginSessions::kPendingText)));
  }
  sessions.remove_if_same(id, session);
  // Whatever the abandoned program stored is in no listed slot: it must not stay signed in.
  if (auto out = ensure_slot_signed_out(context, *session->provider, session->slot_dir); !out)
    log_line("{}: an abandoned sign-in's slot could not be signed out: {}", CODEX.audit_source, out.error().display());
  return {};
}

CliLoginBegin begin_answer(std::string login_id, std::string url, const fs::path& slot) {
  return CliLoginBegin{std::move(login_id), std::move(url), text::repair_utf8(slot.native())};
}

Expected<CliLoginBegin, IpcError> login_begin(const std::string& tenant_id, const std::string& label, AppHandle& app,
                                              CliLoginSessions& sessions) {
  const Context& context = app.context();
  auto control = check_account_control(app, tenant_id);
  if (!control) return std::unexpected(std::move(control).error());

  const std::string slot_id = slot_id_from_label(label);
  const bool has_alnum = std::any_of(slot_id.begin(), slot_id.end(), [](char c) { return c != '-'; });
  if (!has_alnum) return std::unexpected(shell(fmt::format("label '{}' has no letters or digits; pick a label with some", label)));
  if (slot_id == "default") return std::unexpected(shell("'default' is reserved for Default (~/.codex login)"));

  if (auto free = end_abandoned_session(context, sessions); !free) return std::unexpected(std::move(free).error());

  auto registry = load_registry_reconciled(context);
  if (!registry) return std::unexpected(std::move(registry).error());
  if (registry->registry.get(slot_id))
    return std::unexpected(shell(fmt::format(
        "An account slot named '{}' already exists. Remove it or choose another label.", slot_id)));

  auto slot = CODEX.prepare_slot_dir(context, slot_id);
  if (!slot) return std::unexpected(shell(fmt::format("could not create account slot dir: {}", slot.error().display())));
  if (auto out = ensure_slot_signed_out(context, CODEX, *slot); !out) return std::unexpected(std::move(out).error());

  std::string login_id = text::uuid_v4();
  auto started = spawn_login_with_url_capture(context, CODEX, *slot);
  if (!started) return std::unexpected(std::move(started).error());

  auto session = std::make_shared<LoginSession>();
  session->workspace_id = control->workspace_id;
  session->principal = control->principal;
  session->slot_id = slot_id;
  session->label = label;
  session->slot_dir = *slot;
  session->started = context.now();
  session->child = std::move(started->child);
  if (auto stored = sessions.insert(login_id, std::move(session)); !stored) return std::unexpected(std::move(stored).error());
  return begin_answer(std::move(login_id), std::move(started->authorize_url), *slot);
}

// Links the slot a poll found signed in. Fails with the text the member sees.
Expected<CliAccountView, IpcError> finalize_login(const Context& context, const LoginSession& session,
                                                  const accounts::LiveIdentity& identity) {
  accounts::CliAccount account{session.slot_id, session.label, session.slot_dir, identity.email, identity.account_uuid};
  auto owner = owner_for_principal(session.principal);
  if (!owner) return std::unexpected(std::move(owner).error());
  if (auto bound = require_machine_owner(context, *owner); !bound) return std::unexpected(std::move(bound).error());

  std::optional<std::string> refusal;
  std::size_t position = 0;
  accounts::TransactionBody body = [&](accounts::CliAccountRegistry& registry, const accounts::LiveIdentitySnapshot& live)
      -> Expected<accounts::TransactionOutcome, accounts::AccountError> {
    auto refuse = [&](std::string text) {
      refusal = text;
      return std::unexpected(accounts::AccountError{accounts::AccountError::Kind::invalid_input, std::move(text)});
    };
    auto check = registry.duplicate_of(account.id, account.email, account.account_uuid, live);
    if (!check) return refuse(check.error());
    if (check->unverifiable)
      return refuse(fmt::format("could not verify the live identity for slot '{}': {}", check->unverifiable->id,
                                check->unverifiable->message));
    if (check->duplicate)
      return refuse(fmt::format("That account is already linked as '{}'. Linking the same subscription twice adds no "
                                "failover \u2014 sign in with a different account.",
                                check->duplicate->label));
    if (registry.accounts.empty()) {
      // The first linked slot takes over the ambient login's workspace grant.
      if (auto it = registry.account_grants.find("default"); it != registry.account_grants.end()) {
        accounts::Grant grant = std::move(it->second);
        registry.account_grants.erase(it);
        registry.account_grants[account.id] = std::move(grant);
      }
    }
    registry.upsert(account);
    for (std::size_t i = 0; i < registry.accounts.size(); ++i)
      if (registry.accounts[i].id == account.id) position = i;
    return accounts::TransactionOutcome{true};
  };
  auto done = accounts::transact_registry(CODEX, context, body);
  if (!done) {
    if (refusal && done.error().message == *refusal) return std::unexpected(shell(*refusal));
    return std::unexpected(registry_io_error("could not update the account registry", done.error()));
  }

  // A new slot starts without the health an earlier slot of the same id left behind.
  HealthMap health;
  if (auto path = CODEX.health_path(context)) {
    auto cleaned = accounts::change_health(*path, [&](accounts::HealthStore& store) { return store.clear(account.id); },
                                           accounts::HealthLock::kDefaultWait, context);
    if (cleaned) health = codex_health(context);
  }
  return view_of(context, CODEX, account, position, health);
}

Expected<CliLoginFlow, IpcError> login_poll(const std::string& tenant_id, const std::string& login_id, AppHandle& app,
                                            CliLoginSessions& sessions) {
  const Context& context = app.context();
  auto control = authorize_account_control(app, tenant_id);
  if (!control) return std::unexpected(std::move(control).error());

  enum class Next { pending, finalize, failed };
  struct Look {
    Next next = Next::pending;
    std::shared_ptr<LoginSession> session;
    accounts::LiveIdentity identity;
  };
  auto look = sessions.inspect([&](auto& map) -> Expected<Look, IpcError> {
    auto it = map.find(login_id);
    if (it == map.end()) return std::unexpected(shell(std::string(kNoLongerInProgress)));
    auto& session = it->second;
    if (session->workspace_id != control->workspace_id || session->principal != control->principal)
      return std::unexpected(shell(std::string(ri::kSignInDenial)));
    // Another poll is linking it, or a cancel is stopping it: still pending for this one.
    if (session->busy) return Look{Next::pending, nullptr, {}};
    Look found{Next::pending, session, session->provider->resolve_live_identity(context, session->slot_dir)};
    if (found.identity.state == accounts::LiveIdentity::State::known) {
      found.next = Next::finalize;
    } else {
      std::unique_lock child(session->child_mutex, std::try_to_lock);
      if (child.owns_lock()) {
        auto state = session->child ? session->child->try_wait() : Expected<std::optional<int>, IoError>(std::optional<int>(0));
        if (!state || state->has_value()) found.next = Next::failed;
      }
    }
    if (found.next == Next::failed) map.erase(it);
    else if (found.next == Next::finalize) session->busy = true;
    return found;
  });
  if (!look) return std::unexpected(std::move(look).error());
  if (look->next == Next::pending) return CliLoginFlow::pending(kRetryAfterMs);

  auto& session = look->session;
  auto sign_out_failed = [&](std::string message) {
    // Tokens of a sign-in that was not linked must not stay in an unlisted slot; the program is
    // stopped first so it cannot store them again.
    {
      std::lock_guard child(session->child_mutex);
      session->child.reset();
    }
    if (auto out = ensure_slot_signed_out(context, *session->provider, session->slot_dir); !out)
      message += " " + out.error().display();
    return CliLoginFlow::failed(std::move(message));
  };
  if (look->next == Next::failed) {
    auto flow = sign_out_failed(std::string(kEndedWithoutAccount));
    session.reset();
    return flow;
  }

  auto linked = finalize_login(context, *session, look->identity);
  sessions.remove_if_same(login_id, session);
  if (!linked) {
    auto flow = sign_out_failed(linked.error().display());
    session.reset();
    return flow;
  }
  {
    std::lock_guard child(session->child_mutex);
    session->child.reset();  // stops the program if it still runs
  }
  audit_account_change(context, CODEX, "add", session->slot_id, look->identity.email, session->slot_dir);
  return CliLoginFlow::linked(std::move(*linked));
}

Expected<std::monostate, IpcError> login_cancel(const std::string& tenant_id, const std::string& login_id,
                                                AppHandle& app, CliLoginSessions& sessions) {
  // Only the member who began a sign-in may end it: the same workspace and the same principal.
  const Context& context = app.context();
  auto control = authorize_account_control(app, tenant_id);
  if (!control) return std::unexpected(std::move(control).error());
  struct Found {
    std::string id;
    std::shared_ptr<LoginSession> session;
  };
  auto found = sessions.inspect([&](auto& map) -> Expected<std::optional<Found>, IpcError> {
    // A blank id is an unknown one like any other: it names no sign-in.
    auto it = map.find(login_id);
    if (it == map.end()) return std::optional<Found>{};
    auto& session = it->second;
    if (session->workspace_id != control->workspace_id || session->principal != control->principal)
      return std::unexpected(shell(std::string(ri::kSignInDenial)));
    if (session->busy) return std::unexpected(shell(std::string(kStopFailed)));
    session->busy = true;
    return std::optional<Found>{Found{it->first, session}};
  });
  if (!found) return std::unexpected(std::move(found).error());
  if (!*found) return std::monostate{};
  auto& [id, session] = **found;
  if (!stop_session(*session)) {
    // Kept until a stop is confirmed, so a retried cancel still finds it.
    sessions.inspect([&](auto&) { session->busy = false; });
    return std::unexpected(shell(std::string(kStopFailed)));
  }
  sessions.remove_if_same(id, session);
  if (auto out = ensure_slot_signed_out(context, *session->provider, session->slot_dir); !out)
    return std::unexpected(std::move(out).error());
  return std::monostate{};
}

}  // namespace

Async<Expected<CliLoginBegin, IpcError>> codex_accounts_login_begin(std::string tenant_id, std::string label,
                                                                   AppHandle& app, State<CliLoginSessions> sessions) {
  return run_account_blocking([tenant_id = std::move(tenant_id), label = std::move(label), app = &app, sessions] {
    return login_begin(tenant_id, label, *app, *sessions);
  });
}

Async<Expected<CliLoginFlow, IpcError>> codex_accounts_login_poll(std::string tenant_id, std::string login_id,
                                                                 AppHandle& app, State<CliLoginSessions> sessions) {
  return run_account_blocking([tenant_id = std::move(tenant_id), login_id = std::move(login_id), app = &app, sessions] {
    return login_poll(tenant_id, login_id, *app, *sessions);
  });
}

Async<Expected<std::monostate, IpcError>> codex_accounts_login_cancel(std::string tenant_id, std::string login_id,
                                                                     AppHandle& app, State<CliLoginSessions> sessions) {
  return run_account_blocking([tenant_id = std::move(tenant_id), login_id = std::move(login_id), app = &app, sessions] {
    return login_cancel(tenant_id, login_id, *app, *sessions);
  });
}

}  // namespace velmoria::commands
