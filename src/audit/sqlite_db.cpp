/*
 * Turns SQLite result codes into Expected values and ties each handle to one owner that frees it
 * once. A Database opens the connection and prepares Statements, which keep the connection's
 * handle to read its error texts. A caller binds values, calls step until it gives false, reads
 * columns between steps, and resets the statement before running it again with the bindings kept.
 * Connections are opened without SQLite's own locking, so two threads must not use one at the same
 * time.
 */
#include "audit/sqlite_db.h"

#include <sqlite3.h>

namespace velmoria::audit {

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far is finalized first, or it would leak; the source is left with
    // null, so its destructor does nothing.
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// The connection remembers only its latest failure, so this has to run before another call on the
// same connection replaces it.
SqliteError Statement::error() const { return SqliteError{sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)}; }

Expected<void, SqliteError> Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may end before the
  // statement is stepped.
  if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return std::unexpected(error());
  return {};
}

Expected<void, SqliteError> Statement::bind_blob(int index, std::string_view bytes) {
  if (sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
    return std::unexpected(error());
  return {};
}

Expected<void, SqliteError> Statement::bind_int64(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return std::unexpected(error());
  return {};
}

Expected<void, SqliteError> Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return std::unexpected(error());
  return {};
}

Expected<bool, SqliteError> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error());
}

void Statement::reset() { sqlite3_reset(stmt_); }

bool Statement::column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

int Statement::column_type(int index) const { return sqlite3_column_type(stmt_, index); }

std::string_view Statement::column_text(int index) const {
  // The text is fetched before its length: this call may convert the value to UTF-8, and
  // sqlite3_column_bytes then counts the converted bytes.
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // SQL NULL comes back as a null pointer and reads as an empty view; column_is_null tells it from
  // an empty text.
  if (!text) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index))};
}

std::string_view Statement::column_blob(int index) const {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
  // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both read as empty
  // here.
  if (!bytes) return {};
  return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index))};
}

std::optional<std::string> Statement::column_optional_text(int index) const {
  if (column_is_null(index)) return std::nullopt;
  return std::string(column_text(index));
}

std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    // The v2 close waits for the last statement to be finalized, so a Statement may outlive its
    // Database.
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Database::~Database() {
  if (db_) sqlite3_close_v2(db_);
}

Expected<Database, SqliteError> Database::open_with(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and has to be closed.
    // The message is copied first, because closing frees it; without a handle the text comes from
    // the code alone.
    SqliteError e{rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    if (db) sqlite3_close_v2(db);
    return std::unexpected(std::move(e));
  }
  sqlite3_extended_result_codes(db, 1);
  return Database(db);
}

Expected<Database, SqliteError> Database::open(const std::filesystem::path& path) {
  return open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

Expected<Database, SqliteError> Database::open_read_only(const std::filesystem::path& path) {
  return open_with(path, SQLITE_OPEN_READONLY);
}

void Database::set_busy_timeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

Expected<void, SqliteError> Database::exec(const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // SQLite allocates this message, so it is copied into the error before being freed. Freeing
    // null does nothing.
    SqliteError e{sqlite3_extended_errcode(db_), message ? message : sqlite3_errstr(rc)};
    sqlite3_free(message);
    return std::unexpected(std::move(e));
  }
  return {};
}

Expected<Statement, SqliteError> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(SqliteError{sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)});
  return Statement(db_, stmt);
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

}  // namespace velmoria::audit
