#include "documents/catalog_stats.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

namespace velmoria::documents {
namespace {
// Files waiting before a sleeping thread is woken: waking it for every folder of ten files cost
// more than its calls.
constexpr std::size_t kWakeAfterFiles = 128;
}  // namespace

StatThread::~StatThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void StatThread::answer(int dir_fd, std::vector<KeptFile>& files) const {
  for (auto& file : files) {
    const auto slash = file.relative.rfind('/');
    const char* name = file.relative.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    file.error = ::fstatat(dir_fd, name, &file.status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    then_(file);
  }
}

void StatThread::hand(int dir_fd, std::vector<KeptFile> files) {
  if (files.empty()) return;
  outstanding_ += files.size();
  Folder folder{UniqueFd(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0)), std::move(files)};
  if (folder.dir && !thread_.joinable() && !no_thread_) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      no_thread_ = true;
    }
  }
  // Without a copy of the handle or a thread, the walk makes the calls itself, as it goes.
  if (!folder.dir || no_thread_) {
    answer(dir_fd, folder.files);
    folder.answered = true;
    folder.dir.reset();
  }
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    // Answered here before any thread ran: the folders before it were too.
    if (folder.answered && !thread_.joinable()) ++started_, ++done_;
    if (!folder.answered) waiting_files_ += folder.files.size();
    folders_.push_back(std::move(folder));
    open_ = folders_.size();
    wake = idle_ && waiting_files_ >= kWakeAfterFiles;
  }
  if (wake) work_.notify_one();
}

std::vector<std::vector<KeptFile>> StatThread::take_all() {
  std::deque<Folder> taken;
  {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    if (idle_ && started_ < open_) work_.notify_one();
    // The walk answers the folders the thread has not taken up, from the last one back, while the
    // thread goes on from the first.
    while (started_ < open_) {
      Folder& folder = folders_[--open_];
      if (!folder.answered) waiting_files_ -= folder.files.size();
      lock.unlock();
      if (!folder.answered) {
        answer(folder.dir.get(), folder.files);
        folder.dir.reset();
      }
      lock.lock();
      ++done_;
    }
    answered_.wait(lock, [&] { return done_ == folders_.size(); });
    waiting_ = false;
    taken.swap(folders_);
    started_ = done_ = open_ = 0;
  }
  outstanding_ = 0;
  std::vector<std::vector<KeptFile>> out;
  out.reserve(taken.size());
  for (auto& folder : taken) out.push_back(std::move(folder.files));
  return out;
}

void StatThread::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (started_ == open_) {
      idle_ = true;
      work_.wait(lock, [&] {
        return stopping_ || (started_ < open_ && (waiting_files_ >= kWakeAfterFiles || waiting_));
      });
      idle_ = false;
      continue;
    }
    // A deque keeps its elements in place while the walk adds at the back.
    Folder& folder = folders_[started_++];
    if (!folder.answered) waiting_files_ -= folder.files.size();
    lock.unlock();
    if (!folder.answered) {
      answer(folder.dir.get(), folder.files);
      folder.dir.reset();
    }
    lock.lock();
    if (++done_ == folders_.size() && waiting_) answered_.notify_one();
  }
}

}  // namespace velmoria::documents
