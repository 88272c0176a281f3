#include <cstdio>
#include <mutex>
#include <vector>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include "core/text/unicode_text.h"
#include "platform/speech.h"

namespace velmoria::platform::speech {

namespace {

// The library writes its progress to standard error unless told otherwise, process-wide.
void silence_library_log() {
  static std::once_flag once;
  std::call_once(once, [] { err_set_logfp(nullptr); });
}

struct ConfigFree {
  void operator()(cmd_ln_t* config) const { cmd_ln_free_r(config); }
};
struct DecoderFree {
  void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};
using Decoder = std::unique_ptr<ps_decoder_t, DecoderFree>;

Expected<Decoder, std::string> load(const SphinxModel& model) {
  silence_library_log();
  std::error_code ec;
  const auto hmm = model.folder / "en-us";
  const auto dict = model.folder / "cmudict-en-us.dict";
  const auto lm = model.folder / "en-us.lm.bin";
  if (!std::filesystem::is_directory(hmm, ec)) return std::unexpected("no acoustic model in " + model.folder.string());
  if (!std::filesystem::is_regular_file(dict, ec)) return std::unexpected("no dictionary in " + model.folder.string());
  const auto words = model.grammar ? *model.grammar : lm;
  if (!std::filesystem::is_regular_file(words, ec)) return std::unexpected("no language model or grammar at " + words.string());
  const std::string hmm_text = hmm.string(), dict_text = dict.string(), words_text = words.string();
  std::unique_ptr<cmd_ln_t, ConfigFree> config(
      cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm_text.c_str(), "-dict", dict_text.c_str(),
                  model.grammar ? "-jsgf" : "-lm", words_text.c_str(), "-logfn", "/dev/null", nullptr));
  if (!config) return std::unexpected(std::string("the recogniser's settings were refused"));
  Decoder decoder(ps_init(config.get()));
  if (!decoder) return std::unexpected("the speech model in " + model.folder.string() + " did not load");
  return decoder;
}

class SphinxStream final : public SpeechStream {
 public:
  explicit SphinxStream(Decoder decoder) : decoder_(std::move(decoder)) { ps_start_utt(decoder_.get()); }

  void feed(std::span<const std::int16_t> samples) override {
    if (samples.empty()) return;
    ps_process_raw(decoder_.get(), samples.data(), samples.size(), FALSE, FALSE);
    const bool speaking = ps_get_in_speech(decoder_.get()) != 0;
    if (speaking) heard_speech_ = true;
    else if (heard_speech_) close_utterance(true);
  }

  void finish() override {
    if (!finished_) close_utterance(false);
    finished_ = true;
  }

  std::string transcript() override {
    std::string out = done_;
    if (!finished_) append(out, current());
    return out;
  }

 private:
  std::string current() {
    std::int32_t score = 0;
    const char* hyp = ps_get_hyp(decoder_.get(), &score);
    return hyp ? std::string(text::trim_unicode_whitespace(hyp)) : std::string();
  }
  static void append(std::string& out, const std::string& words) {
    if (words.empty()) return;
    if (!out.empty()) out += ' ';
    out += words;
  }
  void close_utterance(bool again) {
    ps_end_utt(decoder_.get());
    append(done_, current());
    heard_speech_ = false;
    if (again) ps_start_utt(decoder_.get());
  }

  Decoder decoder_;
  std::string done_;
  bool heard_speech_ = false;
  bool finished_ = false;
};

class SphinxRecognizer final : public SpeechRecognizer {
 public:
  explicit SphinxRecognizer(SphinxModel model) : model_(std::move(model)) {}
  Expected<void, std::string> probe() override {
    TRY(load(model_));
    return {};
  }
  Expected<std::unique_ptr<SpeechStream>, std::string> open_stream() override {
    auto decoder = TRY(load(model_));
    return std::unique_ptr<SpeechStream>(std::make_unique<SphinxStream>(std::move(decoder)));
  }

 private:
  SphinxModel model_;
};

}  // namespace

SphinxModel model_from_context(const Context& context) {
  auto folder = context.var(kModelFolderVariable);
  if (folder && !text::trim_unicode_whitespace(*folder).empty()) return {std::filesystem::path(*folder), std::nullopt};
  return {std::filesystem::path(kPackagedModelFolder), std::nullopt};
}

std::unique_ptr<SpeechRecognizer> sphinx_recognizer(SphinxModel model) {
  return std::make_unique<SphinxRecognizer>(std::move(model));
}

bool english_locale(const Context& context) {
  for (const std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = context.var(name);
    if (!value || value->empty()) continue;
    const std::string_view locale = *value;
    if (locale == "C" || locale == "POSIX" || locale.starts_with("C.") || locale.starts_with("POSIX.")) return true;
    return locale == "en" || locale.starts_with("en_") || locale.starts_with("en.") || locale.starts_with("en@");
  }
  return true;
}

}  // namespace velmoria::platform::speech
