/*
 * Collects code addresses either for a thread stopped by a signal or for the calling thread. For
 * an interrupted thread, the program counter in the signal context marks where the useful part of
 * an unwinder trace begins. If the trace does not contain it, or holds nothing beyond it, the
 * frame-pointer chain is followed instead. That chain is read through the kernel, so a bad frame
 * value ends the walk rather than faulting.
 */
#include "crash/stack_capture.h"

#include <execinfo.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>

namespace velmoria::crash {
namespace {

std::atomic<bool> g_prepared{false};

struct Registers {
  std::uint64_t pc = 0;
  std::uint64_t frame = 0;
  std::uint64_t link = 0;  // aarch64 only
};

Registers registers_of(const void* ucontext) {
  Registers r;
  const auto* uc = static_cast<const ucontext_t*>(ucontext);
#if defined(__x86_64__)
  r.pc = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
  r.frame = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
  r.pc = uc->uc_mcontext.pc;
  r.frame = uc->uc_mcontext.regs[29];
  r.link = uc->uc_mcontext.regs[30];
#else
  (void)uc;
#endif
  return r;
}

std::size_t frame_pointer_walk(const Registers& regs, std::uint64_t* out, std::size_t capacity) {
  std::size_t n = 0;
  if (regs.pc != 0 && n < capacity) out[n++] = regs.pc;
  if (regs.link != 0 && n < capacity) out[n++] = regs.link;
  std::uint64_t frame = regs.frame;
  if (frame == 0 || frame % 8 != 0) return n;
  for (int reads = 0; reads < 128 && n < capacity; ++reads) {
    // pair[0] receives the caller's saved frame pointer and pair[1] the return address stored
    // beside it.
    std::uint64_t pair[2];
    if (!read_own_memory(frame, pair, sizeof pair)) break;
    if (pair[1] != 0) out[n++] = pair[1];
    // Callers must lie at higher addresses, which keeps a looping chain from being followed: from
    // frame 0x1000, a saved 0x1040 goes on, while 0x1000 or 0x1044 stops.
    if (pair[0] <= frame || pair[0] % 8 != 0) break;
    frame = pair[0];
  }
  return n;
}

}  // namespace

void prepare_stack_capture() {
  if (g_prepared.exchange(true)) return;
  void* warm[4];
  backtrace(warm, 4);
}

bool read_own_memory(std::uint64_t address, void* out, std::size_t size) {
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  // A short read counts as failure too, since out would be only partly filled.
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

std::size_t capture_interrupted(const void* ucontext, std::uint64_t* out, std::size_t capacity) {
  Registers regs = registers_of(ucontext);
  if (g_prepared.load()) {
    void* unwound[kMaxFrames];
    int count = backtrace(unwound, static_cast<int>(kMaxFrames));
    // The handler's own frames and the signal trampoline come first; the interrupted frame is the
    // one whose address is exactly the interrupted program counter.
    for (int i = 0; i < count; ++i) {
      if (reinterpret_cast<std::uint64_t>(unwound[i]) != regs.pc) continue;
      std::size_t n = 0;
      for (int k = i; k < count && n < capacity; ++k) out[n++] = reinterpret_cast<std::uint64_t>(unwound[k]);
      // The program counter alone shows no callers, so the frame-pointer walk gets its turn and
      // overwrites out from index 0.
      if (n > 1) return n;
      break;
    }
  }
  return frame_pointer_walk(regs, out, capacity);
}

std::vector<std::uint64_t> current_thread_frames(std::size_t skip) {
  void* frames[kMaxFrames];
  int count = backtrace(frames, static_cast<int>(kMaxFrames));
  std::vector<std::uint64_t> out;
  // Leave out this function itself as well as the frames the caller asked to skip.
  for (int i = static_cast<int>(skip) + 1; i < count; ++i) out.push_back(reinterpret_cast<std::uint64_t>(frames[i]));
  return out;
}

}  // namespace velmoria::crash
