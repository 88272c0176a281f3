// Checking the rolling hash chain and exporting the log. Both read the table from its first row in
// insertion order and change nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "audit/audit_store.h"

namespace velmoria::audit {

// The first row whose stored hash does not follow from the row before it (or from the seed), or
// the place past the end where rows the head anchor counts are missing.
struct ChainBreak {
  std::uint64_t position = 0;  // 1 for the first row of the log
  std::int64_t rowid = 0;      // 0 when no row stands there
  std::string row_id;          // empty when no row stands there
  std::string reason;
};

struct ChainReport {
  bool intact = true;
  std::uint64_t rows_checked = 0;           // rows whose hash matched
  std::optional<ChainBreak> broken;         // set when a row does not chain
  std::optional<std::string> unreadable;    // set when the log could not be read to its end
  bool anchored = false;                    // a head anchor was there to check the end against
  bool sealed = false;                      // the head's seal was checked under the keyring's key
  // The time (as stored, UTC) of the first row recording a break the writer found (an integrity
  // row other than an unsealed head's note), and that row's event. The chain may still be intact:
  // what the writer found is not undone by the rows after it.
  std::optional<std::string> break_recorded_at;
  std::string break_recorded;
  // One sentence for the log: "intact (N rows)" or what broke where.
  std::string describe() const;
};

// Recomputes every row's hash from its fields, exactly as stored, and the previous row's stored
// hash; any changed byte, field, storage type, removed or reordered row breaks the chain at the
// first row it touches. The payload must also be the canonical text the writer stores. Rows
// removed from the end are found through the head (the log's own, and an older version's file
// beside the database when one is left): the log must reach the row count of each, and that row
// must carry its hash.
// The rows are read on the calling thread and checked in runs on a few threads of a pool of the
// verification's own; whichever run finishes first, the break reported is the one nearest the start.
ChainReport verify_chain(AuditStore& store);

// How the work is cut: rows per run (a run also ends once it holds `run_bytes`), and the threads
// that check runs besides the reader (0: checked on the reader's thread as they fill).
struct VerifyRuns {
  std::size_t rows = 1024;
  std::size_t run_bytes = std::size_t{4} << 20;
  unsigned checkers = default_checkers();
  static unsigned default_checkers();
};
ChainReport verify_chain(AuditStore& store, const VerifyRuns& runs);
// The same, and with a key (head_seal.h) the log's head must carry its seal and the log must end at
// that head: neither rows removed from the end with both heads moved back, nor rows added after it.
// `kept_head` is the newest sealed head the keyring keeps (head_seal.h): the log must reach it too,
// so a whole copy of the log restored from before it is found.
ChainReport verify_chain(AuditStore& store, const VerifyRuns& runs, const std::optional<std::string>& head_key,
                         const std::optional<AuditAnchor>& kept_head = std::nullopt);

// Whether an integrity row with this event records a break.
bool records_break(std::string_view event);

// The whole log as a document: "json" (an array of rows) or "csv" (one line per row, without the
// payload). Rows of an action type unknown here are left out with a log line. Errors: "list: ...",
// "json encode: ...", "unsupported format: <format>".
Expected<std::string, std::string> export_audit_log(AuditStore& store, std::string_view format);

// A CSV field quoted as RFC 4180 does when it holds a comma, a quote or a line break.
std::string csv_field(std::string_view value);

}  // namespace velmoria::audit
