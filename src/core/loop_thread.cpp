#include "core/loop_thread.h"

#include <pthread.h>

namespace velmoria {

LoopThread::LoopThread(std::string name, std::chrono::milliseconds first_delay, std::chrono::milliseconds interval,
                       Cycle cycle)
    : name_(std::move(name)), first_delay_(first_delay), interval_(interval), cycle_(std::move(cycle)) {}

LoopThread::~LoopThread() { stop(); }

void LoopThread::start() {
  if (thread_.joinable()) return;
  thread_ = std::jthread([this](std::stop_token token) {
    if (!sleep_for(token, first_delay_)) return;
    while (!token.stop_requested()) {
      cycle_();
      if (!sleep_for(token, interval_)) return;
    }
  });
  pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
}

void LoopThread::stop() {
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
