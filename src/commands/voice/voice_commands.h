// The four dictation commands. A recording lives in the shell's voice session; the verdict needs
// no session, as it is computed fresh from this process's settings at every call.
#pragma once

#include <variant>

#include "commands/voice/voice_session.h"
#include "ipc/async.h"
#include "ipc/command_table.h"

namespace velmoria::commands::voice {

Async<VoiceAvailability> voice_availability();
Async<VoiceAvailability> voice_request_permissions();
Async<Expected<std::monostate, IpcError>> voice_transcribe_start(AppHandle& app);
Async<Expected<VoiceTranscript, IpcError>> voice_transcribe_stop(AppHandle& app);

void declare_voice_commands(CommandTable& table);

}  // namespace velmoria::commands::voice
