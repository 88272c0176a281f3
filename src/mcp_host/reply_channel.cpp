/*
 * Passes entries from a sending thread to a receiving one through a queue guarded by one mutex,
 * with a separate condition variable for each reason to wait. Each flag or queue change is made
 * under that mutex before its notify, so a waiter that tests its condition under the lock cannot
 * miss it. The flags are set here and never cleared, so a closed or stopped channel stays that
 * way.
 */
#include "mcp_host/reply_channel.h"

namespace velmoria::mcp_host {

bool ReplyChannel::send(Entry entry) {
  std::unique_lock lock(mutex_);
  writable_.wait(lock, [&] { return receiving_closed_ || queue_.size() < capacity_; });
  if (receiving_closed_ || sending_closed_) return false;
  queue_.push_back(std::move(entry));
  readable_.notify_one();
  return true;
}

void ReplyChannel::close_sending() {
  std::lock_guard lock(mutex_);
  sending_closed_ = true;
  readable_.notify_all();
}

ReplyChannel::Received ReplyChannel::receive_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  auto ready = [&] { return stopped_ || !queue_.empty() || sending_closed_; };
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    readable_.wait(lock, ready);
  } else if (!readable_.wait_until(lock, deadline, ready)) {
    return {Outcome::TimedOut, std::string()};
  }
  if (stopped_) return {Outcome::Stopped, std::string()};
  // An empty queue at this point means the sender closed, since neither a timeout nor a stop ended
  // the wait.
  if (queue_.empty()) return {Outcome::Closed, std::string()};
  Received out{Outcome::Received, std::move(queue_.front())};
  queue_.pop_front();
  writable_.notify_one();
  return out;
}

bool ReplyChannel::hold_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  stop_wake_.wait_until(lock, deadline, [&] { return stopped_; });
  return !stopped_;
}

void ReplyChannel::close_receiving() {
  std::lock_guard lock(mutex_);
  receiving_closed_ = true;
  queue_.clear();
  writable_.notify_all();
}

void ReplyChannel::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  readable_.notify_all();
  stop_wake_.notify_all();
}

bool ReplyChannel::sending_closed() const {
  std::lock_guard lock(mutex_);
  return sending_closed_;
}

}  // namespace velmoria::mcp_host
