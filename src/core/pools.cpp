#include "core/pools.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>

#include "core/error.h"
#include "core/log.h"

namespace velmoria {

namespace {
// The pool whose worker the current thread is, if any.
thread_local WorkerPool::Impl* t_worker_of = nullptr;
// How many NetworkWaits the current thread is inside; only the outermost lends the worker.
thread_local int t_network_depth = 0;
// The command the current thread's calls are made for (NetworkCaller).
thread_local std::string_view t_caller;

std::atomic<bool> g_network_stopped{false};
}  // namespace

// The places the routes of one origin hold together.
struct WorkerPool::Origin {
  std::string name;
  std::size_t holding = 0;  // within its share
  std::size_t routes = 0;   // routes in use under it
  std::size_t waiting = 0;  // calls of its routes waiting for a place
};

// The places one route (an origin and its path; both empty for unnamed calls) holds, and its
// calls waiting for one, first come first.
struct WorkerPool::Route {
  // A call waiting for a place on the network, admitted by name.
  struct Waiter {
    std::condition_variable admitted_or_stopped;
    bool admitted = false;
  };
  std::pair<std::string, std::string> key;
  Origin* origin = nullptr;  // null for unnamed calls
  std::size_t holding = 0;   // within its share
  std::size_t borrowed = 0;  // beyond it, taken while no other route waited
  std::deque<Waiter*> line;
};

// A plain locked queue: jobs are coarse (a whole command or one blocking call), so the queue is
// never the bottleneck, and dropping queued jobs at shutdown is explicit. A job wakes the worker
// that went idle last: back-to-back commands keep running on one warm thread (its stack, its
// malloc arena, its CPU's caches) instead of going round every thread of the pool in turn.
// A worker that finds nothing to do first stays awake for a moment: a command's answer is often
// followed at once by the next command, and a job handed to a worker still awake starts without
// the wake-up of a sleeping thread, which costs tens of microseconds on a virtual machine.
// Threads are all alike and start when there is work for them: a job that finds no worker waiting
// starts one more, as long as fewer than the pool's own number are at work (not lent to the network
// lane), so a pool nobody uses has no thread and a burst gets its full number at once. A worker
// lent while jobs wait starts one for them on the same terms. A thread that goes idle while the pool
// has more than its own number for work ends once it has waited idle for a while; the others stay.
struct WorkerPool::Impl {
  // How long a worker with nothing to do stays awake, and how many of a pool's do at once.
  static constexpr std::chrono::microseconds kAwakeFor{100};
  static constexpr std::size_t kMostAwake = 2;

  // A worker waiting for a job, woken by name. Slots live as long as the pool, so a poster may
  // signal one after releasing the lock even while the pool shuts down; the slot of a thread that
  // ended is used again by the next thread started.
  struct Slot {
    std::condition_variable wake;
    bool woken = false;
    std::atomic<bool> handed{false};  // a job was queued for it while it stayed awake
    std::thread thread;               // joined by the next thread of this slot, or at shutdown
  };

  using PlaceWaiter = Route::Waiter;
  enum class Admission { placed, stopped, timed_out, turned_away };

  std::string name;
  std::size_t own = 1;           // the threads the pool was made with: always kept for work
  std::size_t most_threads = 1;  // stand-ins included
  std::chrono::milliseconds idle_spare_ends{0};

  mutable std::mutex mutex;
  std::deque<std::move_only_function<void()>> queue;
  std::deque<Slot> slots;         // one per thread, the ended ones' kept for the next
  std::vector<Slot*> free_slots;  // slots whose thread ended
  std::vector<Slot*> idle;        // the waiting workers, the one that went idle last on top
  std::vector<Slot*> awake;       // workers staying awake for a moment, not yet handed a job
  bool stopping = false;
  std::size_t live = 0;      // threads running (or being started)
  std::size_t lent = 0;      // of them, inside a NetworkWait
  std::size_t starting = 0;  // threads being started outside the lock
  std::size_t fresh = 0;     // threads started that have not yet looked at the queue
  std::condition_variable all_started;
  std::size_t places = 0;  // free places on the network
  std::size_t most_per_route = 1;
  std::size_t most_per_origin = 1;
  std::size_t reserve = 1;  // free places a route taking more than its share leaves to the others
  std::size_t most_waiting = 1;
  std::size_t most_waiting_per_origin = 1;
  std::map<std::pair<std::string, std::string>, Route> routes;  // by origin and path: those in use
  std::map<std::string, Origin> origins;                        // the origins of the routes in use
  std::deque<Route*> turns;  // routes with calls waiting, in the order they are served
  std::size_t queued = 0;    // calls waiting for a place
  bool told_start_failed = false;

  // Threads beyond the pool's own number that are not lent: the ones that may end.
  std::size_t surplus() const { return live - lent > own ? live - lent - own : 0; }

  // With the lock held: a slot for one more thread, and the ended thread it held (to be joined).
  Slot* reserve_slot(std::thread& previous) {
    Slot* slot;
    if (!free_slots.empty()) {
      slot = free_slots.back();
      free_slots.pop_back();
      previous = std::move(slot->thread);
    } else {
      slot = &slots.emplace_back();
    }
    slot->woken = false;
    slot->handed.store(false, std::memory_order_relaxed);
    ++live;
    ++starting;
    ++fresh;
    return slot;
  }

  // With the lock held: a slot for a thread to take the queued jobs no thread is on its way to, when
  // fewer than the pool's own number are at work and the cap allows one more; else null.
  Slot* reserve_for_queue(std::thread& previous) {
    if (stopping || live - lent >= own || live >= most_threads || queue.size() <= fresh) return nullptr;
    return reserve_slot(previous);
  }

  // Without the lock: starts the reserved slot's thread. False when it could not be started; with
  // no other thread of the pool left to take the queued jobs, the process cannot go on.
  bool start(Slot* slot, std::thread previous) {
    if (previous.joinable()) previous.join();  // it has ended, or is about to
    std::thread thread;
    std::string failure;
    try {
      thread = std::thread([this, slot] { run(*slot); });
      pthread_setname_np(thread.native_handle(), name.substr(0, 15).c_str());
    } catch (const std::system_error& e) {
      failure = e.what();
    }
    std::unique_lock lock(mutex);
    const bool started = thread.joinable();
    bool stranded = false;
    if (started) {
      slot->thread = std::move(thread);
    } else {
      --live;
      --fresh;
      free_slots.push_back(slot);
      stranded = live == 0 && !queue.empty();
      if (!std::exchange(told_start_failed, true))
        log_line("[{}] could not start a worker thread: {}", name, failure);
    }
    if (--starting == 0) all_started.notify_all();
    lock.unlock();
    if (stranded) fatal(fmt::format("could not start the threads of the {} pool: {}", name, failure));
    return started;
  }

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

  // With the lock held and nothing queued: waits as an idle worker until a poster wakes it or the
  // pool stops. False when the thread is one too many and stayed idle for idle_spare_ends: it
  // has left the idle list and counts no more, and is to end.
  bool wait_for_job(Slot& self, std::unique_lock<std::mutex>& lock) {
    idle.push_back(&self);
    auto woken = [&] { return stopping || self.woken; };
    while (!woken()) {
      if (surplus() == 0) {
        self.wake.wait(lock, woken);
      } else if (!self.wake.wait_for(lock, idle_spare_ends, woken) && surplus() > 0) {
        std::erase(idle, &self);
        --live;
        free_slots.push_back(&self);
        return false;
      }
    }
    self.woken = false;
    return true;
  }

  void run(Slot& self) {
    t_worker_of = this;
    {
      std::lock_guard lock(mutex);
      --fresh;
    }
    for (;;) {
      std::move_only_function<void()> job;
      {
        std::unique_lock lock(mutex);
        if (!stopping && queue.empty()) stay_awake(self, lock);
        while (!stopping && queue.empty())
          if (!wait_for_job(self, lock)) return;
        if (stopping) return;
        job = std::move(queue.front());
        queue.pop_front();
      }
      run_one(std::move(job));
    }
  }

  // With the lock held, for a job just queued: hands it to a worker staying awake, or answers
  // the sleeping worker to wake, or null. `taken` tells whether a waiting worker is on its way to
  // the job; when none is, a busy one or a thread started for it takes it from the queue.
  Slot* take_idle(bool& taken) {
    taken = true;
    if (!awake.empty()) {
      Slot* next = awake.back();
      awake.pop_back();
      next->handed.store(true, std::memory_order_release);
      return nullptr;
    }
    if (idle.empty()) {
      taken = false;
      return nullptr;
    }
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

  // ---- the network lane ----

  // The calling worker waits on the network from now on: when jobs wait and fewer than the pool's
  // own number of threads are left for work, one more is started for them (else the next job
  // posted starts it).
  void lend() {
    Slot* slot = nullptr;
    std::thread previous;
    {
      std::lock_guard lock(mutex);
      ++lent;
      slot = reserve_for_queue(previous);
    }
    if (slot) start(slot, std::move(previous));
  }

  void take_back() {
    std::lock_guard lock(mutex);
    --lent;
  }

  // With the lock held: whether the route may take one more place by its share and its origin's.
  // Unnamed calls are held only to the total.
  bool may_hold(const Route& route) const {
    return !route.origin || (route.holding < most_per_route && route.origin->holding < most_per_origin);
  }

  // With the lock held: whether the route may take one more place beyond its share: only while
  // no other route has a call waiting, and never the reserve.
  bool may_borrow(const Route& route) const {
    return places > reserve && (turns.empty() || (turns.size() == 1 && turns.front() == &route));
  }

  void hold(Route& route, bool borrowed) {
    --places;
    if (borrowed) {
      ++route.borrowed;
      return;
    }
    ++route.holding;
    if (route.origin) ++route.origin->holding;
  }

  // A call of a route holding places beyond its share gives back one of those first.
  void unhold(Route& route) {
    ++places;
    if (route.borrowed > 0) {
      --route.borrowed;
      return;
    }
    --route.holding;
    if (route.origin) --route.origin->holding;
  }

  // With the lock held: a call of the route joins its line, or leaves it.
  void wait_in_line(Route& route, Route::Waiter& waiter) {
    route.line.push_back(&waiter);
    ++queued;
    if (route.origin) ++route.origin->waiting;
    if (route.line.size() == 1) turns.push_back(&route);
  }

  void leave_line(Route& route) {
    --queued;
    if (route.origin) --route.origin->waiting;
  }

  // With the lock held: whether one more call of the route may wait for a place.
  bool may_wait(const Route& route) const {
    return queued < most_waiting && (!route.origin || route.origin->waiting < most_waiting_per_origin);
  }

  // With the lock held: the route of a call to `place`, made when none is in use.
  Route& route_of(const NetworkPlace& place) {
    auto key = std::pair{place.origin, place.origin.empty() ? std::string() : place.route};
    auto [at, made] = routes.try_emplace(key);
    Route& route = at->second;
    if (made) {
      route.key = std::move(key);
      if (!place.origin.empty()) {
        Origin& origin = origins.try_emplace(place.origin).first->second;
        origin.name = place.origin;
        ++origin.routes;
        route.origin = &origin;
      }
    }
    return route;
  }

  // With the lock held: a route neither holding a place nor waiting for one is forgotten, and its
  // origin with its last route.
  void forget_if_unused(Route& route) {
    if (route.holding != 0 || route.borrowed != 0 || !route.line.empty()) return;
    if (Origin* origin = route.origin; origin && --origin->routes == 0) origins.erase(origin->name);
    routes.erase(route.key);
  }

  // With the lock held: the free places go to the waiting routes in turn, to each route's call
  // that has waited longest, as far as each route's share allows; a route waiting alone may go
  // beyond its share.
  void admit_waiting() {
    while (places > 0) {
      auto next = std::find_if(turns.begin(), turns.end(), [this](const Route* r) { return may_hold(*r); });
      const bool borrowed = next == turns.end();
      if (borrowed && (turns.empty() || !may_borrow(*turns.front()))) return;
      if (borrowed) next = turns.begin();
      Route* route = *next;
      turns.erase(next);
      PlaceWaiter* waiter = route->line.front();
      route->line.pop_front();
      leave_line(*route);
      hold(*route, borrowed);
      waiter->admitted = true;
      waiter->admitted_or_stopped.notify_one();  // under the lock: the waiter's frame outlives it
      if (!route->line.empty()) turns.push_back(route);
    }
  }

  // A place on the network for a call to `place`, after the calls of its route that asked before
  // it and in turn with the other routes; none once the network waits are stopped or the call's
  // deadline passed, nor when too many calls wait already.
  Admission take_place(const NetworkPlace& place, Route*& held) {
    std::unique_lock lock(mutex);
    if (network_waits_stopped()) return Admission::stopped;
    Route& route = route_of(place);
    if (places > 0 && route.line.empty()) {
      const bool in_share = may_hold(route);
      if (in_share || may_borrow(route)) {
        hold(route, !in_share);
        held = &route;
        return Admission::placed;
      }
    }
    if (!may_wait(route)) {
      forget_if_unused(route);
      return Admission::turned_away;
    }
    PlaceWaiter me;
    wait_in_line(route, me);
    auto done = [&] { return me.admitted || network_waits_stopped(); };
    if (place.deadline == std::chrono::steady_clock::time_point::max()) {
      me.admitted_or_stopped.wait(lock, done);
    } else {
      me.admitted_or_stopped.wait_until(lock, place.deadline, done);
    }
    if (me.admitted) {
      held = &route;
      return Admission::placed;
    }
    std::erase(route.line, &me);
    leave_line(route);
    if (route.line.empty()) std::erase(turns, &route);
    forget_if_unused(route);
    return network_waits_stopped() ? Admission::stopped : Admission::timed_out;
  }

  // The place goes back, and on to the routes waiting for one.
  void give_place(Route& route) {
    std::lock_guard lock(mutex);
    unhold(route);
    admit_waiting();
    forget_if_unused(route);
  }

  void release_place_line() {
    std::lock_guard lock(mutex);
    for (auto& [key, route] : routes)
      for (PlaceWaiter* waiter : route.line) waiter->admitted_or_stopped.notify_one();
  }
};

namespace {

// Every pool alive, for stop_network_waits() to release the calls waiting in their lanes.
std::mutex g_pools_mutex;
std::vector<WorkerPool::Impl*>& live_pools() {
  static std::vector<WorkerPool::Impl*> pools;
  return pools;
}

}  // namespace

WorkerPool::WorkerPool(std::string name, unsigned threads, NetworkLending lending)
    : name_(std::move(name)), impl_(std::make_unique<Impl>()) {
  if (threads == 0) threads = 1;
  impl_->name = name_;
  impl_->own = threads;
  impl_->places = lending.network_places ? lending.network_places : threads;
  impl_->most_per_route = lending.most_places_per_route ? lending.most_places_per_route
                                                        : std::max<std::size_t>(1, impl_->places / 4);
  impl_->most_per_origin = std::max<std::size_t>(
      impl_->most_per_route, lending.most_places_per_origin ? lending.most_places_per_origin : impl_->places / 2);
  impl_->reserve = impl_->most_per_route;
  impl_->most_waiting = lending.most_waiting ? lending.most_waiting : std::max<std::size_t>(768, 8 * impl_->places);
  impl_->most_waiting_per_origin = std::max<std::size_t>(1, impl_->most_waiting / 2);
  impl_->most_threads = lending.most_threads ? std::max<std::size_t>(lending.most_threads, threads)
                                             : threads + impl_->places + impl_->most_waiting;
  impl_->idle_spare_ends = std::max(lending.idle_spare_ends, std::chrono::milliseconds(1));
  std::lock_guard lock(g_pools_mutex);
  live_pools().push_back(impl_.get());
}

WorkerPool::~WorkerPool() {
  shutdown();
  std::lock_guard lock(g_pools_mutex);
  std::erase(live_pools(), impl_.get());
}

void WorkerPool::post(std::move_only_function<void()> job) {
  // Pool already stopped: the job is dropped here, outside the lock (its destructor may post).
  try_post(job);
}

bool WorkerPool::try_post(std::move_only_function<void()>& job) {
  Impl::Slot* woken = nullptr;
  Impl::Slot* started = nullptr;
  std::thread previous;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return false;
    impl_->queue.push_back(std::move(job));
    job = nullptr;
    bool taken = false;
    woken = impl_->take_idle(taken);
    if (!taken) started = impl_->reserve_for_queue(previous);
  }
  // Woken after the lock is released, a worker takes the job at once instead of waking only to
  // wait for the mutex this thread still holds.
  if (woken) woken->wake.notify_one();
  if (started) impl_->start(started, std::move(previous));
  return true;
}

std::size_t WorkerPool::waiting_workers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->idle.size();
}

WorkerPool::Census WorkerPool::census() const {
  std::lock_guard lock(impl_->mutex);
  return Census{impl_->live, impl_->lent, impl_->queued};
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
  std::vector<std::thread> joining;
  {
    std::unique_lock lock(impl_->mutex);
    impl_->stopping = true;
    dropped.swap(impl_->queue);
    impl_->idle.clear();
    for (auto& slot : impl_->slots) slot.wake.notify_all();
    // A thread being started has its handle stored before it is collected here.
    impl_->all_started.wait(lock, [this] { return impl_->starting == 0; });
    for (auto& slot : impl_->slots)
      if (slot.thread.joinable()) joining.push_back(std::move(slot.thread));
  }
  for (auto& t : joining) {
    if (t.get_id() != std::this_thread::get_id()) t.join();
    else t.detach();  // only when shutdown() ran on a worker of this pool
  }
  dropped.clear();
}

NetworkWait::NetworkWait(Kind kind) {
  if (t_network_depth++ > 0 || !t_worker_of) return;
  pool_ = t_worker_of;
  pool_->lend();
  if (kind == Kind::call) take(NetworkPlace{});
}

NetworkWait::NetworkWait(const NetworkPlace& place) {
  if (t_network_depth++ > 0 || !t_worker_of) return;
  pool_ = t_worker_of;
  pool_->lend();
  take(place);
}

void NetworkWait::take(const NetworkPlace& place) {
  using Admission = WorkerPool::Impl::Admission;
  const auto admission = pool_->take_place(place, route_);
  placed_ = admission == Admission::placed;
  timed_out_ = admission == Admission::timed_out;
  turned_away_ = admission == Admission::turned_away;
}

NetworkWait::~NetworkWait() {
  --t_network_depth;
  if (!pool_) return;
  if (placed_) pool_->give_place(*route_);
  pool_->take_back();
}

NetworkCaller::NetworkCaller(std::string_view command) : previous_(std::exchange(t_caller, command)) {}
NetworkCaller::~NetworkCaller() { t_caller = previous_; }
std::string_view NetworkCaller::current() { return t_caller; }

void stop_network_waits() {
  g_network_stopped.store(true, std::memory_order_release);
  std::lock_guard lock(g_pools_mutex);
  for (WorkerPool::Impl* pool : live_pools()) pool->release_place_line();
}

bool network_waits_stopped() { return g_network_stopped.load(std::memory_order_acquire); }

std::unique_ptr<Pools> Pools::for_this_machine() {
  unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  return std::make_unique<Pools>(cores, cores * 4);
}

}  // namespace velmoria
