// Doubles of the recogniser and the sound input for the voice session. The capture hands out
// scripted blocks whose first sample names a word, then silence (or an error); the stream's text is
// the words of the blocks it was fed. Both count what was opened and closed, so a test can see a
// microphone left open.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/speech.h"

namespace velmoria::testing {

struct SpeechCounts {
  std::atomic<int> captures_open{0};
  std::atomic<int> captures_opened{0};
  std::atomic<int> streams_finished{0};
  std::atomic<int> words_read{0};

  // Waits (at most five seconds) until the captures have handed out `n` scripted words.
  bool wait_for_words(int n) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (words_read.load() < n) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

// Words by the first sample of a block; 0 is silence.
inline const std::map<std::int16_t, std::string>& dictated_words() {
  static const std::map<std::int16_t, std::string> words = {
      {1, "pick"}, {2, "up"}, {3, "milk"}, {4, "call"}, {5, "mum"}};
  return words;
}

class ScriptedStream final : public platform::speech::SpeechStream {
 public:
  ScriptedStream(std::shared_ptr<SpeechCounts> counts, std::chrono::milliseconds per_block)
      : counts_(std::move(counts)), per_block_(per_block) {}
  void feed(std::span<const std::int16_t> samples) override {
    if (per_block_.count() > 0) std::this_thread::sleep_for(per_block_);
    auto word = dictated_words().find(samples.empty() ? 0 : samples[0]);
    if (word == dictated_words().end()) return;
    if (!text_.empty()) text_ += ' ';
    text_ += word->second;
  }
  void finish() override { ++counts_->streams_finished; }
  std::string transcript() override { return text_; }

 private:
  std::shared_ptr<SpeechCounts> counts_;
  std::chrono::milliseconds per_block_;
  std::string text_;
};

class ScriptedRecognizer final : public platform::speech::SpeechRecognizer {
 public:
  explicit ScriptedRecognizer(std::shared_ptr<SpeechCounts> counts) : counts_(std::move(counts)) {}
  std::optional<std::string> refusal;  // the model "does not load"
  std::chrono::milliseconds per_block{0};

  Expected<void, std::string> probe() override {
    if (refusal) return std::unexpected(*refusal);
    return {};
  }
  Expected<std::unique_ptr<platform::speech::SpeechStream>, std::string> open_stream() override {
    if (refusal) return std::unexpected(*refusal);
    return std::unique_ptr<platform::speech::SpeechStream>(std::make_unique<ScriptedStream>(counts_, per_block));
  }

 private:
  std::shared_ptr<SpeechCounts> counts_;
};

class ScriptedCapture final : public platform::speech::AudioCapture {
 public:
  ScriptedCapture(std::shared_ptr<SpeechCounts> counts, std::vector<std::int16_t> words, bool fail_after)
      : counts_(std::move(counts)), words_(std::move(words)), fail_after_(fail_after) {
    ++counts_->captures_open;
    ++counts_->captures_opened;
  }
  ~ScriptedCapture() override { --counts_->captures_open; }

  Expected<void, std::string> read(std::span<std::int16_t> frames) override {
    if (next_ < words_.size()) {
      std::fill(frames.begin(), frames.end(), words_[next_++]);
      ++counts_->words_read;
      return {};
    }
    if (fail_after_) return std::unexpected(std::string("Connection terminated"));
    // Silence at the pace of a real source, so a stop is what ends the recording.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::fill(frames.begin(), frames.end(), 0);
    return {};
  }

 private:
  std::shared_ptr<SpeechCounts> counts_;
  std::vector<std::int16_t> words_;
  std::size_t next_ = 0;
  bool fail_after_;
};

class ScriptedInput final : public platform::speech::AudioInput {
 public:
  explicit ScriptedInput(std::shared_ptr<SpeechCounts> counts) : counts_(std::move(counts)) {}
  std::optional<std::string> refusal;  // no sound server
  bool fail_after = false;

  // The words of the next recordings, one list per open.
  void dictate(std::vector<std::int16_t> words) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(words));
  }

  Expected<void, std::string> probe() override {
    if (refusal) return std::unexpected(*refusal);
    return {};
  }
  Expected<std::unique_ptr<platform::speech::AudioCapture>, std::string> open() override {
    if (refusal) return std::unexpected(*refusal);
    std::vector<std::int16_t> words;
    {
      std::lock_guard lock(mutex_);
      if (!scripts_.empty()) {
        words = std::move(scripts_.front());
        scripts_.erase(scripts_.begin());
      }
    }
    return std::unique_ptr<platform::speech::AudioCapture>(
        std::make_unique<ScriptedCapture>(counts_, std::move(words), fail_after));
  }

 private:
  std::shared_ptr<SpeechCounts> counts_;
  std::mutex mutex_;
  std::vector<std::vector<std::int16_t>> scripts_;
};

}  // namespace velmoria::testing
