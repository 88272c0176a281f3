#include "agent/loop/bounded.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace velmoria::agent {

namespace {

// The one-message channel: the worker sends once, or closes without sending.
struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<Expected<ToolOutcome, ToolError>> result;
  bool closed = false;
};

}  // namespace

std::string deadline_text(std::chrono::milliseconds deadline) {
  const auto ms = deadline.count();
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  if (ms < 1000) return fmt::format("{}ms", ms);
  return fmt::format("{}s", static_cast<double>(ms) / 1000.0);
}

BoundedResult run_tool_bounded(ToolHandle tool, Json input, const Workspace& workspace,
                               std::chrono::milliseconds deadline, std::function<bool()> is_cancelled) {
  const ToolSpec spec = tool->spec();
  if (spec.risk != ToolRisk::ReadOnly)
    return std::unexpected(fmt::format(
        "could not be run on an abandonable thread: `{}` is {}, and only a READ may be given up on mid-flight",
        spec.name, risk_name(spec.risk)));

  auto channel = std::make_shared<Channel>();
  const auto start = std::chrono::steady_clock::now();
  try {
    // Everything the worker touches is its own: the tool and workspace handles, the input, the channel.
    std::thread([channel, tool, input = std::move(input), workspace]() mutable {
      std::optional<Expected<ToolOutcome, ToolError>> result;
      try {
        // Built in place: assigning the call's temporary to an empty optional of an Expected left
        // the temporary owning the error's text in optimised builds (see the grounding channel).
        result.emplace(tool->run_detailed(input, ToolContext::of(workspace)));
      } catch (...) {
        // The tool died; the caller hears the channel close without a result.
      }
      std::lock_guard lock(channel->mutex);
      channel->result = std::move(result);
      channel->closed = true;
      channel->ready.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(fmt::format("could not start a thread for it ({})", error.what()));
  }

  std::unique_lock lock(channel->mutex);
  for (;;) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed >= deadline) return std::unexpected(fmt::format("exceeded its {} deadline", deadline_text(deadline)));
    const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - elapsed);
    channel->ready.wait_for(lock, std::min<std::chrono::nanoseconds>(remaining, kBoundedPoll),
                            [&] { return channel->closed; });
    if (channel->closed) {
      if (channel->result) return std::move(*channel->result);
      return std::unexpected(std::string("ended without a result (it likely panicked)"));
    }
    lock.unlock();
    const bool cancelled = is_cancelled && is_cancelled();
    lock.lock();
    if (cancelled) return std::unexpected(std::string("was cancelled while it waited"));
  }
}

}  // namespace velmoria::agent
