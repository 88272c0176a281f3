// Writing to a pipe whose reader has gone raises SIGPIPE, which would end this whole process.
// While a guard lives, SIGPIPE is blocked in this thread; one the guarded writes caused is consumed
// before the thread's mask is restored.
#pragma once

#include <signal.h>

#include <cerrno>
#include <ctime>

namespace velmoria {

class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
  }
  ~SigpipeGuard() {
    if (raised_ && !was_pending_) {
      timespec zero{};
      while (sigtimedwait(&pipe_set_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  void note_raised() { raised_ = true; }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t pipe_set_, old_mask_;
  bool was_pending_ = false, raised_ = false;
};

}  // namespace velmoria
