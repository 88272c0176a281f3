// At start-up the active team session and, failing that, a personal tenant are found again in the
// keyring on a background thread; the setup hook does not wait for it. BootSessionRestore keeps the
// thread so that the commands whose answer depends on the restored state can wait for it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "auth/session_freshness.h"
#include "auth/tenants_index.h"

namespace velmoria::auth {

class ActiveTenant;

inline constexpr std::chrono::seconds kBootRestoreWait{5};
inline constexpr std::chrono::milliseconds kBootRestorePoll{20};

// The restore itself, in this order: the first tenant id (byte order) with a team session becomes
// the active team session unless one is active; otherwise, when no tenant is active, the first
// with a personal session becomes the active tenant (in memory). Writes nothing.
void restore_boot_session(TenantsIndex& index, ActiveWorkOSSession& session, ActiveTenant* tenant);

class BootSessionRestore {
 public:
  static constexpr std::string_view state_name = "BootSessionRestore";

  // Runs `routine` on a new thread at once.
  explicit BootSessionRestore(std::function<void()> routine);
  // Joins a thread nobody waited for.
  ~BootSessionRestore();
  BootSessionRestore(const BootSessionRestore&) = delete;
  BootSessionRestore& operator=(const BootSessionRestore&) = delete;

  // Blocks until the thread has been joined, however long that takes.
  void wait();
  // Waits at most `limit` (polling every 20 ms without queueing behind a joining wait); true when
  // the restore is known to have finished.
  bool wait_timeout(std::chrono::milliseconds limit = kBootRestoreWait);

 private:
  void join_and_log(std::thread& thread);
  std::mutex mutex_;
  std::optional<std::thread> thread_;
  std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::string> failure_ = std::make_shared<std::string>();
  std::shared_ptr<std::atomic<bool>> failed_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace velmoria::auth
