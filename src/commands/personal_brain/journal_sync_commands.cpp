/*
 * Pushes the journal folders of each personal brain to the runtime's ingest endpoint and offers
 * this as four commands. The background tick and sync-now both go through run_and_record, which
 * sums the tenants' runs and stores the result in the shared JournalSyncState; the explicit run
 * calls run_sync_for_roots itself and records nothing. These three paths check the switch and hold
 * the state's run lock while they work: the tick gives up when the lock is taken, the commands
 * wait for it. The state has to be registered and loaded before the loop starts, because the tick
 * acts on its switch.
 */
#include "commands/personal_brain/journal_sync_commands.h"

#include <set>

#include <fmt/format.h>

#include "audit/audit_store.h"
#include "auth/personal_plane.h"
#include "auth/scope_ids.h"
#include "auth/tenants_index.h"
#include "commands/connectors/connectors.h"
#include "commands/documents/documents.h"
#include "commands/home/home_call.h"
#include "core/io_sentence.h"
#include "core/text/time_text.h"
#include "core/text/utf8.h"
#include "documents/granted_roots.h"
#include "runtime/http.h"
#include "telemetry/app_log.h"

namespace velmoria::commands {
namespace pb = velmoria::personal_brain;
namespace fs = std::filesystem;

namespace journal_sync {
namespace {

// Set on each ingest request, not on the run, so a run that sends several requests may last longer
// than this.
constexpr auto kIngestLimit = std::chrono::seconds(30);
constexpr auto kLoopPeriod = std::chrono::seconds(600);

// Makes a short failure text from an error body. A string detail in a JSON object wins; otherwise
// the raw body is trimmed and used. Both are cut to 300 characters. For example {"detail":"busy"}
// gives busy, and a body of blanks only gives unavailable.
std::string refusal_detail(std::string_view body) {
  auto json = parse_json(body);
  if (json && json->is_object())
    if (auto it = json->find("detail"); it != json->end() && it->is_string())
      return std::string(text::utf8_prefix_chars(it->get_ref<const std::string&>(), 300));
  // Invalid UTF-8 is replaced by empty text, which ends as unavailable below, so broken bytes do
  // not get into the message.
  const std::string text = text::is_valid_utf8(body) ? std::string(body) : std::string();
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "unavailable";
  const auto last = text.find_last_not_of(" \t\r\n");
  // Both positions are inclusive, hence the added one: two blanks, oops and a newline give first
  // 2, last 5 and length 4.
  return std::string(text::utf8_prefix_chars(std::string_view(text).substr(first, last - first + 1), 300));
}

// What one tenant's run needs; syncable_roots_for makes it only with a non-empty credential and at
// least one folder.
struct Syncable {
  std::string credential;
  std::vector<documents::ActiveRoot> roots;
};

// An empty result means the tenant is not covered, and the caller cannot tell why: no personal
// credential required, none at hand, or no active folder. Runs pass cached as true; the status
// passes false and then accepts only a credential whose state is Attached.
std::optional<Syncable> syncable_roots_for(AppHandle& app, const auth::TenantRow& row, bool cached) {
  if (!row.requires_personal_credential.value_or(false)) return std::nullopt;
  std::optional<std::string> cred;
  if (cached) {
    cred = auth::cached_personal_credential_for(row.tenant_id);
  } else {
    auto read = auth::cached_personal_credential_read(row.tenant_id);
    if (read.state == auth::CachedCredentialRead::State::Attached) cred = std::move(read.credential);
  }
  if (!cred || cred->empty()) return std::nullopt;
  auto roots = documents::active_folder_roots(documents_env(app), row.tenant_id);
  if (!roots || roots->empty()) return std::nullopt;
  return Syncable{std::move(*cred), std::move(*roots)};
}

// Keeps an index that could not be read (no value) apart from one that lists no tenants (an empty
// vector).
std::optional<std::vector<auth::TenantRow>> tenant_rows() {
  auto index = auth::tenants_index();
  if (!index) return std::nullopt;
  auto file = index->load();
  if (!file) return std::nullopt;
  return std::move(file->tenants);
}

}  // namespace

// Runs the folders in order and adds up their counts. The first failure returns its error in place
// of the total, so the counts of the folders before it are not reported, though what they sent is
// not taken back here. On a dry run or without a credential no sender is built, and neither the
// address nor the bearer is looked up.
Expected<JournalSyncSummary, IpcError> run_sync_for_roots(const std::string& tenant_id,
                                                          std::optional<std::string> credential,
                                                          const std::vector<documents::ActiveRoot>& roots, std::uint32_t batch_size,
                                                          bool dry_run) {
  JournalSyncSummary total;
  total.dry_run = dry_run;
  std::optional<pb::JournalSend> send;
  std::string bearer;
  std::string url;
  if (!dry_run && credential) {
    url = TRY(home::base_url()) + "/personal/journal/ingest";
    bearer = TRY(home::priority_bearer(tenant_id));
    // Holds url, bearer and credential by reference, so it must not be kept beyond this call. No
    // value means the batch was taken; a string is the failure text.
    send = [&](const Json& body) -> std::optional<std::string> {
      auto request = connectors::connector_mutation_request("POST", url, bearer, *credential);
      request.timeout = kIngestLimit;
      try {
        // Serializing can throw, so it is caught and returned as failure text like a refused
        // request.
        request.json_body(body);
      } catch (const std::exception& e) {
        return fmt::format("serialize journal batch: {}", e.what());
      }
      auto sent = request.send();
      // A failed send may still carry a reply. Only when there is none is the runtime called
      // unreachable; with one, its status and detail are reported.
      const runtime::HttpResponse* reply = sent ? &*sent : sent.error().reply();
      if (!reply) return "runtime unreachable: " + sent.error().transport_text();
      if (reply->status >= 400) return fmt::format("runtime returned {}: {}", reply->status, refusal_detail(reply->body));
      return std::nullopt;
    };
  }
  for (const auto& root : roots) {
    // Opened once, and only if it is still the folder whose grant was checked.
    UniqueFd opened = documents::open_active_root(root);
    if (!opened) {
      runtime::wipe(bearer);
      return std::unexpected(documents::active_root_unavailable());
    }
    auto one = pb::run_journal_folder(pb::JournalRun{root.root, batch_size, dry_run, send, opened.get()});
    if (!one) {
      runtime::wipe(bearer);
      return std::unexpected(IpcError::runtime(one.error()));
    }
    total += *one;
  }
  // The sender reads the bearer by reference, so it may be cleared only after the last folder; the
  // two failure exits in the loop clear it for themselves.
  runtime::wipe(bearer);
  return total;
}

JournalSyncSummary run_all_tenants_once(AppHandle& app) {
  JournalSyncSummary total;
  auto rows = tenant_rows();
  if (!rows) {
    // The zeros returned here look the same as a run with nothing to send, so this log line is
    // what tells them apart.
    telemetry::append_to_app_log("journal sync: the workspaces index could not be read");
    return total;
  }
  for (const auto& row : *rows) {
    auto syncable = syncable_roots_for(app, row, true);
    // A tenant that is not covered is passed over without a log line; only a run that began and
    // failed is logged, and the next tenant still gets its turn.
    if (!syncable) continue;
    auto one = run_sync_for_roots(row.tenant_id, syncable->credential, syncable->roots, pb::kJournalDefaultBatch,
                                  false);
    if (!one) {
      telemetry::append_to_app_log(fmt::format("journal sync: {} failed: {}", row.tenant_id, one.error().display()));
      continue;
    }
    total += *one;
  }
  return total;
}

// Takes the recorded counts from the state but works out the folder names anew, so they reflect
// the grants and credentials of this moment. The set sorts them and drops duplicates: two tenants
// with a folder named Journal show it once. With an unreadable index the list is empty.
JournalSyncStatus status_snapshot(AppHandle& app, pb::JournalSyncState& state) {
  JournalSyncStatus status = state.snapshot();
  status.roots.clear();
  std::set<std::string> names;
  if (auto rows = tenant_rows())
    for (const auto& row : *rows)
      if (auto syncable = syncable_roots_for(app, row, false))
        for (const auto& r : syncable->roots) names.insert(r.name);
  status.roots.assign(names.begin(), names.end());
  return status;
}

namespace {

// Every loop and sync-now run is recorded, also when each tenant failed: the status then tells
// when the sync last ran and that it pushed nothing.
void run_and_record(AppHandle& app, pb::JournalSyncState& state) {
  // Neither the switch nor the run lock is looked at here: the caller must have checked the one
  // and hold the other.
  const JournalSyncSummary summary = run_all_tenants_once(app);
  // The clock is read after the run, so the recorded time is when it ended.
  state.record_run(summary, text::rfc3339_utc(app.context().now()));
}

}  // namespace

void journal_tick(AppHandle& app, pb::JournalSyncState& state) {
  if (!state.is_enabled()) return;
  // Tried, not awaited, so that ticks do not queue behind a long run; a tick that finds the lock
  // taken is dropped and the next one tries again.
  std::unique_lock run(state.run_lock(), std::try_to_lock);
  if (!run.owns_lock()) return;
  run_and_record(app, state);
}

// Builds the state and the loop and registers both with the app. The callbacks keep a reference to
// app, which must therefore outlive them. With start_loop false the loop object is made but not
// started.
std::shared_ptr<JournalSyncService> start_journal_sync(AppHandle& app, bool start_loop) {
  auto service = std::make_shared<JournalSyncService>();
  // The settings file sits beside the audit database, so without a path for that database there is
  // none for the settings either.
  service->state = std::make_shared<pb::JournalSyncState>([&app]() -> std::optional<fs::path> {
    auto db = audit::audit_db_path(app.context());
    if (!db) return std::nullopt;
    return db->parent_path() / "journal-sync-state.json";
  });
  app.manage(service->state);
  // Registered, then read, before the loop that acts on the switch starts.
  service->state->load();
  // The callback holds its own share of the state, so the state lives at least as long as the loop
  // that uses it.
  service->loop = std::make_unique<LoopThread>(
      "journal-sync", kLoopPeriod, kLoopPeriod, [&app, state = service->state] { journal_tick(app, *state); });
  if (start_loop) service->loop->start();
  app.manage(service);
  return service;
}

}  // namespace journal_sync

namespace {

pb::JournalSyncState* state_of(AppHandle& app) {
  auto* state = app.state<pb::JournalSyncState>();
  // The setup hook makes it before any command can run.
  if (state) return state;
  // Made without starting the loop: commands then have a state to work on, but no ticks come from
  // this service.
  journal_sync::start_journal_sync(app, false);
  return app.state<pb::JournalSyncState>();
}

// A settings file that could not be read is said, never shown or acted on as "off".
std::optional<IpcError> refusal(pb::JournalSyncState& state) {
  auto refused = state.refused();
  if (!refused) return std::nullopt;
  return IpcError::shell(logged_io_sentence(*refused));
}

}  // namespace

Async<Expected<JournalSyncStatus, IpcError>> journal_sync_status(AppHandle& app) {
  return run_blocking("journal sync status", [&app]() -> Expected<JournalSyncStatus, IpcError> {
    if (auto refused = refusal(*state_of(app))) return std::unexpected(std::move(*refused));
    return journal_sync::status_snapshot(app, *state_of(app));
  });
}

Async<Expected<JournalSyncStatus, IpcError>> journal_sync_set_enabled(bool enabled, AppHandle& app) {
  return run_blocking("journal sync set enabled", [&app, enabled]() -> Expected<JournalSyncStatus, IpcError> {
    auto* state = state_of(app);
    // The refusal is not asked for first, unlike in the other commands: setting the switch again
    // is the way out of an unreadable settings file.
    state->set_enabled(enabled);
    return journal_sync::status_snapshot(app, *state);
  });
}

Async<Expected<JournalSyncStatus, IpcError>> journal_sync_sync_now(AppHandle& app) {
  return run_blocking("journal sync now", [&app]() -> Expected<JournalSyncStatus, IpcError> {
    auto* state = state_of(app);
    if (auto refused = refusal(*state)) return std::unexpected(std::move(*refused));
    if (state->is_enabled()) {
      // Waits for a run in progress and then does a full run of its own. With the switch off this
      // is passed over, nothing is recorded and the status is still answered.
      std::lock_guard run(state->run_lock());
      journal_sync::run_and_record(app, *state);
    }
    return journal_sync::status_snapshot(app, *state);
  });
}

Async<Expected<JournalSyncSummary, IpcError>> personal_journal_sync_run(std::string scope_id,
                                                                        std::optional<std::uint32_t> batch_size,
                                                                        bool dry_run, AppHandle& app,
                                                                        State<auth::ActiveTenant>) {
  using R = Expected<JournalSyncSummary, IpcError>;
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return Async<R>::ready(std::unexpected(IpcError::runtime("invalid scope id")));
  // A batch size of 0 is raised to 1, and a missing one takes the default.
  const std::uint32_t batch = batch_size ? std::max<std::uint32_t>(*batch_size, 1) : pb::kJournalDefaultBatch;
  return run_blocking("personal journal sync run", [&app, scope = std::move(*scope), batch, dry_run]() -> R {
    auto* state = state_of(app);
    JournalSyncSummary zero;
    zero.dry_run = dry_run;
    if (auto refused = refusal(*state)) return std::unexpected(std::move(*refused));
    // A switch that is off is a success with zero counts, not an error; the answer still tells
    // whether a dry run was asked for.
    if (!state->is_enabled()) return zero;
    auto credential = auth::cached_personal_credential_for(scope);
    auto roots = TRY(documents::active_folder_roots(documents_env(app), scope));
    std::lock_guard run(state->run_lock());
    return journal_sync::run_sync_for_roots(scope, std::move(credential), roots, batch, dry_run);
  });
}

void declare_journal_sync_commands(CommandTable& table) {
  table.add("journal_sync_status", &journal_sync_status, {})
      .owner(19)
      .doc(" The journal sync switch, the last recorded run's counts and the names of the folders it covers. A\n"
           " settings file that could not be read is said (and nothing syncs) until the switch is set again.");
  table.add("journal_sync_set_enabled", &journal_sync_set_enabled, {"enabled"})
      .owner(19)
      .doc(" Turns background journal sync on or off; nothing is scanned or sent by the switch itself.");
  table.add("journal_sync_sync_now", &journal_sync_sync_now, {})
      .owner(19)
      .doc(" Runs the journal sync for every personal brain now when the switch is on, and answers the status.");
  table.add("personal_journal_sync_run", &personal_journal_sync_run, {"scope_id", "batch_size", "dry_run"})
      .owner(19)
      .doc(" An explicit journal run over one personal brain's granted folders; a dry run sends nothing. Not recorded.");
}

}  // namespace velmoria::commands
