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
#include "core/text/hex.h"
#include "core/text/sha256.h"

namespace velmoria::bench {

// What one durable write holds. `one_key`: a row in a table with one key. `log_shaped`: the audit
// log's own shape, with none of its work: a row with a random id and a random hash in a table with
// the log's three indexes (id, hash, insertion time), and the one-row head and seal moved with it,
// so six pages change in the commit against the one key's two. `chained`: the log's own table as
// its format defines it (the key, the unique hash, the insertion-time index), each row chained to
// the newest one read back in its transaction, and a one-row head upserted in the same commit: four
// pages of the row and one of the head, with no seal and none of the host's other work.
enum class InsertShape { one_key, log_shaped, chained };

struct DurableInsert {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* head = nullptr;  // log_shaped only
  sqlite3_stmt* seal = nullptr;  // log_shaped only
  sqlite3_stmt* newest = nullptr;  // chained only
  text::Sha256 hasher;
  std::uint64_t next = 0;
  std::size_t payload_bytes;
  InsertShape shape;
  std::mt19937_64 random{7};

  // `payload_bytes` is the size of the row the path under test writes.
  explicit DurableInsert(const std::filesystem::path& path, std::size_t payload_bytes = 600,
                         InsertShape shape = InsertShape::one_key)
      : payload_bytes(payload_bytes), shape(shape) {
    if (shape == InsertShape::chained) {
      open_chained(path);
      return;
    }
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
    sqlite3_finalize(newest);
    sqlite3_finalize(seal);
    sqlite3_finalize(head);
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }

  SideFailure write() {
    if (shape == InsertShape::log_shaped) return write_log_shaped();
    if (shape == InsertShape::chained) return write_chained();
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

  void open_chained(const std::filesystem::path& path) {
    const char* schema =
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
        "CREATE TABLE IF NOT EXISTS audit_log (id TEXT PRIMARY KEY NOT NULL, timestamp_utc TEXT NOT NULL,"
        " action_type TEXT NOT NULL, source_workflow TEXT, payload TEXT NOT NULL, user_confirmed INTEGER NOT NULL,"
        " rolling_hash TEXT NOT NULL UNIQUE, inserted_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now')));"
        "CREATE INDEX IF NOT EXISTS idx_audit_inserted ON audit_log(inserted_at);"
        "CREATE TABLE IF NOT EXISTS audit_head (id INTEGER PRIMARY KEY CHECK (id = 1), rows INTEGER NOT NULL,"
        " last_hash TEXT NOT NULL)";
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "INSERT INTO audit_log (id, timestamp_utc, action_type, source_workflow, payload, "
                           "user_confirmed, rolling_hash) VALUES (?1, ?2, 'mcp_call', 'mcp_host', ?3, 0, ?4)",
                           -1, &insert, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT rolling_hash FROM audit_log ORDER BY inserted_at DESC LIMIT 1", -1, &newest,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "INSERT INTO audit_head (id, rows, last_hash) VALUES (1, ?1, ?2) ON CONFLICT (id) DO "
                           "UPDATE SET rows = excluded.rows, last_hash = excluded.last_hash",
                           -1, &head, nullptr) != SQLITE_OK)
      std::abort();
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM audit_log", -1, &count, nullptr) != SQLITE_OK ||
        sqlite3_step(count) != SQLITE_ROW)
      std::abort();
    next = static_cast<std::uint64_t>(sqlite3_column_int64(count, 0));
    sqlite3_finalize(count);
  }

  // The row the log's format asks for: its previous hash read in the write's transaction, the
  // chain's digest over the row's fields, the row and the head in one durable commit.
  SideFailure write_chained() {
    const std::string payload(payload_bytes, 'p');
    const std::string id = random_hex(2);
    const std::string at = "2026-01-01T00:00:00.000Z";
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
      return std::string("the durable insert could not begin");
    std::string previous = "genesis";
    if (sqlite3_step(newest) == SQLITE_ROW)
      previous.assign(reinterpret_cast<const char*>(sqlite3_column_text(newest, 0)),
                      static_cast<std::size_t>(sqlite3_column_bytes(newest, 0)));
    sqlite3_reset(newest);
    hasher.update(previous).update("|").update(id).update("|").update(at).update("|mcp_call|mcp_host|");
    const std::string hash = text::hex_encode(hasher.update(payload).update("|0").finish());
    sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, at.data(), static_cast<int>(at.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(head, 1, static_cast<sqlite3_int64>(++next));
    sqlite3_bind_text(head, 2, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
    const bool written = step(insert) && step(head);
    if (!written || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      (void)sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return std::string("the durable insert failed");
    }
    return std::nullopt;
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
