#include "audit/audit_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "audit/canonical_json.h"
#include "audit/head_seal.h"
#include "core/app_paths.h"
#include "core/child_process.h"
#include "core/json_text.h"
#include "core/log.h"
#include "core/safe_open.h"
#include "core/state_file.h"
#include "core/text/hex.h"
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
-- The newest row as the last write left it; one row, moved in the same transaction as the rows.
CREATE TABLE IF NOT EXISTS audit_head (
    id        INTEGER PRIMARY KEY CHECK (id = 1),
    rows      INTEGER NOT NULL,
    last_hash TEXT NOT NULL
);
CREATE TRIGGER IF NOT EXISTS audit_head_no_delete
BEFORE DELETE ON audit_head
BEGIN
    SELECT RAISE(ABORT, 'audit_head is kept: DELETE refused');
END;
-- The head's seal under the key kept in the keyring, moved with the head; NULL while no key could
-- be had.
CREATE TABLE IF NOT EXISTS audit_head_seal (
    id  INTEGER PRIMARY KEY CHECK (id = 1),
    mac TEXT
);
)sql";

// The chain follows insertion order (rowid), never the wall clock: a clock stepped back must not
// reorder the log or read as tampering.
constexpr std::string_view kSelectNewestHash = "SELECT rolling_hash FROM audit_log ORDER BY rowid DESC LIMIT 1";
constexpr std::string_view kInsert =
    "INSERT INTO audit_log (id, timestamp_utc, action_type, source_workflow, payload, user_confirmed, rolling_hash) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr std::string_view kSelectAfter =
    "SELECT rowid, id, timestamp_utc, action_type, source_workflow, payload, user_confirmed, rolling_hash "
    "FROM audit_log WHERE rowid > ?1 ORDER BY rowid ASC LIMIT ?2";
constexpr std::string_view kSelectWindow =
    "SELECT rowid, id, timestamp_utc, action_type, source_workflow, payload, user_confirmed, rolling_hash "
    "FROM audit_log WHERE rowid > ?1 ORDER BY rowid ASC LIMIT ?2";
constexpr std::string_view kCountModelCalls =
    "SELECT COUNT(*) FROM audit_log WHERE rowid > ?1 AND action_type = 'router_invoke'";
constexpr std::string_view kCountRows = "SELECT COUNT(*) FROM audit_log";
constexpr std::string_view kHasHash = "SELECT 1 FROM audit_log WHERE rolling_hash = ?1";
constexpr std::string_view kHasId = "SELECT 1 FROM audit_log WHERE id = ?1";
constexpr std::string_view kSelectHead = "SELECT rows, last_hash FROM audit_head WHERE id = 1";
constexpr std::string_view kSelectSeal = "SELECT mac FROM audit_head_seal WHERE id = 1";
constexpr std::string_view kUpsertSeal =
    "INSERT INTO audit_head_seal (id, mac) VALUES (1, ?1) ON CONFLICT (id) DO UPDATE SET mac = excluded.mac";
constexpr std::string_view kUpsertHead =
    "INSERT INTO audit_head (id, rows, last_hash) VALUES (1, ?1, ?2) "
    "ON CONFLICT (id) DO UPDATE SET rows = excluded.rows, last_hash = excluded.last_hash";

// Steps a statement that answers no row and leaves it reset for its next use.
Expected<void, SqliteError> run(Statement& statement) {
  auto stepped = statement.step();
  statement.reset();
  if (!stepped) return std::unexpected(stepped.error());
  return {};
}

// Rolls back unless committed, so every early return leaves the log as it was. The three
// statements are the connection's own, prepared once.
class Transaction {
 public:
  Transaction(Statement& begin, Statement& commit, Statement& rollback)
      : begin_(begin), commit_(commit), rollback_(rollback) {}
  ~Transaction() {
    if (open_) (void)run(rollback_);
  }
  Expected<void, SqliteError> begin_immediate() {
    TRY_VOID(run(begin_));
    open_ = true;
    return {};
  }
  Expected<void, SqliteError> commit() {
    TRY_VOID(run(commit_));
    open_ = false;
    return {};
  }

 private:
  Statement& begin_;
  Statement& commit_;
  Statement& rollback_;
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

bool name_taken(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

AuditError not_a_log_file(const IoError& error) {
  return AuditError{AuditError::Kind::Database, error.display(), SQLITE_NOTADB};
}

bool is_not_regular(const IoError& error) {
  return error.code == EINVAL || error.code == ELOOP || error.code == ENXIO || error.code == EISDIR;
}

Expected<std::filesystem::path, AuditError> log_file_behind(const std::filesystem::path& path) {
  // Far more than a member makes by hand; a loop of links ends here too.
  constexpr int kMostLinks = 8;
  auto damaged = [&](std::string_view what, int code) {
    return std::unexpected(not_a_log_file(IoError{fmt::format("open {}: {}", path.string(), what), code}));
  };
  std::filesystem::path at = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (links == 0) return at;  // no log yet, or one SQLite tells about when it opens it
      return damaged("a link that leads to nothing", ENOENT);
    }
    if (!S_ISLNK(st.st_mode)) {
      if (links == 0) return at;  // the log in its place: what it is, is checked where it is opened
      if (!S_ISREG(st.st_mode)) return damaged("a link to something that is not a regular file", EINVAL);
      if (st.st_uid != ::geteuid()) return damaged("a link to a file of another user", EPERM);
      return at;
    }
    if (st.st_uid != ::geteuid()) return damaged("a link of another user", EPERM);
    if (links == kMostLinks) return damaged("too many links in a row", ELOOP);
    std::error_code ec;
    auto target = std::filesystem::read_symlink(at, ec);
    if (ec || target.empty()) return damaged("a link that cannot be read", ec ? ec.value() : EINVAL);
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
}

std::filesystem::path anchor_path(const std::filesystem::path& db_path) {
  return std::filesystem::path(db_path.native() + ".anchor");
}

Expected<std::optional<AuditAnchor>, std::string> read_anchor(const std::filesystem::path& db_path) {
  // Far more than a head's few lines: anything longer is not one, and is not read whole.
  constexpr std::size_t kLongestAnchor = 64 << 10;
  auto path = anchor_path(db_path);
  // Only a regular file is read, and without waiting: a FIFO, a folder, a socket, a device or a link
  // planted at the name reads as a head that cannot be read (a break), never as a write that waits.
  auto text = read_regular_file(path, kLongestAnchor);
  if (!text && text.error().code == ENOENT) return std::optional<AuditAnchor>{};
  if (!text) return std::unexpected(text.error().display());
  auto anchor = parse_state<AuditAnchor>(*text);
  if (!anchor) return std::unexpected(fmt::format("{}: {}", path.string(), anchor.error()));
  return std::optional<AuditAnchor>(std::move(*anchor));
}

namespace {

// The rules read UTF-8; ill-formed bytes become U+FFFD first, as the stored text has them anyway.
std::string redact_text(const std::string& s, const text::Redactor& redactor) {
  if (text::is_valid_utf8(s)) return redactor.redact(s);
  return redactor.redact(text::repair_utf8(s));
}

// A member's name (or a row's workflow) through the rules. Names recur from row to row (the same
// fields every time), so each thread keeps a bounded set of the short names the rules left as they
// were, and passes those over; a name in which they found something is never kept, and goes through
// them every time. The rules are the process's one table, so what they left once they leave again.
std::string redact_name(const std::string& name, const text::Redactor& redactor) {
  constexpr std::size_t kLongestKept = 64;
  constexpr std::size_t kMostKept = 1024;
  thread_local std::unordered_set<std::string> clean;
  if (clean.contains(name)) return name;
  std::string out = redact_text(name, redactor);
  if (out == name && name.size() <= kLongestKept) {
    if (clean.size() >= kMostKept) clean.clear();
    clean.insert(name);
  }
  return out;
}

// A string value as stored: long ones digested before the rules run (which bounds their work; the
// text never reaches the log either way).
std::string stored_string(const std::string& s, const text::Redactor& redactor) {
  if (auto digest = long_string_digest(s)) return redact_text(*digest, redactor);
  return redact_text(s, redactor);
}

// A member's redacted text value as a logged JSON body would show it: "api_key":"..." hides its
// value there. Written as dump() writes a one-member object, without building one per member.
std::string member_value(const std::string& name, std::string value, const text::Redactor& redactor) {
  std::string member;
  try {
    member = "{";
    json_text::append_string(member, name);
    member += ':';
    json_text::append_string(member, value);
    member += '}';
  } catch (const Json::exception&) {
    return "[redacted]";
  }
  auto hidden = redactor.redact(member);
  if (hidden == member) return value;
  auto back = parse_json(hidden);
  bool same_shape =
      back && back->is_object() && back->size() == 1 && back->contains(name) && (*back)[name].is_string();
  // A rule that ran past the value's end leaves no JSON to read back: hide the whole value.
  return same_shape ? (*back)[name].get<std::string>() : std::string("[redacted]");
}

// A payload value through the rules, in its own shape.
Json redact_value(const Json& value, const text::Redactor& redactor) {
  switch (value.type()) {
    case Json::value_t::string: return redact_text(value.get_ref<const std::string&>(), redactor);
    case Json::value_t::array: {
      Json out = Json::array();
      auto& elements = out.get_ref<Json::array_t&>();
      elements.reserve(value.size());
      for (const auto& element : value) elements.push_back(redact_value(element, redactor));
      return out;
    }
    case Json::value_t::object: {
      Json out = Json::object();
      for (const auto& [key, element] : value.items()) {
        Json redacted = redact_value(element, redactor);
        std::string name = redact_name(key, redactor);
        if (redacted.is_string())
          redacted = member_value(name, std::move(redacted.get_ref<std::string&>()), redactor);
        // Two names the rules made equal keep the place of the first and the value of the last.
        out[std::move(name)] = std::move(redacted);
      }
      return out;
    }
    default: return value;
  }
}

// A payload value as the log stores it, written straight as canonical text: long strings digested
// before the rules run, then redacted as redact_value does, every object's members in byte order of
// their names (every name and text is valid UTF-8 by then, since the rules read repaired text).
void append_stored(std::string& out, const Json& value, const text::Redactor& redactor) {
  switch (value.type()) {
    case Json::value_t::string:
      json_text::append_string(out, stored_string(value.get_ref<const std::string&>(), redactor));
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!std::exchange(first, false)) out += ',';
        append_stored(out, element, redactor);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      struct Member {
        std::string name;
        std::size_t place;
        std::string text;
      };
      std::vector<Member> members;
      members.reserve(value.size());
      for (const auto& [key, element] : value.items()) {
        Member member{redact_name(key, redactor), members.size(), {}};
        if (element.is_string())
          json_text::append_string(
              member.text,
              member_value(member.name, stored_string(element.get_ref<const std::string&>(), redactor), redactor));
        else
          append_stored(member.text, element, redactor);
        members.push_back(std::move(member));
      }
      // Two names the rules made equal keep the value of the last, as in the tree.
      std::sort(members.begin(), members.end(),
                [](const Member& a, const Member& b) { return std::tie(a.name, a.place) < std::tie(b.name, b.place); });
      out += '{';
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].name == members[i].name) continue;
        if (out.back() != '{') out += ',';
        json_text::append_string(out, members[i].name);
        out += ':';
        out += members[i].text;
      }
      out += '}';
      return;
    }
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::number_integer: json_text::append_signed(out, value.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: json_text::append_unsigned(out, value.get<std::uint64_t>()); return;
    case Json::value_t::number_float: json_text::append_double(out, value.get<double>()); return;
    default: json_text::append_tree(out, value); return;
  }
}

}  // namespace

Json redact_payload(const Json& payload) {
  const text::Redactor* redactor = text::Redactor::shared();
  if (!redactor) return "[redacted]";  // no table: keep nothing rather than everything
  return redact_value(payload, *redactor);
}

Expected<std::string, AuditError> stored_payload_text(const Json& payload) {
  const text::Redactor* redactor = text::Redactor::shared();
  if (!redactor) return std::string(R"("[redacted]")");  // no table: keep nothing rather than everything
  std::string out;
  try {
    append_stored(out, payload, *redactor);
  } catch (const Json::exception& e) {
    return std::unexpected(AuditError::json(e.what()));
  }
  return out;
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

text::Sha256Digest rolling_digest(text::Sha256& h, std::optional<std::string_view> previous_hash,
                                  std::string_view id, std::string_view timestamp_utc, std::string_view action_type,
                                  std::optional<std::string_view> source_workflow, std::string_view payload_text,
                                  bool user_confirmed) {
  h.update(previous_hash.value_or(kChainSeed));
  h.update("|").update(id);
  h.update("|").update(timestamp_utc);
  h.update("|").update(action_type);
  h.update("|").update(source_workflow.value_or(std::string_view{}));
  h.update("|").update(payload_text);
  h.update("|").update(user_confirmed ? "1" : "0");
  return h.finish();
}

std::string compute_rolling_hash(std::optional<std::string_view> previous_hash, std::string_view id,
                                 std::string_view timestamp_utc, std::string_view action_type,
                                 std::optional<std::string_view> source_workflow, std::string_view payload_text,
                                 bool user_confirmed) {
  text::Sha256 h;
  return text::hex_encode(rolling_digest(h, previous_hash, id, timestamp_utc, action_type, source_workflow,
                                         payload_text, user_confirmed));
}

Expected<std::filesystem::path, AuditError> audit_db_location(const Context& context) {
  auto folder = resolve_product_folder(context);
  if (!folder) return std::unexpected(AuditError::no_app_data());
  return *folder / "audit.db";
}

Expected<void, AuditError> create_audit_folder(const std::filesystem::path& db_path) {
  std::error_code ec;
  create_private_folders(db_path.parent_path(), ec);
  if (ec) return std::unexpected(AuditError::io(ec.message()));
  return {};
}

Expected<std::filesystem::path, AuditError> audit_db_path(const Context& context) {
  auto path = TRY(audit_db_location(context));
  TRY_VOID(create_audit_folder(path));
  return path;
}

Expected<void, AuditError> check_not_cut(const std::filesystem::path& path) {
  // The log's size alone is asked for. Asking for its times too (as stat does) makes the next
  // write stamp the file with a fine-grained time, which dirties its inode at every commit, and so
  // makes each commit's sync write the inode as well as the log's pages.
  struct statx wal {};
  if (::statx(AT_FDCWD, (path.native() + "-wal").c_str(), 0, STATX_SIZE, &wal) == 0 && (wal.stx_mask & STATX_SIZE) &&
      wal.stx_size > 0)
    return {};
  auto file = open_regular_file(path, O_RDONLY);
  if (!file && is_not_regular(file.error())) return std::unexpected(not_a_log_file(file.error()));
  if (!file) return {};  // SQLite tells why when it opens it
  unsigned char header[100];
  struct stat st {};
  const bool read = ::pread(file->get(), header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
                    ::fstat(file->get(), &st) == 0;
  if (!read || std::memcmp(header, "SQLite format 3", 16) != 0) return {};
  auto be32 = [&](int at) {
    return (std::uint32_t{header[at]} << 24) | (std::uint32_t{header[at + 1]} << 16) |
           (std::uint32_t{header[at + 2]} << 8) | std::uint32_t{header[at + 3]};
  };
  std::uint64_t page_size = (std::uint32_t{header[16]} << 8) | header[17];
  if (page_size == 1) page_size = 65536;
  // The page count is the header's own only while the change counter matches the one it was written with.
  if (page_size < 512 || be32(24) != be32(92)) return {};
  if (std::uint64_t{be32(28)} * page_size <= static_cast<std::uint64_t>(st.st_size)) return {};
  return std::unexpected(AuditError{AuditError::Kind::Database, "database disk image is malformed", SQLITE_CORRUPT});
}

Expected<void, AuditError> check_log_files(const std::filesystem::path& path, bool narrow) {
  // The log, and the files SQLite keeps beside it (it gives them the log's own mode).
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    auto file = open_regular_file(path.native() + suffix, O_RDONLY);
    if (file && narrow) (void)::fchmod(file->get(), 0600);
    else if (!file && is_not_regular(file.error())) return std::unexpected(not_a_log_file(file.error()));
  }
  return {};
}

Expected<AuditStore, AuditError> AuditStore::open(const std::filesystem::path& path) {
  settle_queued(path);
  return connect(path);
}

Expected<AuditStore, AuditError> AuditStore::connect(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos)
    return std::unexpected(AuditError::database("path contains a NUL byte"));
  // A log moved elsewhere with a link left in its place is opened where it is now.
  const std::filesystem::path file = TRY(log_file_behind(path));
  const bool moved = file != path;
  // SQLite would create the file 0644 (less the umask) and its journals with the same mode; made
  // here first, the file and every journal are the member's alone. Older files are narrowed too.
  if (auto opened = open_regular_file(file, moved ? O_RDWR : O_RDWR | O_CREAT, 0600); opened) {
    (void)::fchmod(opened->get(), 0600);
  } else if (is_not_regular(opened.error())) {
    return std::unexpected(not_a_log_file(opened.error()));
  }
  TRY_VOID(check_log_files(file, true));
  TRY_VOID(check_not_cut(file));
  auto database = TRY(db(Database::open(file)));
  database.set_busy_timeout(kBusyTimeoutMs);
  // With the write-ahead log a commit is one append and one sync of the log file, where the
  // rollback journal took four syncs. It stays on for the file once set.
  // Two processes opening a new log at once both ask for the write-ahead log. The switch needs the
  // file to itself and is refused at once, without the busy wait, to the one that comes second:
  // it asks again until the other's switch is done.
  const auto ask_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    auto set = database.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL");
    if (set || (set.error().code & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= ask_until) {
      TRY_VOID(db(std::move(set)));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  TRY_VOID(check_log_files(file, true));
  AuditStore store(std::move(database), path, file);
  TRY_VOID(store.ensure_schema());
  return store;
}

Expected<void, AuditError> AuditStore::ensure_schema() {
  auto read_version = [this]() -> Expected<std::int64_t, AuditError> {
    Statement& q = *TRY(cached(schema_version_query_, "PRAGMA schema_version"));
    auto row = q.step();
    const std::int64_t version = row && *row ? q.column_int64(0) : 0;
    q.reset();
    if (!TRY(db(std::move(row)))) return std::unexpected(AuditError::database("schema_version answered no row"));
    return version;
  };
  if (schema_version_ >= 0 && TRY(read_version()) == schema_version_) return {};
  TRY_VOID(db(db_.exec(kSchema)));
  schema_version_ = TRY(read_version());
  return {};
}

Expected<Statement*, AuditError> AuditStore::cached(std::unique_ptr<Statement>& slot, std::string_view sql) {
  if (!slot) slot = std::make_unique<Statement>(TRY(db(db_.prepare(sql))));
  slot->reset();
  return slot.get();
}

Expected<std::optional<AuditAnchor>, std::string> AuditStore::stored_head() {
  std::lock_guard lock(*mutex_);
  return read_head();
}

Expected<std::optional<AuditAnchor>, std::string> AuditStore::read_head() {
  auto q = db_.prepare(kSelectHead);
  if (!q) return std::unexpected(q.error().message);
  auto row = q->step();
  if (!row) return std::unexpected(row.error().message);
  if (!*row) return std::optional<AuditAnchor>{};
  if (q->column_type(0) != SQLITE_INTEGER || q->column_int64(0) < 0 || q->column_type(1) != SQLITE_TEXT)
    return std::unexpected(std::string("audit_head holds a row that is not a row count and a hash"));
  return std::optional<AuditAnchor>(
      AuditAnchor{static_cast<std::uint64_t>(q->column_int64(0)), std::string(q->column_text(1))});
}

Expected<std::optional<HeadSeal>, std::string> AuditStore::stored_seal() {
  std::lock_guard lock(*mutex_);
  return read_seal();
}

Expected<std::optional<HeadSeal>, std::string> AuditStore::read_seal() {
  auto q = db_.prepare(kSelectSeal);
  if (!q) return std::unexpected(q.error().message);
  auto row = q->step();
  if (!row) return std::unexpected(row.error().message);
  if (!*row) return std::optional<HeadSeal>{};
  HeadSeal seal;
  if (q->column_type(0) == SQLITE_TEXT) seal.mac = std::string(q->column_text(0));
  else if (!q->column_is_null(0)) seal.mac = std::string();  // not a seal: matches no head
  return std::optional<HeadSeal>(std::move(seal));
}

Expected<std::optional<Json>, AuditError> AuditStore::seal_notice(const std::optional<std::string>& newest,
                                                                 const WriterKey& key) {
  // The common case: this connection sealed the head it finds.
  if (sealed_ && newest && head_ && head_->last_hash == *newest) return std::optional<Json>{};
  auto head = read_head();
  auto seal = read_seal();
  const bool carries_seal = seal && *seal && (*seal)->mac;
  if (key.made_now) {
    // A key made just now sealed nothing before: the log is one from before seals, or a new one;
    // unless the log carries a seal, made with a key the keyring no longer holds.
    if (!carries_seal) return std::optional<Json>{};
    return std::optional<Json>(Json{{"event", "head_key_missing"}, {"keyring_held", key.replaced ? "not_a_key" : "nothing"}});
  }
  if (head && *head && carries_seal && *(*seal)->mac == head_seal(key.key, **head)) return std::optional<Json>{};
  if (!newest && head && !*head) {
    // A new, empty log: in the place of a sealed one when the keyring kept a head of this log;
    // otherwise a first start here (another data folder, say), where no sealed log was.
    if (!writer_kept_head(path_)) return std::optional<Json>{};
    return std::optional<Json>(Json{{"event", "sealed_log_missing"}});
  }
  // Left unsealed by a write while the keyring could not give the key: such a write sealed nothing,
  // and its head is the newest row it wrote. Rows cut from the end since the head kept in the
  // keyring are found through that head.
  if (seal && *seal && !(*seal)->mac && head && *head && newest && (*head)->last_hash == *newest)
    return std::optional<Json>(Json{{"event", std::string(kHeadLeftUnsealed)}});
  return std::optional<Json>(Json{{"event", "head_seal_not_valid"}});
}

Expected<void, AuditError> AuditStore::write_seal(const std::optional<std::string>& mac) {
  Statement& statement = *TRY(cached(upsert_seal_, kUpsertSeal));
  TRY_VOID(db(statement.bind_optional_text(1, mac)));
  (void)TRY(db(statement.step()));
  statement.reset();
  return {};
}

Expected<std::uint64_t, AuditError> AuditStore::rows_up_to(const std::optional<std::string>& newest,
                                                         std::optional<Json>& notice, bool& head_file) {
  // The common case: nobody but this connection wrote since its last write.
  if (newest && head_ && head_->last_hash == *newest) return head_->rows;

  // Every head known of: this connection's, the log's own, an older version's file.
  head_file = name_taken(anchor_path(path_));
  std::vector<Expected<std::optional<AuditAnchor>, std::string>> heads;
  heads.emplace_back(head_);
  heads.push_back(read_head());
  if (head_file) heads.push_back(read_anchor(path_));
  // The newest head sealed here that the keyring keeps: a whole log restored from before it no
  // longer holds its row.
  if (auto kept = writer_kept_head(path_)) heads.emplace_back(std::move(kept));

  std::optional<std::uint64_t> known;  // from a head that names the newest row
  for (const auto& head : heads) {
    if (!head) {
      notice = Json{{"event", "head_anchor_unreadable"}, {"error", head.error()}};
      break;
    }
    if (!*head || (*head)->rows == 0) continue;
    const AuditAnchor& a = **head;
    if (newest && a.last_hash == *newest) {
      known = a.rows;
      continue;
    }
    bool reached = false;
    if (newest) {
      auto q = TRY(db(db_.prepare(kHasHash)));
      TRY_VOID(db(q.bind_text(1, a.last_hash)));
      reached = TRY(db(q.step()));
    }
    // A head behind the log is a write by another connection or an older version; a log that no
    // longer holds the row a head names lost rows from its end.
    if (!reached) {
      notice = Json{{"event", "head_anchor_not_in_log"}, {"anchor_rows", a.rows}, {"anchor_last_hash", a.last_hash}};
      break;
    }
  }
  if (known && !notice) return *known;
  if (!newest) return 0;
  auto q = TRY(db(db_.prepare(kCountRows)));
  if (!TRY(db(q.step()))) return 0;
  return static_cast<std::uint64_t>(q.column_int64(0));
}

Expected<PreparedRow, AuditError> prepare_row(ActionType action, const std::optional<std::string>& source_workflow,
                                              const Json& payload, bool user_confirmed, PayloadKept kept) {
  PreparedRow row;
  row.action = action;
  if (source_workflow) {
    const text::Redactor* redactor = text::Redactor::shared();
    // A workflow recurs from row to row as a name does.
    row.source_workflow = redactor ? redact_name(*source_workflow, *redactor) : std::string("[redacted]");
  }
  row.user_confirmed = user_confirmed;
  row.payload_text = TRY(stored_payload_text(payload));
  if (kept == PayloadKept::text) return row;
  // The value is its own text read back, so that the two cannot differ.
  auto value = parse_json(row.payload_text);
  if (!value) return std::unexpected(AuditError::json(value.error().message));
  row.payload = std::move(*value);
  return row;
}

Expected<AuditEntry, AuditError> AuditStore::insert(const Clock& clock, const std::optional<std::string>& previous,
                                                    const PreparedRow& row) {
  AuditEntry entry;
  entry.id = row.id ? *row.id : text::uuid_v4();
  entry.timestamp_utc = row.timestamp_utc ? *row.timestamp_utc : text::rfc3339_utc(clock.now());
  entry.action_type = row.action;
  entry.source_workflow = row.source_workflow;
  entry.user_confirmed = row.user_confirmed;
  std::optional<std::string_view> source;
  if (entry.source_workflow) source = *entry.source_workflow;
  entry.rolling_hash = compute_rolling_hash(previous, entry.id, entry.timestamp_utc, as_str(row.action), source,
                                            row.payload_text, row.user_confirmed);

  Statement& statement = *TRY(cached(insert_, kInsert));
  TRY_VOID(db(statement.bind_text(1, entry.id)));
  TRY_VOID(db(statement.bind_text(2, entry.timestamp_utc)));
  TRY_VOID(db(statement.bind_text(3, as_str(row.action))));
  TRY_VOID(db(statement.bind_optional_text(4, entry.source_workflow)));
  TRY_VOID(db(statement.bind_text(5, row.payload_text)));
  TRY_VOID(db(statement.bind_int64(6, row.user_confirmed ? 1 : 0)));
  TRY_VOID(db(statement.bind_text(7, entry.rolling_hash)));
  (void)TRY(db(statement.step()));
  statement.reset();
  return entry;
}

Expected<void, AuditError> AuditStore::write_head(const AuditAnchor& head) {
  Statement& statement = *TRY(cached(upsert_head_, kUpsertHead));
  TRY_VOID(db(statement.bind_int64(1, static_cast<std::int64_t>(head.rows))));
  TRY_VOID(db(statement.bind_text(2, head.last_hash)));
  (void)TRY(db(statement.step()));
  statement.reset();
  return {};
}

Expected<AuditEntry, AuditError> AuditStore::append(const Clock& clock, ActionType action,
                                                    const std::optional<std::string>& source_workflow,
                                                    const Json& payload, bool user_confirmed) {
  std::vector<PreparedRow> rows;
  rows.push_back(TRY(prepare_row(action, source_workflow, payload, user_confirmed)));
  auto entries = TRY(append_batch(clock, std::move(rows)));
  return std::move(entries.front());
}

Expected<std::vector<AuditEntry>, AuditError> AuditStore::append_batch(const Clock& clock,
                                                                       std::vector<PreparedRow>&& batch,
                                                                       Durability durability) {
  std::lock_guard lock(*mutex_);
  // In the write-ahead log, FULL syncs the log at each commit; NORMAL leaves the commit to the
  // system, which keeps it through a crash of the process (and the file through a power cut).
  if (durability != commits_) {
    TRY_VOID(db(db_.exec(durability == Durability::disk ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL")));
    commits_ = durability;
  }
  // Checkpoints move to a thread of the store's at its first write, so no commit waits for one.
  if (!checkpointer_tried_) {
    checkpointer_tried_ = true;
    checkpointer_ = Checkpointer::start(file_, db_);
  }
  Transaction tx(*TRY(cached(begin_, "BEGIN IMMEDIATE")), *TRY(cached(commit_, "COMMIT")),
                 *TRY(cached(rollback_, "ROLLBACK")));
  TRY_VOID(db(tx.begin_immediate()));
  TRY_VOID(ensure_schema());
  // Asked under the log's write lock, so that processes starting together make one key; the
  // keyring is read once per process, so only a first write waits for it here.
  const std::optional<WriterKey> key = writer_head_key();

  std::optional<std::string> previous;
  {
    Statement& query = *TRY(cached(newest_, kSelectNewestHash));
    // A failed read must fail the write: chaining from the seed instead would plant a break.
    bool found = TRY(db(query.step()));
    if (found) previous = std::string(query.column_text(0));
    query.reset();  // a statement left on a row would keep this connection's old snapshot open
  }
  std::optional<Json> notice;
  bool head_file = false;
  std::uint64_t rows = TRY(rows_up_to(previous, notice, head_file));
  // A head the key did not seal was moved by someone else, or written while the keyring was locked;
  // a new log where a sealed one was is a log that vanished. Told before it is sealed, unless the
  // group opens with the log's own row about itself (a damaged log set aside), which tells it.
  const bool tells_itself = !batch.empty() && batch.front().action == ActionType::AuditIntegrity;
  if (key && !tells_itself) {
    if (auto unsealed = TRY(seal_notice(previous, *key))) {
      if (!notice) {
        notice = std::move(unsealed);
      } else {
        (*notice)["head_seal"] = (*unsealed)["event"];
        for (const auto& [name, value] : unsealed->items())
          if (name != "event" && !notice->contains(name)) (*notice)[name] = value;
      }
    }
  }
  if (notice) {
    (*notice)["log_rows"] = rows;
    auto row = TRY(prepare_row(ActionType::AuditIntegrity, "audit_store", *notice, false));
    previous = TRY(insert(clock, previous, row)).rolling_hash;
    ++rows;
  }
  std::vector<AuditEntry> entries;
  entries.reserve(batch.size());
  for (const PreparedRow& row : batch) {
    if (row.replayed && row.id) {
      // Queued by a process killed after its commit and before the queue file was emptied.
      Statement& query = *TRY(cached(has_id_, kHasId));
      TRY_VOID(db(query.bind_text(1, *row.id)));
      const bool present = TRY(db(query.step()));
      query.reset();
      if (present) {
        AuditEntry kept;
        kept.id = *row.id;
        entries.push_back(std::move(kept));
        continue;
      }
    }
    entries.push_back(TRY(insert(clock, previous, row)));
    previous = entries.back().rolling_hash;
    ++rows;
  }
  AuditAnchor head{rows, *previous};
  TRY_VOID(write_head(head));
  TRY_VOID(write_seal(key ? std::optional<std::string>(head_seal(key->key, head)) : std::nullopt));
  TRY_VOID(db(tx.commit()));
  head_ = std::move(head);
  sealed_ = key.has_value();
  sealing_keyring_ = key ? key->keyring : 0;
  // The integrity notice's row, when there was one, is not among the answers.
  for (std::size_t k = 0; k < batch.size(); ++k) entries[k].payload = std::move(batch[k].payload);

  // A head read from the log or the file may hold any bytes: they are shown, never a reason to throw.
  if (notice)
    log_line("[audit] a head of {} does not fit the log ({}); recorded in the log", path_.string(),
             sanitize_for_log(notice->dump(-1, ' ', false, Json::error_handler_t::replace)));
  // A head file that did not fit is kept aside; one that fits stays, lagging the log harmlessly.
  if (head_file && notice) {
    auto kept = set_aside_unusable(anchor_path(path_), clock.now());
    if (!kept) log_line("[audit] could not set the head file aside: {}", kept.error().display());
  }
  return entries;
}

Expected<void, AuditError> AuditStore::sync() {
  std::lock_guard lock(*mutex_);
  sqlite3_file* wal = nullptr;
  const int code = sqlite3_file_control(db_.raw(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal);
  if (code != SQLITE_OK || wal == nullptr || wal->pMethods == nullptr) return {};  // no log file open
  if (const int synced = wal->pMethods->xSync(wal, SQLITE_SYNC_NORMAL); synced != SQLITE_OK)
    return std::unexpected(AuditError::io(fmt::format("could not sync the write-ahead log (SQLite code {})", synced)));
  return {};
}

Expected<void, AuditError> AuditStore::scan_raw(const std::function<bool(const RawRowView&)>& visit) {
  std::int64_t after = 0;
  return scan_raw_after(after, visit);
}

Expected<void, AuditError> AuditStore::scan_raw_after(std::int64_t& after,
                                                      const std::function<bool(const RawRowView&)>& visit,
                                                      ScanReads reads) {
  const bool batched = reads == ScanReads::in_batches;
  while (true) {
    std::lock_guard lock(*mutex_);
    Statement& query = *TRY(cached(scan_, kSelectAfter));
    TRY_VOID(db(query.bind_int64(1, after)));
    TRY_VOID(db(query.bind_int64(2, batched ? kScanRows : -1)));  // -1: no limit
    // Outside a transaction the statement is its own read transaction, from its first step until
    // it is reset: a batch ends it however the batch ends.
    struct Reset {
      Statement& query;
      ~Reset() { query.reset(); }
    } reset{query};
    const auto until = std::chrono::steady_clock::now() + kScanBatchTime;
    int read = 0;
    bool full = false;
    while (TRY(db(query.step()))) {
      const RawRowView row = view_of(query);
      after = row.rowid;
      ++read;
      if (!visit(row)) return {};
      // A slow visitor ends its batch early, so that its snapshot stays short whatever it does.
      if (batched && (read % 64 == 0) && std::chrono::steady_clock::now() >= until) {
        full = true;
        break;
      }
    }
    if (!batched || (!full && read < kScanRows)) return {};
  }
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

}  // namespace velmoria::audit
