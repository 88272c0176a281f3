// log_action: the process's one writing connection to its audit log, and the group commit that
// lets callers writing at the same time share one transaction, and so one sync.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <stop_token>
#include <thread>
#include <algorithm>
#include <map>
#include <mutex>

#include "audit/audit_store.h"
#include "audit/head_seal.h"
#include "audit/queue_file.h"
#include "core/atomic_file.h"
#include "core/child_process.h"
#include "core/log.h"
#include "core/state_file.h"

namespace velmoria::audit {
namespace {

// The files SQLite keeps beside a database; a damaged one is set aside with them.
constexpr const char* kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

// How often at most the head is also copied into the file beside the log. That copy is what tells
// a log removed or replaced while no process had it open; a copy that lags the log is no break.
constexpr std::chrono::seconds kOutsideHeadEvery{1};

// Past this size a queue file whose rows are all in the log is emptied. Until then the committed
// rows stay in it: a restart reads them back and skips them by their ids.
constexpr std::uint64_t kEmptyQueueAbove = 64 << 10;
// Past this size a queue file that is never found with all its rows in the log (rows keep arriving
// while the last ones commit) is rewritten with only the rows still waiting.
constexpr std::uint64_t kRewriteQueueAbove = 1 << 20;

// One caller's row, waiting for a commit.
struct Request {
  Context context;  // a copy: the caller of a queued row has moved on by the time it is written
  std::filesystem::path path;
  PreparedRow row;
  Durability durability;
  // Answered already, its line in the queue file: the writer frees it once it is written.
  bool queued = false;
  std::string line;            // a queued row's line in the queue file
  std::uint64_t generation = 0;  // which claim of that file it went into
  std::uint64_t start = 0;       // where its line starts in the file
  std::uint64_t end = 0;         // and where it ends
  std::optional<Expected<AuditEntry, AuditError>> answer;
};

// The queue file of one log as this process holds it.
struct Queue {
  std::optional<QueueFile> file;  // none: another process holds it, or it could not be opened
  // The file holds rows the in-memory queue does not (left by an earlier process, or kept after
  // their commit failed): the next group for the log takes its rows from the file.
  bool from_file = false;
  std::optional<Context> context;  // the last queuing caller's, for the rows read back
  std::chrono::steady_clock::time_point claimed_at;
  std::uint64_t generation = 0;  // this claim's number among the process's claims
  // The bytes of the file, from its start, whose rows are in the log (or were read back into a
  // group): the rest is what a failed commit leaves to read back.
  std::uint64_t committed = 0;
};

// How long a log whose queue file another process holds is written row by row before the file is
// tried again.
constexpr std::chrono::seconds kClaimAgainAfter{1};

// The process's writing connection and the file it has open. Only the caller writing a group
// (the one that found no group under way) touches the connection.
struct Connection {
  std::filesystem::path path;
  dev_t device = 0;
  ino_t inode = 0;
  std::optional<AuditStore> store;
  // The head last written to the log at `path`, kept across reconnections: a file removed or
  // replaced since then is told in the new log.
  std::optional<AuditAnchor> head;
  // When the head was last copied into the file beside the log; never, at first.
  std::optional<std::chrono::steady_clock::time_point> outside_head_at;
  // Rows committed without a sync since the last one: the head must not be copied beside the log
  // before they are on the disk, or a power cut could leave a copy naming rows the log lost.
  bool unsynced = false;
  // Set by the last hand-over of the head to the keyring: when the head waiting there is due, and
  // when a sealed head that waits for its sync is to be synced and handed over.
  std::optional<std::chrono::steady_clock::time_point> keep_due;
  std::optional<std::chrono::steady_clock::time_point> sync_due;
};

struct Writer {
  std::mutex mutex;  // guards everything but `connection`
  std::condition_variable answered;
  std::vector<Request*> queue;
  bool writing = false;
  std::map<std::string, Queue, std::less<>> queues;  // by log path, once claimed or tried
  // Logs beside which no queue file was found, and when that was last looked at.
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> no_queue_file;
  std::uint64_t claims = 0;
  Connection connection;
  // The timer that keeps the sealed head in the keyring when its window closes, without waiting
  // for a next write: what it is due to do, and when it wakes next (max: only when told; min:
  // awake, it looks again before it sleeps).
  std::optional<std::chrono::steady_clock::time_point> keep_due;
  std::optional<std::chrono::steady_clock::time_point> sync_due;
  std::chrono::steady_clock::time_point keeper_wakes = std::chrono::steady_clock::time_point::min();
  bool keeper_told = false;
  std::condition_variable_any keeper_wake;
  std::jthread keeper;  // last: stopped and joined before the rest goes

  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
};

Writer& writer() {
  static Writer w;
  return w;
}

// The connection keeps its file open, so that file's inode number cannot pass to a new file while
// the connection lives: the same device and inode at the path means the same file.
bool same_file(const std::filesystem::path& path, dev_t device, ino_t inode) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

// What can still be read of a damaged log, oldest first, up to the first unreadable row.
struct Readable {
  std::uint64_t rows = 0;
  std::optional<std::string> last_hash;
  std::optional<AuditAnchor> head;  // the log's own head, when it can be read
};

Readable readable_part(const std::filesystem::path& path) {
  Readable out;
  // Read where it is, when the log was moved and a link left at its name.
  auto file = log_file_behind(path);
  // SQLite would wait forever on a FIFO at one of the names: only regular files are read.
  if (!file || !check_log_files(*file)) return out;
  auto database = Database::open_read_only(*file);
  if (!database) return out;
  // A root page past a cut end makes SQLite refuse the whole schema; this reads it all the same,
  // so the rows before the damage can still be walked. Nothing is written on this connection.
  (void)database->exec("PRAGMA writable_schema=ON");
  if (auto head = database->prepare("SELECT rows, last_hash FROM audit_head WHERE id = 1"); head) {
    if (auto row = head->step(); row && *row)
      out.head = AuditAnchor{static_cast<std::uint64_t>(head->column_int64(0)), std::string(head->column_text(1))};
  }
  auto query = database->prepare("SELECT rolling_hash FROM audit_log ORDER BY rowid ASC");
  if (!query) return out;
  while (true) {
    auto row = query->step();
    if (!row || !*row) break;
    ++out.rows;
    out.last_hash = std::string(query->column_text(0));
  }
  return out;
}

// Moves the damaged database (with its journals and an older version's head file, which belong to
// it) out of the way and answers what the new log's first row records about it. `known` is the
// head this process last wrote there.
Expected<Json, AuditError> set_aside_damaged(const std::filesystem::path& path, const AuditError& cause,
                                             const std::optional<AuditAnchor>& known,
                                             std::chrono::system_clock::time_point now) {
  Readable readable = readable_part(path);
  auto file_head = read_anchor(path);
  auto aside = set_aside_unusable(path, now);
  if (!aside) return std::unexpected(AuditError::io(aside.error().display()));
  for (const char* suffix : kCompanionSuffixes) {
    auto from = path.native() + suffix;
    if (name_taken(from)) (void)::rename(from.c_str(), (aside->native() + suffix).c_str());
  }
  if (name_taken(anchor_path(path)))
    (void)::rename(anchor_path(path).c_str(), anchor_path(*aside).c_str());

  Json notice{{"event", "damaged_log_set_aside"},
              {"set_aside", aside->filename().string()},
              {"error", cause.display()},
              {"readable_rows", readable.rows},
              {"last_readable_hash", readable.last_hash ? Json(*readable.last_hash) : Json(nullptr)}};
  // The surest head first: the one this process wrote, then the log's own, then a file's.
  std::optional<AuditAnchor> head = known ? known : readable.head;
  if (!head && file_head && *file_head) head = **file_head;
  if (head) {
    notice["anchor_rows"] = head->rows;
    notice["anchor_last_hash"] = head->last_hash;
  }
  log_line("[audit] {} is damaged ({}); set aside as {} after {} readable rows, last readable hash {}",
           path.string(), sanitize_for_log(cause.display()), aside->string(), readable.rows,
           readable.last_hash.value_or("none"));
  return notice;
}

// Writes `rows` to the log at `path` in one transaction on the process's connection.
Expected<std::vector<AuditEntry>, AuditError> write_group(Connection& c, const Clock& clock,
                                                          const std::filesystem::path& path,
                                                          std::vector<PreparedRow>& rows, Durability durability) {
  if (c.path.native() != path.native()) {
    if (c.store && c.unsynced) (void)c.store->sync();  // the log left behind keeps its rows too
    c.store.reset();
    c.head.reset();
    c.outside_head_at.reset();  // another log: its head goes beside it at its first write
    c.unsynced = false;
  }
  // A file removed or replaced since the last write gets a new connection: writing on would put
  // rows into a file nobody can see any more.
  if (!c.store || !same_file(path, c.device, c.inode)) {
    c.store.reset();
    TRY_VOID(create_audit_folder(path));
    auto store = TRY(AuditStore::connect(path));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(AuditError::io(std::strerror(errno)));
    if (c.head) store.remember_head(*c.head);
    c.store.emplace(std::move(store));
    c.path = path;
    c.device = st.st_dev;
    c.inode = st.st_ino;
  }
  // A file cut at rest under the open connection: the write might not reach the missing pages.
  if (auto whole = check_not_cut(c.store->file()); !whole) {
    c.store.reset();
    return std::unexpected(whole.error());
  }
  auto entries = c.store->append_batch(clock, std::move(rows), durability);
  if (!entries) {
    c.store.reset();  // start from a fresh connection next time
    return entries;
  }
  c.head = c.store->last_written_head();
  // A synced commit puts every earlier one of the log on the disk with it.
  c.unsynced = durability == Durability::process;
  return entries;
}

// Writes one group of rows bound for the same log, setting a damaged file aside first when the
// write finds one.
Expected<std::vector<AuditEntry>, AuditError> write_group_or_recover(Connection& c, const Context& context,
                                                                     const std::filesystem::path& path,
                                                                     std::vector<PreparedRow>& rows,
                                                                     Durability durability) {
  auto entries = write_group(c, context.clock(), path, rows, durability);
  if (entries || !entries.error().damaged_file()) return entries;

  c.store.reset();
  auto notice = set_aside_damaged(path, entries.error(), c.path.native() == path.native() ? c.head : std::nullopt, context.now());
  if (!notice) return std::unexpected(notice.error());
  c.head.reset();
  forget_kept_head(path);  // the new log's first row names the old head; its own is kept at once
  c.outside_head_at.reset();  // the new log's head beside it at once, in place of the one set aside
  c.unsynced = false;
  std::vector<PreparedRow> first;
  first.push_back(TRY(prepare_row(ActionType::AuditIntegrity, std::string("audit_store"), *notice, false)));
  TRY_VOID(write_group(c, context.clock(), path, first, Durability::disk));
  return write_group(c, context.clock(), path, rows, durability);
}

// Writes every queued request, each run of requests bound for the same log in one transaction,
// and sets their answers. A throw fails the rest of the group rather than leaving it unanswered.
void write_queued(Connection& c, const std::vector<Request*>& queued) {
  std::size_t i = 0;
  try {
    while (i < queued.size()) {
      std::size_t end = i + 1;
      while (end < queued.size() && queued[end]->path.native() == queued[i]->path.native()) ++end;
      std::vector<PreparedRow> rows;
      rows.reserve(end - i);
      // One row that must be on the disk syncs the whole commit.
      Durability durability = Durability::process;
      for (std::size_t k = i; k < end; ++k) {
        rows.push_back(std::move(queued[k]->row));
        if (queued[k]->durability == Durability::disk) durability = Durability::disk;
      }
      auto entries = write_group_or_recover(c, queued[i]->context, queued[i]->path, rows, durability);
      for (std::size_t k = i; k < end; ++k) {
        if (entries) queued[k]->answer.emplace(std::move((*entries)[k - i]));
        else queued[k]->answer.emplace(std::unexpected(entries.error()));
      }
      i = end;
    }
  } catch (const std::exception& e) {
    c.store.reset();  // in whatever state the throw left it
    for (; i < queued.size(); ++i)
      if (!queued[i]->answer) queued[i]->answer.emplace(std::unexpected(AuditError::io(e.what())));
  } catch (...) {
    c.store.reset();
    for (; i < queued.size(); ++i)
      if (!queued[i]->answer) queued[i]->answer.emplace(std::unexpected(AuditError::io("the write threw")));
  }
}

// Hands the connection's sealed head to the keyring once its rows are on the disk, so the keyring
// never names a row a power cut could take back. A head whose rows wait for a sync is synced and
// handed over when the keyring would next take it.
void keep_head(Connection& c) {
  c.sync_due.reset();
  if (!c.store || !c.head || !c.store->last_head_sealed()) return;
  if (c.unsynced) {
    const auto now = std::chrono::steady_clock::now();
    c.sync_due = std::max(next_keep_at(c.path), c.outside_head_at.value_or(now) + kOutsideHeadEvery);
    return;
  }
  if (auto due = keep_sealed_head(c.path, *c.head, c.store->sealing_keyring()))
    c.keep_due = c.keep_due ? std::min(*c.keep_due, *due) : *due;
}

// Copies the head just written into the file beside the log, at most once per kOutsideHeadEvery.
// It runs after the group's callers have their answers, while the next group waits, so that it
// never copies the head of a log the next group has already set aside.
void copy_head_outside(Connection& c) {
  const auto now = std::chrono::steady_clock::now();
  if (!c.store || !c.head) return;
  if (!c.outside_head_at || now - *c.outside_head_at >= kOutsideHeadEvery) {
    c.outside_head_at = now;
    if (c.unsynced) {
      if (auto synced = c.store->sync(); !synced) {
        log_line("[audit] could not sync the log before copying its head: {}",
                 sanitize_for_log(synced.error().display()));
        keep_head(c);  // the copy waits for a sync that works; the keyring's hand-over too
        return;
      }
      c.unsynced = false;
    }
    if (auto saved = save_state(anchor_path(c.path), *c.head); !saved)
      log_line("[audit] could not copy the head beside the log: {}", sanitize_for_log(saved.error().display()));
  }
  // After every group: the keyring takes the head at most once a window, and writes it when the
  // window closes.
  keep_head(c);
}

// The queue of the log at `path`, claimed at its first use by this process. `create` makes the
// file when it is missing; a reader only takes in a file that is there.
Queue* queue_for(Writer& w, const std::filesystem::path& path, bool create) {
  const auto now = std::chrono::steady_clock::now();
  if (auto it = w.queues.find(path.native()); it != w.queues.end()) {
    Queue& q = it->second;
    if (q.file ? q.file->still_at_path() : now - q.claimed_at < kClaimAgainAfter) return &q;
    // Removed or replaced under us, or held by another process when last tried: claimed anew. Rows
    // queued into the old file are still in the queue and are written all the same.
    w.queues.erase(it);
  }
  if (!create) {
    // Looked for at most once per kClaimAgainAfter, not at every row: only an earlier version
    // leaves such a file.
    auto absent = w.no_queue_file.find(path.native());
    if (absent != w.no_queue_file.end() && now - absent->second < kClaimAgainAfter) return nullptr;
    if (::access(queue_path(path).c_str(), F_OK) != 0) {
      w.no_queue_file[path.native()] = now;
      return nullptr;
    }
    if (absent != w.no_queue_file.end()) w.no_queue_file.erase(absent);
  }
  Queue& q = w.queues[path.native()];
  q.claimed_at = now;
  q.generation = ++w.claims;
  auto folder = create_audit_folder(path);
  auto claimed = folder ? QueueFile::claim(path) : std::unexpected(folder.error());
  if (!claimed) {
    log_line("[audit] rows for {} are written before they are answered: {}", path.string(),
             sanitize_for_log(claimed.error().display()));
  } else if (*claimed) {
    q.file = std::move(**claimed);
    q.from_file = q.file->size() > 0;  // rows an earlier process answered and did not commit
  }
  return &q;
}

// Whether rows queued for the log at `path` wait in the queue (only those of one claim of its file
// when `generation` is given).
bool has_queued_rows(const Writer& w, std::string_view path, std::optional<std::uint64_t> generation = std::nullopt) {
  return std::any_of(w.queue.begin(), w.queue.end(), [&](const Request* r) {
    return r->queued && r->path.native() == path && (!generation || r->generation == *generation);
  });
}

// Takes everything queued as the next group. A log whose queue file holds rows the queue does not
// gives the group the file's rows instead of its queued ones, which are all in the file too.
std::vector<Request*> take_group(Writer& w) {
  std::vector<Request*> group = std::move(w.queue);
  w.queue.clear();
  for (auto& [path, q] : w.queues) {
    if (!q.from_file || !q.file) continue;
    auto rows = q.file->read_rows(q.committed);
    if (!rows) {
      log_line("[audit] could not read the rows queued for {}: {}", path, sanitize_for_log(rows.error().display()));
      continue;
    }
    q.from_file = false;
    const std::uint64_t from = q.committed;
    q.committed = q.file->size();  // a failure of this group sets it back to `from`
    std::erase_if(group, [&](Request* r) {
      if (!r->queued || r->path.native() != path || r->generation != q.generation) return false;
      delete r;
      return true;
    });
    std::vector<Request*> replay;
    replay.reserve(rows->size());
    for (PreparedRow& row : *rows)
      replay.push_back(new Request{q.context.value_or(Context::process()), path, std::move(row), Durability::disk,
                                   true, {}, q.generation, from, q.committed, std::nullopt});
    group.insert(group.begin(), replay.begin(), replay.end());
  }
  return group;
}

// What a group held of one log's queue file: its rows of the file's current claim.
struct GroupSpan {
  std::optional<AuditError> failure;
  std::optional<std::uint64_t> start;  // the first of those rows' lines
  std::uint64_t end = 0;               // the end of the last
};

// After a group's commit: frees its queued rows and moves each log's committed mark past them, or
// back before them where their commit failed, so that the next group reads them from the file.
// A file whose rows are all in the log is emptied once it has grown past kEmptyQueueAbove.
// `queued` holds the group's queued rows alone: a caller's own request may be gone by now, since
// its caller returns as soon as it finds its answer.
void finish_group(Writer& w, std::vector<Request*>& queued) {
  std::map<std::string, GroupSpan, std::less<>> logs;
  for (Request* r : queued) {
    auto it = w.queues.find(r->path.native());
    if (it != w.queues.end() && it->second.generation == r->generation) {
      GroupSpan& span = logs[r->path.native()];
      if (r->answer && !*r->answer && !span.failure) span.failure = r->answer->error();
      span.start = std::min(span.start.value_or(r->start), r->start);
      span.end = std::max(span.end, r->end);
    }
    delete r;
  }
  queued.clear();
  for (auto& [path, span] : logs) {
    Queue& q = w.queues.find(path)->second;
    if (!q.file) continue;
    if (span.failure) {
      log_line("[audit] queued rows could not be written to {} ({}); they wait in {}", path,
               sanitize_for_log(span.failure->display()), queue_path(path).string());
      q.committed = std::min(q.committed, *span.start);
      q.from_file = true;
      continue;
    }
    q.committed = std::max(q.committed, span.end);
    Expected<void, AuditError> done;
    if (!has_queued_rows(w, path, q.generation)) {
      if (q.file->size() > kEmptyQueueAbove && q.committed >= q.file->size()) {
        done = q.file->clear();
        if (done) q.committed = 0;
      }
    } else if (q.file->size() > kRewriteQueueAbove) {
      std::string waiting;
      for (const Request* r : w.queue)
        if (r->queued && r->path.native() == path && r->generation == q.generation) waiting += r->line;
      done = q.file->replace(waiting);
      if (done) {
        // The waiting rows now stand at the start of the new file, in the same order.
        q.committed = 0;
        std::uint64_t at = 0;
        for (Request* r : w.queue)
          if (r->queued && r->path.native() == path && r->generation == q.generation) {
            r->start = at;
            at += r->line.size();
            r->end = at;
          }
      }
    }
    if (!done) {
      // The file keeps rows the log has: a restart reads them back and skips them by their ids.
      log_line("[audit] could not empty {}: {}", queue_path(path).string(), sanitize_for_log(done.error().display()));
    }
  }
}

void keep_heads_on_time(std::stop_token stop);

// Takes what the connection is due to do for the keyring into the writer's timer and wakes the
// timer when that is sooner than it would wake. With the lock held.
void schedule_keeping(Writer& w) {
  Connection& c = w.connection;
  w.sync_due = c.sync_due;
  if (c.keep_due) w.keep_due = w.keep_due ? std::min(*w.keep_due, *c.keep_due) : *c.keep_due;
  c.keep_due.reset();
  std::optional<std::chrono::steady_clock::time_point> due = w.sync_due;
  if (w.keep_due && (!due || *w.keep_due < *due)) due = w.keep_due;
  if (!due) return;
  if (!w.keeper.joinable()) {
    w.keeper = std::jthread([](std::stop_token stop) { keep_heads_on_time(std::move(stop)); });
    return;
  }
  if (*due < w.keeper_wakes) {
    w.keeper_told = true;
    w.keeper_wake.notify_one();
  }
}

// The timer's thread: at each due time it takes the connection as a group's writer does, syncs
// and hands over a head that waited for its sync, and writes the heads whose window has closed.
void keep_heads_on_time(std::stop_token stop) {
  Writer& w = writer();
  std::unique_lock lock(w.mutex);
  while (!stop.stop_requested()) {
    std::optional<std::chrono::steady_clock::time_point> due = w.sync_due;
    if (w.keep_due && (!due || *w.keep_due < *due)) due = w.keep_due;
    w.keeper_told = false;
    const auto now = std::chrono::steady_clock::now();
    if (!due || now < *due) {
      w.keeper_wakes = due.value_or(std::chrono::steady_clock::time_point::max());
      if (due) w.keeper_wake.wait_until(lock, stop, *due, [&] { return w.keeper_told; });
      else w.keeper_wake.wait(lock, stop, [&] { return w.keeper_told; });
      w.keeper_wakes = std::chrono::steady_clock::time_point::min();
      continue;
    }
    if (w.writing) {
      w.answered.wait(lock);
      continue;
    }
    w.writing = true;
    const bool sync = w.sync_due && *w.sync_due <= now;
    if (sync) w.sync_due.reset();
    if (w.keep_due && *w.keep_due <= now) w.keep_due.reset();
    lock.unlock();
    Connection& c = w.connection;
    std::optional<std::chrono::steady_clock::time_point> next;
    try {
      bool failed = false;
      if (sync && c.store && c.unsynced) {
        if (auto synced = c.store->sync(); synced) {
          c.unsynced = false;
        } else {
          failed = true;
          log_line("[audit] could not sync the log before keeping its head: {}", sanitize_for_log(synced.error().display()));
        }
      }
      if (sync) keep_head(c);
      if (failed) c.sync_due = now + kOutsideHeadEvery;  // asked again, not at once
      next = keep_due_heads();
    } catch (const std::exception& e) {
      log_line("[audit] could not keep the log's head in the keyring: {}", sanitize_for_log(e.what()));
    }
    lock.lock();
    if (next) c.keep_due = c.keep_due ? std::min(*c.keep_due, *next) : *next;
    if (sync && c.sync_due) w.sync_due = c.sync_due;
    if (c.keep_due) w.keep_due = w.keep_due ? std::min(*w.keep_due, *c.keep_due) : *c.keep_due;
    c.keep_due.reset();
    w.writing = false;
    w.answered.notify_all();
  }
}

// Writes everything queued by now as one group. Called with the lock held and no group under way.
void write_one_group(Writer& w, std::unique_lock<std::mutex>& lock) {
  std::vector<Request*> group = take_group(w);
  std::vector<Request*> queued;
  for (Request* r : group)
    if (r->queued) queued.push_back(r);
  w.writing = true;
  lock.unlock();
  write_queued(w.connection, group);
  group.clear();  // from here on a waiting caller may find its answer and be gone
  lock.lock();
  finish_group(w, queued);
  w.answered.notify_all();  // the group has its answers
  lock.unlock();
  try {
    copy_head_outside(w.connection);
  } catch (const std::exception& e) {
    log_line("[audit] could not copy the head beside the log: {}", sanitize_for_log(e.what()));
  }
  lock.lock();
  schedule_keeping(w);
  w.writing = false;
  w.answered.notify_all();
}

// Waits until `request` has its answer, writing groups itself whenever none is under way.
void wait_for_answer(Writer& w, std::unique_lock<std::mutex>& lock, const Request& request) {
  while (!request.answer) {
    if (w.writing) {
      w.answered.wait(lock);
      continue;
    }
    // No group under way: this caller writes everything queued so far, its own row among them.
    write_one_group(w, lock);
  }
}

Expected<AuditEntry, AuditError> failed_row(ActionType action, AuditError error) {
  // Callers go on without the row; the log is where its absence is told.
  log_line("[audit] could not write a {} row: {}", as_str(action), sanitize_for_log(error.display()));
  return std::unexpected(std::move(error));
}

}  // namespace

void keep_log_heads() {
  Writer& w = writer();
  std::unique_lock lock(w.mutex);
  w.answered.wait(lock, [&] { return !w.writing; });
  w.writing = true;  // the connection is this caller's until the end
  lock.unlock();
  Connection& c = w.connection;
  try {
    if (c.store && c.head && c.store->last_head_sealed()) {
      auto synced = c.unsynced ? c.store->sync() : Expected<void, AuditError>{};
      if (synced) {
        c.unsynced = false;
        (void)keep_sealed_head(c.path, *c.head, c.store->sealing_keyring());
      }
    }
    keep_sealed_heads_now();
  } catch (const std::exception& e) {
    log_line("[audit] could not keep the log's head at exit: {}", sanitize_for_log(e.what()));
  }
  lock.lock();
  w.writing = false;
  w.answered.notify_all();
}

Expected<AuditEntry, AuditError> log_action(const Context& context, ActionType action,
                                            std::optional<std::string> source_workflow, const Json& payload,
                                            bool user_confirmed, Durability durability) {
  auto path = audit_db_location(context);
  if (!path) return failed_row(action, path.error());
  // Redaction and encoding happen here, on the caller's thread, while another group commits.
  auto row = prepare_row(action, source_workflow, payload, user_confirmed);
  if (!row) return failed_row(action, row.error());

  Request request{context, std::move(*path), std::move(*row), durability, false, {}, 0, 0, 0, std::nullopt};
  Writer& w = writer();
  std::unique_lock lock(w.mutex);
  w.queue.push_back(&request);
  wait_for_answer(w, lock, request);
  auto answer = std::move(*request.answer);
  return answer ? std::move(answer) : failed_row(action, answer.error());
}

std::vector<Expected<std::string, AuditError>> log_actions(const Context& context, std::span<const ActionRow> rows,
                                                           Durability durability) {
  std::vector<Expected<std::string, AuditError>> answers;
  answers.reserve(rows.size());
  auto path = audit_db_location(context);
  if (!path) {
    for (const ActionRow& row : rows) answers.emplace_back(std::unexpected(failed_row(row.action, path.error()).error()));
    return answers;
  }
  // Sized once: the writer holds pointers to them until they are answered.
  std::vector<std::optional<Request>> requests(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ActionRow& row = rows[i];
    // Only the ids go back, so the stored values are never built as trees.
    auto prepared = prepare_row(row.action, row.source_workflow, row.payload, row.user_confirmed, PayloadKept::text);
    if (!prepared) {
      answers.emplace_back(std::unexpected(failed_row(row.action, prepared.error()).error()));
      continue;
    }
    requests[i].emplace(Request{context, *path, std::move(*prepared), durability, false, {}, 0, 0, 0, std::nullopt});
    answers.emplace_back(std::string());
  }

  Writer& w = writer();
  std::unique_lock lock(w.mutex);
  // Queued together under one hold of the lock: the next group takes them all, in this order.
  for (auto& request : requests)
    if (request) w.queue.push_back(&*request);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!requests[i]) continue;
    wait_for_answer(w, lock, *requests[i]);
    auto answer = std::move(*requests[i]->answer);
    if (answer) answers[i] = std::move(answer->id);
    else answers[i] = std::unexpected(failed_row(rows[i].action, answer.error()).error());
  }
  return answers;
}

Expected<std::string, AuditError> queue_action(const Context& context, ActionType action,
                                               std::optional<std::string> source_workflow, const Json& payload,
                                               bool user_confirmed) {
  auto path = audit_db_location(context);
  if (!path) return std::unexpected(failed_row(action, path.error()).error());
  // Only the row's id goes back to the caller, so its stored value is never built as a tree.
  auto row = prepare_row(action, source_workflow, payload, user_confirmed, PayloadKept::text);
  if (!row) return std::unexpected(failed_row(action, row.error()).error());

  Writer& w = writer();
  std::unique_lock lock(w.mutex);
  // Rows an earlier version left answered in the queue file go in first, with this group.
  if (Queue* q = queue_for(w, *path, false)) q->context = context;
  Request request{context, std::move(*path), std::move(*row), Durability::disk, false, {}, 0, 0, 0, std::nullopt};
  w.queue.push_back(&request);
  wait_for_answer(w, lock, request);
  auto answer = std::move(*request.answer);
  if (!answer) return std::unexpected(failed_row(action, answer.error()).error());
  return std::move(answer->id);
}

void settle_queued(const std::filesystem::path& path) {
  Writer& w = writer();
  std::unique_lock lock(w.mutex);
  (void)queue_for(w, path, false);  // takes in what an earlier process left
  bool wrote = false;
  while (true) {
    if (w.writing) {
      w.answered.wait(lock);
      continue;
    }
    auto it = w.queues.find(path.native());
    const bool left_in_file = it != w.queues.end() && it->second.file && it->second.from_file;
    const bool waiting = left_in_file || has_queued_rows(w, path.native());
    // One group of its own at most: rows whose commit fails stay in the file, and the reader goes on.
    if (!waiting || wrote) return;
    write_one_group(w, lock);
    wrote = true;
  }
}

}  // namespace velmoria::audit
