// The local audit log: one SQLite database, `audit.db`, with one append-only table whose rows are
// chained by a rolling SHA-256, so that editing, removing or reordering a row breaks every hash
// after it. Writers anywhere in the application call log_action.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audit/action_type.h"
#include "audit/checkpointer.h"
#include "audit/sqlite_db.h"
#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "core/text/sha256.h"

namespace velmoria::audit {

// Seven lower-case letters that stand in for the previous hash of the first row. Part of the
// stored format: every log, every version.
inline constexpr std::string_view kChainSeed = "genesis";

inline constexpr int kBusyTimeoutMs = 5000;

struct AuditError {
  enum class Kind { Database, Io, Json, NoAppData };
  Kind kind = Kind::Database;
  std::string message;
  int sqlite_code = 0;  // the extended result code of a database error, when SQLite gave one

  static AuditError database(std::string m) { return {Kind::Database, std::move(m)}; }
  static AuditError database(const SqliteError& e) { return {Kind::Database, e.message, e.code}; }
  static AuditError io(std::string m) { return {Kind::Io, std::move(m)}; }
  static AuditError json(std::string m) { return {Kind::Json, std::move(m)}; }
  static AuditError no_app_data() { return {Kind::NoAppData, {}}; }

  // "sqlite: ...", "io: ...", "json: ...", or the no-folder sentence.
  std::string display() const;
  // SQLite found the file corrupt or not a database at all: no write will succeed on it again.
  bool damaged_file() const;
};

// The newest row as the writer last left it: its position and hash. Kept in the log's own
// `audit_head` table, written in the same transaction as the rows, so that rows removed from the
// end of the log, which leave no trace in the chain, are still found. A copy also lies in a file
// beside the database ("audit.db.anchor", where older versions kept the head after every row),
// refreshed by log_action at most once a second: it may lag the log, but a log deleted or replaced
// while no process had it open no longer holds the row it names. Writes and verification check it.
struct AuditAnchor {
  std::uint64_t rows = 0;  // rows in the log up to and including the anchored one
  std::string last_hash;

  VELMORIA_RECORD(AuditAnchor, " The row count and newest hash of the local audit log.")
  static constexpr auto fields() {
    return std::tuple{field("rows", &AuditAnchor::rows), field("last_hash", &AuditAnchor::last_hash)};
  }
  bool operator==(const AuditAnchor&) const = default;
};

// The integrity event of a head written unsealed while the keyring could not give the key: a note,
// not a break (every other integrity event records one).
inline constexpr std::string_view kHeadLeftUnsealed = "head_left_unsealed";

// The log's seal of its head (head_seal.h): the mac, none when the head was written without the key.
struct HeadSeal {
  std::optional<std::string> mac;
};

struct WriterKey;

// Whether anything has the name `path`: a file of any kind, or a link (dangling or not); never opens it.
bool name_taken(const std::filesystem::path& path);
// A file beside the log that is not a regular file (a FIFO, a folder, a socket, a device, a link,
// as open_regular_file tells it), and the damaged-log error it makes of the log: it is set aside.
bool is_not_regular(const IoError& error);
AuditError not_a_log_file(const IoError& error);
// Every file of the log at `path` that is there (the log and SQLite's journals beside it) is a
// regular file; `narrow` also makes each the member's alone. SQLite opens them without asking what
// they are, and would wait forever on a FIFO: anything else is a damaged log (not_a_log_file).
Expected<void, AuditError> check_log_files(const std::filesystem::path& path, bool narrow = false);

// The file the log at `path` is kept in: `path` itself, unless `path` is a link. A link the member
// owns (or a chain of them) that leads to a regular file the member owns is the log moved
// elsewhere, another disk say, and the answer is that file, where SQLite also keeps its journals.
// A link to anything else (a FIFO, a folder, a device, a file not the member's, nothing at all),
// or one that is not the member's, is a damaged log (not_a_log_file).
Expected<std::filesystem::path, AuditError> log_file_behind(const std::filesystem::path& path);

// The file beside the log holding a copy of its head.
std::filesystem::path anchor_path(const std::filesystem::path& db_path);
// None when there is no anchor file; an error text when it cannot be read as an anchor.
Expected<std::optional<AuditAnchor>, std::string> read_anchor(const std::filesystem::path& db_path);

// One row as the program handles it.
struct AuditEntry {
  std::string id;
  std::string timestamp_utc;
  ActionType action_type = ActionType::ShellExec;
  std::optional<std::string> source_workflow;
  Json payload;
  bool user_confirmed = false;
  std::string rolling_hash;

  VELMORIA_RECORD(AuditEntry, " One row of the local audit log.")
  static constexpr auto fields() {
    return std::tuple{field("id", &AuditEntry::id), field("timestamp_utc", &AuditEntry::timestamp_utc),
                      field("action_type", &AuditEntry::action_type),
                      field("source_workflow", &AuditEntry::source_workflow), field("payload", &AuditEntry::payload),
                      field("user_confirmed", &AuditEntry::user_confirmed),
                      field("rolling_hash", &AuditEntry::rolling_hash)};
  }
};

// One row as read back for verification and export: the action type is still the stored text, so
// rows written by a newer version with a type unknown here can still be verified.
struct RawAuditRow {
  std::int64_t rowid = 0;
  std::string id;
  std::string timestamp_utc;
  std::string action_type;
  std::optional<std::string> source_workflow;
  Json payload;
  bool user_confirmed = false;
  std::string rolling_hash;
};

// A row straight from the cursor, payload unparsed; valid only inside the visitor call.
struct RawRowView {
  std::int64_t rowid = 0;
  // The first column not stored the way the writer stores it (text, or for user_confirmed the
  // integer 0 or 1), as "<column> stored as <what>"; empty when every column is as written.
  std::string storage_problem;
  std::string_view id;
  std::string_view timestamp_utc;
  std::string_view action_type;
  std::optional<std::string_view> source_workflow;
  std::string_view payload_text;
  bool user_confirmed = false;
  std::string_view rolling_hash;
};

// The telemetry worker's incremental read.
struct AuditWindow {
  std::vector<std::pair<std::int64_t, AuditEntry>> rows;  // kept rows, ascending rowid
  std::int64_t last_rowid = 0;                            // last rowid seen, kept or skipped
};

// Every string of a payload (keys included) through the application log's redaction, and each
// member with a text value also as the JSON text `{"key":"value"}`, so that a secret-looking name
// hides its value as it would in a logged JSON body.
Json redact_payload(const Json& payload);
// A payload as the log stores it, as canonical text: long strings digested, then redacted as
// above, every object's members in byte order (what canonical_text(canonicalize_value(
// redact_payload(hash_long_strings(payload)))) gives, in one walk without a tree).
Expected<std::string, AuditError> stored_payload_text(const Json& payload);

// Rows read per incremental window.
inline constexpr int kWindowRows = 200;
// Rows read per read transaction of a scan of the whole log, and the longest such a transaction
// is held (the rows read by then end it): the checkpoints that start the log over wait a moment
// for readers (kRestartWait), and a batch ends well within that.
inline constexpr int kScanRows = 1000;
inline constexpr std::chrono::milliseconds kScanBatchTime{20};

// "sha256(previous|id|time|action|source|payload|0 or 1)" as 64 lower-case hex digits, where
// previous is the chain seed for the first row and an absent source contributes nothing.
std::string compute_rolling_hash(std::optional<std::string_view> previous_hash, std::string_view id,
                                 std::string_view timestamp_utc, std::string_view action_type,
                                 std::optional<std::string_view> source_workflow, std::string_view payload_text,
                                 bool user_confirmed);
// The same digest as bytes, through a hasher the caller keeps for many rows.
text::Sha256Digest rolling_digest(text::Sha256& hasher, std::optional<std::string_view> previous_hash,
                                  std::string_view id, std::string_view timestamp_utc, std::string_view action_type,
                                  std::optional<std::string_view> source_workflow, std::string_view payload_text,
                                  bool user_confirmed);

// <product folder>/audit.db; creates the product folder (and its parents) on every call.
Expected<std::filesystem::path, AuditError> audit_db_path(const Context& context);
// The same path without touching the disk, and the folder made for it: log_action makes the
// folder only when it opens a connection, not for every row.
Expected<std::filesystem::path, AuditError> audit_db_location(const Context& context);
Expected<void, AuditError> create_audit_folder(const std::filesystem::path& db_path);

// A row as a caller hands it in, already redacted and in canonical form, so that this work is
// done on the caller's thread rather than under the write lock.
struct PreparedRow {
  ActionType action = ActionType::ShellExec;
  std::optional<std::string> source_workflow;  // redacted
  Json payload;                                // redacted and canonical
  std::string payload_text;                    // what is stored and hashed
  bool user_confirmed = false;
  // Given when the row was answered before its write (a queued row); the write makes them otherwise.
  std::optional<std::string> id;
  std::optional<std::string> timestamp_utc;
  // Read back from the queue file: a row the log already holds by its id is not written again.
  bool replayed = false;
};
// Whether a prepared row keeps its stored value beside its text: a row whose entry nobody reads
// back (a queued one) needs only the text, which is then written without the tree.
enum class PayloadKept { value_and_text, text };
Expected<PreparedRow, AuditError> prepare_row(ActionType action, const std::optional<std::string>& source_workflow,
                                              const Json& payload, bool user_confirmed,
                                              PayloadKept kept = PayloadKept::value_and_text);

// A damaged-file error when the database at `path` is shorter than its own header says while its
// write-ahead log holds nothing: cut at rest. SQLite itself would read the missing pages only
// when a query reaches them. Nothing is checked while the write-ahead log holds frames (it may
// hold those pages), nor in a file that is not a database yet.
Expected<void, AuditError> check_not_cut(const std::filesystem::path& path);

// How far a row has got when it is answered.
enum class Durability {
  // On the disk: the row survives a power cut. For rows written before what they record happens
  // (a file written, a command run, a grant saved), the default.
  disk,
  // Handed to the system: the row survives the process being killed at once, and reaches the disk
  // with the next synced write, before the head is next copied beside the log, or when the system
  // writes its cache back. Only for a caller that is told the row may be lost to a power cut.
  process,
};

class AuditStore {
 public:
  // Opens (creating when missing, mode 0600 like its journals), turns on the write-ahead log and
  // runs the schema script, once the rows this process has queued for the log are in it
  // (settle_queued), so that a reader finds every row answered before it opened.
  static Expected<AuditStore, AuditError> open(const std::filesystem::path& path);
  // The same without waiting for the queue: the process's own writing connection.
  static Expected<AuditStore, AuditError> connect(const std::filesystem::path& path);

  AuditStore(AuditStore&&) noexcept = default;
  // The checkpointer is tied to the connection it hooks: a store is moved, never assigned over.
  AuditStore& operator=(AuditStore&&) = delete;

  // Appends one row chained to the newest one and answers it, stamped with the clock's time once
  // the write lock is held; the payload and source are redacted first. The head moves to it in the
  // same transaction. When the log no longer holds a head it knew of, a row saying so goes first
  // (and an old head file is kept under an ".unusable-" name).
  Expected<AuditEntry, AuditError> append(const Clock& clock, ActionType action,
                                          const std::optional<std::string>& source_workflow, const Json& payload,
                                          bool user_confirmed);

  // Appends the rows in order in one transaction, so that they share one durable commit; answers
  // them in the same order, their payloads moved out of `rows`. A failure leaves the log and
  // `rows` as they were and fails them all.
  Expected<std::vector<AuditEntry>, AuditError> append_batch(const Clock& clock, std::vector<PreparedRow>&& rows,
                                                            Durability durability = Durability::disk);

  // Puts every row committed so far on the disk (a sync of the write-ahead log); a no-op when the
  // log has none to sync.
  Expected<void, AuditError> sync();

  // The head as stored in the log; none in a log no write of this version has reached yet.
  Expected<std::optional<AuditAnchor>, std::string> stored_head();

  // The head's seal as stored in the log; none in a log no write of a sealing version has reached.
  Expected<std::optional<HeadSeal>, std::string> stored_seal();

  // The head this connection last wrote; none before its first write.
  std::optional<AuditAnchor> last_written_head() const { return head_; }
  // Whether that head was sealed with the keyring's key, and which installed keyring gave it.
  bool last_head_sealed() const { return sealed_; }
  std::uint64_t sealing_keyring() const { return sealing_keyring_; }
  // A head an earlier connection to this log's path wrote: if the file it is in no longer holds
  // that row (the file was removed or replaced), the next write says so in the log.
  void remember_head(AuditAnchor head) { head_ = std::move(head); }

  // Every row in log order (insertion order), payloads parsed; an unreadable payload fails the
  // whole listing.
  Expected<std::vector<RawAuditRow>, AuditError> list_raw();

  // Every row in log order without parsing payloads, in batches (below); `visit` answers false to
  // stop early.
  Expected<void, AuditError> scan_raw(const std::function<bool(const RawRowView&)>& visit);
  // How a scan reads: kScanRows rows at a time (fewer when the visitor is slow), each batch a read
  // transaction of its own that ends before the next begins, so that a long read (a verification,
  // an export) never holds the log's checkpoints back with its snapshot (the rows it has read do
  // not change, and the next batch resumes after the last of them); or every row in the
  // transaction the caller has open.
  enum class ScanReads { in_batches, in_open_transaction };
  // The rows after the rowid `after` in log order, as scan_raw gives them; `after` moves to each
  // row visited.
  Expected<void, AuditError> scan_raw_after(std::int64_t& after, const std::function<bool(const RawRowView&)>& visit,
                                            ScanReads reads = ScanReads::in_batches);

  // Up to kWindowRows rows after `cursor` by rowid. Rows with an unknown action type or an
  // unreadable payload are skipped with a log line but still move the window.
  Expected<AuditWindow, AuditError> list_since_rowid(std::int64_t cursor);

  // Model-call rows after `cursor`, whatever their payload.
  Expected<std::uint64_t, AuditError> count_model_calls_after(std::int64_t cursor);

  Database& database() { return db_; }
  // The thread checkpointing this connection's log since its first write; none before it, or when
  // the connection checkpoints by itself.
  const Checkpointer* checkpointer() const { return checkpointer_.get(); }
  const std::filesystem::path& path() const { return path_; }
  // The file the connection opened for `path` (log_file_behind): `path` itself unless the log was
  // moved and a link left in its place.
  const std::filesystem::path& file() const { return file_; }

 private:
  AuditStore(Database db, std::filesystem::path path, std::filesystem::path file)
      : db_(std::move(db)), path_(std::move(path)), file_(std::move(file)), mutex_(std::make_unique<std::mutex>()) {}
  // The row count up to the newest row (whose hash is `newest`); sets `notice` when a head this
  // store knows of does not fit the log, and `head_file` when an older version's head file is there.
  Expected<std::uint64_t, AuditError> rows_up_to(const std::optional<std::string>& newest, std::optional<Json>& notice,
                                                 bool& head_file);
  Expected<AuditEntry, AuditError> insert(const Clock& clock, const std::optional<std::string>& previous,
                                          const PreparedRow& row);
  Expected<std::optional<AuditAnchor>, std::string> read_head();  // with the lock held
  Expected<void, AuditError> write_head(const AuditAnchor& head);
  Expected<std::optional<HeadSeal>, std::string> read_seal();  // with the lock held
  Expected<void, AuditError> write_seal(const std::optional<std::string>& mac);
  // The integrity notice owed when the head found (whose newest hash is `newest`) is not sealed by
  // `key`; none when it is.
  Expected<std::optional<Json>, AuditError> seal_notice(const std::optional<std::string>& newest, const WriterKey& key);
  // Runs the schema script when the schema changed since it last ran (another client dropped a
  // trigger, say), so each write finds the tables, index and triggers in place.
  Expected<void, AuditError> ensure_schema();
  // A statement prepared once for the life of the connection.
  Expected<Statement*, AuditError> cached(std::unique_ptr<Statement>& slot, std::string_view sql);

  Database db_;
  std::filesystem::path path_;
  std::filesystem::path file_;
  std::unique_ptr<std::mutex> mutex_;
  std::int64_t schema_version_ = -1;
  Durability commits_ = Durability::disk;  // what the connection's commits do now
  std::optional<AuditAnchor> head_;  // the newest row as this connection last wrote it
  bool sealed_ = false;              // that head was sealed with the keyring's key
  std::uint64_t sealing_keyring_ = 0;
  std::unique_ptr<Statement> insert_, newest_, upsert_head_, upsert_seal_, schema_version_query_, begin_, commit_, rollback_, has_id_,
      scan_;
  bool checkpointer_tried_ = false;
  std::unique_ptr<Checkpointer> checkpointer_;  // last: stopped before the connection it hooks closes
};

// Appends one row to the audit log of `context`'s product folder and answers once it is as durable
// as `durability` asks (a group holding one row for the disk is synced for all of its rows).
// Blocks on disk and on other writers (bounded by the busy timeout); call it from a worker.
// Callers writing at the same time share one commit: the first to find no commit under way writes
// every row queued by then in one transaction, and the others wait for its answer; a write that
// throws fails its whole group. The head is copied beside the log (anchor_path) after a commit,
// at most once a second, while the next group waits. The process keeps its writing
// connection between calls (opening one costs more than the write itself); it is reopened
// whenever the file at the path is no longer the one it has open, and after any database error.
// Every failure is logged. A file SQLite finds corrupt or not a database is set aside (renamed
// with a stamp, its journal and anchor with it) and a new log started whose first row names it
// and the last hash that could still be read from it; the write then goes to the new log.
Expected<AuditEntry, AuditError> log_action(const Context& context, ActionType action,
                                            std::optional<std::string> source_workflow, const Json& payload,
                                            bool user_confirmed, Durability durability = Durability::disk);

// One row handed to log_actions.
struct ActionRow {
  ActionType action = ActionType::ShellExec;
  std::optional<std::string> source_workflow;
  Json payload;
  bool user_confirmed = false;
};

// Appends the rows in order as log_action does, all of them in the same commit (the next one), and
// answers each row's id, or its own failure, once that commit is as durable as `durability` asks.
// For a writer that finds several rows waiting at once: they share one sync where one call each
// would have synced each row. The stored values are never built as trees.
std::vector<Expected<std::string, AuditError>> log_actions(const Context& context, std::span<const ActionRow> rows,
                                                           Durability durability = Durability::disk);

// Appends one row as log_action does, for calls made many times a second (a model call, a
// tool-server call), and answers its id once the row is on the disk: the caller joins the next
// group commit, so callers writing at the same time share one sync. Its stored value is never built
// as a tree. Rows an earlier version left answered in the queue file beside the log (queue_file.h)
// go in first.
Expected<std::string, AuditError> queue_action(const Context& context, ActionType action,
                                               std::optional<std::string> source_workflow, const Json& payload,
                                               bool user_confirmed);

// At exit: puts the rows written so far on the disk and keeps the newest sealed head in the keyring
// (head_seal.h), so that a copy of the log from before this run's end is found.
void keep_log_heads();

// Waits until every row this process queued for the log at `path` is in it, or its write failed
// (the rows then stay in the queue file), and takes in the rows an earlier process left queued
// there. AuditStore::open does this first.
void settle_queued(const std::filesystem::path& path);

}  // namespace velmoria::audit
