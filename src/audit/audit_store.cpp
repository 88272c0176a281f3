#include "audit/audit_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "audit/canonical_json.h"
#include "core/app_paths.h"
#include "core/child_process.h"
#include "core/log.h"
#include "core/text/sha256.h"
#include "core/text/time_text.h"
#include "core/text/uuid.h"

namespace velmoria::audit {
namespace {

// Runs on every open; each statement is idempotent.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS audit_log (
    id              TEXT PRIMARY KEY NOT NULL,
    timestamp_utc   TEXT NOT NULL,
    action_type     TEXT NOT NULL,
    source_workflow TEXT,
    payload         TEXT NOT NULL,
    user_confirmed  INTEGER NOT NULL,
    rolling_hash    TEXT NOT NULL UNIQUE,
    inserted_at     INTEGER NOT NULL DEFAULT (strftime('%s', 'now'))
);
CREATE INDEX IF NOT EXISTS idx_audit_inserted ON audit_log(inserted_at);
-- First layer of append-only enforcement: rows are never rewritten.
CREATE TRIGGER IF NOT EXISTS audit_log_no_update
BEFORE UPDATE ON audit_log
BEGIN
    SELECT RAISE(ABORT, 'audit_log is append-only: UPDATE refused');
END;
-- Second layer of append-only enforcement: rows are never removed.
CREATE TRIGGER IF NOT EXISTS audit_log_no_delete
BEFORE DELETE ON audit_log
BEGIN
    SELECT RAISE(ABORT, 'audit_log is append-only: DELETE refused');
END;
)sql";

// The chain follows insertion order (rowid), never the wall clock: a clock stepped back must not
// reorder the log or read as tampering.
constexpr std::string_view kSelectNewestHash = "SELECT rolling_hash FROM audit_log ORDER BY rowid DESC LIMIT 1";
constexpr std::string_view kInsert =
    "INSERT INTO audit_log (id, timestamp_utc, action_type, source_workflow, payload, user_confirmed, rolling_hash) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr std::string_view kSelectAll =
    "SELECT rowid, id, timestamp_utc, action_type, source_workflow, payload, user_confirmed, rolling_hash "
    "FROM audit_log ORDER BY rowid ASC";
constexpr std::string_view kSelectWindow =
    "SELECT rowid, id, timestamp_utc, action_type, source_workflow, payload, user_confirmed, rolling_hash "
    "FROM audit_log WHERE rowid > ?1 ORDER BY rowid ASC LIMIT ?2";
constexpr std::string_view kCountModelCalls =
    "SELECT COUNT(*) FROM audit_log WHERE rowid > ?1 AND action_type = 'router_invoke'";

// Rolls back unless committed, so every early return leaves the log as it was.
class Transaction {
 public:
  explicit Transaction(Database& db) : db_(db) {}
  ~Transaction() {
    if (open_) (void)db_.exec("ROLLBACK");
  }
  Expected<void, SqliteError> begin_immediate() {
    TRY_VOID(db_.exec("BEGIN IMMEDIATE"));
    open_ = true;
    return {};
  }
  Expected<void, SqliteError> commit() {
    TRY_VOID(db_.exec("COMMIT"));
    open_ = false;
    return {};
  }

 private:
  Database& db_;
  bool open_ = false;
};

template <class T>
Expected<T, AuditError> db(Expected<T, SqliteError> result) {
  if (!result) return std::unexpected(AuditError::database(result.error()));
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*result);
}

RawRowView view_of(const Statement& row) {
  RawRowView v;
  v.rowid = row.column_int64(0);
  v.id = row.column_text(1);
  v.timestamp_utc = row.column_text(2);
  v.action_type = row.column_text(3);
  if (!row.column_is_null(4)) v.source_workflow = row.column_text(4);
  v.payload_text = row.column_text(5);
  v.user_confirmed = row.column_int64(6) != 0;
  v.rolling_hash = row.column_text(7);
  return v;
}

AuditError unreadable_payload(std::string_view column, const JsonReadError& e) {
  return AuditError::database(fmt::format("conversion error in column {} (payload): {}", column, e.message));
}

}  // namespace

std::string AuditError::display() const {
  switch (kind) {
    case Kind::Database: return "sqlite: " + message;
    case Kind::Io: return "io: " + message;
    case Kind::Json: return "json: " + message;
    case Kind::NoAppData: return "could not resolve OS-standard app data directory";
  }
  return message;
}

std::string compute_rolling_hash(std::optional<std::string_view> previous_hash, std::string_view id,
                                 std::string_view timestamp_utc, std::string_view action_type,
                                 std::optional<std::string_view> source_workflow, std::string_view payload_text,
                                 bool user_confirmed) {
  text::Sha256 h;
  h.update(previous_hash.value_or(kChainSeed));
  h.update("|").update(id);
  h.update("|").update(timestamp_utc);
  h.update("|").update(action_type);
  h.update("|").update(source_workflow.value_or(std::string_view{}));
  h.update("|").update(payload_text);
  h.update("|").update(user_confirmed ? "1" : "0");
  return h.finish_hex();
}

Expected<std::filesystem::path, AuditError> audit_db_path(const Context& context) {
  auto folder = resolve_product_folder(context);
  if (!folder) return std::unexpected(AuditError::no_app_data());
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) return std::unexpected(AuditError::io(ec.message()));
  return *folder / "audit.db";
}

Expected<AuditStore, AuditError> AuditStore::open(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos)
    return std::unexpected(AuditError::database("path contains a NUL byte"));
  auto database = TRY(db(Database::open(path)));
  database.set_busy_timeout(kBusyTimeoutMs);
  AuditStore store(std::move(database));
  TRY_VOID(store.ensure_schema());
  return store;
}

Expected<void, AuditError> AuditStore::ensure_schema() {
  auto read_version = [this]() -> Expected<std::int64_t, AuditError> {
    auto q = TRY(db(db_.prepare("PRAGMA schema_version")));
    if (!TRY(db(q.step()))) return std::unexpected(AuditError::database("schema_version answered no row"));
    return q.column_int64(0);
  };
  if (schema_version_ >= 0 && TRY(read_version()) == schema_version_) return {};
  TRY_VOID(db(db_.exec(kSchema)));
  schema_version_ = TRY(read_version());
  return {};
}

Expected<AuditEntry, AuditError> AuditStore::append(const Clock& clock, ActionType action,
                                                    const std::optional<std::string>& source_workflow,
                                                    const Json& payload, bool user_confirmed) {
  std::lock_guard lock(*mutex_);
  Transaction tx(db_);
  TRY_VOID(db(tx.begin_immediate()));
  TRY_VOID(ensure_schema());

  std::optional<std::string> previous;
  {
    auto query = TRY(db(db_.prepare(kSelectNewestHash)));
    // A failed read must fail the write: chaining from the seed instead would plant a break.
    if (TRY(db(query.step()))) previous = std::string(query.column_text(0));
  }

  AuditEntry entry;
  entry.id = text::uuid_v4();
  entry.timestamp_utc = text::rfc3339_utc(clock.now());
  entry.action_type = action;
  entry.source_workflow = source_workflow;
  entry.payload = canonicalize_value(hash_long_strings(payload));
  entry.user_confirmed = user_confirmed;
  auto payload_text = canonical_text(entry.payload);
  if (!payload_text) return std::unexpected(AuditError::json(payload_text.error().message));
  std::optional<std::string_view> source;
  if (source_workflow) source = *source_workflow;
  entry.rolling_hash = compute_rolling_hash(previous, entry.id, entry.timestamp_utc, as_str(action), source,
                                            *payload_text, user_confirmed);

  auto insert = TRY(db(db_.prepare(kInsert)));
  TRY_VOID(db(insert.bind_text(1, entry.id)));
  TRY_VOID(db(insert.bind_text(2, entry.timestamp_utc)));
  TRY_VOID(db(insert.bind_text(3, as_str(action))));
  TRY_VOID(db(insert.bind_optional_text(4, source_workflow)));
  TRY_VOID(db(insert.bind_text(5, *payload_text)));
  TRY_VOID(db(insert.bind_int64(6, user_confirmed ? 1 : 0)));
  TRY_VOID(db(insert.bind_text(7, entry.rolling_hash)));
  (void)TRY(db(insert.step()));
  TRY_VOID(db(tx.commit()));
  return entry;
}

Expected<void, AuditError> AuditStore::scan_raw(const std::function<bool(const RawRowView&)>& visit) {
  std::lock_guard lock(*mutex_);
  auto query = TRY(db(db_.prepare(kSelectAll)));
  while (TRY(db(query.step())))
    if (!visit(view_of(query))) break;
  return {};
}

Expected<std::vector<RawAuditRow>, AuditError> AuditStore::list_raw() {
  std::vector<RawAuditRow> rows;
  std::optional<AuditError> failure;
  TRY_VOID(scan_raw([&](const RawRowView& v) {
    auto payload = parse_json(v.payload_text);
    if (!payload) {
      failure = unreadable_payload("4", payload.error());
      return false;
    }
    RawAuditRow row;
    row.rowid = v.rowid;
    row.id = v.id;
    row.timestamp_utc = v.timestamp_utc;
    row.action_type = v.action_type;
    if (v.source_workflow) row.source_workflow = std::string(*v.source_workflow);
    row.payload = std::move(*payload);
    row.user_confirmed = v.user_confirmed;
    row.rolling_hash = v.rolling_hash;
    rows.push_back(std::move(row));
    return true;
  }));
  if (failure) return std::unexpected(std::move(*failure));
  return rows;
}

Expected<AuditWindow, AuditError> AuditStore::list_since_rowid(std::int64_t cursor) {
  std::lock_guard lock(*mutex_);
  auto query = TRY(db(db_.prepare(kSelectWindow)));
  TRY_VOID(db(query.bind_int64(1, cursor)));
  TRY_VOID(db(query.bind_int64(2, kWindowRows)));
  AuditWindow window;
  window.last_rowid = cursor;
  while (TRY(db(query.step()))) {
    RawRowView v = view_of(query);
    window.last_rowid = v.rowid;
    auto action = action_type_from_str(v.action_type);
    if (!action) {
      log_line("[audit] skipping row {} with unknown action_type '{}' (written by a newer app version?)",
               sanitize_for_log(v.id), sanitize_for_log(v.action_type));
      continue;
    }
    auto payload = parse_json(v.payload_text);
    if (!payload) {
      // One damaged row must not stop every later upload: pass over it and say so.
      log_line("[audit] skipping row {} with unreadable payload ({})", sanitize_for_log(v.id),
               sanitize_for_log(payload.error().message));
      continue;
    }
    AuditEntry entry;
    entry.id = v.id;
    entry.timestamp_utc = v.timestamp_utc;
    entry.action_type = *action;
    if (v.source_workflow) entry.source_workflow = std::string(*v.source_workflow);
    entry.payload = std::move(*payload);
    entry.user_confirmed = v.user_confirmed;
    entry.rolling_hash = v.rolling_hash;
    window.rows.emplace_back(v.rowid, std::move(entry));
  }
  return window;
}

Expected<std::uint64_t, AuditError> AuditStore::count_model_calls_after(std::int64_t cursor) {
  std::lock_guard lock(*mutex_);
  auto query = TRY(db(db_.prepare(kCountModelCalls)));
  TRY_VOID(db(query.bind_int64(1, cursor)));
  if (!TRY(db(query.step()))) return 0;
  return static_cast<std::uint64_t>(query.column_int64(0));
}

namespace {

// The process's writing connection and the file it has open.
struct Writer {
  std::mutex mutex;
  std::filesystem::path path;
  dev_t device = 0;
  ino_t inode = 0;
  std::optional<AuditStore> store;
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

}  // namespace

Expected<AuditEntry, AuditError> log_action(const Context& context, ActionType action,
                                            std::optional<std::string> source_workflow, const Json& payload,
                                            bool user_confirmed) {
  auto path = TRY(audit_db_path(context));
  Writer& w = writer();
  std::lock_guard lock(w.mutex);
  // A file removed or replaced since the last write gets a new connection: writing on would put
  // rows into a file nobody can see any more.
  if (!w.store || w.path != path || !same_file(path, w.device, w.inode)) {
    w.store.reset();
    auto store = TRY(AuditStore::open(path));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(AuditError::io(std::strerror(errno)));
    w.store.emplace(std::move(store));
    w.path = path;
    w.device = st.st_dev;
    w.inode = st.st_ino;
  }
  auto entry = w.store->append(context.clock(), action, source_workflow, payload, user_confirmed);
  if (!entry) w.store.reset();  // start from a fresh connection next time
  return entry;
}

}  // namespace velmoria::audit
