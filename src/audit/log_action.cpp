// log_action: the process's one writing connection to its audit log, and the group commit that
// lets callers writing at the same time share one transaction, and so one sync.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "audit/audit_store.h"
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

// One caller's row, waiting for a commit.
struct Request {
  const Context* context;
  std::filesystem::path path;
  PreparedRow row;
  Durability durability;
  std::optional<Expected<AuditEntry, AuditError>> answer;
};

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
};

struct Writer {
  std::mutex mutex;  // guards `queue` and `writing`
  std::condition_variable answered;
  std::vector<Request*> queue;
  bool writing = false;
  Connection connection;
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
  auto database = Database::open_read_only(path);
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
    if (::access(from.c_str(), F_OK) == 0) (void)::rename(from.c_str(), (aside->native() + suffix).c_str());
  }
  if (std::filesystem::exists(anchor_path(path)))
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
    auto store = TRY(AuditStore::open(path));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(AuditError::io(std::strerror(errno)));
    if (c.head) store.remember_head(*c.head);
    c.store.emplace(std::move(store));
    c.path = path;
    c.device = st.st_dev;
    c.inode = st.st_ino;
  }
  // A file cut at rest under the open connection: the write might not reach the missing pages.
  if (auto whole = check_not_cut(path); !whole) {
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
      auto entries = write_group_or_recover(c, *queued[i]->context, queued[i]->path, rows, durability);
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

// Copies the head just written into the file beside the log, at most once per kOutsideHeadEvery.
// It runs after the group's callers have their answers, while the next group waits, so that it
// never copies the head of a log the next group has already set aside.
void copy_head_outside(Connection& c) {
  const auto now = std::chrono::steady_clock::now();
  if (!c.store || !c.head || (c.outside_head_at && now - *c.outside_head_at < kOutsideHeadEvery)) return;
  c.outside_head_at = now;
  if (c.unsynced) {
    if (auto synced = c.store->sync(); !synced) {
      log_line("[audit] could not sync the log before copying its head: {}", sanitize_for_log(synced.error().display()));
      return;  // the copy waits for a sync that works
    }
    c.unsynced = false;
  }
  if (auto saved = save_state(anchor_path(c.path), *c.head); !saved)
    log_line("[audit] could not copy the head beside the log: {}", sanitize_for_log(saved.error().display()));
}

}  // namespace

Expected<AuditEntry, AuditError> log_action(const Context& context, ActionType action,
                                            std::optional<std::string> source_workflow, const Json& payload,
                                            bool user_confirmed, Durability durability) {
  auto failed = [&](AuditError error) -> Expected<AuditEntry, AuditError> {
    // Callers go on without the row; the log is where its absence is told.
    log_line("[audit] could not write a {} row: {}", as_str(action), sanitize_for_log(error.display()));
    return std::unexpected(std::move(error));
  };
  auto path = audit_db_location(context);
  if (!path) return failed(path.error());
  // Redaction and encoding happen here, on the caller's thread, while another group commits.
  auto row = prepare_row(action, source_workflow, payload, user_confirmed);
  if (!row) return failed(row.error());

  Request request{&context, std::move(*path), std::move(*row), durability, std::nullopt};
  Writer& w = writer();
  std::unique_lock lock(w.mutex);
  w.queue.push_back(&request);
  while (!request.answer) {
    if (w.writing) {
      w.answered.wait(lock);
      continue;
    }
    // No group under way: this caller writes everything queued so far, its own row among them.
    std::vector<Request*> group = std::move(w.queue);
    w.queue.clear();
    w.writing = true;
    lock.unlock();
    write_queued(w.connection, group);
    lock.lock();
    w.answered.notify_all();  // the group has its answers
    lock.unlock();
    try {
      copy_head_outside(w.connection);
    } catch (const std::exception& e) {
      log_line("[audit] could not copy the head beside the log: {}", sanitize_for_log(e.what()));
    }
    lock.lock();
    w.writing = false;
    w.answered.notify_all();
  }
  auto answer = std::move(*request.answer);
  return answer ? std::move(answer) : failed(answer.error());
}

}  // namespace velmoria::audit
