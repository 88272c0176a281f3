#include "ipc/dispatcher.h"

namespace velmoria {

bool Dispatcher::dispatch(Invocation&& invocation) const {
  const CommandEntry* entry = table_.find(invocation.name);
  if (!entry) return false;
  if (entry->runs_inline()) {
    entry->run(invocation, app_);
    return true;
  }
  // Nothing is read from the payload before the task runs; the invocation is moved, not copied. A
  // body whose work waits on disk or network starts on the blocking pool, so that work runs on the
  // same thread: one wake-up per command instead of two. With that pool stopped, the body runs on
  // the task pool, where its work's own answer for a dropped worker still replies.
  std::move_only_function<void()> job = [entry, &app = app_, inv = std::move(invocation)]() mutable {
    entry->run(inv, app);
  };
  if (!entry->deferred() || !app_.pools().blocking.try_post(job)) app_.pools().tasks.post(std::move(job));
  return true;
}

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

}  // namespace velmoria
