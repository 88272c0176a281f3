// One row in its own durable transaction (WAL, synchronous=FULL), on a connection kept open: the
// least a row that must be on the disk before the answer costs. The floor of a path that writes
// its audit row durably before it answers.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/paired.h"

namespace velmoria::bench {

struct DurableInsert {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  std::uint64_t next = 0;
  std::size_t payload_bytes;

  // `payload_bytes` is the size of the row the path under test writes.
  explicit DurableInsert(const std::filesystem::path& path, std::size_t payload_bytes = 600)
      : payload_bytes(payload_bytes) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE IF NOT EXISTS rows (id TEXT "
                     "PRIMARY KEY NOT NULL, payload TEXT NOT NULL)",
                     nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "INSERT INTO rows (id, payload) VALUES (?1, ?2)", -1, &insert, nullptr) != SQLITE_OK)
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
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }

  SideFailure write() {
    const std::string payload(payload_bytes, 'p');
    const std::string id = "row-" + std::to_string(next++);
    sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(insert);
    sqlite3_reset(insert);
    if (rc != SQLITE_DONE) return std::string("the durable insert failed");
    return std::nullopt;
  }
};

}  // namespace velmoria::bench
