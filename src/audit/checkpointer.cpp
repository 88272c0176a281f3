#include "audit/checkpointer.h"

#include <sqlite3.h>

#include <algorithm>

#include "audit/audit_store.h"
#include "core/child_process.h"
#include "core/log.h"

namespace velmoria::audit {

std::unique_ptr<Checkpointer> Checkpointer::start(const std::filesystem::path& path, Database& writer) {
  auto own = Database::open(path);
  if (!own) {
    log_line("[audit] checkpoints stay on the writer: {}", sanitize_for_log(own.error().message));
    return nullptr;
  }
  // The copy into the database is synced before the log starts over, whatever the writer's setting.
  if (auto set = own->exec("PRAGMA synchronous=FULL"); !set) {
    log_line("[audit] checkpoints stay on the writer: {}", sanitize_for_log(set.error().message));
    return nullptr;
  }
  // Its waits hold the writer back (see kRestartWait): short ones only.
  own->set_busy_timeout(static_cast<int>(kRestartWait.count()));
  // A log a reader let grow past the bound is cut back on the disk at the writer's first commit
  // after it starts over.
  if (auto size = writer.prepare("PRAGMA page_size"); size && size->step().value_or(false)) {
    const std::int64_t limit = std::int64_t{kLogFileKeptPages} * (size->column_int64(0) + 24) + 32;
    if (auto set = writer.exec(fmt::format("PRAGMA journal_size_limit={}", limit).c_str()); !set)
      log_line("[audit] the write-ahead log keeps its size: {}", sanitize_for_log(set.error().message));
  }
  return std::unique_ptr<Checkpointer>(new Checkpointer(std::move(*own), writer));
}

Checkpointer::Checkpointer(Database own, Database& writer) : own_(std::move(own)), writer_(writer.raw()) {
  thread_ = std::thread([this] { run(); });
  // Replaces the writer's own checkpoints (they are a hook of the same kind).
  sqlite3_wal_hook(writer_, &Checkpointer::on_commit, this);
}

Checkpointer::~Checkpointer() {
  sqlite3_wal_autocheckpoint(writer_, kCheckpointPages);  // unhooks this one
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

int Checkpointer::checkpoints() const {
  std::lock_guard lock(mutex_);
  return checkpoints_;
}

bool Checkpointer::due() const {
  // A log that started over since the last checkpoint is as far past the threshold as it is.
  return behind() && (pages_ < last_ || pages_ - last_ >= kCheckpointStep || pages_ >= kCheckpointHardPages);
}

int Checkpointer::on_commit(void* self, sqlite3* db, const char* schema, int pages) {
  auto* c = static_cast<Checkpointer*>(self);
  c->reported_.store(pages, std::memory_order_relaxed);
  if (pages < kCheckpointPages) return SQLITE_OK;
  bool wake;
  {
    std::lock_guard lock(c->mutex_);
    const bool was_behind = c->behind();
    c->pages_ = pages;
    ++c->commits_;
    // Woken when there is enough to copy, and at the first pages to copy, to watch for quiet.
    wake = c->due() || (!was_behind && c->behind());
  }
  if (wake) c->wake_.notify_one();
  // A thread that runs late (a loaded machine) would let the log grow without end: past the hard
  // bound and a step, the writer copies the log itself. No commit runs beside it (the writer is
  // here), so a copy around readers takes every page no reader still needs, without waiting on
  // anyone, and the next commit starts the log over. One of the thread's under way answers busy at
  // once: it is doing the same. A reader's snapshot keeps the pages after it in the log until the
  // reader ends, and nothing here waits for that; a copy that met one is tried again a step later,
  // not at every commit: each such copy makes the writer's next transactions slower (by about
  // 0.8 ms each, measured), and copies nothing more while the reader stays.
  int& met = c->writer_met_reader_at_;
  if (met > 0 && (pages < met || pages >= met + kCheckpointStep)) met = 0;
  if (pages >= kCheckpointHardPages + kCheckpointStep && met == 0) c->bound_log(db, schema);
  return SQLITE_OK;
}

void Checkpointer::bound_log(sqlite3* db, const char* schema) {
  for (int tries = 0; tries < 2; ++tries) {
    int log_pages = 0;
    int copied = 0;
    const int code = sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, &log_pages, &copied);
    if (code == SQLITE_OK) {
      writer_checkpoints_.fetch_add(1, std::memory_order_relaxed);
      if (copied < log_pages) writer_met_reader_at_ = std::max(log_pages, 1);
      std::lock_guard lock(mutex_);
      last_ = pages_;  // nothing left for the thread to copy
      return;
    }
    if (code != SQLITE_BUSY) {
      log_line("[audit] checkpoint failed: {}", sanitize_for_log(sqlite3_errmsg(db)));
      return;
    }
    // The thread's checkpoint holds the log, waiting for a gap between commits that a fast writer
    // never leaves: the writer waits a moment for it to end rather than outrun it. Its waits are
    // short (kRestartWait); a disk slower than that leaves the copy to the next commit.
    std::unique_lock lock(mutex_);
    if (!finished_.wait_for(lock, kWriterWaitsForCheckpoint, [&] { return !copying_ || stopping_; })) return;
    if (last_ >= pages_) return;  // it took what the writer had
  }
}

void Checkpointer::hold(bool held) {
  {
    std::lock_guard lock(mutex_);
    held_ = held;
  }
  wake_.notify_one();
}

void Checkpointer::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || (behind() && !held_); });
    if (stopping_) return;
    // Too little to copy during a stream of commits: copied once there is enough, or once the
    // writer has been quiet a while.
    while (!due()) {
      const std::uint64_t seen = commits_;
      if (wake_.wait_for(lock, kCheckpointWhenQuiet, [&] { return stopping_ || due(); })) break;
      if (commits_ == seen) break;
    }
    if (stopping_) return;
    if (held_) continue;
    const int pages = pages_;
    last_ = pages;
    copying_ = true;
    lock.unlock();
    // Around the writer and any reader, never waiting on either.
    int log_pages = 0;
    int copied = 0;
    int code = sqlite3_wal_checkpoint_v2(own_.raw(), "main", SQLITE_CHECKPOINT_PASSIVE, &log_pages, &copied);
    // Past the hard bound: the rest of the writer's new pages too, waiting a moment (kRestartWait)
    // for its commit to end and for readers to leave the log, so that its next commit starts the
    // log over. Readers in short transactions leave it within the wait. One that stayed (a
    // snapshot held for long) is waited on again only after a pause, not at every commit: each
    // wait holds the writer as long. With every page copied no reader is in the way.
    const auto now = std::chrono::steady_clock::now();
    if (code == SQLITE_OK && pages >= kCheckpointHardPages && (copied >= log_pages || now >= restart_again_at_)) {
      code = sqlite3_wal_checkpoint_v2(own_.raw(), "main", SQLITE_CHECKPOINT_RESTART, &log_pages, &copied);
      if (code == SQLITE_OK) {
        restarts_.fetch_add(1, std::memory_order_relaxed);
        restart_pause_ = kRestartWait;
      } else if (code == SQLITE_BUSY) {
        restart_again_at_ = std::chrono::steady_clock::now() + restart_pause_;
        restart_pause_ = std::min<std::chrono::milliseconds>(2 * restart_pause_, kRestartAgainAfter);
      }
    }
    if (code != SQLITE_OK && code != SQLITE_BUSY)
      log_line("[audit] checkpoint failed: {}", sanitize_for_log(sqlite3_errmsg(own_.raw())));
    lock.lock();
    ++checkpoints_;
    copying_ = false;
    finished_.notify_all();
  }
}

}  // namespace velmoria::audit
