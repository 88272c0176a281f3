/*
 * Walks the tenants index once per cycle and turns the outcome into the next wait. For a row with
 * an attached personal credential, the freshness reply names the sources, and a stale one must
 * pass the config and routing checks before its sync request goes out. The results are folded into
 * one verdict for next_wait, while the notes step only logs. The loop's thread keeps the wait and
 * hands it back to run_cycle as served.
 */
#include "commands/personal_brain/personal_refresh.h"

#include <array>
#include <iostream>

#include <fmt/format.h>

#include "auth/personal_plane.h"
#include "auth/scope_ids.h"
#include "auth/tenants_index.h"
#include "commands/connectors/connectors.h"
#include "commands/home/home_call.h"
#include "commands/person_routing/person_routing_checks.h"
#include "commands/personal_brain/notes_sync.h"
#include "core/json.h"
#include "runtime/http.h"
#include "telemetry/app_log.h"

namespace velmoria::commands::personal_refresh {
namespace nf = notes_folder;

namespace {

std::optional<Json> object_of(std::string_view body) {
  auto json = parse_json(body);
  if (!json || !json->is_object()) return std::nullopt;
  return std::move(*json);
}

// Lives for one row of a cycle. The credential goes along only with the person-routing read and
// the sync POST; the other reads carry the bearer alone.
struct Tenant {
  std::string id;
  std::string credential;
  std::string base;
  std::string bearer;
};

// Sends and answers the body of a 2xx reply, or the failure.
Expected<std::string, Failure> exchange(runtime::HttpRequest request) {
  auto sent = request.send();
  // A failed send may still hold a reply, whose status is then judged like any other. Only a
  // failure without one gives a Failure with no status, a difference refresh_source relies on
  // after its POST.
  const runtime::HttpResponse* reply = sent ? &*sent : sent.error().reply();
  if (!reply) return std::unexpected(Failure{});
  if (reply->status < 200 || reply->status > 299) return std::unexpected(Failure{reply->status});
  return reply->body;
}

bool refresh_source(const Tenant& t, const std::string& source, const LineSink& sink) {
  // Both ids become path segments below, so they are checked before any URL is built. A source
  // that fails the check is passed over without a log line and does not count against the cycle.
  if (!auth::runtime_path_segment("workspace id", t.id) || !auth::runtime_path_segment("source", source)) return true;
  const std::string adapter = t.base + "/admin/adapters/" + t.id + "/" + source;
  auto rule = exchange(connectors::connector_read_request(adapter + "/config", t.bearer));
  if (!rule) {
    if (rule.error().status && (*rule.error().status == 403 || *rule.error().status == 404)) return true;
    return refused(sink, t.id, source, rule.error());
  }
  auto rule_obj = object_of(*rule);
  const Json* layer = rule_obj ? json_member(*rule_obj, "target_layer") : nullptr;
  if (!layer || !layer->is_string()) return refused(sink, t.id, source, Failure{});
  if (layer->get<std::string>() != "personal") return true;

  if (connectors::person_routing_source(source)) {
    auto accounts = exchange(connectors::connector_read_request(adapter + "/oauth/accounts", t.bearer));
    if (!accounts) return refused(sink, t.id, source, accounts.error());
    auto obj = object_of(*accounts);
    const Json* list = obj ? json_member(*obj, "accounts") : nullptr;
    if (!list || !list->is_array()) return refused(sink, t.id, source, Failure{});
    // Checks the whole list before acting on it: the second loop reads "connected" and
    // "account_id" without testing them again.
    for (const auto& a : *list) {
      const Json* id = a.is_object() ? json_member(a, "account_id") : nullptr;
      const Json* connected = a.is_object() ? json_member(a, "connected") : nullptr;
      if (!id || !id->is_string() || !connected || !connected->is_boolean())
        return refused(sink, t.id, source, Failure{});
    }
    for (const auto& a : *list) {
      if (!a["connected"].get<bool>()) continue;
      const std::string id = a["account_id"].get<std::string>();
      // An account id of another shape is taken as routed: this loop never syncs what may be.
      if (!connectors::is_connector_account_id(id)) return true;
      auto request = connectors::connector_mutation_request("GET", adapter + "/person-routing", t.bearer, t.credential);
      request.add_query("account_id", id);
      auto routing = exchange(std::move(request));
      if (!routing) return refused(sink, t.id, source, routing.error());
      auto robj = object_of(*routing);
      const Json* rules = robj ? json_member(*robj, "rules") : nullptr;
      if (!rules || !rules->is_array()) return refused(sink, t.id, source, Failure{});
      // One rule on one connected account keeps the whole source from syncing. With two accounts,
      // the first without rules and the second with one, the loop returns here on its second turn
      // and the POST is never reached.
      if (!rules->empty()) return true;
    }
  }

  auto request = connectors::connector_mutation_request("POST", adapter + "/sync/incremental", t.bearer, t.credential);
  request.body = std::string();
  auto outcome = exchange(std::move(request));
  // A failure without a status falls through, because the POST may have arrived even though no
  // reply came back. With obj empty it is logged below as sent and counts as good; a 500 is
  // handled here as a refusal.
  if (!outcome && outcome.error().status) return refused(sink, t.id, source, outcome.error());
  auto obj = outcome ? object_of(*outcome) : std::nullopt;
  const Json* status = obj ? json_member(*obj, "status") : nullptr;
  std::optional<std::string> reason;
  if (!status || !status->is_string() || !read_optional_text(*obj, "failure_reason", reason)) {
    sink(fmt::format("personal refresh: {} on {}: sync sent, no answer in time", source, t.id));
    return true;
  }
  const std::string st = status->get<std::string>();
  if (quiet_status(st)) return true;
  sink(fmt::format("personal refresh: {} on {} ended {} ({})", source, t.id, st, reason.value_or("no reason")));
  return false;
}

bool refresh_tenant(const Tenant& t, const LineSink& sink) {
  auto answer = exchange(connectors::connector_read_request(t.base + "/tenants/me/freshness", t.bearer));
  if (!answer) return refused(sink, t.id, "freshness", answer.error());
  auto sources = read_freshness(*answer);
  if (!sources) return refused(sink, t.id, "freshness", Failure{});
  bool good = true;
  // The call stands left of && so that every stale source is tried. With the operands swapped, the
  // first failure would skip all sources after it.
  for (const auto& s : *sources)
    if (needs_refresh(s)) good = refresh_source(t, s.source, sink) && good;
  return good;
}

void notes_for(AppHandle& app, const std::string& tenant_id, const LineSink& sink) {
  auto dir = nf::state_dir(app.context());
  if (!dir) {
    sink(fmt::format("personal refresh: notes on {}: {}", tenant_id, dir.error().display()));
    return;
  }
  auto consent = personal_brain::active_consent(*dir, tenant_id);
  if (!consent) return;
  // Does not wait for the lock: while another notes sync, enable or disable holds it, this
  // tenant's notes are left for a later cycle.
  auto guard = nf::try_lock();
  if (!guard) return;
  if (!nf::personal_tenant(tenant_id)) return;
  auto synced = nf::sync_tenant(app, tenant_id, consent->grant_id);
  // Gives the lock back before logging, so a slow log write does not hold up other notes commands.
  guard.reset();
  if (!synced) sink(fmt::format("personal refresh: notes on {}: {}", tenant_id, synced.error().display()));
}

}  // namespace

Seconds run_cycle(AppHandle& app, Seconds served, const LineSink& sink) {
  auto index = auth::tenants_index();
  if (!index) return kNormalWait;
  auto file = index->load();
  if (!file) return kNormalWait;
  bool verdict = true;
  for (const auto& row : file->tenants) {
    if (!row.requires_personal_credential.value_or(false)) continue;
    auto read = auth::cached_personal_credential_read(row.tenant_id);
    if (read.state != auth::CachedCredentialRead::State::Attached || !read.credential || read.credential->empty()) continue;
    if (!row.parent_tenant_id && row.is_runtime_eligible()) {
      auto base = home::base_url();
      // The bearer is looked up only once the base URL is known. If either is missing, the source
      // refresh is skipped and the verdict stays as it was.
      auto bearer = base ? home::priority_bearer(row.tenant_id) : Expected<std::string, IpcError>(std::unexpected(base.error()));
      if (base && bearer) {
        Tenant t{row.tenant_id, *read.credential, *base, std::move(*bearer)};
        verdict = refresh_tenant(t, sink) && verdict;
        runtime::wipe(t.bearer);
      }
    }
    // Stands outside the runtime check, so a row with a parent tenant, or one that is not runtime
    // eligible, still gets its notes synced.
    notes_for(app, row.tenant_id, sink);
  }
  return next_wait(served, verdict);
}

RefreshLoop::RefreshLoop(AppHandle& app) : app_(app) {}
RefreshLoop::~RefreshLoop() { stop(); }

void RefreshLoop::start() {
  thread_ = std::jthread([this](std::stop_token stop) {
    const LineSink sink = [](const std::string& line) {
      std::cerr << line << std::endl;
      telemetry::append_to_app_log(line);
    };
    Seconds wait = kFirstWait;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        // The predicate is constantly false, so a stray wakeup goes back to waiting and only the
        // timeout or a stop ends it. The inner braces release the mutex before the cycle runs.
        if (wake_.wait_for(lock, stop, wait, [] { return false; }) || stop.stop_requested()) return;
      }
      if (stop.stop_requested()) return;
      wait = run_cycle(app_, wait, sink);
    }
  });
}

// Joining waits for a cycle already under way, since run_cycle does not look at the stop token. A
// second call finds nothing joinable and returns, which lets the destructor follow an explicit
// stop.
void RefreshLoop::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  wake_.notify_all();
  thread_.join();
}

}  // namespace velmoria::commands::personal_refresh
