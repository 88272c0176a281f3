#include "core/loop_thread.h"

#include <pthread.h>

#include <map>

namespace velmoria {

// The loops waiting for their first cycle, by when it is due, and the one thread that starts each
// then. Made at the first late start and never destroyed: its thread may still wait at exit.
class LateStarts {
 public:
  static LateStarts& process() {
    static LateStarts* starts = new LateStarts();
    return *starts;
  }

  void add(LoopThread* loop, std::chrono::steady_clock::time_point due) {
    std::lock_guard lock(mutex_);
    loop->late_.store(true);
    waiting_.emplace(due, loop);
    if (!waiting_thread_) {
      std::thread waiter([this] { run(); });
      pthread_setname_np(waiter.native_handle(), "late-starts");
      waiter.detach();
      waiting_thread_ = true;
    }
    changed_.notify_all();
  }

  // Under the lock the waiter starts loops with: once this returns, `loop` either has its thread
  // or never will.
  void remove(LoopThread* loop) {
    std::lock_guard lock(mutex_);
    if (!loop->late_.load()) return;
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
      if (it->second == loop) {
        waiting_.erase(it);
        break;
      }
    loop->late_.store(false);
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (waiting_.empty()) {
        changed_.wait(lock);
        continue;
      }
      auto first = waiting_.begin();
      // A copy: the entry may go (a loop stopped) while this waits.
      const auto due = first->first;
      if (std::chrono::steady_clock::now() < due) {
        changed_.wait_until(lock, due);
        continue;
      }
      LoopThread* loop = first->second;
      waiting_.erase(first);
      loop->late_.store(false);
      loop->start_thread(std::chrono::milliseconds(0));
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<std::chrono::steady_clock::time_point, LoopThread*> waiting_;
  bool waiting_thread_ = false;
};

LoopThread::LoopThread(std::string name, std::chrono::milliseconds first_delay, std::chrono::milliseconds interval,
                       Cycle cycle)
    : LoopThread(std::move(name), first_delay, interval, [cycle = std::move(cycle)](std::stop_token) { cycle(); }) {}

LoopThread::LoopThread(std::string name, std::chrono::milliseconds first_delay, std::chrono::milliseconds interval,
                       StoppableCycle cycle)
    : name_(std::move(name)), first_delay_(first_delay), interval_(interval), cycle_(std::move(cycle)) {}

LoopThread::~LoopThread() { stop(); }

void LoopThread::start() {
  if (thread_.joinable() || late_.load()) return;
  if (first_delay_ >= kLateStart) {
    LateStarts::process().add(this, std::chrono::steady_clock::now() + first_delay_);
    return;
  }
  start_thread(first_delay_);
}

void LoopThread::start_thread(std::chrono::milliseconds first_delay) {
  thread_ = std::jthread([this, first_delay](std::stop_token token) {
    if (!sleep_for(token, first_delay)) return;
    while (!token.stop_requested()) {
      cycle_(token);
      if (!sleep_for(token, interval_)) return;
    }
  });
  pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
}

void LoopThread::stop() {
  // Through the late starts' lock even when not waiting there now: a start in progress on the
  // waiter ends before thread_ is read here.
  if (first_delay_ >= kLateStart) LateStarts::process().remove(this);
  if (!thread_.joinable()) return;
  thread_.request_stop();
  wake_.notify_all();
  thread_.join();
}

bool LoopThread::sleep_for(std::stop_token token, std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, token, d, [] { return false; });
  return !token.stop_requested();
}

}  // namespace velmoria
