#include "platform/speech_engine.h"

#include <dlfcn.h>

#include <optional>

#include "core/lazy/load_check.h"
#include "core/log.h"
#include "core/own_program.h"

namespace velmoria::platform::speech {

std::vector<std::filesystem::path> speech_engine_candidates() {
  return companion_candidates(kSpeechEngineFile, "lib/velmoria-studio", VELMORIA_SPEECH_ENGINE_BUILT);
}

Expected<const SpeechEngine*, std::string> load_speech_engine(const std::filesystem::path& file) {
  // A file cut short would be mapped all the same and end the process at its first touch; the
  // loader meets it in another process first.
  if (const auto why = lazy::load_fault(file.c_str(), {})) {
    log_line("[voice] the voice engine {} did not load: {}", file.string(), *why);
    return std::unexpected(std::string(kEngineMissingText));
  }
  // RTLD_LOCAL: the recogniser's and the sound client's symbols stay out of later look-ups.
  const auto before = lazy::loaded_objects();
  void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    log_line("[voice] the voice engine {} did not load: {}", file.string(), why ? why : "no reason given");
    return std::unexpected(std::string(kEngineMissingText));
  }
  // What the loader mapped here and the check did not judge is judged before the entry is called;
  // refused, the module stays open and unused.
  if (const auto refusal = lazy::mapped_fault(file.c_str(), nullptr, {}, lazy::mapped_since(before, lazy::loaded_objects()))) {
    log_line("[voice] the voice engine {} did not load: {}", file.string(), refusal->why);
    return std::unexpected(std::string(kEngineMissingText));
  }
  using Entry = const SpeechEngine* (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(module, kSpeechEngineEntry));
  const SpeechEngine* engine = entry ? entry() : nullptr;
  if (!engine || engine->version != kSpeechEngineVersion) {
    log_line("[voice] {} is not a voice engine of this build", file.string());
    ::dlclose(module);
    return std::unexpected(std::string(kEngineMissingText));
  }
  return engine;
}

const Expected<const SpeechEngine*, std::string>& speech_engine() {
  static const Expected<const SpeechEngine*, std::string> loaded = [] {
    Expected<const SpeechEngine*, std::string> out = std::unexpected(std::string(kEngineMissingText));
    for (const auto& candidate : speech_engine_candidates()) {
      std::error_code ec;
      if (!std::filesystem::is_regular_file(candidate, ec)) continue;
      out = load_speech_engine(candidate);
      if (out) break;
    }
    if (!out) log_line("[voice] no voice engine was found beside the program");
    return out;
  }();
  return loaded;
}

const SpeechEngine& loaded_speech_engine() {
  const auto& engine = speech_engine();
  if (!engine) fatal("the voice engine is used before it was loaded");
  return **engine;
}

}  // namespace velmoria::platform::speech
