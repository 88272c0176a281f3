// The status calls of the files a catalog walk keeps, and their entries made from them, on a
// thread of their own so that the walk reads its next folders meanwhile. The walk hands over each
// folder's kept files and takes them all back, answered and in the order handed over, whenever it
// needs to know which of them still stand (the document budget, the end of a root).
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.h"
#include "documents/catalog.h"

namespace velmoria::documents {

// A file the walk keeps: its path in the root (ending in its name) and lower-case extension, then
// its status, taken without following a link, and what the thread's `then` made of it.
struct KeptFile {
  std::string relative;
  std::string extension;
  int error = 0;  // errno of the status call; 0 when it answered
  struct stat status{};
  std::optional<DocumentEntry> entry{};
};

class StatThread {
 public:
  // `then` runs after each status call, on the thread.
  explicit StatThread(std::function<void(KeptFile&)> then) : then_(std::move(then)) {}
  ~StatThread();
  StatThread(const StatThread&) = delete;
  StatThread& operator=(const StatThread&) = delete;

  // The files of one folder, named relative to `dir_fd` (held open here on a copy of it). Made
  // here and now if no thread or no copy can be had.
  void hand(int dir_fd, std::vector<KeptFile> files);

  // Waits until every file handed over has its status, making the calls the thread has not begun
  // alongside it; gives them back, in the order handed over.
  std::vector<std::vector<KeptFile>> take_all();

  // Files handed over and not yet taken back.
  std::size_t outstanding() const { return outstanding_; }

 private:
  struct Folder {
    UniqueFd dir;
    std::vector<KeptFile> files;
    bool answered = false;
  };
  // The status calls of the folder's files, named relative to `dir_fd`; lets go of its copy.
  void answer(Folder& folder, int dir_fd);
  void run();

  const std::function<void(KeptFile&)> then_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable answered_;
  std::deque<Folder> folders_;
  std::size_t started_ = 0;        // folders the thread took up
  std::size_t open_ = 0;           // folders it may take up (the walk takes the rest)
  std::size_t done_ = 0;           // folders it finished
  std::size_t waiting_files_ = 0;  // files of the folders not yet taken up
  bool running_ = false;           // the thread has begun
  bool idle_ = false;              // the thread waits for work
  bool waiting_ = false;           // the walk waits for answers
  bool stopping_ = false;
  std::exception_ptr failure_;     // the first thrown by `then`
  std::atomic<std::size_t> held_{0};  // copies of folder handles held
  std::size_t outstanding_ = 0;    // the walk's own count, read without the lock
  bool no_thread_ = false;
  std::thread thread_;
};

}  // namespace velmoria::documents
