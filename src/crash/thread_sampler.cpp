/*
 * Lets one thread read the stack of another through a signal. install_thread_sampler() must run
 * first, on the thread to be sampled. sample_thread() then posts a request in g_state and sends
 * the signal, the handler fills g_frames and g_count, and the semaphore tells the requester that
 * they are ready. A mutex admits one requester at a time, since the buffer, state and semaphore
 * are shared.
 */
#include "crash/thread_sampler.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "crash/stack_capture.h"

namespace velmoria::crash {
namespace {

enum : int { kIdle = 0, kRequested = 1, kCapturing = 2, kDone = 3 };

std::atomic<bool> g_installed{false};
pthread_t g_target;
sem_t g_answered;
std::atomic<int> g_state{kIdle};
std::uint64_t g_frames[kMaxFrames];
std::size_t g_count = 0;
std::mutex g_one_sample_at_a_time;

int sample_signal() { return SIGRTMAX - 3; }

void on_sample(int, siginfo_t*, void* ucontext) {
  // The interrupted code may be about to read errno, so the handler puts it back.
  int saved_errno = errno;
  int expected = kRequested;
  // Only an open request is answered. A signal that arrives after its request was withdrawn finds
  // kIdle and leaves the buffer and semaphore alone.
  if (g_state.compare_exchange_strong(expected, kCapturing)) {
    g_count = capture_interrupted(ucontext, g_frames, kMaxFrames);
    g_state.store(kDone);
    sem_post(&g_answered);
  }
  errno = saved_errno;
}

}  // namespace

bool install_thread_sampler() {
  if (g_installed.load()) return true;
  prepare_stack_capture();
  sem_init(&g_answered, 0, 0);
  g_target = pthread_self();
  struct sigaction action {};
  action.sa_sigaction = &on_sample;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(sample_signal(), &action, nullptr) != 0) return false;
  g_installed.store(true);
  return true;
}

bool thread_sampler_installed() { return g_installed.load(); }

std::optional<std::vector<std::uint64_t>> sample_thread(std::chrono::milliseconds timeout) {
  if (!g_installed.load()) return std::nullopt;
  std::lock_guard lock(g_one_sample_at_a_time);
  g_state.store(kRequested);
  if (pthread_kill(g_target, sample_signal()) != 0) {
    g_state.store(kIdle);
    return std::nullopt;
  }
  // sem_timedwait() takes an absolute CLOCK_REALTIME time with tv_nsec below one second:
  // 900,000,000 ns plus 250 ms is 1,150,000,000, so one second is carried and 150,000,000 stays.
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  auto total = deadline.tv_nsec + std::chrono::nanoseconds(timeout).count();
  deadline.tv_sec += static_cast<time_t>(total / 1'000'000'000);
  deadline.tv_nsec = static_cast<long>(total % 1'000'000'000);
  for (;;) {
    if (sem_timedwait(&g_answered, &deadline) == 0) break;
    if (errno == EINTR) continue;
    int expected = kRequested;
    // Winning this exchange withdraws the request before the handler claims it. Losing it means a
    // post is certain to come, and it must be consumed here or the next sample would wake too
    // early.
    if (g_state.compare_exchange_strong(expected, kIdle)) return std::nullopt;
    // The handler is already running: it finishes without waiting on anything.
    while (sem_wait(&g_answered) != 0 && errno == EINTR) {
    }
    break;
  }
  std::vector<std::uint64_t> frames(g_frames, g_frames + g_count);
  g_state.store(kIdle);
  return frames;
}

}  // namespace velmoria::crash
