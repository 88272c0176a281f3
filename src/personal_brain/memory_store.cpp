/*
 * Stores sealed personal memory records and one sealed thread snapshot per scope in a SQLite
 * database. Writes seal the plaintext first and only then take the store's lock, so the database
 * receives envelopes while ids, scopes, keys and times stay in plain columns. A record write looks
 * up its key and inserts within one transaction, so repeating a key returns the first record's id.
 * Reading a snapshot goes the other way: the envelope is copied out under the lock and unsealed
 * after it is released.
 */
#include "personal_brain/memory_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <system_error>

#include "auth/personal_memory_seal.h"
#include "core/app_paths.h"
#include "core/text/time_text.h"
#include "core/text/uuid.h"

namespace velmoria::personal_brain {
namespace fs = std::filesystem;
namespace seal = auth::personal_memory_seal;

namespace {

// How long SQLite retries, in milliseconds, when another connection holds the database lock,
// before it reports busy.
constexpr int kBusyTimeoutMs = 5000;

// Run at each open. IF NOT EXISTS leaves existing tables as they are, so a column added here would
// not reach a database that already has the table. The UNIQUE pair backs up the look-up in
// write_record: one key can occur once per scope, but again in another scope.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS personal_memory_records (
  id TEXT PRIMARY KEY NOT NULL,
  scope_id TEXT NOT NULL,
  record_type TEXT NOT NULL,
  idempotency_key TEXT NOT NULL,
  created_at_utc TEXT NOT NULL,
  envelope BLOB NOT NULL,
  inserted_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now')),
  UNIQUE (scope_id, idempotency_key)
);
CREATE INDEX IF NOT EXISTS idx_personal_memory_scope ON personal_memory_records (scope_id);
CREATE TABLE IF NOT EXISTS personal_thread_snapshots (
  scope_id TEXT PRIMARY KEY NOT NULL,
  envelope BLOB NOT NULL,
  updated_at_utc TEXT NOT NULL
);
)sql";

PersonalMemoryError sqlite_error(const audit::SqliteError& e) { return PersonalMemoryError::sqlite(e.message); }

// Converts a database result to the store's error type, so that TRY can return the failure
// directly from the store's methods.
template <class T>
Expected<T, PersonalMemoryError> db(Expected<T, audit::SqliteError> result) {
  if (!result) return std::unexpected(sqlite_error(result.error()));
  // A void result has no value to move out and needs its own branch.
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*result);
}

PersonalMemoryError seal_error(seal::PersonalMemorySealError e) {
  return PersonalMemoryError::seal(std::string(seal::display(e)));
}

// Rolls back a transaction that did not reach its commit.
class Transaction {
 public:
  // Build this only after BEGIN has succeeded, since the destructor issues a ROLLBACK unless a
  // commit went through.
  explicit Transaction(audit::Database& db) : db_(db) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (!done_) (void)db_.exec("ROLLBACK");
  }
  Expected<void, audit::SqliteError> commit() {
    auto committed = db_.exec("COMMIT");
    // A failed COMMIT can leave the transaction open, so only success turns off the rollback.
    if (committed) done_ = true;
    return committed;
  }

 private:
  audit::Database& db_;
  bool done_ = false;
};

}  // namespace

std::string PersonalMemoryError::display() const {
  switch (kind) {
    case Kind::Sqlite: return "sqlite: " + message;
    case Kind::Io: return "io: " + message;
    case Kind::NoAppData: return "could not resolve OS-standard app data directory";
    case Kind::Seal: return "seal: " + message;
  }
  return message;
}

// Creates the folder if needed, but not the database file; that is left to
// PersonalMemoryStore::open.
Expected<fs::path, PersonalMemoryError> personal_memory_db_path(const Context& context) {
  auto folder = resolve_product_folder(context);
  if (!folder) return std::unexpected(PersonalMemoryError{PersonalMemoryError::Kind::NoAppData, {}});
  std::error_code ec;
  create_private_folders(*folder, ec);
  if (ec) return std::unexpected(PersonalMemoryError::io(ec.message()));
  return *folder / std::string(kDatabaseFileName);
}

std::string now_utc_iso8601(const Context& context) { return text::rfc3339_utc(context.clock().now()); }

Expected<PersonalMemoryStore, PersonalMemoryError> PersonalMemoryStore::open(const fs::path& path) {
  // c_str() would end at the NUL and open a different, shorter path.
  if (path.native().find('\0') != std::string::npos)
    return std::unexpected(PersonalMemoryError::sqlite("path contains a NUL byte"));
  // Made here first so the file is the member's alone; SQLite would create it 0644.
  if (int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) {
    (void)::fchmod(fd, 0600);
    ::close(fd);
  }
  // A failure to create the file above is not reported on its own; the outcome of this open
  // decides.
  auto database = TRY(db(audit::Database::open(path)));
  database.set_busy_timeout(kBusyTimeoutMs);
  TRY_VOID(db(database.exec(kSchema)));
  return PersonalMemoryStore(std::move(database));
}

// Writes one record per scope and key. The result holds the id and whether a row was inserted.
Expected<RecordWrite, PersonalMemoryError> PersonalMemoryStore::write_record(std::string_view credential,
                                                                             std::string_view scope_id,
                                                                             PersonalMemoryRecordType type,
                                                                             std::string_view key,
                                                                             std::string_view plaintext,
                                                                             std::string_view now) {
  const std::string_view type_name = enum_name(type);
  // Sealed before the lock is taken, so a sealing failure leaves the database untouched and other
  // callers do not wait for the work.
  auto envelope = seal::seal(credential, seal::record_context(scope_id, type_name), plaintext);
  if (!envelope) return std::unexpected(seal_error(envelope.error()));

  std::lock_guard guard(lock_);
  // The write lock is taken before the look-up, so a concurrent replay cannot slip in between.
  TRY_VOID(db(db_.exec("BEGIN IMMEDIATE")));
  // Declared after the guard, so on an early return the rollback runs while the lock is still
  // held. Statements prepared below are destroyed before it.
  Transaction transaction(db_);
  {
    auto find = TRY(db(db_.prepare("SELECT id FROM personal_memory_records WHERE scope_id = ?1 AND idempotency_key = ?2")));
    TRY_VOID(db(find.bind_text(1, scope_id)));
    TRY_VOID(db(find.bind_text(2, key)));
    // The key is already taken: the stored row stands and the new envelope is dropped, even if its
    // plaintext or type differs.
    if (TRY(db(find.step()))) {
      RecordWrite existing{std::string(find.column_text(0)), false};
      // The id was copied above because SQLite's column text does not outlive the row. The
      // statement is let go so that its read is not still open at the commit.
      find = {};
      TRY_VOID(db(transaction.commit()));
      return existing;
    }
  }
  RecordWrite fresh{text::uuid_v4(), true};
  auto insert = TRY(db(db_.prepare(
      "INSERT INTO personal_memory_records (id, scope_id, record_type, idempotency_key, created_at_utc, envelope) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")));
  TRY_VOID(db(insert.bind_text(1, fresh.id)));
  TRY_VOID(db(insert.bind_text(2, scope_id)));
  TRY_VOID(db(insert.bind_text(3, type_name)));
  TRY_VOID(db(insert.bind_text(4, key)));
  TRY_VOID(db(insert.bind_text(5, now)));
  TRY_VOID(db(insert.bind_blob(6, *envelope)));
  (void)TRY(db(insert.step()));
  insert = {};
  TRY_VOID(db(transaction.commit()));
  return fresh;
}

// Keeps only the newest snapshot of a scope: a second write replaces the envelope and the time in
// the same row.
Expected<void, PersonalMemoryError> PersonalMemoryStore::write_thread_snapshot(std::string_view credential,
                                                                              std::string_view scope_id,
                                                                              std::string_view threads,
                                                                              std::string_view now) {
  auto envelope = seal::seal(credential, seal::thread_snapshot_context(scope_id), threads);
  if (!envelope) return std::unexpected(seal_error(envelope.error()));
  std::lock_guard guard(lock_);
  // A single statement is its own transaction in SQLite, so no explicit BEGIN is needed.
  auto upsert = TRY(db(db_.prepare(
      "INSERT INTO personal_thread_snapshots (scope_id, envelope, updated_at_utc) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (scope_id) DO UPDATE SET envelope = excluded.envelope, updated_at_utc = excluded.updated_at_utc")));
  TRY_VOID(db(upsert.bind_text(1, scope_id)));
  TRY_VOID(db(upsert.bind_blob(2, *envelope)));
  TRY_VOID(db(upsert.bind_text(3, now)));
  (void)TRY(db(upsert.step()));
  return {};
}

// No row gives an empty optional as a success, which callers must tell apart from an error and
// from a snapshot whose text is empty.
Expected<std::optional<std::string>, PersonalMemoryError> PersonalMemoryStore::read_thread_snapshot(
    std::string_view credential, std::string_view scope_id) {
  std::string envelope;
  {
    std::lock_guard guard(lock_);
    auto select = TRY(db(db_.prepare("SELECT envelope FROM personal_thread_snapshots WHERE scope_id = ?1")));
    TRY_VOID(db(select.bind_text(1, scope_id)));
    if (!TRY(db(select.step()))) return std::optional<std::string>{};
    // SQLite does not enforce the declared column type here, so a BLOB column can still hold text
    // or a number.
    if (select.column_type(0) != SQLITE_BLOB)
      return std::unexpected(PersonalMemoryError::sqlite("the stored snapshot is not a blob"));
    // Copied because the column's bytes belong to the statement, which ends with this block.
    envelope = std::string(select.column_blob(0));
  }
  // The context must be built from the scope in the same way as in write_thread_snapshot.
  auto opened = seal::unseal(credential, seal::thread_snapshot_context(scope_id), envelope);
  if (!opened) return std::unexpected(seal_error(opened.error()));
  return std::optional<std::string>(std::move(*opened));
}

}  // namespace velmoria::personal_brain
