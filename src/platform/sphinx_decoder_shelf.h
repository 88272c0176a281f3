// The recogniser's loaded models, shared by the whole process. The library keeps process-wide
// state (its log among it) that a load touches, so loads run one at a time under one lock, and the
// log is set once before the first. A model that loaded once answers every later probe without a
// new load; each stream borrows a decoder of its own (the library decodes one stream per decoder)
// and hands it back when it ends, so the next recording starts without loading.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "platform/speech.h"
#include "platform/speech_engine.h"

namespace velmoria::platform::speech {

struct DecoderFree {
  void operator()(EngineDecoder* decoder) const { loaded_speech_engine().decoder_free(decoder); }
};
using Decoder = std::unique_ptr<EngineDecoder, DecoderFree>;

class DecoderShelf {
 public:
  // The one shelf of this process; it is never destroyed, so a stream ending late at exit still
  // finds it.
  static DecoderShelf& process();

  // Whether the model loads: answered from the first successful load, else loaded now.
  Expected<void, std::string> probe(const SphinxModel& model);
  // A decoder for one stream: one handed back earlier, else a fresh load.
  Expected<Decoder, std::string> take(const SphinxModel& model);
  // A stream's decoder, its utterance ended, kept for the next stream.
  void give_back(const SphinxModel& model, Decoder decoder);

 private:
  using Key = std::pair<std::string, std::string>;
  static Key key_of(const SphinxModel& model);
  std::optional<Decoder> idle_of(const Key& key);
  Expected<Decoder, std::string> load_one(const SphinxModel& model);

  // Held across a load; never taken while `shelf_mutex_` is held.
  std::mutex load_mutex_;
  std::mutex shelf_mutex_;
  std::set<Key> loaded_;
  // Idle decoders, all of one model: a process dictates with one model, so another model's
  // decoders are let go rather than kept.
  Key idle_model_;
  std::vector<Decoder> idle_;
};

}  // namespace velmoria::platform::speech
