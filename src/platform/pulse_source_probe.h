// Whether the sound server answers and names a default source, on a private main loop of its own:
// one connection and one lookup, no recording opened (so no microphone indicator lights up).
#pragma once

#include <chrono>
#include <string>

#include "core/error.h"

namespace velmoria::platform::speech {

inline constexpr std::chrono::milliseconds kSourceProbeLimit{2000};

// The server's error, or that it did not answer within `limit`.
Expected<void, std::string> probe_default_source(std::chrono::milliseconds limit = kSourceProbeLimit);

}  // namespace velmoria::platform::speech
