/*
 * Records 16-bit samples from the sound server and checks for a default source, both through the
 * speech engine's table. Opening an input fetches the engine, opens a capture stream and wraps it
 * in an object that owns it; destroying that object frees the stream.
 */
#include "platform/pulse_source_probe.h"
#include "platform/speech.h"
#include "platform/speech_engine.h"

namespace velmoria::platform::speech {

namespace {

class PulseCapture final : public AudioCapture {
 public:
  explicit PulseCapture(EngineCapture* stream) : stream_(stream) {}
  // A capture exists only once the engine has loaded.
  ~PulseCapture() override { loaded_speech_engine().capture_free(stream_); }
  PulseCapture(const PulseCapture&) = delete;
  PulseCapture& operator=(const PulseCapture&) = delete;

  // The span's size is passed in bytes, so 1024 samples ask for 2048. An engine error comes back
  // unchanged.
  Expected<void, std::string> read(std::span<std::int16_t> frames) override {
    return loaded_speech_engine().capture_read(stream_, frames.data(), frames.size_bytes());
  }

 private:
  EngineCapture* stream_;
};

class PulseInput final : public AudioInput {
 public:
  Expected<void, std::string> probe() override { return probe_default_source(); }
  Expected<std::unique_ptr<AudioCapture>, std::string> open() override {
    // Fetched first because the capture made below reads and frees its stream through
    // loaded_speech_engine(), which counts on the engine being loaded.
    const SpeechEngine& engine = *TRY(speech_engine());
    // Small fragments: a read returns about every 64 ms, so a stop is never kept waiting long.
    EngineCapture* stream =
        TRY(engine.capture_open(kSampleRate, static_cast<std::uint32_t>(kFramesPerRead * sizeof(std::int16_t))));
    return std::unique_ptr<AudioCapture>(std::make_unique<PulseCapture>(stream));
  }
};

}  // namespace

std::unique_ptr<AudioInput> pulse_input() { return std::make_unique<PulseInput>(); }

Expected<void, std::string> probe_default_source(std::chrono::milliseconds limit) {
  const SpeechEngine& engine = *TRY(speech_engine());
  return engine.probe_source(limit);
}

}  // namespace velmoria::platform::speech
