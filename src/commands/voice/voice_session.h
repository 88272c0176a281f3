// One dictation at a time. A recording runs two threads: the tap reads 1024-sample blocks from the
// sound server and queues them, the decoder feeds them to the recogniser and keeps the transcript
// behind its own lock. The commands reach a recording only through that transcript, a one-shot
// gate the decoder signals when its text is final, and the session's slot, whose lock is held only
// to put a recorder in or take it out.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/voice/voice_records.h"
#include "ipc/ipc_error.h"
#include "platform/speech.h"

namespace velmoria::commands::voice {

inline constexpr std::string_view kNotAvailable = "voice capture is not available right now";
inline constexpr std::string_view kNothingRecording = "no voice recording is in flight";
inline constexpr std::chrono::seconds kFinalWait{10};

// A one-shot signal: once signalled it stays signalled.
class Gate {
 public:
  void signal();
  // Returns when signalled or when `limit` has passed on the monotonic clock, saying nothing of which.
  void wait(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
};

// What the decoder shares with the stop command.
struct Shared {
  Gate gate;
  std::mutex text_mutex;
  std::string text;
  std::string read_text();
  void write_text(std::string text);
};

// One recording in flight: the capture, the recogniser's stream and the two threads.
class Recorder {
 public:
  Recorder(std::unique_ptr<platform::speech::AudioCapture> capture, std::unique_ptr<platform::speech::SpeechStream> stream);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Stops the tap (its last read returns within one block) and ends the audio.
  void end_audio();
  // Stops the decoder at its next block and joins it; the text stays as it was.
  void cancel();
  Shared& shared() { return *shared_; }

 private:
  void tap();
  void decode();

  std::unique_ptr<platform::speech::AudioCapture> capture_;
  std::unique_ptr<platform::speech::SpeechStream> stream_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::atomic<bool> capturing_{true};
  std::atomic<bool> cancelled_{false};
  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::vector<std::int16_t>> queue_;
  bool audio_ended_ = false;
  std::thread tap_thread_;
  std::thread decode_thread_;
};

// What the session is made of: the recogniser, the sound input and the locale test.
struct VoicePlatform {
  std::shared_ptr<platform::speech::SpeechRecognizer> recognizer;
  std::shared_ptr<platform::speech::AudioInput> input;
  std::function<bool()> english_locale;
};

class VoiceSession {
 public:
  static constexpr std::string_view state_name = "VoiceSession";
  explicit VoiceSession(VoicePlatform platform, std::chrono::milliseconds final_wait = kFinalWait)
      : platform_(std::move(platform)), final_wait_(final_wait) {}
  ~VoiceSession();

  // The verdict, fresh at every call and without side effects: the model, then the sound
  // server's default source, asked without recording. No system permission gates dictation
  // here, so `needs_permission` is always false.
  VoiceAvailability availability();
  Expected<void, IpcError> start();
  Expected<VoiceTranscript, IpcError> stop();

 private:
  VoicePlatform platform_;
  std::chrono::milliseconds final_wait_;
  std::mutex slot_mutex_;
  std::unique_ptr<Recorder> slot_;
};

// The session on the packaged model and the sound server, per the context's settings.
std::shared_ptr<VoiceSession> system_voice_session(const Context& context);

}  // namespace velmoria::commands::voice
