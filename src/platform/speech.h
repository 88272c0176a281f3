// Dictation on this device only: a recogniser that turns 16 kHz mono samples into text and a
// capture that reads those samples from the sound server. Both are interfaces so the voice session
// can be driven by doubles; the real ones are the offline recogniser with its packaged English
// model and the sound server's simple recording API. No audio ever leaves the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/context.h"
#include "core/error.h"

namespace velmoria::platform::speech {

inline constexpr std::uint32_t kSampleRate = 16000;
// Samples per capture read: one block handed from the capture thread to the decoding thread.
inline constexpr std::size_t kFramesPerRead = 1024;

// One recording's decoding; used from one thread at a time.
class SpeechStream {
 public:
  virtual ~SpeechStream() = default;
  // Decodes one block of samples; a pause in the speech closes the utterance in progress.
  virtual void feed(std::span<const std::int16_t> samples) = 0;
  // No more audio: closes the utterance in progress, so transcript() is final.
  virtual void finish() = 0;
  // The finished utterances and the current hypothesis, joined by single spaces.
  virtual std::string transcript() = 0;
};

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  // Whether the model loads; the reason when it does not.
  virtual Expected<void, std::string> probe() = 0;
  virtual Expected<std::unique_ptr<SpeechStream>, std::string> open_stream() = 0;
};

// One open recording stream of the sound server.
class AudioCapture {
 public:
  virtual ~AudioCapture() = default;
  // Blocks until `frames` is filled; an error when the stream failed or ended.
  virtual Expected<void, std::string> read(std::span<std::int16_t> frames) = 0;
};

class AudioInput {
 public:
  virtual ~AudioInput() = default;
  // Whether the default source can be recorded from, asked of the sound server without opening a
  // recording and within a second or two; the server's error otherwise.
  virtual Expected<void, std::string> probe() = 0;
  // Opens the default source at kSampleRate, mono, signed 16-bit; the server's error otherwise.
  virtual Expected<std::unique_ptr<AudioCapture>, std::string> open() = 0;
};

// The packaged model: a folder holding the acoustic model folder `en-us`, the language model
// `en-us.lm.bin` and the dictionary `cmudict-en-us.dict`. With a grammar file (JSGF) the
// recogniser listens for its sentences only, in place of the language model.
struct SphinxModel {
  std::filesystem::path folder;
  std::optional<std::filesystem::path> grammar;
};

inline constexpr std::string_view kModelFolderVariable = "VELMORIA_SPEECH_MODEL_DIR";
inline constexpr std::string_view kPackagedModelFolder = "/usr/share/pocketsphinx/model/en-us";

// The model folder: the variable when set and not blank, else the packaged one.
SphinxModel model_from_context(const Context& context);

std::unique_ptr<SpeechRecognizer> sphinx_recognizer(SphinxModel model);
std::unique_ptr<AudioInput> pulse_input();

// The model is English only: the first set of LC_ALL, LC_MESSAGES and LANG names an English
// locale ("en", "en_GB.UTF-8", ...), or "C"/"POSIX", or none is set.
bool english_locale(const Context& context);

}  // namespace velmoria::platform::speech
