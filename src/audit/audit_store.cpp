#include "audit/audit_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "audit/canonical_json.h"
#include "core/app_paths.h"
#include "core/child_process.h"
#include "core/log.h"
#include "core/state_file.h"
#include "core/text/redact.h"
#include "core/text/sha256.h"
#include "core/text/time_text.h"
#include "core/text/utf8.h"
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
constexpr std::string_view kCountRows = "SELECT COUNT(*) FROM audit_log";
constexpr std::string_view kHasHash = "SELECT 1 FROM audit_log WHERE rolling_hash = ?1";

// The files SQLite keeps beside a database. It gives them the database's own mode.
constexpr const char* kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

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

// Checked before any column is read as text: reading converts the value in place.
std::string storage_problem(const Statement& row) {
  static constexpr const char* kNames[] = {"rowid", "id", "timestamp_utc", "action_type", "source_workflow",
                                           "payload", "user_confirmed", "rolling_hash"};
  auto kind = [](int type) -> std::string_view {
    switch (type) {
      case SQLITE_INTEGER: return "an integer";
      case SQLITE_FLOAT: return "a real";
      case SQLITE_BLOB: return "a blob";
      case SQLITE_NULL: return "null";
      default: return "text";
    }
  };
  for (int i = 1; i <= 7; ++i) {
    int type = row.column_type(i);
    bool fits = i == 6   ? type == SQLITE_INTEGER
                : i == 4 ? type == SQLITE_TEXT || type == SQLITE_NULL
                         : type == SQLITE_TEXT;
    if (!fits) return fmt::format("{} stored as {}", kNames[i], kind(type));
  }
  auto flag = row.column_int64(6);
  if (flag != 0 && flag != 1) return fmt::format("user_confirmed stored as {}", flag);
  return {};
}

RawRowView view_of(const Statement& row) {
  RawRowView v;
  v.storage_problem = storage_problem(row);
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

bool AuditError::damaged_file() const {
  int primary = sqlite_code & 0xff;
  return kind == Kind::Database && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB);
}

std::filesystem::path anchor_path(const std::filesystem::path& db_path) {
  return std::filesystem::path(db_path.native() + ".anchor");
}

Expected<std::optional<AuditAnchor>, std::string> read_anchor(const std::filesystem::path& db_path) {
  auto path = anchor_path(db_path);
  auto text = read_state_text(path);
  if (!text) return std::unexpected(text.error().display());
  if (!*text) return std::optional<AuditAnchor>{};
  auto anchor = parse_state<AuditAnchor>(**text);
  if (!anchor) return std::unexpected(fmt::format("{}: {}", path.string(), anchor.error()));
  return std::optional<AuditAnchor>(std::move(*anchor));
}

namespace {

// The rules read UTF-8; ill-formed bytes become U+FFFD first, as the stored text has them anyway.
std::string redact_text(const std::string& s, const text::Redactor& redactor) {
  return redactor.redact(text::is_valid_utf8(s) ? s : text::repair_utf8(s));
}

Json redact_value(const Json& value, const text::Redactor& redactor) {
  switch (value.type()) {
    case Json::value_t::string: return redact_text(value.get_ref<const std::string&>(), redactor);
    case Json::value_t::array: {
      Json out = Json::array();
      for (const auto& element : value) out.push_back(redact_value(element, redactor));
      return out;
    }
    case Json::value_t::object: {
      Json out = Json::object();
      for (const auto& [key, element] : value.items()) {
        Json redacted = redact_value(element, redactor);
        if (redacted.is_string()) {
          // The member as a logged JSON body would show it: "api_key":"..." hides its value there.
          Json member = Json::object();
          member[redact_text(key, redactor)] = redacted;
          auto text = dump_json(member);
          if (!text) {
            redacted = "[redacted]";
          } else if (auto hidden = redactor.redact(*text); hidden != *text) {
            auto back = parse_json(hidden);
            const std::string& name = member.begin().key();
            bool same_shape = back && back->is_object() && back->size() == 1 && back->contains(name) &&
                              (*back)[name].is_string();
            // A rule that ran past the value's end leaves no JSON to read back: hide the whole value.
            redacted = same_shape ? (*back)[name] : Json("[redacted]");
          }
        }
        out[redact_text(key, redactor)] = std::move(redacted);
      }
      return out;
    }
    default: return value;
  }
}

}  // namespace

Json redact_payload(const Json& payload) {
  const text::Redactor* redactor = text::Redactor::shared();
  if (!redactor) return "[redacted]";  // no table: keep nothing rather than everything
  return redact_value(payload, *redactor);
}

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
  // SQLite would create the file 0644 (less the umask) and its journals with the same mode; made
  // here first, the file and every journal are the member's alone. Older files are narrowed too.
  {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      (void)::fchmod(fd, 0600);
      ::close(fd);
    }
    for (const char* suffix : kCompanionSuffixes)
      (void)::chmod((path.native() + suffix).c_str(), 0600);  // absent ones fail harmlessly
  }
  auto database = TRY(db(Database::open(path)));
  database.set_busy_timeout(kBusyTimeoutMs);
  AuditStore store(std::move(database), path);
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

Expected<std::uint64_t, AuditError> AuditStore::rows_up_to(const std::optional<std::string>& newest,
                                                         std::optional<Json>& notice) {
  if (newest && head_ && head_->hash == *newest) return head_->rows;
  auto anchor = read_anchor(path_);
  if (anchor && *anchor && newest && (*anchor)->last_hash == *newest) return (*anchor)->rows;

  auto count = [&]() -> Expected<std::uint64_t, AuditError> {
    if (!newest) return 0;
    auto q = TRY(db(db_.prepare(kCountRows)));
    if (!TRY(db(q.step()))) return 0;
    return static_cast<std::uint64_t>(q.column_int64(0));
  };
  if (!anchor) {
    notice = Json{{"event", "head_anchor_unreadable"}, {"error", anchor.error()}};
    return count();
  }
  if (!*anchor) return count();  // a log from before anchors, or a new one
  const AuditAnchor& a = **anchor;
  bool reached = false;
  if (newest) {
    auto q = TRY(db(db_.prepare(kHasHash)));
    TRY_VOID(db(q.bind_text(1, a.last_hash)));
    reached = TRY(db(q.step()));
  }
  // An anchor behind the log is a write whose anchor did not land (a crash, another process);
  // a log that no longer holds the anchored row lost rows from its end.
  if (!reached && a.rows > 0)
    notice = Json{{"event", "head_anchor_not_in_log"}, {"anchor_rows", a.rows}, {"anchor_last_hash", a.last_hash}};
  return count();
}

Expected<AuditEntry, AuditError> AuditStore::insert(const Clock& clock, const std::optional<std::string>& previous,
                                                    Row row) {
  AuditEntry entry;
  entry.id = text::uuid_v4();
  entry.timestamp_utc = text::rfc3339_utc(clock.now());
  entry.action_type = row.action;
  if (row.source_workflow) {
    const text::Redactor* redactor = text::Redactor::shared();
    entry.source_workflow = redactor ? redact_text(*row.source_workflow, *redactor) : std::string("[redacted]");
  }
  // Long strings are digests before redaction runs, which bounds the rules' work; their text
  // never reaches the database either way.
  entry.payload = canonicalize_value(redact_payload(hash_long_strings(row.payload)));
  entry.user_confirmed = row.user_confirmed;
  auto payload_text = canonical_text(entry.payload);
  if (!payload_text) return std::unexpected(AuditError::json(payload_text.error().message));
  std::optional<std::string_view> source;
  if (entry.source_workflow) source = *entry.source_workflow;
  entry.rolling_hash = compute_rolling_hash(previous, entry.id, entry.timestamp_utc, as_str(row.action), source,
                                            *payload_text, row.user_confirmed);

  auto statement = TRY(db(db_.prepare(kInsert)));
  TRY_VOID(db(statement.bind_text(1, entry.id)));
  TRY_VOID(db(statement.bind_text(2, entry.timestamp_utc)));
  TRY_VOID(db(statement.bind_text(3, as_str(row.action))));
  TRY_VOID(db(statement.bind_optional_text(4, entry.source_workflow)));
  TRY_VOID(db(statement.bind_text(5, *payload_text)));
  TRY_VOID(db(statement.bind_int64(6, row.user_confirmed ? 1 : 0)));
  TRY_VOID(db(statement.bind_text(7, entry.rolling_hash)));
  (void)TRY(db(statement.step()));
  return entry;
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
  std::optional<Json> notice;
  std::uint64_t rows = TRY(rows_up_to(previous, notice));
  if (notice) {
    (*notice)["log_rows"] = rows;
    auto written = TRY(insert(clock, previous, Row{ActionType::AuditIntegrity, "audit_store", *notice, false}));
    previous = written.rolling_hash;
    ++rows;
  }
  auto entry = TRY(insert(clock, previous, Row{action, source_workflow, payload, user_confirmed}));
  TRY_VOID(db(tx.commit()));
  head_ = Head{rows + 1, entry.rolling_hash};

  if (notice) {
    log_line("[audit] the head anchor of {} does not fit the log ({}); recorded in the log", path_.string(),
             sanitize_for_log(notice->dump()));
    if (std::filesystem::exists(anchor_path(path_))) {
      auto kept = set_aside_unusable(anchor_path(path_), clock.now());
      if (!kept) log_line("[audit] could not set the old head anchor aside: {}", kept.error().display());
    }
  }
  // The row is committed whatever happens here; a missing anchor only weakens the next check.
  if (auto saved = save_state(anchor_path(path_), AuditAnchor{head_->rows, head_->hash}); !saved)
    log_line("[audit] could not write the head anchor: {}", saved.error().display());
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

// What can still be read of a damaged log, oldest first, up to the first unreadable row.
struct Readable {
  std::uint64_t rows = 0;
  std::optional<std::string> last_hash;
};

Readable readable_part(const std::filesystem::path& path) {
  Readable out;
  auto database = Database::open_read_only(path);
  if (!database) return out;
  // A root page past a cut end makes SQLite refuse the whole schema; this reads it all the same,
  // so the rows before the damage can still be walked. Nothing is written on this connection.
  (void)database->exec("PRAGMA writable_schema=ON");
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

// Moves the damaged database (with its journals and anchor, which belong to it) out of the way
// and answers what the new log's first row records about it.
Expected<Json, AuditError> set_aside_damaged(const std::filesystem::path& path, const AuditError& cause,
                                             std::chrono::system_clock::time_point now) {
  Readable readable = readable_part(path);
  auto anchor = read_anchor(path);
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
  if (anchor && *anchor) {
    notice["anchor_rows"] = (*anchor)->rows;
    notice["anchor_last_hash"] = (*anchor)->last_hash;
  }
  log_line("[audit] {} is damaged ({}); set aside as {} after {} readable rows, last readable hash {}",
           path.string(), sanitize_for_log(cause.display()), aside->string(), readable.rows,
           readable.last_hash.value_or("none"));
  return notice;
}

Expected<AuditEntry, AuditError> write_locked(Writer& w, const Context& context, const std::filesystem::path& path,
                                              ActionType action, const std::optional<std::string>& source_workflow,
                                              const Json& payload, bool user_confirmed) {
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

}  // namespace

Expected<AuditEntry, AuditError> log_action(const Context& context, ActionType action,
                                            std::optional<std::string> source_workflow, const Json& payload,
                                            bool user_confirmed) {
  auto failed = [&](AuditError error) -> Expected<AuditEntry, AuditError> {
    // Callers go on without the row; the log is where its absence is told.
    log_line("[audit] could not write a {} row: {}", as_str(action), sanitize_for_log(error.display()));
    return std::unexpected(std::move(error));
  };
  auto path = audit_db_path(context);
  if (!path) return failed(path.error());
  Writer& w = writer();
  std::lock_guard lock(w.mutex);
  auto entry = write_locked(w, context, *path, action, source_workflow, payload, user_confirmed);
  if (entry || !entry.error().damaged_file()) return entry ? std::move(entry) : failed(entry.error());

  w.store.reset();
  auto notice = set_aside_damaged(*path, entry.error(), context.now());
  if (!notice) return failed(notice.error());
  auto first = write_locked(w, context, *path, ActionType::AuditIntegrity, std::string("audit_store"), *notice, false);
  if (!first) return failed(first.error());
  entry = write_locked(w, context, *path, action, source_workflow, payload, user_confirmed);
  return entry ? std::move(entry) : failed(entry.error());
}

}  // namespace velmoria::audit
