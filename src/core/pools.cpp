#include "core/pools.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

#include "core/log.h"

namespace velmoria {

namespace {
// The pool whose worker the current thread is, if any.
thread_local const void* t_worker_of = nullptr;
}  // namespace

// A plain locked queue: jobs are coarse (a whole command or one blocking call), so the queue is
// never the bottleneck, and dropping queued jobs at shutdown is explicit. A job wakes the worker
// that went idle last: back-to-back commands keep running on one warm thread (its stack, its
// malloc arena, its CPU's caches) instead of going round every thread of the pool in turn.
// A worker that finds nothing to do first stays awake for a moment: a command's answer is often
// followed at once by the next command, and a job handed to a worker still awake starts without
// the wake-up of a sleeping thread, which costs tens of microseconds on a virtual machine.
struct WorkerPool::Impl {
  // How long a worker with nothing to do stays awake, and how many of a pool's do at once.
  static constexpr std::chrono::microseconds kAwakeFor{100};
  static constexpr std::size_t kMostAwake = 2;

  // A worker waiting for a job, woken by name. Slots live as long as the pool, so a poster may
  // signal one after releasing the lock even while the pool shuts down.
  struct Slot {
    std::condition_variable wake;
    bool woken = false;
    std::atomic<bool> handed{false};  // a job was queued for it while it stayed awake
  };

  std::mutex mutex;
  std::deque<std::move_only_function<void()>> queue;
  std::deque<Slot> slots;    // one per thread
  std::vector<Slot*> idle;   // the waiting workers, the one that went idle last on top
  std::vector<Slot*> awake;  // workers staying awake for a moment, not yet handed a job
  bool stopping = false;
  std::vector<std::thread> threads;

  // With the lock held, the queue empty: stays awake for kAwakeFor, unless kMostAwake workers
  // already do, or until a poster hands this worker a job. The job is then in the queue, unless
  // a worker that finished its own took it first.
  void stay_awake(Slot& self, std::unique_lock<std::mutex>& lock) {
    if (awake.size() >= kMostAwake) return;
    self.handed.store(false, std::memory_order_relaxed);
    awake.push_back(&self);
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kAwakeFor;
    while (!self.handed.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    lock.lock();
    std::erase(awake, &self);  // gone already when a poster handed it a job
  }

  void run(Slot& self) {
    t_worker_of = this;
    for (;;) {
      std::move_only_function<void()> job;
      {
        std::unique_lock lock(mutex);
        if (!stopping && queue.empty()) stay_awake(self, lock);
        while (!stopping && queue.empty()) {
          idle.push_back(&self);
          self.wake.wait(lock, [&] { return stopping || self.woken; });
          self.woken = false;
        }
        if (stopping) return;
        job = std::move(queue.front());
        queue.pop_front();
      }
      run_one(std::move(job));
    }
  }

  // With the lock held, for a job just queued: hands it to a worker staying awake, or answers
  // the sleeping worker to wake, or null when none waits (a busy one takes it from the queue when
  // it finishes).
  Slot* take_idle() {
    if (!awake.empty()) {
      Slot* next = awake.back();
      awake.pop_back();
      next->handed.store(true, std::memory_order_release);
      return nullptr;
    }
    if (idle.empty()) return nullptr;
    Slot* next = idle.back();
    idle.pop_back();
    next->woken = true;
    return next;
  }

  // A job that throws is destroyed like a dropped one, so whatever it holds to answer someone
  // answers as for a failed worker; the thread and the process carry on.
  void run_one(std::move_only_function<void()> job) {
    try {
      job();
      return;
    } catch (const std::exception& e) {
      log_line("[{}] a worker job failed: {}", name, e.what());
    } catch (...) {
      log_line("[{}] a worker job failed with an unknown exception", name);
    }
    job = nullptr;  // its guards answer here, as for a job the pool dropped
  }

  std::string name;
};

WorkerPool::WorkerPool(std::string name, unsigned threads) : name_(std::move(name)), impl_(std::make_unique<Impl>()) {
  if (threads == 0) threads = 1;
  impl_->name = name_;
  for (unsigned i = 0; i < threads; ++i) impl_->slots.emplace_back();
  for (unsigned i = 0; i < threads; ++i) {
    impl_->threads.emplace_back([impl = impl_.get(), slot = &impl_->slots[i]] { impl->run(*slot); });
    pthread_setname_np(impl_->threads.back().native_handle(), name_.substr(0, 15).c_str());
  }
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::post(std::move_only_function<void()> job) {
  // Pool already stopped: the job is dropped here, outside the lock (its destructor may post).
  try_post(job);
}

bool WorkerPool::try_post(std::move_only_function<void()>& job) {
  Impl::Slot* woken = nullptr;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return false;
    impl_->queue.push_back(std::move(job));
    job = nullptr;
    woken = impl_->take_idle();
  }
  // Woken after the lock is released, a worker takes the job at once instead of waking only to
  // wait for the mutex this thread still holds.
  if (woken) woken->wake.notify_one();
  return true;
}

std::size_t WorkerPool::waiting_workers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->idle.size();
}

bool WorkerPool::on_worker() const { return t_worker_of == impl_.get(); }

void WorkerPool::run_here_or_post(std::move_only_function<void()> job) {
  if (!on_worker()) return post(std::move(job));
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return;  // dropped: its guards answer as the job is destroyed
  }
  impl_->run_one(std::move(job));
}

void WorkerPool::shutdown() {
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping && impl_->threads.empty()) return;
    impl_->stopping = true;
    dropped.swap(impl_->queue);
    impl_->idle.clear();
  }
  for (auto& slot : impl_->slots) slot.wake.notify_all();
  for (auto& t : impl_->threads)
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& t : impl_->threads)
      if (t.joinable()) t.detach();  // only when shutdown() ran on a worker of this pool
    impl_->threads.clear();
  }
  dropped.clear();
}

std::unique_ptr<Pools> Pools::for_this_machine() {
  unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  return std::make_unique<Pools>(cores, cores * 4);
}

}  // namespace velmoria
