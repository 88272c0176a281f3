// Samples the stack of one chosen thread (the main thread) from another thread: a signal to that
// thread makes it record the frames of whatever it was doing into a buffer set aside in advance;
// the sampling thread waits for that with a bound and then copies them out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmoria::crash {

// Makes the calling thread the one that sample_thread() samples. Once per process; answers false
// when the signal handler could not be installed.
bool install_thread_sampler();
bool thread_sampler_installed();

// The sampled thread's frames, innermost first; nothing when no thread was chosen or it did not
// answer within `timeout` (a thread stuck in the kernel answers when it comes back).
std::optional<std::vector<std::uint64_t>> sample_thread(std::chrono::milliseconds timeout);

}  // namespace velmoria::crash
