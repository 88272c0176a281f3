#include "documents/catalog_stats.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

namespace velmoria::documents {
namespace {
// A sleeping thread is woken once this many files or folders wait: waking it for every folder of
// ten files cost more than its calls.
constexpr std::size_t kWakeAfterFiles = 128;
constexpr std::size_t kWakeAfterFolders = 32;
// Copies of folder handles held at once. Past them the walk makes a folder's calls itself, so a
// thread that falls behind (a slow disk) never costs the process more descriptors than this.
constexpr std::size_t kMostHeldFolders = 64;
}  // namespace

StatThread::~StatThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void StatThread::answer(Folder& folder, int dir_fd) {
  try {
    for (auto& file : folder.files) {
      const auto slash = file.relative.rfind('/');
      const char* name = file.relative.c_str() + (slash == std::string::npos ? 0 : slash + 1);
      file.error = ::fstatat(dir_fd, name, &file.status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
      then_(file);
    }
  } catch (...) {
    // Thrown to the walk from take_all, as if it had made the call itself.
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::current_exception();
  }
  folder.answered = true;
  if (folder.dir) {
    folder.dir.reset();
    held_.fetch_sub(1, std::memory_order_relaxed);
  }
}

void StatThread::hand(int dir_fd, std::vector<KeptFile> files) {
  if (files.empty()) return;
  outstanding_ += files.size();
  Folder folder{UniqueFd(), std::move(files)};
  if (!thread_.joinable() && !no_thread_) {
    try {
      thread_ = std::thread([this] { run(); });
      // Until it first runs, a new thread may wait on the walk's own processor for milliseconds
      // (the scheduler places it there); once it has run, a wake-up finds it an idle one.
      std::unique_lock lock(mutex_);
      answered_.wait(lock, [&] { return running_; });
    } catch (const std::system_error&) {
      no_thread_ = true;
    }
  }
  if (!no_thread_ && held_.load(std::memory_order_relaxed) < kMostHeldFolders) {
    folder.dir = UniqueFd(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
    if (folder.dir) held_.fetch_add(1, std::memory_order_relaxed);
  }
  // Without a thread or a copy of the handle, the walk makes the calls itself, as it goes.
  if (!folder.dir) answer(folder, dir_fd);
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    // Answered here before the thread ran: the folders before it were too.
    if (folder.answered && !thread_.joinable()) ++started_, ++done_;
    if (!folder.answered) waiting_files_ += folder.files.size();
    folders_.push_back(std::move(folder));
    open_ = folders_.size();
    wake = idle_ && (waiting_files_ >= kWakeAfterFiles || open_ - started_ >= kWakeAfterFolders);
  }
  if (wake) work_.notify_one();
}

std::vector<std::vector<KeptFile>> StatThread::take_all() {
  std::deque<Folder> taken;
  std::exception_ptr failure;
  {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    if (idle_ && started_ < open_) work_.notify_one();
    // The walk answers the folders the thread has not taken up, from the last one back, while the
    // thread goes on from the first.
    while (started_ < open_) {
      Folder& folder = folders_[--open_];
      const bool answered = folder.answered;
      if (!answered) waiting_files_ -= folder.files.size();
      lock.unlock();
      if (!answered) answer(folder, folder.dir.get());
      lock.lock();
      ++done_;
    }
    answered_.wait(lock, [&] { return done_ == folders_.size(); });
    waiting_ = false;
    taken.swap(folders_);
    started_ = done_ = open_ = 0;
    failure = std::exchange(failure_, nullptr);
  }
  outstanding_ = 0;
  if (failure) std::rethrow_exception(failure);
  std::vector<std::vector<KeptFile>> out;
  out.reserve(taken.size());
  for (auto& folder : taken) out.push_back(std::move(folder.files));
  return out;
}

void StatThread::run() {
  std::unique_lock lock(mutex_);
  running_ = true;
  answered_.notify_one();
  while (!stopping_) {
    if (started_ == open_) {
      idle_ = true;
      work_.wait(lock, [&] {
        return stopping_ || (started_ < open_ && (waiting_files_ >= kWakeAfterFiles ||
                                                  open_ - started_ >= kWakeAfterFolders || waiting_));
      });
      idle_ = false;
      continue;
    }
    // A deque keeps its elements in place while the walk adds at the back.
    Folder& folder = folders_[started_++];
    const bool answered = folder.answered;
    if (!answered) waiting_files_ -= folder.files.size();
    lock.unlock();
    if (!answered) answer(folder, folder.dir.get());
    lock.lock();
    if (++done_ == folders_.size() && waiting_) answered_.notify_one();
  }
}

}  // namespace velmoria::documents
