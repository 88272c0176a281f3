// One session of the member's Claude Code: the three control checks before their message, the
// transcript after, cancellation, the handshake deadline and the program's exit watched on one loop.
#pragma once

#include <string_view>

#include "agent/engines/claude_transcript.h"

namespace velmoria::agent::engines::claude {

// Never fails: every problem is an error step and a result.
SessionResult run_session(const NativeCommand& command, std::string_view task, RunHooks& hooks,
                          const NativeWaits& waits = {});

}  // namespace velmoria::agent::engines::claude
