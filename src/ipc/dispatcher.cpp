#include "ipc/dispatcher.h"

#include "core/pools.h"

namespace velmoria {

bool Dispatcher::dispatch(Invocation&& invocation) const {
  if (is_plugin_key(invocation.name)) return dispatch_plugin(std::move(invocation));
  const CommandEntry* entry = table_.find(invocation.name);
  if (!entry) return false;
  if (entry->runs_inline()) {
    entry->run(invocation, app_);
    return true;
  }
  // Nothing is read from the payload before the task runs; the invocation is moved, not copied. A
  // body whose work waits on disk or network starts on the blocking pool, so that work runs on the
  // same thread: one wake-up per command instead of two. With that pool stopped, the body runs on
  // the task pool, where its work's own answer for a dropped worker still replies. Its calls on
  // the network share one route per server, whatever ids their paths hold.
  std::move_only_function<void()> job = [entry, &app = app_, inv = std::move(invocation)]() mutable {
    const NetworkCaller caller(entry->name());
    entry->run(inv, app);
  };
  if (!entry->deferred() || !app_.pools().blocking.try_post(job)) app_.pools().tasks.post(std::move(job));
  return true;
}

bool Dispatcher::dispatch_plugin(Invocation&& invocation) const {
  if (!plugins_) return false;
  if (!plugins_->capability().allows(invocation.name, invocation.window)) {
    invocation.reply(command_detail::reply_error(plugin_refused_text(invocation.name)));
    return true;
  }
  const PluginCommand* body = plugins_->find(invocation.name);
  if (!body) return false;
  std::move_only_function<void()> job = [body, &app = app_, inv = std::move(invocation)]() mutable {
    const Json* args = std::get_if<Json>(&inv.payload);
    Expected<Json, std::string> answer = [&]() -> Expected<Json, std::string> {
      try {
        return (*body)(args ? *args : Json(nullptr), app);
      } catch (const std::exception& e) {
        return std::unexpected(fmt::format("{} failed: {}", inv.name, e.what()));
      }
    }();
    inv.reply(answer ? command_detail::reply_ok(*answer) : command_detail::reply_error(answer.error()));
  };
  if (!app_.pools().blocking.try_post(job)) app_.pools().tasks.post(std::move(job));
  return true;
}

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

}  // namespace velmoria
