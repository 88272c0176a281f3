// The member's local call processor: one bounded cycle at a time, it walks the runtime's listing
// of the member's calls, reads the status of the first call it may work on, claims that call's next
// unit under a lease and runs it on the member's own Claude subscription, commits a call whose
// units are done, and gives up calls it cannot or may not work on. No thread of its own: the
// interface drives it by polling. Its place in the listing and its holds survive restarts in the
// discovery and hold files.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "router_invoke/call_records/call_status_records.h"
#include "core/context.h"
#include "core/json.h"
#include "router_invoke/call_consumer/authority.h"
#include "router_invoke/call_consumer/discovery_files.h"
#include "router_invoke/call_consumer/unit_attempt.h"
#include "router_invoke/call_processor/unit.h"
#include "runtime/call_wire.h"

namespace velmoria::calls {

// What one cycle ended on.
enum class CallCycleState { Waiting, Busy, Closed, Unavailable, UpdateRequired };

inline constexpr std::size_t kMaxPasses = 10;
inline constexpr std::size_t kMaxListings = 5;
inline constexpr std::size_t kMaxDispatches = 5;
inline constexpr std::uint8_t kMaxCallFailures = 3;

// Everything the processor reaches outside itself.
struct Io {
  std::function<Expected<Json, Failure>(std::string_view method, std::string_view path,
                                        const runtime::call_wire::QueryPairs& query, const std::optional<Json>& body)>
      request;
  std::function<Expected<std::shared_ptr<LeasedAttempt>, Failure>(const std::string& call_id, const Lease& lease)>
      exchange;
  std::function<Expected<void, Failure>(const std::string& prompt, Kind kind, LeasedAttempt& attempt)> model;
};

// True when the member's Claude accounts no longer all need a new sign-in.
using ResignInProbe = std::function<bool()>;
// The ids of the linked Claude accounts granted to the workspace, or none.
using GrantedProbe = std::function<std::optional<std::vector<std::string>>()>;

struct CycleAnswer {
  std::optional<CallMaxCause> max_cause;
  CallCycleState state = CallCycleState::Waiting;
  bool operator==(const CycleAnswer&) const = default;
};

class Processor {
 public:
  // Reads the discovery and hold files; fails only when the discovery file exists but cannot be read.
  static Expected<std::unique_ptr<Processor>, Failure> create(const Context& context, std::filesystem::path discovery,
                                                              std::string invocation_id, Io io,
                                                              std::shared_ptr<std::atomic<bool>> stop);
  void set_drain(std::shared_ptr<std::atomic<bool>> drain) { drain_ = std::move(drain); }
  void set_probes(ResignInProbe resign_in, GrantedProbe granted) {
    resign_in_ = std::move(resign_in);
    granted_ = std::move(granted);
  }

  // Blocking; runs under the processor's mutex.
  CycleAnswer cycle();

  // For tests and the cycle command.
  const Discovery& discovery() const { return discovery_; }
  std::optional<Hold> paused();
  bool has_pending_unit() const { return pending_.has_value(); }
  std::uint32_t failures() const { return failures_; }

 private:
  struct Pending {
    std::shared_ptr<LeasedAttempt> attempt;
    std::string prompt;
    Kind kind = Kind::Scan;
  };
  struct ActiveHold {
    Hold kind = Hold::Unavailable;
    std::chrono::steady_clock::time_point end;
    std::optional<std::vector<std::string>> accounts;
  };
  using Released = std::set<std::pair<std::string, std::string>>;
  struct Page {
    std::deque<commands::DiscoveredCall> queue;
    std::optional<std::string> cursor;
    std::optional<std::string> next_cursor;
    bool pass_end = false;
    Released released;
    bool recheck = false;
  };
  // The loop's end: nothing (nothing more to do) or a failure.
  using Step = std::optional<Failure>;

  Processor(const Context& context, std::filesystem::path discovery, std::string invocation_id, Io io,
            std::shared_ptr<std::atomic<bool>> stop);

  Step run_loop();
  Step run_pending(bool& go_on);
  Step end_unit(Step outcome);
  // One pass's work on the current call; `next` asks for the next pass.
  Step work_on_current(bool& next);
  Step give_up(bool& next);
  Step commit(const commands::CallProcessingStatus& status, bool& next);
  CycleAnswer finish(Step outcome);

  Expected<Page, Failure> list();
  Expected<bool, Failure> still_first();
  Expected<commands::CallProcessingStatus, Failure> read_status();
  Expected<void, Failure> save(Discovery discovery);
  Expected<bool, Failure> release();
  void count(std::uint8_t failed);
  void hold(Hold kind);
  void keep(Hold kind, std::uint64_t until);
  void recovered();
  void end_hold_early();
  std::uint64_t unix_now() const;
  bool stopped() const;
  bool draining() const;
  CycleAnswer hold_answer();

  Context context_;
  std::filesystem::path discovery_path_;
  std::filesystem::path hold_path_;
  std::string invocation_id_;
  Io io_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<std::atomic<bool>> drain_;
  ResignInProbe resign_in_ = [] { return false; };
  GrantedProbe granted_ = [] { return std::optional<std::vector<std::string>>(); };

  Discovery discovery_;
  std::optional<Pending> pending_;
  std::optional<ActiveHold> hold_;
  std::uint32_t failures_ = 0;
  std::optional<std::chrono::steady_clock::time_point> retry_after_;
  std::uint32_t idle_count_ = 0;
  bool work_in_hand_ = false;
  Page page_;
  std::size_t listings_ = 0;
  std::size_t dispatches_ = 0;
};

// A call the processor may work on: ready, authorised for automation, under a known consent.
bool processable(const commands::DiscoveredCall& call);

}  // namespace velmoria::calls
