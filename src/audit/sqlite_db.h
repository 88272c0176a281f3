// A thin RAII layer over the SQLite C interface: one connection, prepared statements with typed
// binds and column reads, and the library's own error texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velmoria::audit {

// A failed SQLite call: the extended result code and the connection's message for it.
struct SqliteError {
  int code = 0;
  std::string message;
  const std::string& display() const { return message; }
};

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as in the SQL text (?1, ?2, ...).
  Expected<void, SqliteError> bind_text(int index, std::string_view value);
  Expected<void, SqliteError> bind_int64(int index, std::int64_t value);
  Expected<void, SqliteError> bind_null(int index);
  Expected<void, SqliteError> bind_blob(int index, std::string_view bytes);
  Expected<void, SqliteError> bind_optional_text(int index, const std::optional<std::string>& value) {
    return value ? bind_text(index, *value) : bind_null(index);
  }

  // True when a row is ready, false when the statement is done.
  Expected<bool, SqliteError> step();
  // Back to the start with the bindings kept.
  void reset();

  bool column_is_null(int index) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL; meaningful only before
  // the column is read as another type.
  int column_type(int index) const;
  // The column's bytes; valid until the next step, reset or destruction.
  std::string_view column_text(int index) const;
  std::optional<std::string> column_optional_text(int index) const;
  // The column's bytes read as a blob (no text conversion); same lifetime as column_text.
  std::string_view column_blob(int index) const;
  std::int64_t column_int64(int index) const;

 private:
  SqliteError error() const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  Database() = default;
  Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Read-write, created when missing, extended result codes on.
  static Expected<Database, SqliteError> open(const std::filesystem::path& path);
  // Read-only; fails when the file does not exist.
  static Expected<Database, SqliteError> open_read_only(const std::filesystem::path& path);

  void set_busy_timeout(int milliseconds);
  // Runs one or more statements that return no rows.
  Expected<void, SqliteError> exec(const char* sql);
  Expected<Statement, SqliteError> prepare(std::string_view sql);
  std::int64_t last_insert_rowid() const;

  sqlite3* raw() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  static Expected<Database, SqliteError> open_with(const std::filesystem::path& path, int flags);
  sqlite3* db_ = nullptr;
};

}  // namespace velmoria::audit
