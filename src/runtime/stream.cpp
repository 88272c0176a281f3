/*
 * Keeps a reconnecting thread for each wanted tenant, up to a cap, and reports how each is doing.
 * MasterStreams::set() compares the wanted ids with its slots and launches a TenantStream for each
 * new one. Its run() repeats run_one_attempt(), where ConnectionReader hands body pieces to the
 * SseReader and events back to emit_activity(). Registry and thread meet in StreamControl: the
 * registry sets `stop`, the thread writes the gauge and `finished`. mutex_ guards the slots and
 * the retired threads; TenantStream does not take it, so the destructor can join while holding it.
 */
#include "runtime/stream.h"

#include <algorithm>
#include <set>
#include <system_error>

#include <pthread.h>

#include "core/log.h"
#include "runtime/client.h"

namespace velmoria::runtime {

std::optional<StreamClosedReason> StreamGauge::closed_reason() const {
  std::uint8_t v = closed_.load();
  if (v == 0) return std::nullopt;
  return static_cast<StreamClosedReason>(v - 1);
}

// One is added because TenantUnavailable has the value 0, which would read as no reason; it is
// stored as 1.
void StreamGauge::set_closed_reason(StreamClosedReason reason) {
  closed_.store(static_cast<std::uint8_t>(static_cast<std::uint8_t>(reason) + 1));
}

// From the starting value 2, failures in a row give 4, 8, 16, 32, 60 and then stay at 60; one
// normal end brings back 2.
std::uint64_t next_backoff(std::uint64_t value, bool failed) { return failed ? 2 * std::min<std::uint64_t>(value, 30) : 2; }

std::chrono::milliseconds backoff_wait(std::uint64_t value, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  std::uint64_t j = 0;
  auto since = duration_cast<nanoseconds>(now.time_since_epoch());
  // With a sub-second part of 123456789 ns, j is 789, so a value of 2 waits 1000 + 1578 = 2578 ms.
  if (since.count() >= 0) j = static_cast<std::uint64_t>((since % seconds(1)).count()) % 1000;
  return milliseconds(value * 1000 / 2 + value * j);
}

std::uint64_t unix_millis(std::chrono::system_clock::time_point now) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

namespace {

// The flag is tested before each slice, five times for 1000 ms in slices of 200. The slice must be
// above zero, or `left` never shrinks.
void sleep_in_slices(std::chrono::milliseconds wait, const std::atomic<bool>& stop, std::chrono::milliseconds slice) {
  auto left = wait;
  while (left.count() > 0) {
    if (stop.load()) return;
    auto step = std::min(left, slice);
    std::this_thread::sleep_for(step);
    left -= step;
  }
}

// With the names set() gives, "master-stream-" takes 14 of the 15 bytes, leaving one for the
// tenant id.
std::thread launch_named(const std::string& name, std::function<void()> body) {
  return std::thread([name, body = std::move(body)] {
    // The kernel keeps 15 bytes of a thread name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    body();
  });
}

// Connects the byte stream of one connection to the event reader and the gauge.
class ConnectionReader final : public StreamReader, public SseHandler {
 public:
  ConnectionReader(TenantStream& stream, StreamControl& control, const std::string& tenant_id, std::size_t max_line)
      : stream_(stream), control_(control), sse_(*this, tenant_id, max_line) {}

  bool on_head(const HttpResponse&) override {
    stream_.emit_activity("stream.connected");
    return true;
  }
  // The return value can only say whether to go on, so the end is kept for run_one_attempt() to
  // look for a close reason.
  bool on_body(std::string_view chunk) override {
    end_ = sse_.feed(chunk);
    return !end_.has_value();
  }
  bool should_stop() override { return control_.stop.load(); }
  bool stopped() override { return control_.stop.load(); }
  void on_activity(std::string_view event_type) override { stream_.emit_activity(event_type); }

  const std::optional<StreamEnd>& end() const { return end_; }

 private:
  TenantStream& stream_;
  StreamControl& control_;
  SseReader sse_;
  std::optional<StreamEnd> end_;
};

}  // namespace

TenantStream::TenantStream(std::string tenant_id, const Context& context, std::shared_ptr<TokenStore> tokens,
                           ActivityEmitter emit, std::shared_ptr<StreamControl> control, const StreamOptions& options)
    : tenant_id_(std::move(tenant_id)), context_(context), tokens_(std::move(tokens)), emit_(std::move(emit)),
      control_(std::move(control)), options_(options) {}

void TenantStream::emit_activity(std::string_view event_type) {
  if (control_->stop.load()) return;
  const std::uint64_t now = unix_millis(context_.now());
  control_->gauge.connected.store(true);
  // The announcement marks the stream connected but is no activity; counting it would give a time
  // to a stream that has had no event.
  if (event_type != "stream.connected") {
    control_->gauge.last_event_at_ms.store(now);
    control_->gauge.events_seen.fetch_add(1);
  }
  Json payload = Json::object();
  payload["tenant_id"] = tenant_id_;
  payload["event_type"] = std::string(event_type);
  try {
    emit_(kActivityEvent, payload);
  } catch (...) {
    // The interface missing one event never ends the stream.
  }
}

// The bearer is read anew for each attempt, so a token stored during back-off is used at the next
// one. A missing token and a failed read both count as Failed.
TenantStream::Attempt TenantStream::run_one_attempt(std::string_view base_url) {
  auto read = tokens_->get(tenant_id_);
  if (!read || !read->has_value()) return Attempt::Failed;
  std::string bearer = std::move(**read);

  HttpRequest request;
  request.method = "GET";
  request.url = std::string(base_url) + std::string(kEventsRoute);
  request.connect_timeout = options_.connect_timeout;
  request.idle_timeout = options_.read_timeout;
  std::string authorization = "Bearer " + bearer;
  request.set_header("Authorization", authorization);
  request.set_header("Accept", "text/event-stream");
  // The local copies are wiped before the connection opens, as it may last long. The request's
  // header values are needed for it and are wiped once stream() returns.
  wipe(authorization);
  wipe(bearer);

  ConnectionReader reader(*this, *control_, tenant_id_, options_.max_line_bytes);
  auto reply = session_.stream(request, reader);
  for (auto& h : request.headers) wipe(h.value);
  if (!reply) return Attempt::Failed;
  // A stop or invalid UTF-8 also leaves an end here, but without a reason, so `closed` is tested
  // too.
  if (reader.end() && reader.end()->closed) {
    control_->gauge.set_closed_reason(*reader.end()->closed);
    return Attempt::Closed;
  }
  if (control_->stop.load()) return Attempt::Stopped;
  return Attempt::Normal;
}

void TenantStream::run() {
  auto base_url = runtime_base_url(context_);
  if (!base_url) {
    log_line("audit stream not started: {}", base_url.error().display());
    return;
  }
  while (!control_->stop.load()) {
    Attempt attempt = run_one_attempt(*base_url);
    // Cleared before the wait, so status() shows no connection during back-off.
    control_->gauge.connected.store(false);
    if (control_->stop.load() || attempt == Attempt::Closed) break;
    backoff_ = next_backoff(backoff_, attempt == Attempt::Failed);
    auto wait = backoff_wait(backoff_, context_.now());
    if (options_.sleep) options_.sleep(wait, control_->stop);
    else sleep_in_slices(wait, control_->stop, options_.sleep_slice);
  }
  if (auto reason = control_->gauge.closed_reason())
    log_line("master-stream: the runtime closed the {} stream ({}); not reconnecting until Master is reopened",
             tenant_id_, case_name(*reason));
}

// With a and b present and b, c, c wanted, a stops, c starts once and b is left alone. An empty
// wanted list stops everything.
StreamDiff diff_streams(const std::vector<std::string>& present, const std::vector<std::string>& wanted) {
  StreamDiff diff;
  std::set<std::string_view> wanted_set(wanted.begin(), wanted.end());
  std::set<std::string_view> present_set(present.begin(), present.end());
  for (const auto& id : present)
    if (!wanted_set.contains(id)) diff.to_stop.push_back(id);
  std::set<std::string_view> queued;
  for (const auto& id : wanted)
    if (!present_set.contains(id) && queued.insert(id).second) diff.to_start.push_back(id);
  return diff;
}

MasterStreams::MasterStreams(std::shared_ptr<TokenStore> tokens, StreamOptions options)
    : tokens_(std::move(tokens)), options_(std::move(options)) {
  if (!options_.launch) options_.launch = &launch_named;
}

MasterStreams::~MasterStreams() {
  std::lock_guard lock(mutex_);
  // Every flag is set before the first join, so the threads wind down side by side instead of one
  // after another.
  for (auto& [id, slot] : slots_) slot.control->stop.store(true);
  for (auto& slot : retired_) slot.control->stop.store(true);
  for (auto& [id, slot] : slots_)
    if (slot.thread.joinable()) slot.thread.join();
  for (auto& slot : retired_)
    if (slot.thread.joinable()) slot.thread.join();
}

// The caller must hold mutex_. `finished` is the last thing a thread's body sets, so the join is
// short; other threads stay for a later call.
void MasterStreams::reap_finished() {
  std::erase_if(retired_, [](Slot& slot) {
    if (!slot.control->finished.load()) return false;
    if (slot.thread.joinable()) slot.thread.join();
    return true;
  });
}

// A tenant already in slots_ keeps its stream, with the context and emitter it started with. This
// includes one the runtime closed: naming it again does not restart it, but leaving it out of one
// call and listing it in a later one does.
void MasterStreams::set(const std::vector<std::string>& tenant_ids, const Context& context, ActivityEmitter emit) {
  std::lock_guard lock(mutex_);
  reap_finished();

  std::vector<std::string> present;
  present.reserve(slots_.size());
  for (const auto& [id, slot] : slots_) present.push_back(id);
  StreamDiff diff = diff_streams(present, tenant_ids);

  const std::size_t staying = slots_.size() - diff.to_stop.size();
  // With 30 staying and 5 to start, the first 2 start and the other 3 are dropped. They get no
  // slot, so a later call considers them again.
  const std::size_t capacity = staying >= kMaxLiveStreams ? 0 : kMaxLiveStreams - staying;
  if (diff.to_start.size() > capacity) {
    std::vector<std::string> dropped(diff.to_start.begin() + static_cast<std::ptrdiff_t>(capacity), diff.to_start.end());
    diff.to_start.resize(capacity);
    std::string list = "[";
    for (std::size_t i = 0; i < dropped.size(); ++i) {
      if (i) list += ", ";
      list += debug_quoted(dropped[i]);
    }
    list += "]";
    log_line("master-stream: fan-out cap {} reached; {} tenant(s) NOT subscribed (keeping 30s TTL + manual Refresh): {}",
             kMaxLiveStreams, dropped.size(), list);
  }

  for (const auto& id : diff.to_stop) {
    // The thread moves to retired_ unjoined, so set() does not wait for a read or a back-off to
    // end.
    auto node = slots_.extract(id);
    node.mapped().control->stop.store(true);
    retired_.push_back(std::move(node.mapped()));
  }

  for (const auto& id : diff.to_start) {
    auto control = std::make_shared<StreamControl>();
    // Thread and slot share ownership of `control`. `context`, and options_ through `this`, are
    // used by reference, which is why the destructor must join.
    auto body = [id, control, &context, tokens = tokens_, emit, this] {
      TenantStream stream(id, context, tokens, emit, control, options_);
      stream.run();
      control->finished.store(true);
    };
    try {
      std::thread thread = options_.launch("master-stream-" + id, std::move(body));
      slots_.emplace(id, Slot{std::move(control), std::move(thread)});
    } catch (const std::system_error& e) {
      // Without a slot the id still counts as new at the next set().
      log_line("[master-stream] {}, did not start, retrying on next reconcile: {}", id, e.code().message());
    }
  }
}

MasterStreamStatus MasterStreams::status() const {
  std::lock_guard lock(mutex_);
  MasterStreamStatus out;
  // The map keeps tenant ids in byte order already.
  for (const auto& [id, slot] : slots_) {
    // The thread may write between these loads, so a row can mix values from before and after one
    // event.
    const StreamGauge& gauge = slot.control->gauge;
    StreamStatus row;
    row.tenant_id = id;
    row.connected = gauge.connected.load();
    const std::uint64_t last = gauge.last_event_at_ms.load();
    // 0 stays null. The clamp keeps the value within the signed field.
    if (last != 0) row.last_event_at_ms = static_cast<std::int64_t>(std::min<std::uint64_t>(last, INT64_MAX));
    row.events_seen = gauge.events_seen.load();
    row.closed_reason = gauge.closed_reason();
    if (row.last_event_at_ms && (!out.last_event_at_ms || *row.last_event_at_ms > *out.last_event_at_ms))
      out.last_event_at_ms = row.last_event_at_ms;
    out.streams.push_back(std::move(row));
  }
  out.open_stream_count = out.streams.size();
  out.cap = kMaxLiveStreams;
  return out;
}

}  // namespace velmoria::runtime
