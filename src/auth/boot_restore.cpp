/*
 * Looks for stored sessions one tenant at a time and selects the first one found, while a small
 * class runs that work on a thread and lets callers wait for it. The thread reports through three
 * shared values: the failure text, a failed flag and, set last, a finished flag. Whichever waiter
 * takes the thread out of thread_ under the mutex joins it, so it is joined exactly once.
 */
#include "auth/boot_restore.h"

#include <exception>

#include "auth/active_tenant.h"
#include "core/log.h"

namespace velmoria::auth {

void restore_boot_session(TenantsIndex& index, ActiveWorkOSSession& session, ActiveTenant* tenant) {
  std::vector<std::string> ids;
  // An index that cannot be read leaves the list empty, and then neither loop below selects
  // anything.
  if (auto rows = index.read())
    for (auto& row : *rows) ids.push_back(std::move(row.tenant_id));

  if (!session.get()) {
    std::optional<WorkOsError> failure;
    for (const auto& id : ids) {
      auto stored = get_session(id);
      if (stored && *stored) {
        session.set(id);
        break;
      }
      // The first keychain failure is kept but the search goes on, since a later tenant's session
      // may still be readable.
      if (!stored && stored.error().kind() == WorkOsError::Kind::Keychain && !failure) failure = stored.error();
    }
    // The failure is passed on only when no session is active by now; one found later in the list
    // outweighs it.
    if (failure && !session.get()) session.unreadable(std::move(*failure));
  }
  if (session.get() || !tenant || tenant->get()) return;
  for (const auto& id : ids) {
    auto stored = get_personal_session(id);
    if (stored && *stored) {
      tenant->set(id);
      break;
    }
  }
}

BootSessionRestore::BootSessionRestore(std::function<void()> routine) {
  thread_.emplace([routine = std::move(routine), finished = finished_, failure = failure_, failed = failed_] {
    try {
      routine();
    } catch (const std::exception& e) {
      *failure = e.what();
      failed->store(true);
    } catch (...) {
      *failure = "<non-string panic payload>";
      failed->store(true);
    }
    // Set after the failure text and flag, when the routine is over, so a poller that sees it can
    // join almost without blocking.
    finished->store(true);
  });
}

BootSessionRestore::~BootSessionRestore() { wait(); }

void BootSessionRestore::join_and_log(std::thread& thread) {
  // The join comes first: it makes the thread's writes to the failure text visible here.
  thread.join();
  if (failed_->load())
    log_line("[boot-session-restore] background restore thread panicked: {} -- ActiveWorkOSSession/ActiveTenant stay "
             "at their pre-restore default, which every caller of wait()/wait_timeout() will read as an ordinary "
             "signed-out state",
             *failure_);
}

void BootSessionRestore::wait() {
  std::lock_guard lock(mutex_);
  if (!thread_) return;
  // The mutex stays held through the join, so a second wait() returns only once the thread is
  // really gone.
  std::thread thread = std::move(*thread_);
  thread_.reset();
  join_and_log(thread);
}

bool BootSessionRestore::wait_timeout(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Only tries the lock: a wait() may hold it for the whole join, and blocking on it would
    // overrun the limit.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (lock.owns_lock()) {
      if (!thread_) return true;
      if (finished_->load()) {
        std::thread thread = std::move(*thread_);
        thread_.reset();
        lock.unlock();
        join_and_log(thread);
        return true;
      }
      lock.unlock();
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kBootRestorePoll);
  }
}

}  // namespace velmoria::auth
