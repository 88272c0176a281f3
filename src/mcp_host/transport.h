// What a session needs of its transport. The one operation every transport shares is sending one
// message; finding the reply to a request differs (a stdio transport waits on its reader, a remote
// one scans the replies its last POST queued), so each transport answers that itself.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "mcp_host/mcp_error.h"

namespace velmoria::mcp_host {

// Ends the exchange in flight on a transport from another thread, and every later one. It is kept
// apart from the session, so whoever stops a server needs neither the session nor the lock the
// caller of the exchange holds.
class McpStopSignal {
 public:
  // Idempotent; wakes a waiting exchange at once.
  void stop();
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }
  // The transport's way to wake its waiter; run at once when already stopped.
  void on_stop(std::function<void()> wake);

 private:
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::function<void()> wake_;
};

// The most messages within one wait that still count as signs of life: a progress note every few
// milliseconds passes, a server writing as fast as its pipe takes does not.
inline constexpr std::size_t kKeepAliveMessages = 1000;

// How long finding one reply may take.
struct ReplyWait {
  // Each incoming message must come within this (stdio only): a chatty server keeps a request
  // alive, a flooding one does not (quiet_spell.h).
  std::chrono::milliseconds per_message{std::chrono::seconds{30}};
  // The whole exchange ends here whatever arrives: messages never extend it.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  std::size_t keep_alive_messages = kKeepAliveMessages;
};

class McpTransport {
 public:
  virtual ~McpTransport() = default;

  // Hands one complete JSON-RPC message (one line of text, no newline) to the server.
  virtual Expected<void, McpError> send_line(std::string_view line) = 0;
  // The same, given up at `deadline` (a time-out) when the server has stopped taking input. Remote
  // transports are bounded by their client's limits instead.
  virtual Expected<void, McpError> send_line_until(std::string_view line,
                                                   std::chrono::steady_clock::time_point deadline) {
    (void)deadline;
    return send_line(line);
  }

  // The reply to request `id` (a JSON object whose integer `id` equals it); messages before it that
  // answer something else are dropped.
  virtual Expected<Json, McpError> await_reply(std::uint64_t id, const ReplyWait& wait) = 0;

  // Remote transports check the answered protocol version and send it from then on; stdio takes
  // it as it is.
  virtual Expected<void, McpError> adopt_protocol_version(std::string_view version) {
    (void)version;
    return {};
  }

  // A remote transport with a fixed token takes a refreshed one for every later request; the
  // others answer false and keep what they have. The caller holds whatever serialises the exchanges.
  virtual bool replace_bearer(std::string token) {
    (void)token;
    return false;
  }

  std::shared_ptr<McpStopSignal> stop_signal() const { return stop_; }

 protected:
  std::shared_ptr<McpStopSignal> stop_ = std::make_shared<McpStopSignal>();
};

}  // namespace velmoria::mcp_host
