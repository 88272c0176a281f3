// verify_chain: one reader on the store's cursor, runs of rows checked on a pool of its own.
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "audit/chain.h"
#include "audit/chain_batch.h"
#include "audit/head_seal.h"
#include "core/pools.h"

namespace velmoria::audit {
namespace {

// The runs between the reader and the checkers. At most `limit` are out being checked, so the
// reader waits rather than holding the whole log in memory; runs come back to be filled again.
class RunQueue {
 public:
  explicit RunQueue(std::size_t limit) : limit_(std::max<std::size_t>(limit, 1)) {}

  // An empty run to fill once fewer than `limit` are out.
  std::unique_ptr<RowBatch> take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return out_ < limit_; });
    if (free_.empty()) return std::make_unique<RowBatch>();
    auto run = std::move(free_.back());
    free_.pop_back();
    return run;
  }

  void send_out() {
    std::lock_guard lock(mutex_);
    ++out_;
  }

  // A run checked (or, with `failure`, one that could not be).
  void come_back(std::unique_ptr<RowBatch> run, std::optional<ChainBreak> found, std::string failure = {}) {
    std::lock_guard lock(mutex_);
    record_locked(std::move(found));
    if (!failure.empty() && failure_.empty()) failure_ = std::move(failure);
    free_.push_back(std::move(run));
    --out_;
    changed_.notify_all();  // under the lock: the waiter may destroy this queue once it returns
  }

  // A break found on the reader's thread.
  void record(std::optional<ChainBreak> found) {
    std::lock_guard lock(mutex_);
    record_locked(std::move(found));
  }

  // Whether reading on can still matter: every row after a break is past the one reported.
  bool stop_reading() {
    std::lock_guard lock(mutex_);
    return lowest_.has_value() || !failure_.empty();
  }

  void wait_until_all_back() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return out_ == 0; });
  }

  // Only once every run is back.
  std::optional<ChainBreak>& lowest() { return lowest_; }
  const std::string& failure() const { return failure_; }

 private:
  // Runs finish in any order; the break nearest the start of the log is the one the log has.
  void record_locked(std::optional<ChainBreak> found) {
    if (found && (!lowest_ || found->position < lowest_->position)) lowest_ = std::move(found);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const std::size_t limit_;
  std::size_t out_ = 0;
  std::vector<std::unique_ptr<RowBatch>> free_;
  std::optional<ChainBreak> lowest_;
  std::string failure_;
};

// A run being checked on the pool. Dropped unchecked (the check threw), it still comes back, so
// the reader never waits for it in vain.
struct RunOut {
  RunQueue* queue;
  std::unique_ptr<RowBatch> run;
  RunOut(RunQueue& q, std::unique_ptr<RowBatch> r) : queue(&q), run(std::move(r)) {}
  RunOut(RunOut&&) noexcept = default;
  RunOut& operator=(RunOut&&) = delete;
  ~RunOut() {
    if (run) queue->come_back(std::move(run), std::nullopt, "a run of rows could not be checked");
  }
};

}  // namespace

unsigned VerifyRuns::default_checkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores - 1, 4u);
}

ChainReport verify_chain(AuditStore& store) { return verify_chain(store, VerifyRuns{}); }

bool records_break(std::string_view event) { return event != kHeadLeftUnsealed; }

namespace {

// The log's sealed head as it stood when the last rows were read, in the same read transaction.
struct SealedEnd {
  Expected<std::optional<AuditAnchor>, std::string> head = std::optional<AuditAnchor>{};
  Expected<std::optional<HeadSeal>, std::string> seal = std::optional<HeadSeal>{};
};

ChainReport verify_with_heads(AuditStore& store, const VerifyRuns& runs, const std::optional<AuditAnchor>& extra,
                              SealedEnd* end);

// The first integrity row recording a break, noted as the rows go by.
void note_recorded_break(ChainReport& report, const RawRowView& row) {
  if (report.break_recorded_at || row.action_type != as_str(ActionType::AuditIntegrity)) return;
  auto payload = parse_json(row.payload_text);
  std::string event = "unreadable";
  if (payload && payload->is_object() && payload->contains("event") && (*payload)["event"].is_string())
    event = (*payload)["event"].get<std::string>();
  if (!records_break(event)) return;
  report.break_recorded_at = std::string(row.timestamp_utc);
  report.break_recorded = std::move(event);
}

// Why the log's end is not the one its sealed head vouches for; none when it is.
std::optional<std::string> seal_problem(const SealedEnd& end, std::string_view key, std::uint64_t rows) {
  const auto& head = end.head;
  const auto& seal = end.seal;
  if (!head || !seal) return "the sealed head cannot be read: " + (!head ? head.error() : seal.error());
  if (!*head)
    return std::string("the log holds no sealed head, although one was sealed here before: the log was removed or "
                       "replaced");
  if (!*seal || !(*seal)->mac)
    return std::string("the log's head is not sealed (written while the keyring could not be read, or the seal "
                       "was removed)");
  if (*(*seal)->mac != head_seal(key, **head))
    return std::string("the log's head does not carry its seal: the head was moved, so rows may have been removed "
                       "from its end");
  if (rows != (*head)->rows)
    return fmt::format("the log holds {} rows but its sealed head records {}", rows, (*head)->rows);
  return std::nullopt;
}

}  // namespace

ChainReport verify_chain(AuditStore& store, const VerifyRuns& runs, const std::optional<std::string>& head_key,
                         const std::optional<AuditAnchor>& kept_head) {
  if (!head_key) return verify_chain(store, runs);
  SealedEnd end;
  ChainReport report = verify_with_heads(store, runs, kept_head, &end);
  std::optional<std::string> problem;
  if (report.intact) problem = seal_problem(end, *head_key, report.rows_checked);
  report.sealed = true;
  if (problem) {
    report.intact = false;
    report.broken = ChainBreak{report.rows_checked + 1, 0, {}, std::move(*problem)};
  }
  return report;
}

ChainReport verify_chain(AuditStore& store, const VerifyRuns& runs) {
  return verify_with_heads(store, runs, std::nullopt, nullptr);
}

namespace {

// The rows are read in short read transactions (scan_raw_after), so that a writer's log is
// checkpointed while a long log is verified; with `end`, the rows written meanwhile are read at the
// end in one transaction with the sealed head, so that the two are of the same moment.
ChainReport verify_with_heads(AuditStore& store, const VerifyRuns& runs, const std::optional<AuditAnchor>& extra,
                              SealedEnd* end) {
  ChainReport report;
  // Read before the rows: a head moves only with its rows, so every row it counts is already
  // there for the scan below. The log's own head, then an older version's file when one is left.
  std::vector<AuditAnchor> heads;
  std::optional<std::string> unreadable_head;
  for (auto head : {store.stored_head(), read_anchor(store.path())}) {
    if (!head) unreadable_head = unreadable_head.value_or(head.error());
    else if (*head) heads.push_back(std::move(**head));
  }
  if (extra) heads.push_back(*extra);
  report.anchored = !heads.empty();

  // The queue outlives the pool, whose threads are joined first.
  RunQueue queue(std::size_t{2} * std::max(runs.checkers, 1u));
  std::optional<WorkerPool> pool;
  auto run = queue.take();
  run->start(1, std::nullopt);
  std::string carried;  // the stored hash of the last row of the run just sent
  std::uint64_t position = 0;

  // Hands the full run on and starts the next; false once nothing further can change the answer.
  auto send = [&]() -> bool {
    const std::uint64_t next = run->first_position() + run->size();
    carried.assign(run->last_hash());
    if (runs.checkers == 0) {
      queue.record(run->first_break(heads));
    } else {
      if (!pool) pool.emplace("audit-verify", runs.checkers);  // only for a log longer than one run
      queue.send_out();
      pool->post([out = RunOut(queue, std::move(run)), &heads]() mutable {
        auto found = out.run->first_break(heads);
        out.queue->come_back(std::move(out.run), std::move(found));
      });
      run = queue.take();
    }
    run->start(next, carried);
    return !queue.stop_reading();
  };

  auto visit = [&](const RawRowView& row) {
    ++position;
    note_recorded_break(report, row);
    run->add(row);
    return run->size() < runs.rows && run->bytes() < runs.run_bytes ? true : send();
  };
  std::int64_t after = 0;
  auto scanned = store.scan_raw_after(after, visit);
  if (end && scanned && !queue.stop_reading()) {
    // Only the rows written since the last batch: a short transaction too.
    const bool snapshot = store.database().exec("BEGIN").has_value();
    using Reads = AuditStore::ScanReads;
    scanned = store.scan_raw_after(after, visit, snapshot ? Reads::in_open_transaction : Reads::in_batches);
    end->head = store.stored_head();
    end->seal = store.stored_seal();
    if (snapshot) (void)store.database().exec("COMMIT");
  }
  // The last run, on this thread, which would only wait otherwise.
  if (run->size() > 0 && !queue.stop_reading()) queue.record(run->first_break(heads));
  queue.wait_until_all_back();

  if (auto& broken = queue.lowest()) {
    report.intact = false;
    report.rows_checked = broken->position - 1;
    report.broken = std::move(broken);
    return report;
  }
  report.rows_checked = position;
  if (!queue.failure().empty() || !scanned) {
    report.intact = false;
    report.unreadable = scanned ? queue.failure() : scanned.error().display();
    return report;
  }
  if (unreadable_head) {
    report.intact = false;
    report.broken = ChainBreak{position + 1, 0, {}, "the head anchor cannot be read: " + *unreadable_head};
    return report;
  }
  for (const AuditAnchor& head : heads) {
    if (position >= head.rows) continue;
    report.intact = false;
    report.broken = ChainBreak{position + 1, 0, {},
                               fmt::format("the log ends after {} rows but its head anchor records {}: rows were "
                                           "removed from its end",
                                           position, head.rows)};
    break;
  }
  return report;
}

}  // namespace

}  // namespace velmoria::audit
