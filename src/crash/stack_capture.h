// Stack capture for the crash handler and the hang sampler. The signal-side functions are
// async-signal-safe once prepare_stack_capture() has run: they write into the caller's buffer,
// never allocate and never dereference a frame address directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmoria::crash {

inline constexpr std::size_t kMaxFrames = 128;

// Loads the unwinder once (its first use allocates), so that later captures inside signal
// handlers do not. Idempotent.
void prepare_stack_capture();

// Reads `size` bytes of this process's memory at `address` without touching it directly: an
// unmapped or protected address answers false instead of faulting. Async-signal-safe.
bool read_own_memory(std::uint64_t address, void* out, std::size_t size);

// The frames of the code a signal interrupted, innermost first, from the handler's context
// (the third argument of an SA_SIGINFO handler). The unwind tables are walked first, since the
// distribution's libraries keep no frame pointers; when they do not reach the interrupted frame
// the frame-pointer chain is walked instead (program counter first, at most 128 reads, stopping
// at a frame that does not move outwards or is not 8-byte aligned). Answers the count written.
// Async-signal-safe.
std::size_t capture_interrupted(const void* ucontext, std::uint64_t* out, std::size_t capacity);

// The frames of the calling thread, innermost first, leaving out `skip` frames above the caller.
// Not for signal handlers.
std::vector<std::uint64_t> current_thread_frames(std::size_t skip = 0);

}  // namespace velmoria::crash
