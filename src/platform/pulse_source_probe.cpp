/*
 * Asks the sound server for its default source by running a private main loop on the calling
 * thread. A ready connection starts the lookup; the lookup's answer, a failed connection or the
 * timer each report through Probe::end, which keeps the first verdict and stops the loop. The
 * callbacks share one Probe on the caller's stack and need no lock.
 */
#include "platform/pulse_source_probe.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/timeval.h>

#include <fmt/format.h>

namespace velmoria::platform::speech {

namespace {

// What one probe has learnt; the main loop stops once it knows.
struct Probe {
  pa_mainloop* loop = nullptr;
  std::optional<std::string> error;
  bool answered = false;

  // The first verdict stands. After a source is found the lookup still sends its end-of-list call,
  // which would otherwise turn success into "no default source".
  void end(std::optional<std::string> failure) {
    if (answered) return;
    answered = true;
    error = std::move(failure);
    pa_mainloop_quit(loop, 0);
  }
};

void on_source(pa_context* context, const pa_source_info* info, int eol, void* data) {
  auto* probe = static_cast<Probe*>(data);
  // A found source arrives with info set; a negative eol means the lookup failed, and a positive
  // one with nothing before it means no source matched.
  if (info) probe->end(std::nullopt);
  else if (eol < 0) probe->end(fmt::format("no default source: {}", pa_strerror(pa_context_errno(context))));
  else if (eol > 0) probe->end(std::string("no default source"));
}

void on_state(pa_context* context, void* data) {
  auto* probe = static_cast<Probe*>(data);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      // Only our reference to the operation is dropped; the lookup carries on and reports to
      // on_source.
      if (pa_operation* op = pa_context_get_source_info_by_name(context, "@DEFAULT_SOURCE@", on_source, probe))
        pa_operation_unref(op);
      else probe->end(std::string(pa_strerror(pa_context_errno(context))));
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: probe->end(std::string(pa_strerror(pa_context_errno(context)))); break;
    default: break;
  }
}

void on_deadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
  static_cast<Probe*>(data)->end(std::string("the sound server did not answer in time"));
}

}  // namespace

Expected<void, std::string> probe_default_source(std::chrono::milliseconds limit) {
  std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop(pa_mainloop_new(), &pa_mainloop_free);
  if (!loop) return std::unexpected(std::string("the sound client did not start"));
  pa_mainloop_api* api = pa_mainloop_get_api(loop.get());
  Probe probe;
  probe.loop = loop.get();
  // Declared after the loop, so it is let go before the loop is freed.
  std::unique_ptr<pa_context, decltype(&pa_context_unref)> context(pa_context_new(api, "Velmoria Studio"), &pa_context_unref);
  if (!context) return std::unexpected(std::string("the sound client did not start"));
  pa_context_set_state_callback(context.get(), on_state, &probe);
  // A probe starts no sound server of its own.
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return std::unexpected(std::string(pa_strerror(pa_context_errno(context.get()))));
  timeval deadline{};
  // The deadline is an absolute time: a limit of 2000 ms adds 2,000,000 microseconds to now. One
  // timer covers connecting and lookup together.
  pa_timeval_add(pa_gettimeofday(&deadline), static_cast<pa_usec_t>(limit.count()) * PA_USEC_PER_MSEC);
  pa_time_event* timer = api->time_new(api, &deadline, on_deadline, &probe);
  pa_mainloop_run(loop.get(), nullptr);
  api->time_free(timer);
  // Disconnecting moves the context to TERMINATED, which would run on_state once more after the
  // verdict.
  pa_context_set_state_callback(context.get(), nullptr, nullptr);
  pa_context_disconnect(context.get());
  if (probe.error) return std::unexpected(*probe.error);
  return {};
}

}  // namespace velmoria::platform::speech
