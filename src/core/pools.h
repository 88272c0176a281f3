// The two worker pools of the back end: the task pool runs command bodies; the blocking pool runs
// the disk, network and keyring work those bodies hand off, so task threads are never held by it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace velmoria {

class WorkerPool {
 public:
  WorkerPool(std::string name, unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs the job on a worker thread. A job still queued when the pool shuts down is destroyed
  // without running; jobs that must answer someone detect that in their destructor.
  void post(std::move_only_function<void()> job);

  // Posts the job unless the pool has stopped; false leaves the job with the caller.
  bool try_post(std::move_only_function<void()>& job);

  // Runs the job now when the calling thread is one of this pool's workers (it may wait there
  // already), else posts it: work handed on from a worker of this pool costs no second wake-up.
  // A job that throws is treated as on a worker; a stopped pool drops it as post() does.
  void run_here_or_post(std::move_only_function<void()> job);

  // True on one of this pool's worker threads.
  bool on_worker() const;

  // How many workers are waiting for a job right now.
  std::size_t waiting_workers() const;

  // Stops taking jobs, drops the queued ones and joins the threads. Idempotent.
  void shutdown();

  const std::string& name() const { return name_; }

 private:
  struct Impl;
  std::string name_;
  std::unique_ptr<Impl> impl_;
};

struct Pools {
  Pools(unsigned task_threads, unsigned blocking_threads)
      : tasks("tasks", task_threads), blocking("blocking", blocking_threads) {}
  // Sized for this machine: tasks = cores, blocking = 4 x cores (blocking work mostly waits).
  static std::unique_ptr<Pools> for_this_machine();

  WorkerPool tasks;
  WorkerPool blocking;
};

}  // namespace velmoria
