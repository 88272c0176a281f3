/*
 * Runs a recording from microphone to text and decides whether one is possible. start() opens a
 * recogniser stream and a capture and gives both to a Recorder, whose threads work until they are
 * told to end. stop() takes that recorder out of the slot, ends the audio, waits for the final
 * text, reads it and only then cancels the decoder. That order matters, as cancelling drops blocks
 * that are still queued.
 */
#include "commands/voice/voice_session.h"

#include <fmt/format.h>

namespace velmoria::commands::voice {

namespace speech = platform::speech;

void Gate::signal() {
  {
    // Setting the flag under the lock keeps a waiter from missing the notification between testing
    // the flag and falling asleep.
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  cv_.notify_all();
}

void Gate::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate covers a signal that came before the wait as well as spurious wake-ups, and the
  // fixed deadline is not extended by them.
  cv_.wait_until(lock, std::chrono::steady_clock::now() + limit, [this] { return done_; });
}

std::string Shared::read_text() {
  std::lock_guard lock(text_mutex);
  return text;
}

void Shared::write_text(std::string next) {
  std::lock_guard lock(text_mutex);
  text = std::move(next);
}

Recorder::Recorder(std::unique_ptr<speech::AudioCapture> capture, std::unique_ptr<speech::SpeechStream> stream)
    : capture_(std::move(capture)), stream_(std::move(stream)) {
  // The threads start in the body, once every member is initialised, because both use this object
  // at once.
  decode_thread_ = std::thread([this] { decode(); });
  tap_thread_ = std::thread([this] { tap(); });
}

// Both calls test joinable(), so this does nothing more after a stop() that already ended the
// threads. Destroying a thread still joinable would terminate the program.
Recorder::~Recorder() {
  end_audio();
  cancel();
}

void Recorder::tap() {
  std::vector<std::int16_t> block(speech::kFramesPerRead);
  while (capturing_.load()) {
    // A failed read ends the recording's audio; stop still answers what was heard.
    if (!capture_->read(block)) break;
    std::lock_guard lock(queue_mutex_);
    // Copied, not moved, so the buffer keeps its size for the next read.
    queue_.push_back(block);
    queue_cv_.notify_one();
  }
  // Reached after a failed read as well as after end_audio(), so the decoder learns of the end
  // either way.
  std::lock_guard lock(queue_mutex_);
  audio_ended_ = true;
  queue_cv_.notify_one();
}

void Recorder::decode() {
  for (;;) {
    std::vector<std::int16_t> block;
    {
      std::unique_lock lock(queue_mutex_);
      // Cancelling wins over queued blocks. Past that test, an empty queue can only mean the audio
      // has ended: with three blocks left, three passes feed them and the fourth finishes the
      // stream.
      queue_cv_.wait(lock, [this] { return !queue_.empty() || audio_ended_ || cancelled_.load(); });
      if (cancelled_.load()) break;
      if (queue_.empty()) {
        lock.unlock();
        stream_->finish();
        shared_->write_text(stream_->transcript());
        break;
      }
      block = std::move(queue_.front());
      queue_.pop_front();
    }
    // Feeding without the lock lets the tap go on queueing. The text is stored after each block,
    // so a stop that runs out of time still has the latest words.
    stream_->feed(block);
    shared_->write_text(stream_->transcript());
  }
  shared_->gate.signal();
}

void Recorder::end_audio() {
  capturing_.store(false);
  if (tap_thread_.joinable()) tap_thread_.join();
}

void Recorder::cancel() {
  {
    std::lock_guard lock(queue_mutex_);
    // The flag is atomic, yet it is set under the queue's lock so that the decoder cannot miss the
    // wake-up just before it sleeps.
    cancelled_.store(true);
  }
  queue_cv_.notify_one();
  if (decode_thread_.joinable()) decode_thread_.join();
}

VoiceSession::~VoiceSession() {
  std::unique_ptr<Recorder> left;
  {
    std::lock_guard lock(slot_mutex_);
    // Moved out so that the recorder's threads are joined after the slot's lock is released.
    left = std::move(slot_);
  }
}

VoiceAvailability VoiceSession::availability() {
  VoiceAvailability out;
  out.needs_permission = false;
  // An empty std::function throws when called, so it is tested first; a missing one counts as no
  // English locale.
  const bool english = platform_.english_locale && platform_.english_locale();
  if (!english || !platform_.recognizer || !platform_.recognizer->probe()) {
    out.reason = VoiceUnavailableReason::RecognizerUnavailable;
    return out;
  }
  // No sound server, or none with a source: this computer has nothing to dictate from.
  if (!platform_.input || !platform_.input->probe()) {
    out.reason = VoiceUnavailableReason::PlatformUnsupported;
    return out;
  }
  out.available = true;
  out.reason.reset();
  return out;
}

Expected<void, IpcError> VoiceSession::start() {
  // The verdict of availability(), with the model loaded once: for this recording's stream.
  const bool english = platform_.english_locale && platform_.english_locale();
  if (!english || !platform_.recognizer || !platform_.input)
    return std::unexpected(IpcError::runtime(std::string(kNotAvailable)));
  auto stream = platform_.recognizer->open_stream();
  if (!stream) return std::unexpected(IpcError::runtime(std::string(kNotAvailable)));
  auto capture = platform_.input->open();
  if (!capture) return std::unexpected(IpcError::runtime(fmt::format("audio engine failed to start: {}", capture.error())));
  // Recording begins here, before the swap, so an earlier recording overlaps it briefly. Any
  // failure above returns with the earlier one untouched in the slot.
  auto recorder = std::make_unique<Recorder>(std::move(*capture), std::move(*stream));
  std::unique_ptr<Recorder> replaced;
  {
    std::lock_guard lock(slot_mutex_);
    replaced = std::exchange(slot_, std::move(recorder));
  }
  // The earlier recording is discarded, but its microphone is closed and its threads ended first.
  if (replaced) {
    replaced->end_audio();
    replaced->cancel();
  }
  return {};
}

Expected<VoiceTranscript, IpcError> VoiceSession::stop() {
  std::unique_ptr<Recorder> recorder;
  {
    std::lock_guard lock(slot_mutex_);
    // Emptying the slot first means a second stop at the same moment finds nothing and answers
    // that no recording is in flight.
    recorder = std::move(slot_);
  }
  if (!recorder) return std::unexpected(IpcError::runtime(std::string(kNothingRecording)));
  // Without this the decoder would never see the end of the audio, and the wait below would run to
  // its limit.
  recorder->end_audio();
  recorder->shared().gate.wait(final_wait_);
  VoiceTranscript out{recorder->shared().read_text()};
  recorder->cancel();
  return out;
}

std::shared_ptr<VoiceSession> system_voice_session(const Context& context) {
  VoicePlatform platform;
  platform.recognizer = speech::sphinx_recognizer(speech::model_from_context(context));
  platform.input = speech::pulse_input();
  // The context is held by reference, so it must outlive the session.
  platform.english_locale = [&context] { return speech::english_locale(context); };
  return std::make_shared<VoiceSession>(std::move(platform));
}

}  // namespace velmoria::commands::voice
