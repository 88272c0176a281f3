#include <pulse/error.h>
#include <pulse/simple.h>

#include "platform/pulse_source_probe.h"
#include "platform/speech.h"

namespace velmoria::platform::speech {

namespace {

class PulseCapture final : public AudioCapture {
 public:
  explicit PulseCapture(pa_simple* stream) : stream_(stream) {}
  ~PulseCapture() override { pa_simple_free(stream_); }
  PulseCapture(const PulseCapture&) = delete;
  PulseCapture& operator=(const PulseCapture&) = delete;

  Expected<void, std::string> read(std::span<std::int16_t> frames) override {
    int error = 0;
    if (pa_simple_read(stream_, frames.data(), frames.size_bytes(), &error) < 0)
      return std::unexpected(std::string(pa_strerror(error)));
    return {};
  }

 private:
  pa_simple* stream_;
};

class PulseInput final : public AudioInput {
 public:
  Expected<void, std::string> probe() override { return probe_default_source(); }
  Expected<std::unique_ptr<AudioCapture>, std::string> open() override {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = kSampleRate;
    spec.channels = 1;
    // Small fragments: a read returns about every 64 ms, so a stop is never kept waiting long.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(kFramesPerRead * sizeof(std::int16_t));
    int error = 0;
    pa_simple* stream =
        pa_simple_new(nullptr, "Velmoria Studio", PA_STREAM_RECORD, nullptr, "dictation", &spec, nullptr, &attr, &error);
    if (!stream) return std::unexpected(std::string(pa_strerror(error)));
    return std::unique_ptr<AudioCapture>(std::make_unique<PulseCapture>(stream));
  }
};

}  // namespace

std::unique_ptr<AudioInput> pulse_input() { return std::make_unique<PulseInput>(); }

}  // namespace velmoria::platform::speech
