// The voice engine's module: every call into the offline recogniser and the sound server, behind
// the table of speech_engine.h. Built with hidden symbols but for its entry, so that nothing in it
// is bound to, or stands in for, a symbol of the program that loads it.
#include <pocketsphinx.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>
#include <pulse/timeval.h>
#include <sphinxbase/err.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/speech_engine.h"

namespace velmoria::platform::speech {

// The opaque types of the table are the libraries' own.
struct EngineDecoder {
  ps_decoder_t* decoder;
};
struct EngineCapture {
  pa_simple* stream;
};

namespace {

struct ConfigFree {
  void operator()(cmd_ln_t* config) const { cmd_ln_free_r(config); }
};

// The library writes its progress to standard error unless told otherwise; it is told once, and no
// load names a log file, since naming one swaps the process-wide log under any other thread
// writing to it.
Expected<EngineDecoder*, std::string> decoder_load(const std::string& folder, const std::string& hmm,
                                                   const std::string& dict, const std::string& words, bool grammar) {
  static std::once_flag silenced;
  std::call_once(silenced, [] { err_set_logfp(nullptr); });
  std::unique_ptr<cmd_ln_t, ConfigFree> config(cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict",
                                                           dict.c_str(), grammar ? "-jsgf" : "-lm", words.c_str(),
                                                           nullptr));
  if (!config) return std::unexpected(std::string("the recogniser's settings were refused"));
  ps_decoder_t* decoder = ps_init(config.get());
  if (!decoder) return std::unexpected("the speech model in " + folder + " did not load");
  return new EngineDecoder{decoder};
}

void decoder_free(EngineDecoder* decoder) {
  ps_free(decoder->decoder);
  delete decoder;
}

void utterance_start(EngineDecoder* decoder) { ps_start_utt(decoder->decoder); }
void utterance_end(EngineDecoder* decoder) { ps_end_utt(decoder->decoder); }
void process(EngineDecoder* decoder, const std::int16_t* samples, std::size_t count) {
  ps_process_raw(decoder->decoder, samples, count, FALSE, FALSE);
}
bool in_speech(EngineDecoder* decoder) { return ps_get_in_speech(decoder->decoder) != 0; }
const char* hypothesis(EngineDecoder* decoder) {
  std::int32_t score = 0;
  return ps_get_hyp(decoder->decoder, &score);
}

Expected<EngineCapture*, std::string> capture_open(std::uint32_t rate, std::uint32_t fragment_bytes) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = rate;
  spec.channels = 1;
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = fragment_bytes;
  int error = 0;
  pa_simple* stream =
      pa_simple_new(nullptr, "Velmoria Studio", PA_STREAM_RECORD, nullptr, "dictation", &spec, nullptr, &attr, &error);
  if (!stream) return std::unexpected(std::string(pa_strerror(error)));
  return new EngineCapture{stream};
}

Expected<void, std::string> capture_read(EngineCapture* capture, void* data, std::size_t bytes) {
  int error = 0;
  if (pa_simple_read(capture->stream, data, bytes, &error) < 0) return std::unexpected(std::string(pa_strerror(error)));
  return {};
}

void capture_free(EngineCapture* capture) {
  pa_simple_free(capture->stream);
  delete capture;
}

// What one probe has learnt; the main loop stops once it knows.
struct Probe {
  pa_mainloop* loop = nullptr;
  std::optional<std::string> error;
  bool answered = false;

  void end(std::optional<std::string> failure) {
    if (answered) return;
    answered = true;
    error = std::move(failure);
    pa_mainloop_quit(loop, 0);
  }
};

void on_source(pa_context* context, const pa_source_info* info, int eol, void* data) {
  auto* probe = static_cast<Probe*>(data);
  if (info) probe->end(std::nullopt);
  else if (eol < 0) probe->end("no default source: " + std::string(pa_strerror(pa_context_errno(context))));
  else if (eol > 0) probe->end(std::string("no default source"));
}

void on_state(pa_context* context, void* data) {
  auto* probe = static_cast<Probe*>(data);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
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

// One connection and one lookup on a private main loop: no recording is opened, so no microphone
// indicator lights up.
Expected<void, std::string> probe_source(std::chrono::milliseconds limit) {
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
  pa_timeval_add(pa_gettimeofday(&deadline), static_cast<pa_usec_t>(limit.count()) * PA_USEC_PER_MSEC);
  pa_time_event* timer = api->time_new(api, &deadline, on_deadline, &probe);
  pa_mainloop_run(loop.get(), nullptr);
  api->time_free(timer);
  pa_context_set_state_callback(context.get(), nullptr, nullptr);
  pa_context_disconnect(context.get());
  if (probe.error) return std::unexpected(*probe.error);
  return {};
}

constexpr SpeechEngine kEngine{
    kSpeechEngineVersion, &decoder_load,  &decoder_free, &utterance_start, &utterance_end, &process,
    &in_speech,           &hypothesis,    &capture_open, &capture_read,    &capture_free,  &probe_source,
};

}  // namespace

}  // namespace velmoria::platform::speech

extern "C" __attribute__((visibility("default"))) const velmoria::platform::speech::SpeechEngine*
velmoria_speech_engine() {
  return &velmoria::platform::speech::kEngine;
}
