// The verdict the journal microphone is drawn on, and the transcript a recording ends with.
#pragma once

#include <array>
#include <optional>
#include <source_location>
#include <string>
#include <tuple>

#include "core/record.h"

namespace velmoria::commands::voice {

// An enumerator added here also needs its row in the table below, which gives it a wire name and a
// description.
enum class VoiceUnavailableReason {
  PlatformUnsupported,
  RecognizerUnavailable,
  OnDeviceUnsupported,
  MicPermissionDenied,
  SpeechPermissionDenied
};

}  // namespace velmoria::commands::voice

namespace velmoria {
// A specialisation has to be declared in a namespace that encloses its template, so the voice
// namespace is closed before this one and opened again after it.
template <>
struct EnumTraits<commands::voice::VoiceUnavailableReason> {
  using R = commands::voice::VoiceUnavailableReason;
  static constexpr std::string_view name = "VoiceUnavailableReason";
  static constexpr std::string_view docs = " Why voice capture is unavailable.";
  // Called inside the body, current() yields this very line, so the location points at the enum's
  // description and not at whoever asks.
  static constexpr std::source_location where() { return std::source_location::current(); }
  // The size is written out, so a sixth row does not compile until the 5 is raised.
  static constexpr std::array<EnumVariant<R>, 5> variants = {{
      {R::PlatformUnsupported, "platform_unsupported", " No verdict could be made, or no sound input can be recorded from; the fail-closed default."},
      {R::RecognizerUnavailable, "recognizer_unavailable",
       " The speech model did not load, or the current locale is not one it recognises."},
      {R::OnDeviceUnsupported, "on_device_unsupported",
       " The recogniser cannot run on this device; nothing is sent elsewhere instead."},
      {R::MicPermissionDenied, "mic_permission_denied", " Microphone access was refused."},
      {R::SpeechPermissionDenied, "speech_permission_denied", " Speech recognition access was refused."},
  }};
};
}  // namespace velmoria

namespace velmoria::commands::voice {

// The defaults already form a full verdict: not available, with a reason. Code that gives up early
// can return the object untouched. Nothing in the type ties the two members together, so whoever
// sets `available` to true must also clear `reason`, as VoiceSession::availability() does.
struct VoiceAvailability {
  bool available = false;
  bool needs_permission = false;
  std::optional<VoiceUnavailableReason> reason = VoiceUnavailableReason::PlatformUnsupported;

  VELMORIA_RECORD(VoiceAvailability, " The verdict the journal microphone is drawn on.")
  static constexpr auto fields() {
    using V = VoiceAvailability;
    // Each entry ties a wire name to a member. A member added above but not here is missing from
    // this list, though the defaulted comparison below would still compare it.
    return std::tuple{
        field("available", &V::available, " The single fail-closed bit: the microphone is shown only when true."),
        field("needs_permission", &V::needs_permission,
              " The first tap must ask the system for a permission before recording."),
        field("reason", &V::reason, " Why capture is unavailable; null exactly when `available` is true.")};
  }
  bool operator==(const VoiceAvailability&) const = default;
};

// An empty text is still a success; stopping when nothing is being recorded is an error instead.
struct VoiceTranscript {
  std::string text;

  VELMORIA_RECORD(VoiceTranscript, " What one recording heard.")
  static constexpr auto fields() {
    return std::tuple{field("text", &VoiceTranscript::text, " The verbatim transcript; empty when nothing was said.")};
  }
  bool operator==(const VoiceTranscript&) const = default;
};

}  // namespace velmoria::commands::voice
