// Moving usage entries from the audit log to the hosted runtime: one cycle reads the next window
// after the cursor, batches the model-call rows of one tenant, posts them to /telemetry/usage and
// applies the result; the worker runs cycles once a minute while telemetry is on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audit/audit_store.h"
#include "core/context.h"
#include "core/loop_thread.h"
#include "ipc/app_handle.h"
#include "runtime/token_store.h"
#include "telemetry/telemetry_state.h"

namespace velmoria::telemetry {

inline constexpr std::string_view kBatchDroppedEvent = "telemetry:batch-dropped";
inline constexpr std::chrono::seconds kWakeInterval{60};
inline constexpr int kMaxCyclesPerWake = 25;
inline constexpr std::uint64_t kPostTimeoutSeconds = 30;

// What cycles reach besides the state: the context (runtime URL, product folder, clock), the
// runtime bearers, and the tenant the interface acts for.
struct UploadServices {
  static constexpr std::string_view state_name = "UploadServices";
  Context context;
  std::shared_ptr<runtime::TokenStore> tokens;
  std::function<std::optional<std::string>()> active_tenant;
};

struct TelemetryBatch {
  std::string batch_id;  // new for every cycle, so a retried window goes out under a new id
  std::string tenant_id;
  std::vector<TelemetryEntry> entries;
};

// {"batch_id", "entries", "tenant_id"}: keys in byte order at every level.
Json upload_body(const TelemetryBatch& batch);

struct PostOutcome {
  enum class Kind { Accepted, Dropped, Retry, Failed };
  Kind kind = Kind::Failed;
  std::uint16_t status = 0;  // Dropped, Retry
  std::uint32_t accepted = 0, deduped = 0;
  std::string text;  // Failed
  bool operator==(const PostOutcome&) const = default;
};

// Whether a refusal status is worth sending the same rows again later: a bearer about to be
// renewed (401), a timed-out request (408) and rate limiting (429) are, as is any 5xx.
bool retryable_status(std::uint16_t status);

// One POST of the batch with its tenant's bearer, limited to 30 seconds.
PostOutcome post_batch_via_runtime(const UploadServices& services, const TelemetryBatch& batch);

// One cycle on an open store for `active_tenant`, applied to the state. None when the window could
// not be read (nothing applied). The caller holds the state's cycle lock.
std::optional<SyncOutcome> run_cycle(TelemetryState& state, audit::AuditStore& store,
                                     const std::string& active_tenant, const UploadServices& services);

// One whole cycle as a command runs it: tenant, store, cycle lock, cycle. The idle outcome when
// there is no tenant or no store. Does not look at the switch.
SyncOutcome run_one_batch(TelemetryState& state, const UploadServices& services);

// The background worker: a wake-up 60 seconds after start and then after each delay; one wake-up
// drains up to 25 cycles and tells the interface when the runtime refused a batch.
class TelemetryWorker {
 public:
  static constexpr std::string_view state_name = "TelemetryWorker";
  using DroppedSink = std::function<void(std::uint16_t status)>;

  TelemetryWorker(std::shared_ptr<TelemetryState> state, std::shared_ptr<UploadServices> services,
                  DroppedSink on_dropped);
  ~TelemetryWorker();

  void start() { loop_.start(); }
  void stop() { loop_.stop(); }

  // One look at the (steady) clock: runs a wake-up when its time has come. The loop calls it
  // every second; tests call it after moving a fake clock.
  void tick();
  // One wake-up now; answers the delay until the next one.
  std::chrono::seconds wake_up();

 private:
  std::shared_ptr<TelemetryState> state_;
  std::shared_ptr<UploadServices> services_;
  DroppedSink on_dropped_;
  std::mutex tick_mutex_;
  std::chrono::steady_clock::time_point next_wake_;
  LoopThread loop_;
};

// The setup hook's step: creates and loads TelemetryState, registers the services, and starts the
// worker, all as managed state of `app`.
void start_telemetry(AppHandle& app, UploadServices services);

}  // namespace velmoria::telemetry
