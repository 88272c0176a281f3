#include "agent/tools/grep_reader.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>

#include "agent/tools/file_access.h"
#include "core/pools.h"
#include "core/unique_fd.h"

namespace velmoria::agent {
namespace {

// How a search's files go through its threads. The walk (on the calling thread) lists each file
// in walk order. Any thread then takes the next listed file and opens it (open and metadata, the
// bulk of the work, run on all threads at once). Files get their turn at the budget strictly in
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
  std::size_t allowance = 0;
  // Read and searched.
  bool done = false;
  bool read = false;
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
  std::condition_variable changed;
  std::size_t sleepers = 0;
  std::deque<Slot> slots;  // slots from `base` on; merged ones leave from the front
  std::size_t base = 0;
  std::size_t taken_to = 0;    // the next listed file to open
  std::size_t decided_to = 0;  // the next file to have its turn at the budget
  std::size_t merged_to = 0;   // the next file to merge into the answer
  std::size_t limit = kNoLimit;  // files from here on cannot change the answer
  std::deque<std::size_t> ready;  // waiting files that had their turn
  std::size_t waiting = 0;
  std::uint64_t used = 0;
  bool listing_done = false;
  bool finished = false;
  std::size_t helpers_in = 0;
  std::atomic<std::size_t> folders{0};
  GrepRead result;
  bool answered = false;  // a stop was merged: the answer is final

  std::size_t end() const { return base + slots.size(); }
  Slot& at(std::size_t index) { return slots[index - base]; }
  void wake() {
    if (sleepers > 0) changed.notify_all();
  }
  void sleep(std::unique_lock<std::mutex>& lock) {
    ++sleepers;
    changed.wait(lock);
    --sleepers;
  }
  bool nothing_left_to_take() const {
    return (listing_done || limit != kNoLimit) && taken_to >= std::min(end(), limit) && ready.empty() && waiting == 0;
  }

  // Gives the opened files their turns, in walk order, as far as every file before is opened.
  void decide() {
    while (decided_to < end() && at(decided_to).opened) {
      const std::size_t index = decided_to++;
      Slot& slot = at(index);
      slot.decided = true;
      if (index >= limit) {
        slot.passed = true;
      } else if (slot.regular) {
        const std::uint64_t left = budget - used;
        slot.allowance = static_cast<std::size_t>(left);
        if (slot.size > left) {
          slot.crosses = true;
          limit = std::min(limit, index + 1);
        } else {
          used += slot.size;
        }
      }
      if (slot.waiting) {
        slot.waiting = false;
        --waiting;
        ready.push_back(index);
      }
    }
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
      limit = std::min(limit, index + 1);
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
  // false when there was none to take.
  bool step(std::unique_lock<std::mutex>& lock) {
    if (!state_.ready.empty()) {
      const std::size_t index = state_.ready.front();
      state_.ready.pop_front();
      read(lock, index);
      return true;
    }
    if (state_.taken_to < std::min(state_.end(), state_.limit) && state_.waiting < kMostWaiting) {
      open(lock, state_.taken_to++);
      return true;
    }
    return false;
  }

 private:
  void open(std::unique_lock<std::mutex>& lock, std::size_t index) {
    Slot& slot = state_.at(index);
    lock.unlock();
    if (slot.folder) {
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
    slot.opened = true;
    state_.decide();
    state_.wake();  // files that waited for this one may be ready, a folder handle may be free
    if (!slot.decided) {
      slot.waiting = true;
      ++state_.waiting;
      return;
    }
    read(lock, index);
  }

  void read(std::unique_lock<std::mutex>& lock, std::size_t index) {
    Slot& slot = state_.at(index);
    if (slot.regular && !slot.passed) {
      lock.unlock();
      slot.read = static_cast<bool>(read_capped_sized(slot.fd.get(), slot.size, kNoName, slot.allowance, buffer_));
      slot.fd.reset();
      if (slot.read) {
        auto scanned = scan_text(matcher_, buffer_, slot.matches, state_.max_matches);
        if (scanned) {
          slot.full = *scanned == Scan::Full;
        } else {
          slot.failure = std::move(scanned).error();
        }
      }
      lock.lock();
    }
    slot.fd.reset();  // a file past a stop, never read
    slot.done = true;
    state_.merge();
    state_.wake();
  }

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
      state->sleep(lock);
    }
  }
  --state->helpers_in;
  state->wake();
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
  auto walked = walk_files_skipping(
      context.root_fd, context.root(), below_root, WalkErrors::Fail, [&](const WalkEntry& entry) {
        if (filter && !filter->matches(entry.relative)) return true;
        const bool new_folder = !folder || entry.dir_fd != folder_fd || entry.folder != folder_below;
        std::unique_lock lock(state->mutex);
        while (state->limit == kNoLimit && (state->end() - state->merged_to >= kMostListedAhead ||
                                            (new_folder && state->folders >= kMostFolders)))
          if (!reader.step(lock)) state->sleep(lock);
        if (state->limit != kNoLimit) return false;  // a stop is known: the rest cannot count
        if (new_folder) {
          lock.unlock();
          folder.reset();
          folder_fd = entry.dir_fd;
          folder_below.assign(entry.folder);
          const int held = ::fcntl(entry.dir_fd, F_DUPFD_CLOEXEC, 0);
          if (held >= 0) folder = std::make_shared<Folder>(held, state->folders);
          lock.lock();
        }
        Slot& listed = state->slots.emplace_back();
        listed.folder = folder;
        listed.name = entry.name;
        listed.relative = entry.relative;
        const bool call = called < helpers && state->end() >= (called + 1) * kFilesPerHelper;
        state->wake();
        lock.unlock();
        if (call) {
          ++called;
          reading_pool().post([state] { help(state); });
        }
        return true;
      });
  folder.reset();

  std::unique_lock lock(state->mutex);
  state->listing_done = true;
  state->wake();
  while (state->merged_to < std::min(state->end(), state->limit))
    if (!reader.step(lock)) state->sleep(lock);
  state->finished = true;
  state->wake();
  while (state->helpers_in > 0) state->sleep(lock);
  GrepRead result = std::move(state->result);
  state->slots.clear();  // closes the files opened past a stop
  lock.unlock();

  const bool stopped = result.capped || result.budget_stop || result.match_failure;
  if (!walked && !stopped) return std::unexpected(std::move(walked).error());
  return result;
}

}  // namespace velmoria::agent
