// One row in its own durable transaction (WAL, synchronous=FULL), on a connection kept open: the
// least a row that must be on the disk before the answer costs. The floor of a path that writes
// its audit row durably before it answers.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench/support/paired.h"

namespace velmoria::bench {

// What one durable write holds. `one_key`: a row in a table with one key. `log_shaped`: the audit
// log's own shape, with none of its work: a row with a random id and a random hash in a table with
// the log's three indexes (id, hash, insertion time), and the one-row head and seal moved with it,
// so six pages change in the commit against the one key's two.
enum class InsertShape { one_key, log_shaped };

struct DurableInsert {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* head = nullptr;  // log_shaped only
  sqlite3_stmt* seal = nullptr;  // log_shaped only
  std::uint64_t next = 0;
  std::size_t payload_bytes;
  InsertShape shape;
  std::mt19937_64 random{7};

  // `payload_bytes` is the size of the row the path under test writes.
  explicit DurableInsert(const std::filesystem::path& path, std::size_t payload_bytes = 600,
                         InsertShape shape = InsertShape::one_key)
      : payload_bytes(payload_bytes), shape(shape) {
    const bool log = shape == InsertShape::log_shaped;
    const char* schema =
        log ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
              "CREATE TABLE IF NOT EXISTS rows (id TEXT PRIMARY KEY NOT NULL, at TEXT NOT NULL, kind TEXT NOT NULL,"
              " source TEXT, payload TEXT NOT NULL, confirmed INTEGER NOT NULL, hash TEXT NOT NULL UNIQUE,"
              " inserted_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now')));"
              "CREATE INDEX IF NOT EXISTS rows_inserted ON rows(inserted_at);"
              "CREATE TABLE IF NOT EXISTS head (id INTEGER PRIMARY KEY, rows INTEGER NOT NULL, last TEXT NOT NULL);"
              "CREATE TABLE IF NOT EXISTS seal (id INTEGER PRIMARY KEY, mac TEXT)"
            : "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
              "CREATE TABLE IF NOT EXISTS rows (id TEXT PRIMARY KEY NOT NULL, payload TEXT NOT NULL)";
    const char* row = log ? "INSERT INTO rows (id, at, kind, source, payload, confirmed, hash) VALUES "
                            "(?1, '2026-01-01T00:00:00.000Z', 'mcp_call', 'mcp_host', ?2, 0, ?3)"
                          : "INSERT INTO rows (id, payload) VALUES (?1, ?2)";
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, row, -1, &insert, nullptr) != SQLITE_OK)
      std::abort();
    if (log && (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO head (id, rows, last) VALUES (1, ?1, ?2)", -1, &head,
                                   nullptr) != SQLITE_OK ||
                sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO seal (id, mac) VALUES (1, ?1)", -1, &seal,
                                   nullptr) != SQLITE_OK))
      std::abort();
    // A later repetition in the same process opens the same file: its ids go on from the rows there.
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM rows", -1, &count, nullptr) != SQLITE_OK ||
        sqlite3_step(count) != SQLITE_ROW)
      std::abort();
    next = static_cast<std::uint64_t>(sqlite3_column_int64(count, 0));
    sqlite3_finalize(count);
  }
  DurableInsert(const DurableInsert&) = delete;
  DurableInsert& operator=(const DurableInsert&) = delete;
  ~DurableInsert() {
    sqlite3_finalize(seal);
    sqlite3_finalize(head);
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }

  SideFailure write() {
    if (shape == InsertShape::log_shaped) return write_log_shaped();
    const std::string payload(payload_bytes, 'p');
    const std::string id = "row-" + std::to_string(next++);
    sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(insert);
    sqlite3_reset(insert);
    if (rc != SQLITE_DONE) return std::string("the durable insert failed");
    return std::nullopt;
  }

 private:
  // `words` random 64-bit words as hexadecimal: a random id or hash lands on any page of its index.
  std::string random_hex(int words) {
    std::string out;
    char word[17];
    for (int i = 0; i < words; ++i) {
      std::snprintf(word, sizeof word, "%016llx", static_cast<unsigned long long>(random()));
      out += word;
    }
    return out;
  }

  static bool step(sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    return rc == SQLITE_DONE;
  }

  SideFailure write_log_shaped() {
    const std::string payload(payload_bytes, 'p');
    const std::string id = random_hex(2);
    const std::string hash = random_hex(4);
    const std::string mac = random_hex(4);
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
      return std::string("the durable insert could not begin");
    sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(head, 1, static_cast<sqlite3_int64>(++next));
    sqlite3_bind_text(head, 2, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(seal, 1, mac.data(), static_cast<int>(mac.size()), SQLITE_TRANSIENT);
    const bool written = step(insert) && step(head) && step(seal);
    if (!written || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      (void)sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return std::string("the durable insert failed");
    }
    return std::nullopt;
  }
};

}  // namespace velmoria::bench
