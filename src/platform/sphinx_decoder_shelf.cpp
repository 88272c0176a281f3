/*
 * Loads recogniser models and lends their decoders to streams. Taking a decoder tries the idle
 * list first and loads only when nothing there fits; giving one back refills the list. The load
 * lock spans a whole load, while the shelf lock covers only short looks at the shared lists, so a
 * stream can hand its decoder back during a load. Where both are held, the load lock comes first.
 */
#include "platform/sphinx_decoder_shelf.h"

#include <filesystem>

namespace velmoria::platform::speech {

namespace {

// A recording replaced by another leaves two streams at once; more idle decoders only hold memory.
constexpr std::size_t kIdleDecoders = 2;

// Run under the load lock.
Expected<Decoder, std::string> load(const SphinxModel& model) {
  const SpeechEngine& engine = *TRY(speech_engine());
  std::error_code ec;
  const auto hmm = model.folder / "en-us";
  const auto dict = model.folder / "cmudict-en-us.dict";
  const auto lm = model.folder / "en-us.lm.bin";
  // The paths are checked before the load so that the error names the missing piece; the engine's
  // own load error names only the folder.
  if (!std::filesystem::is_directory(hmm, ec)) return std::unexpected("no acoustic model in " + model.folder.string());
  if (!std::filesystem::is_regular_file(dict, ec)) return std::unexpected("no dictionary in " + model.folder.string());
  const auto words = model.grammar ? *model.grammar : lm;
  if (!std::filesystem::is_regular_file(words, ec)) return std::unexpected("no language model or grammar at " + words.string());
  auto decoder = TRY(engine.decoder_load(model.folder.string(), hmm.string(), dict.string(), words.string(),
                                         model.grammar.has_value()));
  return Decoder(decoder);
}

}  // namespace

DecoderShelf& DecoderShelf::process() {
  static auto* shelf = new DecoderShelf();
  return *shelf;
}

DecoderShelf::Key DecoderShelf::key_of(const SphinxModel& model) {
  return {model.folder.string(), model.grammar ? model.grammar->string() : std::string()};
}

std::optional<Decoder> DecoderShelf::idle_of(const Key& key) {
  std::lock_guard lock(shelf_mutex_);
  if (idle_model_ != key || idle_.empty()) return std::nullopt;
  Decoder out = std::move(idle_.back());
  idle_.pop_back();
  return out;
}

Expected<Decoder, std::string> DecoderShelf::load_one(const SphinxModel& model) {
  std::lock_guard load_lock(load_mutex_);
  // Another stream may have handed one back while this one waited for the lock.
  if (auto idle = idle_of(key_of(model))) return std::move(*idle);
  auto decoder = TRY(load(model));
  std::lock_guard lock(shelf_mutex_);
  loaded_.insert(key_of(model));
  return decoder;
}

Expected<void, std::string> DecoderShelf::probe(const SphinxModel& model) {
  const Key key = key_of(model);
  {
    std::lock_guard lock(shelf_mutex_);
    if (loaded_.contains(key)) return {};
  }
  // Held until the return, past the hand-back, so a take() waiting on it finds the idle decoder
  // instead of loading another. The set is checked again because a load may have finished during
  // the wait.
  std::lock_guard load_lock(load_mutex_);
  {
    std::lock_guard lock(shelf_mutex_);
    if (loaded_.contains(key)) return {};
  }
  // A failed load leaves the key out of loaded_, so a later probe tries again.
  auto decoder = TRY(load(model));
  {
    std::lock_guard lock(shelf_mutex_);
    loaded_.insert(key);
  }
  // The probe's load is not wasted: the first recording takes it.
  give_back(model, std::move(decoder));
  return {};
}

Expected<Decoder, std::string> DecoderShelf::take(const SphinxModel& model) {
  if (auto idle = idle_of(key_of(model))) return std::move(*idle);
  return load_one(model);
}

void DecoderShelf::give_back(const SphinxModel& model, Decoder decoder) {
  const Key key = key_of(model);
  // Declared before the lock, so the old model's decoders are freed after it is released. The
  // parameter outlives the lock too: with two already idle, a third decoder is freed on the way
  // out.
  std::vector<Decoder> let_go;
  std::lock_guard lock(shelf_mutex_);
  if (idle_model_ != key) {
    let_go = std::exchange(idle_, {});
    idle_model_ = key;
  }
  if (idle_.size() < kIdleDecoders) idle_.push_back(std::move(decoder));
}

}  // namespace velmoria::platform::speech
