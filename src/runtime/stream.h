// The per-tenant runtime event streams behind the Master view. One thread per streamed tenant keeps
// a server-sent event connection to the runtime open, turns each activity event into one
// "runtime://activity" event for the interface, reconnects with back-off and jitter, and stops for
// good when the runtime closes the stream. MasterStreams is the registry the two stream commands
// steer; the threads share only their stop flag and gauge (atomics) with it, never its lock.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/json.h"
#include "core/record.h"
#include "runtime/http.h"
#include "runtime/sse.h"
#include "runtime/token_store.h"

namespace velmoria {

template <>
struct EnumTraits<runtime::StreamClosedReason> {
  static constexpr std::string_view name = "StreamClosedReason";
  static constexpr std::string_view docs =
      " Why the runtime closed a tenant's activity stream for good. Matched as a whole value, never as a\n"
      " substring: a reason the runtime adds later is a change on both sides.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{EnumVariant<runtime::StreamClosedReason>{
      runtime::StreamClosedReason::TenantUnavailable, "tenant_unavailable",
      " The tenant is suspended, deleted, or being deleted."}};
};

}  // namespace velmoria

namespace velmoria::runtime {

// The fan-out cap: at most this many live streams at once.
inline constexpr std::size_t kMaxLiveStreams = 32;
inline constexpr std::string_view kActivityEvent = "runtime://activity";
inline constexpr std::string_view kEventsRoute = "/streams/events?scope=all";

// The counters of one stream, shared with its thread.
class StreamGauge {
 public:
  std::atomic<std::uint64_t> last_event_at_ms{0};  // 0: no activity event yet
  std::atomic<std::uint64_t> events_seen{0};
  std::atomic<bool> connected{false};

  std::optional<StreamClosedReason> closed_reason() const;
  void set_closed_reason(StreamClosedReason reason);

 private:
  std::atomic<std::uint8_t> closed_{0};  // 0: none; otherwise 1 + the reason's value
};

// What a stream's thread shares with the registry.
struct StreamControl {
  std::atomic<bool> stop{false};
  StreamGauge gauge;
  std::atomic<bool> finished{false};  // the thread has returned
};

// One stream as the interface sees it.
struct StreamStatus {
  std::string tenant_id;
  bool connected = false;
  std::optional<std::int64_t> last_event_at_ms;
  std::uint64_t events_seen = 0;
  std::optional<StreamClosedReason> closed_reason;
  VELMORIA_RECORD(StreamStatus, " The gauge of one tenant's live activity stream.")
  static constexpr auto fields() {
    return std::tuple{
        field("tenant_id", &StreamStatus::tenant_id),
        field("connected", &StreamStatus::connected,
              " Whether a connection is currently open and receiving; false during back-off."),
        field("last_event_at_ms", &StreamStatus::last_event_at_ms,
              " Unix epoch milliseconds of the last activity event; null when none yet."),
        field("events_seen", &StreamStatus::events_seen, " Activity events received on this stream since it started."),
        field("closed_reason", &StreamStatus::closed_reason,
              " Why the runtime closed this stream, when it did; null while the stream is live or merely\n"
              " reconnecting. Set means final: the stream is not retried.")};
  }
  bool operator==(const StreamStatus&) const = default;
};

// The answer of master_stream_status.
struct MasterStreamStatus {
  std::size_t open_stream_count = 0;
  std::size_t cap = kMaxLiveStreams;
  std::optional<std::int64_t> last_event_at_ms;
  std::vector<StreamStatus> streams;
  VELMORIA_RECORD(MasterStreamStatus,
                  " The gauge of the Master view's stream consumer: how many per-tenant streams are live, the most\n"
                  " recent activity across them, and the fixed fan-out cap, so that a stuck stream or one that never\n"
                  " connects can be seen instead of failing silently.")
  static constexpr auto fields() {
    return std::tuple{
        size_field("open_stream_count", &MasterStreamStatus::open_stream_count,
              " The number of live per-tenant streams, never more than `cap`."),
        size_field("cap", &MasterStreamStatus::cap,
              " The fan-out cap of the stream registry (32); `open_stream_count` equal to `cap` means saturated."),
        field("last_event_at_ms", &MasterStreamStatus::last_event_at_ms,
              " The most recent `last_event_at_ms` across all streams (Unix epoch milliseconds); null when no\n"
              " stream has delivered an event yet."),
        field("streams", &MasterStreamStatus::streams, " One row per tenant stream, sorted by tenant id.")};
  }
  bool operator==(const MasterStreamStatus&) const = default;
};

// Delivers an interface event; a failure to deliver is the emitter's own business.
using ActivityEmitter = std::function<void(std::string_view event, const Json& payload)>;
// Waits `wait`, giving up early once `stop` is set.
using BackoffSleep = std::function<void(std::chrono::milliseconds wait, const std::atomic<bool>& stop)>;
// Starts a named thread running `body`; throws std::system_error when it cannot.
using ThreadLauncher = std::function<std::thread(const std::string& name, std::function<void()> body)>;

struct StreamOptions {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  // A connection on which no byte arrives for this long ends.
  std::chrono::milliseconds read_timeout{std::chrono::seconds(35)};
  std::chrono::milliseconds sleep_slice{200};
  std::size_t max_line_bytes = SseReader::kDefaultMaxLine;
  BackoffSleep sleep;       // default: slices of sleep_slice, checking the stop flag before each
  ThreadLauncher launch;    // default: a std::thread that names itself
};

// The back-off value (seconds) after an attempt: 2 x min(value, 30) after a failure, 2 after a
// normal end.
std::uint64_t next_backoff(std::uint64_t value, bool failed);
// value / 2 seconds plus value x j milliseconds, j being the clock's sub-second nanoseconds modulo
// 1000 (0 before 1970): between half and one and a half times the value.
std::chrono::milliseconds backoff_wait(std::uint64_t value, std::chrono::system_clock::time_point now);

// Milliseconds since 1970 (0 before).
std::uint64_t unix_millis(std::chrono::system_clock::time_point now);

// One tenant's stream: the body of its thread.
class TenantStream {
 public:
  enum class Attempt {
    Failed,  // no bearer, transport failure or a refusal: the back-off grows
    Normal,  // the connection ended (or never got a byte for the read limit): reconnect soon
    Closed,  // the runtime closed the stream for good; the reason is in the gauge
    Stopped, // the stop flag ended it
  };

  TenantStream(std::string tenant_id, const Context& context, std::shared_ptr<TokenStore> tokens,
               ActivityEmitter emit, std::shared_ptr<StreamControl> control, const StreamOptions& options);

  // The whole thread: base URL once, then attempts and back-off until stopped or closed.
  void run();
  // One connection attempt against `base_url`, reading until the connection ends.
  Attempt run_one_attempt(std::string_view base_url);
  // Counts the event (unless it is the connection announcement) and tells the interface.
  void emit_activity(std::string_view event_type);

  std::uint64_t backoff_value() const { return backoff_; }

 private:
  std::string tenant_id_;
  const Context& context_;
  std::shared_ptr<TokenStore> tokens_;
  ActivityEmitter emit_;
  std::shared_ptr<StreamControl> control_;
  const StreamOptions& options_;
  HttpSession session_;  // reused across reconnections
  std::uint64_t backoff_ = 2;
};

// Which streams a set call stops and starts: stop the present ids the list leaves out; start the
// listed ids not present yet, in list order, each once.
struct StreamDiff {
  std::vector<std::string> to_stop;
  std::vector<std::string> to_start;
};
StreamDiff diff_streams(const std::vector<std::string>& present, const std::vector<std::string>& wanted);

class MasterStreams {
 public:
  static constexpr std::string_view state_name = "MasterStreams";

  explicit MasterStreams(std::shared_ptr<TokenStore> tokens, StreamOptions options = {});
  // Stops every stream and waits for its thread, so none outlives what it emits through.
  ~MasterStreams();
  MasterStreams(const MasterStreams&) = delete;
  MasterStreams& operator=(const MasterStreams&) = delete;

  // Makes the live streams exactly `tenant_ids` (within the cap). `context` and `emit` must outlive
  // this registry.
  void set(const std::vector<std::string>& tenant_ids, const Context& context, ActivityEmitter emit);
  MasterStreamStatus status() const;

 private:
  struct Slot {
    std::shared_ptr<StreamControl> control;
    std::thread thread;
  };
  void reap_finished();

  std::shared_ptr<TokenStore> tokens_;
  StreamOptions options_;
  mutable std::mutex mutex_;
  std::map<std::string, Slot> slots_;  // ordered by tenant id, byte for byte
  // Stopped streams whose threads have not been joined yet.
  std::vector<Slot> retired_;
};

}  // namespace velmoria::runtime
