/*
 * Answers the dictation commands on blocking workers and enters them in the command table. The two
 * verdict commands ask a probe session private to this process and turn a failure into the default
 * verdict, which says unavailable. Start and stop instead use the session held in the app's state
 * and pass its errors on to the caller.
 */
#include "commands/voice/voice_commands.h"

#include <exception>

#include "core/log.h"

namespace velmoria::commands::voice {

namespace {

// The verdict of this process's recogniser and locale; it holds no recording.
VoiceAvailability process_verdict() {
  // Built on the first call, which the language makes thread-safe; if building throws, the next
  // call tries again. Only the session is kept, so the verdict itself is worked out anew each
  // time.
  static const std::shared_ptr<VoiceSession> probe = system_voice_session(Context::process());
  return probe->availability();
}

// A verdict command never fails: a worker that does not finish is logged and answers the default.
Async<VoiceAvailability> verdict_on_worker(std::string_view command) {
  // The view is copied but not its characters, so the name must outlive the worker; both callers
  // pass string literals.
  auto fallback = [command](std::string_view error) {
    log_line("[{}] drain worker did not finish: {}", command, error);
    return VoiceAvailability{};
  };
  // Two ways to fail share one fallback: an exception is caught inside the worker, and the second
  // callable answers for a worker that never ran.
  return run_blocking_or(
      [fallback] {
        try {
          return process_verdict();
        } catch (const std::exception& e) {
          return fallback(e.what());
        }
      },
      [fallback] { return fallback("the worker was dropped before it ran"); });
}

// The pointer is borrowed from the app's state. An app without a session gets the same sentence as
// a computer that cannot record.
Expected<VoiceSession*, IpcError> session_of(const AppHandle& app) {
  auto* session = app.state<VoiceSession>();
  if (!session) return std::unexpected(IpcError::runtime(std::string(kNotAvailable)));
  return session;
}

}  // namespace

Async<VoiceAvailability> voice_availability() { return verdict_on_worker("voice_availability"); }

// Nothing here asks the system for a grant, so the fresh verdict is the whole answer.
Async<VoiceAvailability> voice_request_permissions() { return verdict_on_worker("voice_request_permissions"); }

Async<Expected<std::monostate, IpcError>> voice_transcribe_start(AppHandle& app) {
  // The handle is captured by reference, so it must stay alive until the worker has finished.
  return run_blocking("voice_transcribe_start", [&app]() -> Expected<std::monostate, IpcError> {
    auto* session = TRY(session_of(app));
    TRY(session->start());
    return std::monostate{};
  });
}

Async<Expected<VoiceTranscript, IpcError>> voice_transcribe_stop(AppHandle& app) {
  return run_blocking("voice_transcribe_stop", [&app]() -> Expected<VoiceTranscript, IpcError> {
    auto* session = TRY(session_of(app));
    return session->stop();
  });
}

void declare_voice_commands(CommandTable& table) {
  table.add("voice_availability", &voice_availability)
      .owner(19)
      .doc(" Whether the journal may show its microphone: recognition runs on this device only, with the packaged\n"
           " English model.");
  table.add("voice_request_permissions", &voice_request_permissions)
      .owner(19)
      .doc(" The verdict after any permission prompt; no system permission gates dictation here.");
  table.add("voice_transcribe_start", &voice_transcribe_start)
      .owner(19)
      .doc(" Starts one recording from the default microphone; a recording already running is ended and dropped.");
  table.add("voice_transcribe_stop", &voice_transcribe_stop)
      .owner(19)
      .doc(" Ends the recording and answers what was heard, waiting at most 10 seconds for the final words.");
}

}  // namespace velmoria::commands::voice
