// One attempt of the local call processor at one meeting-call unit, under a runtime lease, as the
// Claude account walk sees it: admission and authorization exchanges with the hosted runtime
// before a program runs, the settlement after it, the unit's memory of which accounts it used and
// which refused, its cancellation flag and its output reader. The real attempt talks to the
// runtime's call-unit routes; tests drive a scripted one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "router_invoke/account_registry.h"
#include "router_invoke/health_store.h"
#include "router_invoke/provider.h"

namespace velmoria::router_invoke {

inline constexpr std::string_view kUnitReconciliation = "Call processing requires Runtime reconciliation";
inline constexpr std::string_view kUnitInvalidResult = "Invalid call unit result";

// Which accounts the calls of one unit tried (least recently first) and which refused for a reason
// nobody could classify. One shared handle per unit; every read and change holds its lock.
class AccountMemory {
 public:
  static std::shared_ptr<AccountMemory> make_default() { return std::make_shared<AccountMemory>(); }

  // In their given order: the accounts without a health mark that have not refused in this unit.
  std::vector<accounts::CliAccount> pool(const std::vector<accounts::CliAccount>& accounts,
                                         const accounts::HealthStore& health) const;
  // Of the accounts without a needs_reauth mark (all of them when every one has it): the one this
  // unit tried least recently (never tried first; ties to the earlier account), moved to the back
  // of the order. None for an empty list.
  std::optional<accounts::CliAccount> take_least_recent(const std::vector<accounts::CliAccount>& accounts,
                                                        const accounts::HealthStore& health);
  // The candidates of one call, chosen under one hold of the lock: the pool when it is not empty,
  // else the least recently tried account alone (none for no accounts).
  std::vector<accounts::CliAccount> choose(const std::vector<accounts::CliAccount>& accounts,
                                           const accounts::HealthStore& health);
  // After an attempt: the id goes to the back of the order; `refused` adds it to the excluded set,
  // `cleared` removes it.
  void note_attempt(const std::string& id, bool refused, bool cleared);

  std::vector<std::string> order() const;
  std::set<std::string> excluded() const;

 private:
  void move_to_back(const std::string& id);
  std::vector<accounts::CliAccount> pool_locked(const std::vector<accounts::CliAccount>& accounts,
                                                const accounts::HealthStore& health) const;
  std::optional<accounts::CliAccount> least_recent_locked(const std::vector<accounts::CliAccount>& accounts,
                                                          const accounts::HealthStore& health);
  mutable std::mutex mutex_;
  std::vector<std::string> order_;
  std::set<std::string> excluded_;
};

// The runtime's answer to a dispatch.
struct Admission {
  std::string state;
  bool invoke_once = false;
  std::uint8_t attempt_no = 0;
  std::string deadline;  // RFC 3339
};
// From an object (unknown members ignored) or an array in field order; none when a field is
// missing or of the wrong type, or attempt_no does not fit 8 bits.
std::optional<Admission> read_admission(const Json& body);

// An RFC 3339 time as UTC nanoseconds since the epoch; none when it does not read.
std::optional<std::int64_t> deadline(std::string_view rfc3339);
// The context's current UTC time in nanoseconds since the epoch, as admission deadlines count.
std::int64_t now(const Context& context);
// The Transport failure a unit answers when the runtime must reconcile.
ProviderError unavailable();

struct UnitReply {
  std::uint16_t status = 0;
  Json body;
};

class CallUnitAttempt {
 public:
  virtual ~CallUnitAttempt() = default;

  // Open, no unsettled outcome, attempts left, not cancelled.
  virtual bool can_admit() = 0;
  // One unit-protocol request ("dispatch" or "authorize"); a transport failure closes the attempt
  // and answers unavailable().
  virtual Expected<UnitReply, ProviderError> exchange(std::string_view action, const Json& body) = 0;
  // Records the terminal outcome and reconciles it; true when the runtime did not accept a RESULT.
  virtual Expected<bool, ProviderError> settle(const Json& outcome) = 0;
  // Closes the attempt for good: it admits nothing more, whatever a settlement offered.
  virtual void close() = 0;
  // Counts one miss; answers ShapeUnexpected "Invalid call unit result".
  virtual ProviderError miss() = 0;
  // The unit's result value for a model answer, or none when the reader refuses it.
  virtual std::optional<Json> read_output(std::string_view answer) = 0;

  virtual const std::string& job_id() const = 0;
  virtual const std::string& lease_token() const = 0;
  virtual const std::string& dispatch_id() const = 0;
  virtual const std::shared_ptr<AccountMemory>& memory() const = 0;
  // None: the attempt cannot be cancelled from outside.
  virtual std::shared_ptr<const std::atomic<bool>> cancellation() const = 0;

  // What the walk learns from admissions, kept on the attempt.
  std::uint8_t last_attempt_no() const { return last_attempt_no_; }
  const std::vector<std::string>& admitted_dispatch_ids() const { return admitted_; }
  std::optional<std::int64_t> admission_deadline() const { return deadline_ns_; }
  bool dispatch_sent() const { return dispatch_sent_; }
  void mark_dispatch_sent() { dispatch_sent_ = true; }
  void record_admission(std::uint8_t attempt_no, std::int64_t deadline_ns) {
    last_attempt_no_ = attempt_no;
    admitted_.push_back(dispatch_id());
    deadline_ns_ = deadline_ns;
  }
  // An acknowledged settlement ends the admission it settled.
  void forget_deadline() { deadline_ns_.reset(); }

 private:
  std::uint8_t last_attempt_no_ = 0;
  std::vector<std::string> admitted_;
  std::optional<std::int64_t> deadline_ns_;
  bool dispatch_sent_ = false;
};

// Whether a dispatch reply admits the run: status 201, "ADMITTED", invoke_once, attempt 1..3 and
// one more than the attempt's last admission (when it had one), a deadline that reads.
std::optional<std::pair<Admission, std::int64_t>> admitted(const CallUnitAttempt& attempt, const UnitReply& reply);

}  // namespace velmoria::router_invoke
