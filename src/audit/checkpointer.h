// Copies the write-ahead log back into the database on a thread of its own, so that a writer's
// commit never waits for a checkpoint and its syncs. The writer's connection stops checkpointing
// by itself and tells this thread, after each commit, how long its log has grown.
#pragma once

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
// stream of commits would otherwise keep the log from ever starting over.
inline constexpr int kCheckpointHardPages = 4 * kCheckpointPages;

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

 private:
  Checkpointer(Database own, Database& writer);
  static int on_commit(void* self, struct sqlite3* db, const char* schema, int pages);
  void run();

  Database own_;
  struct sqlite3* writer_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  int pages_ = 0;        // the log's length after the last commit, in pages
  bool stopping_ = false;
  int checkpoints_ = 0;
  std::thread thread_;  // last: started once everything it reads is in place
};

}  // namespace velmoria::audit
