#include "telemetry/upload.h"

#include "core/log.h"
#include "core/text/unicode_text.h"
#include "core/text/uuid.h"
#include "runtime/client.h"
#include "runtime/refusals.h"
#include "runtime/wire_json.h"
#include "telemetry/otel.h"

namespace velmoria::telemetry {

Json upload_body(const TelemetryBatch& batch) {
  Json entries = Json::array();
  for (const auto& e : batch.entries) entries.push_back(entry_json(e));
  return {{"batch_id", batch.batch_id}, {"entries", std::move(entries)}, {"tenant_id", batch.tenant_id}};
}

bool retryable_status(std::uint16_t status) { return status == 401 || status == 408 || status == 429 || status >= 500; }

namespace {

struct AcceptedBody {
  std::uint32_t accepted = 0;
  std::uint32_t deduped = 0;
};

Expected<std::uint32_t, runtime::WireReadError> read_u32(const runtime::WireValue& v) {
  if (v.kind == runtime::WireValue::Kind::Unsigned && v.unsigned_integer <= UINT32_MAX)
    return static_cast<std::uint32_t>(v.unsigned_integer);
  if (v.kind == runtime::WireValue::Kind::Integer && v.integer >= 0 && v.integer <= static_cast<std::int64_t>(UINT32_MAX))
    return static_cast<std::uint32_t>(v.integer);
  return std::unexpected(runtime::WireReadError{"expected u32"});
}

// An unreadable body still counts as accepted: the runtime said yes.
AcceptedBody read_accepted(std::string_view body) {
  auto value = runtime::parse_wire_json(body);
  if (!value) return {};
  using F = runtime::WireField<AcceptedBody>;
  static const std::vector<F> fields{
      {"accepted", F::Presence::Defaulted, runtime::wire_member(&AcceptedBody::accepted, read_u32)},
      {"deduped", F::Presence::Defaulted, runtime::wire_member(&AcceptedBody::deduped, read_u32)},
  };
  return runtime::read_wire_record(*value, "AcceptedBody", fields).value_or(AcceptedBody{});
}

PostOutcome dropped(std::uint16_t status) { return {PostOutcome::Kind::Dropped, status, 0, 0, {}}; }
PostOutcome failed(std::string text) { return {PostOutcome::Kind::Failed, 0, 0, 0, std::move(text)}; }

}  // namespace

PostOutcome post_batch_via_runtime(const UploadServices& services, const TelemetryBatch& batch) {
  Json body = upload_body(batch);
  if (otel::contains_banned_attr(body)) return dropped(422);  // conversation content never leaves

  auto base = runtime::runtime_base_url(services.context);
  if (!base) {
    log_line("telemetry batch dropped: {}", base.error().display());
    return dropped(400);
  }
  const std::string url = *base + "/telemetry/usage";
  if (!services.tokens) return failed(runtime::RuntimeError(runtime::RuntimeError::Keychain{{"no token store"}}).display());

  auto sent = runtime::with_bearer_for(
      *services.tokens, batch.tenant_id,
      [&](const std::string& bearer) -> Expected<runtime::HttpResponse, runtime::RuntimeError> {
        auto request = runtime::bearer_request("POST", url, bearer, std::nullopt, kPostTimeoutSeconds);
        if (!request) return std::unexpected(std::move(request).error());
        request->body_limit = 64 * 1024;
        // Texts read back from the audit log may hold ill-formed UTF-8 (a damaged row); they are
        // sent repaired rather than failing the cycle.
        request->body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
        request->set_header("Content-Type", "application/json");
        auto reply = request->send();
        if (!reply) return std::unexpected(runtime::translate_ureq_error(std::move(reply).error()));
        return std::move(*reply);
      });
  if (!sent) {
    const auto& error = sent.error();
    if (auto* status = error.as<runtime::RuntimeError::Status>()) {
      if (status->status >= 400 && status->status <= 499 && !retryable_status(status->status))
        return dropped(status->status);
      return {PostOutcome::Kind::Retry, status->status, 0, 0, {}};
    }
    return failed(error.display());
  }
  auto accepted = read_accepted(sent->body);
  return {PostOutcome::Kind::Accepted, sent->status, accepted.accepted, accepted.deduped, {}};
}

std::optional<SyncOutcome> run_cycle(TelemetryState& state, audit::AuditStore& store,
                                     const std::string& active_tenant, const UploadServices& services) {
  const std::int64_t cursor = state.cursor();
  const std::uint32_t attempt = state.backoff_attempt();
  TelemetryBatch batch{text::uuid_v4(), {}, {}};

  auto window = store.list_since_rowid(cursor);
  if (!window) return std::nullopt;

  SyncOutcome outcome;
  if (window->rows.empty()) {
    outcome.advanced = window->last_rowid > cursor;
    outcome.new_cursor = window->last_rowid;
  } else {
    std::int64_t last_consumed = cursor;
    bool walked_all = true;
    std::optional<std::string> batch_tenant;
    for (const auto& [rowid, row] : window->rows) {
      auto entry = map_audit_row(row);
      if (entry) {
        std::optional<std::string> tenant = active_tenant;
        if (auto it = row.payload.find("tenant_id"); it != row.payload.end()) {
          tenant.reset();
          if (it->is_string()) {
            auto trimmed = text::trim_unicode_whitespace(it->get_ref<const std::string&>());
            if (!trimmed.empty()) tenant = std::string(trimmed);
          }
        }
        if (tenant) {
          if (!batch_tenant) batch_tenant = tenant;
          if (*tenant != *batch_tenant) {
            walked_all = false;  // the next cycle takes the other tenant's rows
            break;
          }
          batch.entries.push_back(std::move(*entry));
        }
      }
      last_consumed = rowid;
      ++outcome.rows_scanned;
    }
    outcome.new_cursor = walked_all ? std::max(last_consumed, window->last_rowid) : last_consumed;

    if (batch.entries.empty()) {
      outcome.advanced = true;
    } else {
      batch.tenant_id = *batch_tenant;
      const std::uint64_t retry_after = std::uint64_t{1} << std::min<std::uint32_t>(attempt, 8);
      auto posted = post_batch_via_runtime(services, batch);
      switch (posted.kind) {
        case PostOutcome::Kind::Accepted:
          outcome.advanced = true;
          outcome.sent = batch.entries.size();
          outcome.accepted = posted.accepted;
          outcome.deduped = posted.deduped;
          break;
        case PostOutcome::Kind::Dropped:
          outcome.advanced = true;
          outcome.dropped = batch.entries.size();
          outcome.dropped_status = posted.status;
          break;
        case PostOutcome::Kind::Retry:
          outcome.new_cursor = cursor;
          outcome.error = fmt::format("runtime returned HTTP {}", posted.status);
          outcome.retry_after_seconds = retry_after;
          break;
        case PostOutcome::Kind::Failed:
          outcome.new_cursor = cursor;
          outcome.error = "transport error: " + posted.text;
          outcome.retry_after_seconds = retry_after;
          break;
      }
    }
  }
  state.apply_outcome(outcome, now_iso(services.context));
  return outcome;
}

SyncOutcome run_one_batch(TelemetryState& state, const UploadServices& services) {
  auto tenant = services.active_tenant ? services.active_tenant() : std::nullopt;
  if (!tenant) return SyncOutcome::idle();
  auto path = audit::audit_db_path(services.context);
  if (!path) return SyncOutcome::idle();
  auto store = audit::AuditStore::open(*path);
  if (!store) return SyncOutcome::idle();
  std::lock_guard cycle(state.cycle_mutex());
  return run_cycle(state, *store, *tenant, services).value_or(SyncOutcome::idle());
}

// ---- the worker ----------------------------------------------------------------------------------------

TelemetryWorker::TelemetryWorker(std::shared_ptr<TelemetryState> state, std::shared_ptr<UploadServices> services,
                                 DroppedSink on_dropped)
    : state_(std::move(state)),
      services_(std::move(services)),
      on_dropped_(std::move(on_dropped)),
      next_wake_(services_->context.clock().steady_now() + kWakeInterval),
      loop_("telemetry", std::chrono::seconds(1), std::chrono::seconds(1), [this] { tick(); }) {}

TelemetryWorker::~TelemetryWorker() { loop_.stop(); }

void TelemetryWorker::tick() {
  std::lock_guard lock(tick_mutex_);
  const auto now = services_->context.clock().steady_now();
  if (now < next_wake_) return;
  auto delay = wake_up();
  next_wake_ = services_->context.clock().steady_now() + delay;
}

std::chrono::seconds TelemetryWorker::wake_up() {
  std::chrono::seconds delay = kWakeInterval;
  if (!state_->enabled()) return delay;
  auto tenant = services_->active_tenant ? services_->active_tenant() : std::nullopt;
  if (!tenant) return delay;
  auto path = audit::audit_db_path(services_->context);
  if (!path) return delay;
  auto store = audit::AuditStore::open(*path);
  if (!store) return delay;

  std::optional<std::uint16_t> first_dropped;
  for (int cycle = 0; cycle < kMaxCyclesPerWake; ++cycle) {
    std::optional<SyncOutcome> outcome;
    {
      std::lock_guard hold(state_->cycle_mutex());
      outcome = run_cycle(*state_, *store, *tenant, *services_);
    }
    if (!outcome) break;
    if (outcome->dropped_status && !first_dropped) first_dropped = outcome->dropped_status;
    if (!outcome->advanced) {
      if (outcome->retry_after_seconds)
        delay = std::max(kWakeInterval, std::chrono::seconds(*outcome->retry_after_seconds));
      break;
    }
    if (outcome->rows_scanned == 0) break;
  }
  if (first_dropped && on_dropped_) on_dropped_(*first_dropped);
  return delay;
}

void start_telemetry(AppHandle& app, UploadServices services) {
  auto state = std::make_shared<TelemetryState>();
  app.manage(state);
  state->load(telemetry_state_path(services.context), services.context);
  auto shared_services = std::make_shared<UploadServices>(std::move(services));
  app.manage(shared_services);
  auto worker = std::make_shared<TelemetryWorker>(
      state, shared_services, [&app](std::uint16_t status) { app.emit(kBatchDroppedEvent, Json(status)); });
  app.manage(worker);
  worker->start();
}

}  // namespace velmoria::telemetry
