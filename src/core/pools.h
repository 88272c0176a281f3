// The two worker pools of the back end: the task pool runs command bodies; the blocking pool runs
// the disk, network and keyring work those bodies hand off, so task threads are never held by it.
//
// Waits on the network have a lane of their own. Code that waits on the network (the HTTP client,
// around each transfer) marks the wait with a NetworkWait: a worker inside one is lent to the
// network lane and no longer counts as one of its pool's threads, so the pool starts a stand-in
// when work comes and keeps as many threads for its other work as it was made with. Within a pool at most
// `network_places` calls are on the network at once (by default as many as the pool's own
// threads); a call past that waits its turn on its lent worker. A burst of slow calls therefore
// queues in the lane while quick local work (a keyring read, a state file) still finds a worker at
// once. The places are shared fairly by where calls go: one origin (a scheme, host and port) holds
// at most half of them and one route on it (a path, or the command the calls are made for) at most
// a quarter, and the waiting routes are given the places that free up in turn, each route's own
// calls first come first served. Those shares bite only when calls of another route wait: while
// none does, a route goes on taking free places beyond its share, all but a reserve of one route's
// share kept for a call elsewhere. Calls stalled on one endpoint, or on one host under many paths,
// thus never hold a call to another host behind them. The calls waiting for a place are bounded
// too (`most_waiting`, and half of it for one origin): past that a call is turned away at once
// instead of holding one more thread, so the pool's threads stay bounded under any flood. A call
// with a time limit gives up waiting once it is reached: its wait for a place is part of its time.
// No command is classified for it: the wait itself is, so a command
// that only sometimes reaches the network (a session refresh) is lent only then. Stand-ins beyond
// the pool's size end once they have been idle a while.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace velmoria {

// How a pool lends the workers that wait on the network.
struct NetworkLending {
  // Calls of this pool on the network at once; 0: as many as the pool has threads.
  unsigned network_places = 0;
  // The calls that may wait for a place at once, half of them for one origin; 0: 768, and at
  // least eight times the places (a burst of a few hundred calls to one server all wait). A call that would wait past it is turned away (turned_away()).
  unsigned most_waiting = 0;
  // The most threads the pool runs, its own and stand-ins for lent workers; 0: its own, the
  // places and the calls that may wait. Past it a lent worker is not replaced (thread creation
  // may fail too, with the same effect).
  unsigned most_threads = 0;
  // The most places one route holds at once; 0: a quarter of the places (at least one).
  unsigned most_places_per_route = 0;
  // The most places the routes of one origin hold together; 0: half of the places (at least one,
  // and never fewer than a route may hold).
  unsigned most_places_per_origin = 0;
  // How long a stand-in beyond the pool's size waits for a job before it ends.
  std::chrono::milliseconds idle_spare_ends{std::chrono::seconds(5)};
};

// A pool starts its threads as work comes, up to the number it was made with (and stand-ins for
// lent workers): one nobody uses runs no thread, and a burst has them all at once.
class WorkerPool {
 public:
  WorkerPool(std::string name, unsigned threads, NetworkLending lending = {});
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

  // The pool's threads as they are now: every running thread, those of them lent to the network
  // lane (inside a NetworkWait), and of those the calls waiting for a place on the network.
  struct Census {
    std::size_t threads = 0;
    std::size_t lent = 0;
    std::size_t queued_for_network = 0;
  };
  Census census() const;

  // Stops taking jobs, drops the queued ones and joins the threads. Idempotent.
  void shutdown();

  const std::string& name() const { return name_; }

  struct Impl;   // opaque; NetworkWait reaches the pool of the current thread through it
  struct Route;   // opaque: the places one route holds and the calls waiting for one
  struct Origin;  // opaque: the places the routes of one origin hold together

 private:
  std::string name_;
  std::unique_ptr<Impl> impl_;
};

// The calling thread waits on the network for this object's life (one HTTP transfer). On a worker
// of a pool, the worker is lent to the network lane (see above) and, for a call, first takes a
// place on the network, waiting its turn when the pool's places are all taken. A stream (a reply
// read for as long as it lasts) is lent but takes no place, so it never holds one for hours.
// Anywhere else, and inside another NetworkWait, it does nothing.
//
// A call that names where it goes shares the places fairly with the calls to other places; an
// unnamed one is held only to the pool's total.
struct NetworkPlace {
  std::string origin;  // scheme, host and port
  std::string route;   // the path on it, or the command the call is made for
  // The call's own time limit: past it the call stops waiting for a place (timed_out()).
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

class NetworkWait {
 public:
  enum class Kind { call, stream };
  explicit NetworkWait(Kind kind = Kind::call);
  explicit NetworkWait(const NetworkPlace& place);  // a call
  ~NetworkWait();
  NetworkWait(const NetworkWait&) = delete;
  NetworkWait& operator=(const NetworkWait&) = delete;

  // The call's time limit ran out while it waited for a place: it holds none and should not go on.
  bool timed_out() const { return timed_out_; }
  // Too many calls were waiting for a place already (see above): it holds none and should not go on.
  bool turned_away() const { return turned_away_; }

 private:
  void take(const NetworkPlace& place);

  WorkerPool::Impl* pool_ = nullptr;
  WorkerPool::Route* route_ = nullptr;
  bool placed_ = false;
  bool timed_out_ = false;
  bool turned_away_ = false;
};

// The calls made on this thread for this object's life are made for one command: on each origin
// they share one route, whatever their paths and ids look like. Scopes nest; the innermost counts.
class NetworkCaller {
 public:
  explicit NetworkCaller(std::string_view command);
  ~NetworkCaller();
  NetworkCaller(const NetworkCaller&) = delete;
  NetworkCaller& operator=(const NetworkCaller&) = delete;

  // The command of the innermost scope on this thread; empty outside any.
  static std::string_view current();

 private:
  std::string_view previous_;
};

// The process is ending and will not wait for the network: every call waiting for a place goes
// on at once, and network_waits_stopped() turns true for good, which the HTTP client reads to cut
// each transfer in flight (within about a second) and to refuse new ones. Never undone.
void stop_network_waits();
bool network_waits_stopped();

struct Pools {
  Pools(unsigned task_threads, unsigned blocking_threads)
      : tasks("tasks", task_threads), blocking("blocking", blocking_threads) {}
  // Sized for this machine: tasks = cores, blocking = 4 x cores (blocking work mostly waits).
  static std::unique_ptr<Pools> for_this_machine();

  WorkerPool tasks;
  WorkerPool blocking;
};

}  // namespace velmoria
