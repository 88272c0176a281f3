// Copies the write-ahead log back into the database on a thread of its own, so that a writer's
// commit never waits for a checkpoint and its syncs. The writer's connection stops checkpointing
// by itself and tells this thread, after each commit, how long its log has grown.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "audit/sqlite_db.h"

namespace velmoria::audit {

// Log pages past which a checkpoint starts: SQLite's own default for a connection that
// checkpoints by itself.
inline constexpr int kCheckpointPages = 1000;
// Log pages past which the checkpoint waits for the writer instead of copying around it: a steady
// stream of commits would otherwise keep the log from ever starting over. A step past it, the
// writer checkpoints by itself whatever the thread does.
inline constexpr int kCheckpointHardPages = 4 * kCheckpointPages;
// Past the threshold, a stream of commits wakes the thread again only once the log has grown this
// many pages since the last checkpoint began: each checkpoint syncs the database file, and one
// every few commits put a second sync beside many a commit's own.
inline constexpr int kCheckpointStep = 256;
// A writer quiet this long with pages not yet copied has the rest copied, so that its next commit
// starts the log over.
inline constexpr std::chrono::milliseconds kCheckpointWhenQuiet{50};
// How long the thread's checkpoint that starts the log over waits, at most, for the writer's commit
// and then for readers to leave the log. It holds the writer's lock while it waits for readers, so
// the next commit waits as long: a reader holding a snapshot (a long export, say) must not hold
// every row back with it.
inline constexpr std::chrono::milliseconds kRestartWait{100};
// After a checkpoint that could not start the log over for a reader, the thread waits on readers
// again only after a pause, doubled after each such checkpoint up to this and back to kRestartWait
// after one that worked: a reader that holds one snapshot for long costs the writer a short wait
// that seldom, while readers that come and go in short transactions are soon waited out.
inline constexpr std::chrono::seconds kRestartAgainAfter{2};
// How long a writer past the hard bound waits for the thread's checkpoint to end before it goes on
// without copying the log itself; its next commit tries again.
inline constexpr std::chrono::milliseconds kWriterWaitsForCheckpoint{250};
// The write-ahead log's file is cut back to this many pages' worth when the log starts over: a log a
// reader let grow past the bound does not keep its size on the disk once the reader is gone.
inline constexpr int kLogFileKeptPages = 2 * kCheckpointHardPages;

class Checkpointer {
 public:
  // A thread with a connection of its own to the database at `path`, woken by `writer`'s commits
  // from now on. None when that connection cannot be opened: the writer then keeps checkpointing
  // by itself.
  static std::unique_ptr<Checkpointer> start(const std::filesystem::path& path, Database& writer);

  // Stops the thread and joins it; the writer checkpoints by itself again. A checkpoint under way
  // finishes first. The writer's close still checkpoints the whole log.
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Checkpoints finished since the start, for tests.
  int checkpoints() const;
  // The log's length in pages after the writer's last commit, for tests.
  int log_pages() const { return reported_.load(std::memory_order_relaxed); }
  // Checkpoints the writer ran itself past the hard bound, for tests.
  int writer_checkpoints() const { return writer_checkpoints_.load(std::memory_order_relaxed); }
  // Checkpoints of the thread's that started the log over (past the hard bound, with no reader in
  // the way), for tests.
  int restarts() const { return restarts_.load(std::memory_order_relaxed); }
  // Keeps the thread from starting a checkpoint until released, as a loaded machine runs it late
  // (for tests). One under way finishes.
  void hold(bool held);

 private:
  Checkpointer(Database own, Database& writer);
  static int on_commit(void* self, struct sqlite3* db, const char* schema, int pages);
  // Past the hard bound and a step: the writer's own checkpoint, on its own connection.
  void bound_log(struct sqlite3* db, const char* schema);
  void run();
  // With the lock held: pages past the threshold not yet copied, and enough of them to copy now.
  bool behind() const { return pages_ >= kCheckpointPages && pages_ != last_; }
  bool due() const;

  Database own_;
  struct sqlite3* writer_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;  // a checkpoint of the thread's ended
  int pages_ = 0;        // the log's length after the last commit past the threshold, in pages
  int last_ = 0;         // the log's length when the last checkpoint began
  std::uint64_t commits_ = 0;  // commits past the threshold, to tell a quiet writer
  bool stopping_ = false;
  bool held_ = false;
  bool copying_ = false;  // the thread's checkpoint is under way
  int checkpoints_ = 0;
  std::atomic<int> writer_checkpoints_{0};
  std::atomic<int> restarts_{0};
  // The writer's own: the log's length when its last checkpoint met a reader that still holds
  // pages of it, 0 when none did.
  int writer_met_reader_at_ = 0;
  // The thread's own: when it next waits on readers, and the pause after the next that fails.
  std::chrono::steady_clock::time_point restart_again_at_{};
  std::chrono::milliseconds restart_pause_ = kRestartWait;
  std::atomic<int> reported_{0};  // every commit's, below the threshold too
  std::thread thread_;  // last: started once everything it reads is in place
};

}  // namespace velmoria::audit
