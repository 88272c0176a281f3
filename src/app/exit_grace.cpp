#include "app/exit_grace.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/pools.h"

namespace velmoria {

namespace {

// Stops the network waits unless told first that the stop returned within the grace.
class GraceTimer {
 public:
  explicit GraceTimer(std::chrono::milliseconds grace)
      : thread_([this, grace] {
          std::unique_lock lock(mutex_);
          if (!changed_.wait_for(lock, grace, [this] { return returned_; })) stop_network_waits();
        }) {}
  ~GraceTimer() {
    {
      std::lock_guard lock(mutex_);
      returned_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  GraceTimer(const GraceTimer&) = delete;
  GraceTimer& operator=(const GraceTimer&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool returned_ = false;
  std::thread thread_;  // last: it reads the members above
};

}  // namespace

void stop_within_network_grace(const std::function<void()>& stop, std::chrono::milliseconds grace) {
  GraceTimer timer(grace);
  stop();
}

}  // namespace velmoria
