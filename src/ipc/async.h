// Deferred command results. A task body that must wait on disk, network or keyring work answers an
// Async<R>: the work runs on the blocking pool and the reply is sent when it finishes, so the task
// thread is released at once instead of waiting. The dispatcher runs such a command's body on a
// blocking worker from the start, where its work runs in place instead of waking another thread.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

#include "core/error.h"
#include "core/lazy/lazy_binding.h"
#include "core/pools.h"
#include "ipc/ipc_error.h"

namespace velmoria {

namespace detail {
// What a finished Async hands on: its value, or nothing for Async<void>.
template <class R>
struct CompletionOf {
  using type = std::move_only_function<void(R)>;
};
template <>
struct CompletionOf<void> {
  using type = std::move_only_function<void()>;
};
}  // namespace detail

template <class R>
class Async {
 public:
  using Completion = typename detail::CompletionOf<R>::type;
  using Starter = std::move_only_function<void(Pools&, Completion)>;

  explicit Async(Starter start) : start_(std::move(start)) {}
  // An answer known at once: no worker is involved.
  template <class V = R>
    requires(!std::is_void_v<V>)
  static Async ready(V value) {
    return Async([value = std::move(value)](Pools&, Completion done) mutable { done(std::move(value)); });
  }
  // Work that answers nothing (Async<void>), finished at once.
  static Async ready()
    requires std::is_void_v<R>
  {
    return Async([](Pools&, Completion done) mutable { done(); });
  }
  // Starts the work; `done` is called exactly once unless the process ends first.
  void start(Pools& pools, Completion done) && { start_(pools, std::move(done)); }

 private:
  Starter start_;
};

namespace detail {

// Runs `body` once on the blocking pool and hands its result to `done`. If the pool drops the job
// before it ran (shutdown) or the body throws, `on_dropped` answers instead, so the caller is never
// left waiting.
template <class R, class Body, class Dropped>
class BlockingJob {
 public:
  BlockingJob(Body body, typename Async<R>::Completion done, Dropped on_dropped)
      : body_(std::move(body)), done_(std::move(done)), on_dropped_(std::move(on_dropped)) {}
  BlockingJob(BlockingJob&& other) noexcept
      : body_(std::move(other.body_)), done_(std::move(other.done_)), on_dropped_(std::move(other.on_dropped_)),
        armed_(std::exchange(other.armed_, false)) {}
  BlockingJob& operator=(BlockingJob&&) = delete;
  ~BlockingJob() {
    if (armed_) done_(on_dropped_());
  }
  // Disarmed only once the body returned: a body that throws leaves the job armed, and the pool
  // destroying it answers as for a dropped worker. A library the body needed that could not be
  // loaded is answered with its own sentence, which says how to mend it.
  void operator()() {
    std::optional<R> result;
    try {
      result.emplace(body_());
    } catch (const lazy::LibraryUnavailable& e) {
      if constexpr (!std::is_constructible_v<R, std::unexpected<IpcError>>) throw;
      else result.emplace(std::unexpected(IpcError::runtime(e.what())));
    }
    armed_ = false;
    done_(std::move(*result));
  }

 private:
  Body body_;
  typename Async<R>::Completion done_;
  Dropped on_dropped_;
  bool armed_ = true;
};

}  // namespace detail

// Runs `body` (returning Expected<T, IpcError>) on the blocking pool. A worker that never delivers
// a result (dropped, or its body threw) becomes a runtime error "<label> worker failed".
template <class Body>
auto run_blocking(std::string_view label, Body body) {
  using R = std::invoke_result_t<Body&>;
  return Async<R>([label, body = std::move(body)](Pools& pools, typename Async<R>::Completion done) mutable {
    auto dropped = [label]() -> R { return std::unexpected(IpcError::runtime(std::string(label) + " worker failed")); };
    pools.blocking.run_here_or_post(detail::BlockingJob<R, Body, decltype(dropped)>(std::move(body), std::move(done), dropped));
  });
}

// Same, with a caller-chosen answer for a dropped worker (commands whose error is a plain text).
template <class Body, class Dropped>
auto run_blocking_or(Body body, Dropped on_dropped) {
  using R = std::invoke_result_t<Body&>;
  return Async<R>([body = std::move(body), on_dropped = std::move(on_dropped)](Pools& pools,
                                                                             typename Async<R>::Completion done) mutable {
    pools.blocking.run_here_or_post(detail::BlockingJob<R, Body, Dropped>(std::move(body), std::move(done), std::move(on_dropped)));
  });
}

}  // namespace velmoria
