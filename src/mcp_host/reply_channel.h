// A bounded channel between a thread reading a child's output and the one waiting for it: at most
// `capacity` entries wait (each a line or the reader's final failure), so a child that floods its
// output blocks in its own write rather than growing our memory. Either side may close it; a stop
// wakes a waiting receiver at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <variant>

#include "mcp_host/mcp_error.h"

namespace velmoria::mcp_host {

class ReplyChannel {
 public:
  using Entry = std::variant<std::string, McpError>;
  static constexpr std::size_t kCapacity = 8;

  explicit ReplyChannel(std::size_t capacity = kCapacity) : capacity_(capacity) {}

  // Reader side. Blocks while the channel is full; false once the receiver has gone (closed).
  bool send(Entry entry);
  // Reader side: no more entries will come. What is queued can still be received.
  void close_sending();

  // Receiver side.
  enum class Outcome { Received, TimedOut, Closed, Stopped };
  struct Received {
    Outcome outcome = Outcome::TimedOut;
    Entry entry;
  };
  // Waits until `deadline` for the next entry. A stopped channel answers Stopped before anything
  // queued; a closed and drained one answers Closed.
  Received receive_until(std::chrono::steady_clock::time_point deadline);
  // Receiver side: takes nothing until `deadline`, so the sender is held meanwhile; false when
  // stopped (at once, also while waiting).
  bool hold_until(std::chrono::steady_clock::time_point deadline);
  // Receiver side gone: pending senders are released and every later send fails.
  void close_receiving();
  // Any thread: every current and later receive answers Stopped.
  void stop();

  bool sending_closed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable readable_;
  std::condition_variable writable_;
  std::condition_variable stop_wake_;  // a hold waits on this, so arriving entries do not wake it
  std::deque<Entry> queue_;
  std::size_t capacity_;
  bool sending_closed_ = false;
  bool receiving_closed_ = false;
  bool stopped_ = false;
};

}  // namespace velmoria::mcp_host
