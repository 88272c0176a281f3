// GET /streams/events?scope=all: the tenant's activity as server-sent events. The bearer names the
// tenant. The stream opens with a comment, carries a heartbeat while nothing else happens, and ends
// with a "stream.closed" frame when the tenant is not (or no longer) active.
#include <httplib.h>

#include "standin.h"

namespace velmoria::standin {

namespace {

constexpr std::string_view kClosedFrameData = R"({"payload":{"reason":"tenant_unavailable"}})";

void events_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  if (req.get_param_value("scope") != "all") return refuse(res, 422, "unsupported scope");
  auto tenant = ctx.store.tenant(principal->tenant_id);
  if (!tenant || tenant->status != "active") {
    res.set_content(sse_event("stream.closed", kClosedFrameData), "text/event-stream");
    return;
  }
  auto subscriber = ctx.events.subscribe(principal->tenant_id, ": stream open\n\n");
  if (!subscriber) return refuse(res, 503, "shutting down");
  const auto heartbeat = ctx.standin.options().heartbeat;
  EventHub* hub = &ctx.events;
  res.set_header("Cache-Control", "no-cache");
  res.set_chunked_content_provider(
      "text/event-stream",
      [subscriber, heartbeat](std::size_t, httplib::DataSink& sink) {
        using End = EventHub::Subscriber::End;
        std::unique_lock lock(subscriber->mutex);
        bool woke = subscriber->wake.wait_for(
            lock, heartbeat, [&] { return !subscriber->pending.empty() || subscriber->end != End::Open; });
        std::string out = std::move(subscriber->pending);
        subscriber->pending.clear();
        const End end = subscriber->end;
        lock.unlock();
        if (!woke) out = sse_event("heartbeat", "{}");
        if (!out.empty() && !sink.write(out.data(), out.size())) return false;
        if (end == End::Drop) return false;
        if (end == End::Cut) sink.done();
        return true;
      },
      [subscriber, hub](bool) { hub->unsubscribe(subscriber); });
}

}  // namespace

void add_stream_routes(Routes& routes) { routes.add("GET", "/streams/events", &events_route); }

}  // namespace velmoria::standin
