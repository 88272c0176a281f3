// The voice engine: the calls into the offline recogniser and the sound server, in a module of our
// own (libvelmoria-speech-engine.so) loaded when a dictation first needs it. Linked into the
// program, the recogniser and the sound client and the thirty libraries they pull in (lapack, X11,
// sndfile and its codecs...) were loaded and relocated at every start of every program, a short
// script through the driver included. The module and the program are built together, so the table
// speaks C++; its version is checked all the same, so a stale module is refused rather than called.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace velmoria::platform::speech {

// Opaque to the program: the module's decoder and recording stream.
struct EngineDecoder;
struct EngineCapture;

struct SpeechEngine {
  std::uint32_t version;
  // A decoder over the acoustic model folder, the dictionary and the language model (or, with
  // `grammar`, a JSGF grammar in its place) of the model in `folder`; why not, otherwise. Loads run
  // one at a time (the recogniser keeps process-wide state): the caller holds a lock across this.
  Expected<EngineDecoder*, std::string> (*decoder_load)(const std::string& folder, const std::string& hmm,
                                                        const std::string& dict, const std::string& words,
                                                        bool grammar);
  void (*decoder_free)(EngineDecoder* decoder);
  void (*utterance_start)(EngineDecoder* decoder);
  void (*utterance_end)(EngineDecoder* decoder);
  void (*process)(EngineDecoder* decoder, const std::int16_t* samples, std::size_t count);
  bool (*in_speech)(EngineDecoder* decoder);
  // The current hypothesis, or null; valid until the decoder's next call.
  const char* (*hypothesis)(EngineDecoder* decoder);
  // A recording of the default source, mono, signed 16-bit at `rate`, read in `fragment_bytes`.
  Expected<EngineCapture*, std::string> (*capture_open)(std::uint32_t rate, std::uint32_t fragment_bytes);
  Expected<void, std::string> (*capture_read)(EngineCapture* capture, void* data, std::size_t bytes);
  void (*capture_free)(EngineCapture* capture);
  // Whether the sound server answers and names a default source within `limit` (no recording).
  Expected<void, std::string> (*probe_source)(std::chrono::milliseconds limit);
};

inline constexpr std::uint32_t kSpeechEngineVersion = 1;
// The module's one exported function, answering its table.
inline constexpr const char* kSpeechEngineEntry = "velmoria_speech_engine";
inline constexpr const char* kSpeechEngineFile = "libvelmoria-speech-engine.so";

// The reason a dictation is not available when the module could not be loaded; the loader's own
// words go to the log.
inline constexpr std::string_view kEngineMissingText = "dictation is not available in this installation";

// Where the module is looked for, in order: beside the program, in the install layout's library
// folder (bin/../lib/velmoria-studio), and, for a program run from its build tree, where the build
// put it.
std::vector<std::filesystem::path> speech_engine_candidates();

// The process's engine, loaded from the first candidate that loads, on the first call (once,
// whichever thread comes first; a failure is remembered); kEngineMissingText otherwise.
const Expected<const SpeechEngine*, std::string>& speech_engine();

// The table, for code that holds something the engine made (so it loaded): the deleters.
const SpeechEngine& loaded_speech_engine();

// Loads the module at `file` and answers its table; kEngineMissingText when it cannot be opened,
// lacks the entry or is of another version. A module that loaded is never unloaded.
Expected<const SpeechEngine*, std::string> load_speech_engine(const std::filesystem::path& file);

}  // namespace velmoria::platform::speech
