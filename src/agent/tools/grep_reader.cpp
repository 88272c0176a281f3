#include "agent/tools/grep_reader.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>

#include "agent/tools/file_access.h"
#include "agent/tools/grep_reader_testing.h"
#include "core/pools.h"
#include "core/unique_fd.h"

namespace velmoria::agent {

std::function<void(const std::string&)> grep_testing::before_read;

namespace {

// How a search's files go through its threads. The walk (on the calling thread) lists each file
// in walk order. Any thread then takes the next few listed files and opens them (open and
// metadata, with the read the bulk of the work, run on all threads at once). Files get their turn at the budget strictly in
// walk order, each given what the files before it left: a file opened before the one ahead of it
// waits, open, until that one has its turn. A file is read (never past its turn's allowance) and
// searched by whoever holds it, and the results are merged in walk order as they complete, so the
// first reason to stop in walk order ends the search, and nothing after it counts.

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
// The walk lists at most this many files ahead of the merged answer and holds at most this many
// folder handles for files not yet opened; at most this many opened files wait for their turn.
// Handles and memory thus stay bounded on any tree.
constexpr std::size_t kMostListedAhead = 4096;
constexpr std::size_t kMostFolders = 64;
constexpr std::size_t kMostWaiting = 64;
// One thread is called in for every this many files listed: a small folder is read by the caller
// alone, without waking anyone.
constexpr std::size_t kFilesPerHelper = 32;
// The walk hands its files over this many at a time: one lock and one wake-up for the lot.
constexpr std::size_t kListedTogether = 16;
// A thread takes up to this many listed files at once.
constexpr std::size_t kTakenTogether = 8;
// Helpers beside the caller: one per CPU the process may run on, up to this many. The caller
// spends most of its time listing, so the CPUs stay busy reading.
constexpr unsigned kMostHelpers = 7;

const std::string kNoName;

unsigned default_helpers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned cpus = 1;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
  return std::clamp(cpus, 1u, kMostHelpers);
}

// The threads that read beside a caller, made on first use and kept for the process's life, so a
// search still running while the process ends never meets a pool being torn down.
WorkerPool& reading_pool() {
  static WorkerPool* pool = new WorkerPool("grep-read", std::max(1u, default_helpers()));
  return *pool;
}

// A folder's handle, shared by the files listed from it until each is opened.
struct Folder {
  Folder(int fd, std::atomic<std::size_t>& alive) : fd(fd), alive(alive) { ++alive; }
  ~Folder() { --alive; }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  UniqueFd fd;
  std::atomic<std::size_t>& alive;
};

struct Slot {
  // Listed by the walk.
  std::shared_ptr<Folder> folder;  // null: the folder could not be held, so the file is passed over
  std::string name;
  std::string relative;
  // Opened.
  UniqueFd fd;
  bool opened = false;
  bool regular = false;  // opened as a regular file: its size counts against the budget
  std::uint64_t size = 0;
  // Its turn at the budget.
  bool decided = false;
  bool waiting = false;  // opened before its turn; read by whoever takes it from the ready list
  bool passed = false;   // after a stop: not read
  bool crosses = false;  // larger than what the files before it left: the search stops here
  bool charged_on_read = false;  // announced no size: charged what its read took, once read
  std::size_t allowance = 0;
  // Read and searched.
  bool done = false;
  bool read = false;
  std::size_t bytes_read = 0;
  std::vector<LineMatch> matches;
  bool full = false;
  std::optional<std::string> failure;
};

struct State {
  State(const GrepRegex& regex, const GrepLimits& limits)
      : regex(regex), max_matches(limits.max_matches), budget(limits.read_budget) {}

  const GrepRegex& regex;
  const std::size_t max_matches;
  const std::uint64_t budget;

  std::mutex mutex;
  std::condition_variable work;    // helpers wait here for files
  std::condition_variable caller;  // the caller waits here for room or for the answer
  std::size_t idle_helpers = 0;
  bool caller_waits = false;
  std::atomic<bool> stopped{false};  // `limit` set: read by the walk without the lock
  std::deque<Slot> slots;  // slots from `base` on; merged ones leave from the front
  std::size_t base = 0;
  std::size_t taken_to = 0;    // the next listed file to open
  std::size_t decided_to = 0;  // the next file to have its turn at the budget
  std::size_t merged_to = 0;   // the next file to merge into the answer
  std::size_t limit = kNoLimit;  // files from here on cannot change the answer
  std::deque<std::size_t> ready;  // waiting files that had their turn
  std::size_t waiting = 0;
  std::uint64_t used = 0;
  bool awaiting_charge = false;  // a file that announced no size is being read: no later file has its turn
  bool listing_done = false;
  bool finished = false;
  std::size_t helpers_in = 0;
  std::atomic<std::size_t> folders{0};
  GrepRead result;
  bool answered = false;  // a stop was merged: the answer is final

  std::size_t end() const { return base + slots.size(); }
  Slot& at(std::size_t index) { return slots[index - base]; }
  // New files to take: wakes as many idle helpers as there are files.
  void offer(std::size_t files) {
    if (idle_helpers == 0) return;
    if (files >= idle_helpers) {
      work.notify_all();
    } else {
      for (std::size_t i = 0; i < files; ++i) work.notify_one();
    }
  }
  // Progress the caller may wait for: a file merged, a folder handle freed, a helper gone.
  void progress() {
    if (caller_waits) caller.notify_one();
  }
  // Everyone re-checks: a stop, the end of the listing, the end of the search.
  void wake_all() {
    if (idle_helpers > 0) work.notify_all();
    progress();
  }
  void helper_sleep(std::unique_lock<std::mutex>& lock) {
    ++idle_helpers;
    work.wait(lock);
    --idle_helpers;
  }
  void caller_sleep(std::unique_lock<std::mutex>& lock) {
    caller_waits = true;
    caller.wait(lock);
    caller_waits = false;
  }
  void set_limit(std::size_t index) {
    if (index + 1 >= limit) return;
    limit = index + 1;
    stopped.store(true, std::memory_order_relaxed);
    wake_all();
  }
  bool nothing_left_to_take() const {
    return (listing_done || limit != kNoLimit) && taken_to >= std::min(end(), limit) && ready.empty() && waiting == 0;
  }

  // Gives the opened files their turns, in walk order, as far as every file before is opened.
  void decide() {
    while (!awaiting_charge && decided_to < end() && at(decided_to).opened) {
      const std::size_t index = decided_to++;
      Slot& slot = at(index);
      slot.decided = true;
      if (index >= limit) {
        slot.passed = true;
      } else if (slot.regular) {
        const std::uint64_t left = budget - used;
        slot.allowance = static_cast<std::size_t>(left);
        if (slot.size == 0) {
          // Nothing announced, yet the file may hold bytes by the time it is read (it grew, or
          // it is a special file): what it reads is known only afterwards, so the files after it
          // wait for their turn until it is charged. Budgets cannot be overspent that way.
          slot.charged_on_read = true;
          awaiting_charge = true;
        } else if (slot.size > left) {
          slot.crosses = true;
          set_limit(index);
        } else {
          used += slot.size;
        }
      }
      if (slot.waiting) {
        slot.waiting = false;
        --waiting;
        ready.push_back(index);
        offer(1);
      }
    }
  }

  // With the lock held: a file that announced no size is charged what its read took (all its
  // allowance when the read failed part way); one that filled its allowance may hold more, so the
  // search stops there as for a file larger than what was left. Later files may have turns again.
  void charge(Slot& slot, std::size_t index) {
    const std::uint64_t spent = slot.read ? slot.bytes_read : slot.allowance;
    used += spent;
    if (slot.allowance > 0 && spent >= slot.allowance) {
      slot.crosses = true;
      set_limit(index);
    }
    awaiting_charge = false;
  }

  // Merges the finished files into the answer in walk order, as one thread would have met them.
  void merge() {
    while (merged_to < decided_to && at(merged_to).done) {
      Slot& slot = at(merged_to);
      if (!answered && slot.regular && !slot.passed) apply(slot, merged_to);
      ++merged_to;
      while (base < merged_to) {
        slots.pop_front();
        ++base;
      }
    }
  }

  void apply(Slot& slot, std::size_t index) {
    auto stop = [&] {
      answered = true;
      set_limit(index);
    };
    if (slot.read) {
      // The file's own search kept at most max_matches; one thread would have stopped at the
      // first match past what the files before left, before any later failure in the file.
      const std::size_t room = max_matches - result.hits.size();
      const bool over = slot.matches.size() > room || slot.full;
      const std::size_t taken = std::min(room, slot.matches.size());
      for (std::size_t i = 0; i < taken; ++i)
        result.hits.push_back({slot.relative, slot.matches[i].line, std::move(slot.matches[i].text)});
      if (over) {
        result.capped = true;
        return stop();
      }
      if (slot.failure) {
        result.match_failure = std::move(slot.failure);
        return stop();
      }
    }
    if (slot.crosses) {
      result.budget_stop = true;
      stop();
    }
  }
};

// One thread's part in a search: its own matcher and read buffer.
class Reader {
 public:
  Reader(State& state, GrepMatcher matcher) : state_(state), matcher_(std::move(matcher)) {}

  // With the lock held: does one piece of work (the lock released while it opens or reads);
  // false when there was none to take. Files are taken a few at a time, so the lock is taken a
  // few times per handful of files rather than per file.
  bool step(std::unique_lock<std::mutex>& lock) {
    mine_.clear();
    if (!state_.ready.empty()) {
      while (!state_.ready.empty() && mine_.size() < kTakenTogether) {
        mine_.push_back(state_.ready.front());
        state_.ready.pop_front();
      }
      read(lock);
      return true;
    }
    const std::size_t open_to = std::min(state_.end(), state_.limit);
    if (state_.taken_to < open_to && state_.waiting < kMostWaiting) {
      const std::size_t first = state_.taken_to;
      const std::size_t count = std::min({kTakenTogether, open_to - first, kMostWaiting - state_.waiting});
      state_.taken_to += count;
      open(lock, first, count);
      return true;
    }
    return false;
  }

 private:
  void open(std::unique_lock<std::mutex>& lock, std::size_t first, std::size_t count) {
    std::array<Slot*, kTakenTogether> slots{};
    for (std::size_t i = 0; i < count; ++i) slots[i] = &state_.at(first + i);
    lock.unlock();
    for (std::size_t i = 0; i < count; ++i) {
      Slot& slot = *slots[i];
      if (!slot.folder) continue;
      slot.fd.reset(::openat(slot.folder->fd.get(), slot.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      slot.folder.reset();
      struct stat info {};
      if (slot.fd && ::fstat(slot.fd.get(), &info) == 0 && S_ISREG(info.st_mode)) {
        slot.regular = true;
        slot.size = static_cast<std::uint64_t>(info.st_size);
      } else {
        slot.fd.reset();
      }
    }
    lock.lock();
    for (std::size_t i = 0; i < count; ++i) slots[i]->opened = true;
    state_.decide();
    state_.progress();  // a folder handle may be free
    for (std::size_t i = 0; i < count; ++i) {
      if (slots[i]->decided) {
        mine_.push_back(first + i);
      } else {
        slots[i]->waiting = true;
        ++state_.waiting;
      }
    }
    read(lock);
  }

  // Reads and searches the files in `mine_`, which have had their turn.
  void read(std::unique_lock<std::mutex>& lock) {
    std::array<Slot*, kTakenTogether> slots{};
    for (std::size_t i = 0; i < mine_.size(); ++i) slots[i] = &state_.at(mine_[i]);
    lock.unlock();
    for (std::size_t i = 0; i < mine_.size(); ++i) {
      Slot& slot = *slots[i];
      if (slot.regular && !slot.passed) {
        if (grep_testing::before_read) grep_testing::before_read(slot.relative);
        slot.read = static_cast<bool>(read_capped_sized(slot.fd.get(), slot.size, kNoName, slot.allowance, buffer_));
        if (slot.read) {
          slot.bytes_read = buffer_.size();
          auto scanned = scan_text(matcher_, buffer_, slot.matches, state_.max_matches);
          if (scanned) {
            slot.full = *scanned == Scan::Full;
          } else {
            slot.failure = std::move(scanned).error();
          }
        }
      }
      slot.fd.reset();  // closed whether read or, past a stop, not
    }
    lock.lock();
    bool charged = false;
    for (std::size_t i = 0; i < mine_.size(); ++i) {
      Slot& slot = *slots[i];
      if (slot.charged_on_read) {
        state_.charge(slot, mine_[i]);
        charged = true;
      }
      slot.done = true;
    }
    if (charged) state_.decide();
    state_.merge();
    state_.progress();
  }

  std::vector<std::size_t> mine_;
  State& state_;
  GrepMatcher matcher_;
  std::string buffer_;
};

void help(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  if (state->finished) return;  // the search ended before this thread came
  ++state->helpers_in;
  lock.unlock();
  auto matcher = GrepMatcher::of(state->regex);
  lock.lock();
  if (matcher) {
    Reader reader(*state, std::move(*matcher));
    while (!state->finished) {
      if (reader.step(lock)) continue;
      if (state->nothing_left_to_take()) break;
      state->helper_sleep(lock);
    }
  }
  --state->helpers_in;
  state->progress();
}

}  // namespace

Expected<GrepRead, ToolError> grep_files(const GrepRegex& regex, const ToolContext& context,
                                         const std::filesystem::path& below_root, const GlobPattern* filter,
                                         const GrepLimits& limits) {
  auto own = GrepMatcher::of(regex);
  if (!own) return std::unexpected(ToolError::bad_input("invalid regex: " + own.error()));
  auto state = std::make_shared<State>(regex, limits);
  Reader reader(*state, std::move(*own));
  const unsigned helpers = limits.helpers.value_or(default_helpers());
  unsigned called = 0;

  std::shared_ptr<Folder> folder;
  std::string folder_below;
  int folder_fd = -1;
  std::vector<Slot> batch;
  batch.reserve(kListedTogether);
  // Hands the batch over once there is room for it; false once a stop is known, after which
  // nothing further in the walk can count.
  auto hand_over = [&]() -> bool {
    std::unique_lock lock(state->mutex);
    while (state->limit == kNoLimit && (state->end() - state->merged_to >= kMostListedAhead ||
                                        state->folders >= kMostFolders))
      if (!reader.step(lock)) state->caller_sleep(lock);
    if (state->limit != kNoLimit) return false;
    for (Slot& slot : batch) state->slots.push_back(std::move(slot));
    state->offer(batch.size());
    batch.clear();
    unsigned call = 0;
    while (called + call < helpers && state->end() >= (called + call + 1) * kFilesPerHelper) ++call;
    lock.unlock();
    for (; call > 0; --call, ++called) reading_pool().post([state] { help(state); });
    return true;
  };
  auto walked = walk_files_skipping(
      context.root_fd, context.root(), below_root, WalkErrors::Fail, [&](const WalkEntry& entry) {
        if (filter && !filter->matches(entry.relative)) return true;
        if (state->stopped.load(std::memory_order_relaxed)) return false;
        if (!folder || entry.dir_fd != folder_fd || entry.folder != folder_below) {
          folder.reset();
          folder_fd = entry.dir_fd;
          folder_below.assign(entry.folder);
          const int held = ::fcntl(entry.dir_fd, F_DUPFD_CLOEXEC, 0);
          if (held >= 0) folder = std::make_shared<Folder>(held, state->folders);
        }
        Slot& listed = batch.emplace_back();
        listed.folder = folder;
        listed.name = entry.name;
        listed.relative = entry.relative;
        return batch.size() < kListedTogether || hand_over();
      });
  folder.reset();
  if (!batch.empty()) hand_over();

  std::unique_lock lock(state->mutex);
  state->listing_done = true;
  state->wake_all();
  while (state->merged_to < std::min(state->end(), state->limit))
    if (!reader.step(lock)) state->caller_sleep(lock);
  state->finished = true;
  state->wake_all();
  while (state->helpers_in > 0) state->caller_sleep(lock);
  GrepRead result = std::move(state->result);
  state->slots.clear();  // closes the files opened past a stop
  lock.unlock();

  const bool stopped = result.capped || result.budget_stop || result.match_failure;
  if (!walked && !stopped) return std::unexpected(std::move(walked).error());
  return result;
}

}  // namespace velmoria::agent
