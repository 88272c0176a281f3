/*
 * Turns samples into text with a decoder borrowed from the process's shelf, and also chooses the
 * model folder and tells whether the locale is English. Opening a stream takes a decoder and
 * starts an utterance; feeding it closes that utterance when speech stops, adds its words to the
 * finished text and starts another. Destroying the stream hands the decoder back for the next one.
 */
#include "core/text/unicode_text.h"
#include "platform/speech.h"
#include "platform/sphinx_decoder_shelf.h"

namespace velmoria::platform::speech {

namespace {

class SphinxStream final : public SpeechStream {
 public:
  SphinxStream(SphinxModel model, Decoder decoder) : model_(std::move(model)), decoder_(std::move(decoder)) {
    engine().utterance_start(decoder_.get());
  }
  // A stream dropped mid-utterance (a recording replaced or cut short) still ends it: the library
  // keeps the utterance's state until then, and the decoder serves the next stream.
  ~SphinxStream() override {
    if (in_utterance_) engine().utterance_end(decoder_.get());
    DecoderShelf::process().give_back(model_, std::move(decoder_));
  }
  SphinxStream(const SphinxStream&) = delete;
  SphinxStream& operator=(const SphinxStream&) = delete;

  // Silence before the first word leaves the utterance open; only quiet after heard speech closes
  // it, so a long lead-in does not produce a run of empty utterances.
  void feed(std::span<const std::int16_t> samples) override {
    if (samples.empty()) return;
    engine().process(decoder_.get(), samples.data(), samples.size());
    const bool speaking = engine().in_speech(decoder_.get());
    if (speaking) heard_speech_ = true;
    else if (heard_speech_) close_utterance(true);
  }

  void finish() override {
    if (!finished_) close_utterance(false);
    finished_ = true;
  }

  std::string transcript() override {
    std::string out = done_;
    // After finish() the last words are already in done_, so adding the hypothesis again would
    // repeat them.
    if (!finished_) append(out, current());
    return out;
  }

 private:
  // A stream holds a decoder, so the engine loaded.
  static const SpeechEngine& engine() { return loaded_speech_engine(); }
  std::string current() {
    const char* hyp = engine().hypothesis(decoder_.get());
    return hyp ? std::string(text::trim_unicode_whitespace(hyp)) : std::string();
  }
  static void append(std::string& out, const std::string& words) {
    if (words.empty()) return;
    if (!out.empty()) out += ' ';
    out += words;
  }
  // The order matters: the hypothesis is read after the utterance ends, when it is final, and
  // before a new start discards it. With "hello there" in done_ and "stop" just recognised, done_
  // becomes "hello there stop".
  void close_utterance(bool again) {
    engine().utterance_end(decoder_.get());
    in_utterance_ = false;
    append(done_, current());
    heard_speech_ = false;
    if (again) {
      engine().utterance_start(decoder_.get());
      in_utterance_ = true;
    }
  }

  SphinxModel model_;
  Decoder decoder_;
  bool in_utterance_ = true;
  std::string done_;
  bool heard_speech_ = false;
  bool finished_ = false;
};

class SphinxRecognizer final : public SpeechRecognizer {
 public:
  explicit SphinxRecognizer(SphinxModel model) : model_(std::move(model)) {}
  Expected<void, std::string> probe() override { return DecoderShelf::process().probe(model_); }
  Expected<std::unique_ptr<SpeechStream>, std::string> open_stream() override {
    auto decoder = TRY(DecoderShelf::process().take(model_));
    return std::unique_ptr<SpeechStream>(std::make_unique<SphinxStream>(model_, std::move(decoder)));
  }

 private:
  SphinxModel model_;
};

}  // namespace

// An unset or blank variable falls back to the packaged folder. No grammar is given either way, so
// the load uses the folder's language model.
SphinxModel model_from_context(const Context& context) {
  auto folder = context.var(kModelFolderVariable);
  if (folder && !text::trim_unicode_whitespace(*folder).empty()) return {std::filesystem::path(*folder), std::nullopt};
  return {std::filesystem::path(kPackagedModelFolder), std::nullopt};
}

std::unique_ptr<SpeechRecognizer> sphinx_recognizer(SphinxModel model) {
  return std::make_unique<SphinxRecognizer>(std::move(model));
}

// The first variable that is set and not empty decides alone: LC_ALL=de_DE with LANG=en_US gives
// false. With none set the answer is true.
bool english_locale(const Context& context) {
  for (const std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = context.var(name);
    if (!value || value->empty()) continue;
    const std::string_view locale = *value;
    if (locale == "C" || locale == "POSIX" || locale.starts_with("C.") || locale.starts_with("POSIX.")) return true;
    // The separator is part of the match, so "en_GB.UTF-8" passes while a longer language code
    // such as "enm" does not.
    return locale == "en" || locale.starts_with("en_") || locale.starts_with("en.") || locale.starts_with("en@");
  }
  return true;
}

}  // namespace velmoria::platform::speech
