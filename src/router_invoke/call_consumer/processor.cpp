/*
 * Walks the runtime's call listing and moves one call at a time through status, claim, model run
 * and commit. A cycle loops through a bounded number of passes, each one settling or running the
 * unit in hand, then working on the current call, then taking the next from the page. The position
 * is saved to disk before memory changes, so a restart resumes at the last saved step. Steps
 * return an optional failure, and finish turns it into an answer, a failure count and an idle
 * wait. Holds pause claiming after trouble with the model and grow with repeated failures.
 */
#include "router_invoke/call_consumer/processor.h"

#include <algorithm>
#include <climits>
#include <system_error>

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "router_invoke/call_processor/prompt_template.h"
#include "runtime/wire_json.h"

namespace velmoria::calls {
namespace {

using commands::CallDispatchState;
using commands::CallEventStatus;
using commands::CallHistoryStatus;
using commands::CallPhase;
using commands::CallProcessingStatus;
using commands::DiscoveredCall;
using FKind = Failure::Kind;
using namespace std::chrono_literals;

constexpr std::chrono::seconds kUpdateHold{900};
constexpr std::chrono::seconds kMaxHold{18000};

Failure fail(FKind kind) { return Failure::of(kind); }

// The decoders take the strict wire form, so a reply is written out and parsed again; a text the
// strict parser refuses gives nullopt.
std::optional<runtime::WireValue> wire_of(const Json& value) {
  auto wire = runtime::parse_wire_json(value.dump());
  if (!wire) return std::nullopt;
  return std::move(*wire);
}

std::optional<CallProcessingStatus> status_of(const Json& value) {
  auto wire = wire_of(value);
  return wire ? commands::decode_status(*wire) : std::nullopt;
}

// Statuses that leave the desktop nothing to do for the call.
bool nothing_for_us(const CallProcessingStatus& s, bool committing_too) {
  switch (s.phase) {
    case CallPhase::AwaitingClient:
    case CallPhase::Complete:
    case CallPhase::Attention:
    case CallPhase::Closed: return true;
    // Before a commit, Committing still needs this processor to send or repeat the request; after
    // one, it means the runtime has taken over.
    case CallPhase::Committing:
      if (committing_too) return true;
      break;
    default: break;
  }
  if (s.dispatch_state == CallDispatchState::Unknown) return true;
  return s.event_status == CallEventStatus::AwaitingAssociation &&
         (s.history_status == CallHistoryStatus::Saved || s.history_status == CallHistoryStatus::NoBusinessNotes);
}

// Ready and Committing are handled before this test, so a phase outside the list is treated as an
// unusable status.
bool claims_units(CallPhase phase) {
  return phase == CallPhase::NotStarted || phase == CallPhase::Scanning || phase == CallPhase::Extracting ||
         phase == CallPhase::Verifying;
}

}  // namespace

bool processable(const DiscoveredCall& call) {
  return call.availability == "ready" && call.automation_authorized && call.consent_version &&
         (*call.consent_version == "quorvel_client_history_v1" ||
          *call.consent_version == "quorvel_clients_and_norv_events_v2");
}

Processor::Processor(const Context& context, std::filesystem::path discovery, std::string invocation_id, Io io,
                     std::shared_ptr<std::atomic<bool>> stop)
    : context_(context),
      discovery_path_(std::move(discovery)),
      hold_path_(hold_path(discovery_path_)),
      invocation_id_(std::move(invocation_id)),
      io_(std::move(io)),
      stop_(std::move(stop)) {}

Expected<std::unique_ptr<Processor>, Failure> Processor::create(const Context& context, std::filesystem::path discovery,
                                                                std::string invocation_id, Io io,
                                                                std::shared_ptr<std::atomic<bool>> stop) {
  // The path is read here before it is moved into the object below; an unreadable position stops
  // creation, where an unreadable hold does not.
  auto loaded = load_discovery(discovery);
  if (!loaded) return std::unexpected(fail(FKind::Unavailable));
  std::unique_ptr<Processor> p(new Processor(context, std::move(discovery), std::move(invocation_id), std::move(io),
                                             std::move(stop)));
  p->discovery_ = std::move(*loaded);
  // A call read back from disk may have moved in the listing meanwhile.
  if (p->discovery_.current) p->page_.recheck = true;
  if (auto saved = load_hold(p->hold_path_)) {
    // Restored even when the pause itself has run out, so the next hold continues the back-off
    // instead of starting at 900 seconds.
    p->failures_ = saved->failures;
    const std::uint64_t now = p->unix_now();
    if (saved->until > now) {
      // The file holds wall-clock time and the pause runs on the steady clock. The remainder is
      // capped, so a clock set back between runs cannot stretch it: 60000 seconds left become
      // 18000.
      const auto left = std::min<std::uint64_t>(saved->until - now, kMaxHold.count());
      p->hold_ = ActiveHold{saved->hold, context.clock().steady_now() + std::chrono::seconds(left), std::nullopt};
    }
  }
  return p;
}

std::uint64_t Processor::unix_now() const {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(context_.now().time_since_epoch()).count();
  // A clock before the epoch gives 0, since the cast would turn a negative count into a huge one.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

bool Processor::stopped() const { return stop_ && stop_->load(std::memory_order_seq_cst); }
bool Processor::draining() const { return drain_ && drain_->load(std::memory_order_seq_cst); }

// --- files -----------------------------------------------------------------------------------------

Expected<void, Failure> Processor::save(Discovery next) {
  std::error_code ec;
  create_private_folders(discovery_path_.parent_path(), ec);
  // The file is written before the member changes, so after a failed write memory still agrees
  // with the last saved state.
  if (!write_file_atomic(discovery_path_, discovery_json(next))) return std::unexpected(fail(FKind::Unavailable));
  discovery_ = std::move(next);
  return {};
}

// A failed write is ignored: the pause still holds in memory and is merely forgotten by a restart.
void Processor::keep(Hold kind, std::uint64_t until) {
  std::error_code ec;
  create_private_folders(hold_path_.parent_path(), ec);
  (void)write_file_atomic(hold_path_, hold_json(SavedHold{kind, until, failures_}));
}

// Starts a pause of the given kind. All but UpdateRequired raise the failure count and are saved,
// so they survive a restart.
void Processor::hold(Hold kind) {
  const auto now = context_.clock().steady_now();
  if (kind == Hold::UpdateRequired) {
    // Lasts only as long as this process: a new build may be installed meanwhile.
    hold_ = ActiveHold{kind, now + kUpdateHold, std::nullopt};
    return;
  }
  const std::uint32_t before = failures_;
  if (failures_ != UINT32_MAX) ++failures_;
  // Doubles from 900 seconds with the earlier failures: 0 gives 900, 1 gives 1800, 4 gives 14400,
  // and 5 or more would give 28800 but are capped at 18000. Limiting the exponent to 5 also keeps
  // the shift in range.
  const auto duration = std::min<std::chrono::seconds>(kUpdateHold * (1u << std::min<std::uint32_t>(before, 5)), kMaxHold);
  std::optional<std::vector<std::string>> accounts;
  // Remembers which accounts were granted at this moment, so that a later addition can end the
  // pause early.
  if (kind == Hold::Capped) accounts = granted_();
  hold_ = ActiveHold{kind, now + duration, std::move(accounts)};
  keep(kind, unix_now() + static_cast<std::uint64_t>(duration.count()));
}

// Also clears a hold that has run out, so calling it is what ends a pause; hold_ is safe to
// dereference right after it returns a kind.
std::optional<Hold> Processor::paused() {
  if (!hold_) return std::nullopt;
  if (context_.clock().steady_now() >= hold_->end) {
    hold_.reset();
    return std::nullopt;
  }
  return hold_->kind;
}

// Resets the back-off after a sign that the model works again. With no failures counted it returns
// early and leaves the disk alone.
void Processor::recovered() {
  if (failures_ == 0) return;
  failures_ = 0;
  std::error_code ignored;
  std::filesystem::remove(hold_path_, ignored);
}

void Processor::count(std::uint8_t failed) {
  // Skips the write when the number is unchanged, since finish calls this at the end of ordinary
  // cycles too.
  if (!discovery_.current || discovery_.current->failed == failed) return;
  Discovery next = discovery_;
  next.current->failed = failed;
  (void)save(std::move(next));
}

// Lets go of the current call and moves the pass to its resume cursor. The result tells whether
// the listing pass ended with that call; a failed save leaves the call in hand.
Expected<bool, Failure> Processor::release() {
  if (!discovery_.current) return std::unexpected(fail(FKind::Unavailable));
  const Current call = *discovery_.current;
  TRY_VOID(save(Discovery{call.resume_cursor, std::nullopt}));
  // The resume cursor may point at the same page again, so the call and its revision are
  // remembered, or the next listing would offer it once more.
  page_.released.emplace(call.call_id, call.source_revision);
  page_.recheck = true;
  return call.pass_end_reached;
}

// --- runtime reads ---------------------------------------------------------------------------------

Expected<Processor::Page, Failure> Processor::list() {
  // Counted before the request, so a listing that fails uses up the cycle's allowance as well.
  ++listings_;
  runtime::call_wire::QueryPairs query{{"limit", std::to_string(commands::kDiscoveryPageLimit)}};
  if (discovery_.pass_cursor) query.emplace_back("cursor", *discovery_.pass_cursor);
  auto reply = io_.request("GET", "/calls", query, std::nullopt);
  if (!reply) return std::unexpected(reply.error());
  auto wire = wire_of(*reply);
  auto page = wire ? commands::read_discovery_page(*wire) : std::nullopt;
  if (!page || !commands::valid_envelope(*page)) return std::unexpected(fail(FKind::Unavailable));
  Page out;
  out.queue.assign(page->items.begin(), page->items.end());
  // The cursor that fetched this page is kept beside the next one: a call in the middle of the
  // page must resume from the same page, not the one after.
  out.cursor = discovery_.pass_cursor;
  out.next_cursor = page->next_cursor;
  out.pass_end = page->pass_end_reached;
  return out;
}

Expected<CallProcessingStatus, Failure> Processor::read_status() {
  const Current& call = *discovery_.current;
  auto reply = io_.request("GET", "/calls/" + call.call_id + "/processing", {{"source_revision", call.source_revision}},
                           std::nullopt);
  if (!reply) return std::unexpected(reply.error());
  auto status = status_of(*reply);
  if (!status) return std::unexpected(fail(FKind::Unavailable));
  return std::move(*status);
}

// Confirms by a new listing that the current call is still the first eligible one. True means go
// on with it; false means it was dropped and page_ now holds the fresh listing.
Expected<bool, Failure> Processor::still_first() {
  if (!page_.recheck) return true;
  if (!discovery_.current) return std::unexpected(fail(FKind::Unavailable));
  auto listed = list();
  if (!listed) {
    // These kinds would make finish release the current call or count a failure against it, though
    // it was the listing that failed; ListFailed does neither.
    const auto k = listed.error().kind;
    if (k == FKind::Gone || k == FKind::Conflict || k == FKind::Unavailable)
      return std::unexpected(fail(FKind::ListFailed));
    return std::unexpected(listed.error());
  }
  Page fresh = std::move(*listed);
  if (fresh.queue.empty()) return std::unexpected(fail(FKind::Unavailable));
  const Current current = *discovery_.current;
  auto first = commands::first_eligible(fresh.queue, page_.released);
  // The released set moves to the fresh page, and both failed saves below move it back, because
  // page_ then stays in use.
  fresh.released = std::move(page_.released);
  if (!first || fresh.queue[*first].call_id != current.call_id ||
      fresh.queue[*first].source_revision != current.source_revision) {
    if (auto saved = save(Discovery{discovery_.pass_cursor, std::nullopt}); !saved) {
      page_.released = std::move(fresh.released);
      return std::unexpected(saved.error());
    }
    // Drops the ineligible items in front, so the new first call is taken next. With no eligible
    // call the queue stays whole and the loop steps through it.
    if (first) fresh.queue.erase(fresh.queue.begin(), fresh.queue.begin() + static_cast<std::ptrdiff_t>(*first));
    page_ = std::move(fresh);
    return false;
  }
  fresh.queue.erase(fresh.queue.begin(), fresh.queue.begin() + static_cast<std::ptrdiff_t>(*first) + 1);
  const bool last = fresh.queue.empty();
  Current moved = current;
  // If nothing follows the call on its page, work resumes at the next page; otherwise the same
  // page is listed again. The pass can end here only when the call is also the last item.
  moved.resume_cursor = last ? fresh.next_cursor : fresh.cursor;
  moved.pass_end_reached = last && fresh.pass_end;
  if (moved != current) {
    if (auto saved = save(Discovery{discovery_.pass_cursor, moved}); !saved) {
      page_.released = std::move(fresh.released);
      return std::unexpected(saved.error());
    }
  }
  page_ = std::move(fresh);
  return true;
}

// --- the cycle -------------------------------------------------------------------------------------

void Processor::end_hold_early() {
  // The paused call clears an expired hold first, so hold_ is still set in the code below.
  if (!hold_ || !paused()) return;
  bool ended = false;
  if (hold_->kind == Hold::NeedsReauth) {
    ended = resign_in_();
  } else if (hold_->kind == Hold::Capped) {
    if (auto granted = granted_()) {
      if (!hold_->accounts) {
        // A hold read back from disk has no account list, so the first successful probe becomes
        // the baseline and cannot end the hold itself.
        hold_->accounts = std::move(granted);
      } else {
        for (const auto& id : *granted)
          if (std::find(hold_->accounts->begin(), hold_->accounts->end(), id) == hold_->accounts->end()) ended = true;
      }
    }
  }
  if (!ended) return;
  const Hold kind = hold_->kind;
  hold_.reset();
  retry_after_.reset();
  // Saves the hold as ending now and keeps the failure count, so a restart is not paused but the
  // next hold still grows from where it was.
  keep(kind, unix_now());
}

CycleAnswer Processor::hold_answer() {
  auto kind = paused();
  if (!kind) return {std::nullopt, CallCycleState::Waiting};
  switch (*kind) {
    case Hold::Capped: return {CallMaxCause::Capped, CallCycleState::Unavailable};
    case Hold::NeedsReauth: return {CallMaxCause::NeedsReauth, CallCycleState::Unavailable};
    case Hold::UpdateRequired: return {std::nullopt, CallCycleState::UpdateRequired};
    case Hold::Unavailable: return {std::nullopt, CallCycleState::Unavailable};
  }
  return {std::nullopt, CallCycleState::Unavailable};
}

CycleAnswer Processor::cycle() {
  listings_ = 0;
  dispatches_ = 0;
  end_hold_early();
  // During the idle wait nothing is requested. A stop skips this shortcut, so that finish can drop
  // the unit and answer Closed.
  if (retry_after_ && context_.clock().steady_now() < *retry_after_ && !stopped()) return hold_answer();
  work_in_hand_ = pending_.has_value();
  if (stopped()) return finish(fail(FKind::Closed));
  return finish(run_loop());
}

Processor::Step Processor::end_unit(Step outcome) {
  const auto& attempt = *pending_->attempt;
  // An outcome still waiting to be settled keeps the unit in hand, so the next cycle can reconcile
  // it; dropping it here would lose that outcome.
  if (attempt.has_pending()) return fail(FKind::Unavailable);
  if (attempt.closed()) pending_.reset();
  return outcome;
}

// Runs the model for the unit in hand. go_on tells the loop to continue in this cycle; when it is
// false the returned step ends the cycle.
Processor::Step Processor::run_pending(bool& go_on) {
  go_on = false;
  LeasedAttempt& attempt = *pending_->attempt;
  // The attempt's limit covers its whole life, while dispatches_ covers this cycle, so ids it
  // already tried are added back. With 1 tried and 1 dispatch left the limit is 2; it does not go
  // above 3.
  const std::size_t budget = attempt.tried() + kMaxDispatches - std::min(dispatches_, kMaxDispatches);
  attempt.set_max_dispatch_ids(std::min<std::size_t>(3, budget));
  work_in_hand_ = true;
  const auto misses = attempt.misses();
  const auto tried = attempt.tried();
  auto ran = io_.model(pending_->prompt, pending_->kind, attempt);
  // Charged by the difference, because the attempt may carry ids tried in earlier cycles.
  dispatches_ += attempt.tried() - tried;
  const bool grew = attempt.misses() > misses;
  const bool new_id = attempt.tried() > tried;

  auto unit_done = [&]() -> Step {
    pending_.reset();
    if (dispatches_ >= kMaxDispatches) return std::nullopt;
    go_on = true;
    return std::nullopt;
  };
  if (ran) {
    // Checked before recovered, because a changed prompt version must pause the processor even
    // when the model call itself succeeded.
    if (attempt.prompt_version_was_changed()) {
      hold(Hold::UpdateRequired);
      return end_unit(fail(FKind::UpdateRequired));
    }
    recovered();
    if (attempt.has_pending()) return fail(FKind::Unavailable);
    return unit_done();
  }
  const Failure failure = ran.error();
  if (failure.kind == FKind::Max) {
    if (failure.cause == CallMaxCause::NeedsReauth) hold(Hold::NeedsReauth);
    else if (failure.cause == CallMaxCause::Capped) hold(Hold::Capped);
    else if (grew) recovered();
    return end_unit(failure);
  }
  if (attempt.prompt_version_was_changed()) {
    hold(Hold::UpdateRequired);
    return end_unit(fail(FKind::UpdateRequired));
  }
  // An id was spent or the attempt closed, yet there is neither a new miss nor an outcome to
  // settle, so the trouble is laid on the model side. Held pauses claiming without adding a
  // failure to the call.
  if (!grew && !attempt.has_pending() && (new_id || attempt.closed())) {
    hold(Hold::Unavailable);
    return end_unit(fail(FKind::Held));
  }
  if (grew) {
    recovered();
    if (!attempt.has_pending()) {
      if (attempt.closed()) return unit_done();
      return std::nullopt;  // the unit stays in hand for the next cycle
    }
  }
  return end_unit(fail(FKind::Unavailable));
}

// Releases the current call. next is set when the pass has more to list; at the end of the pass it
// stays false and the cycle ends without a failure.
Processor::Step Processor::give_up(bool& next) {
  auto released = release();
  if (!released) return released.error();
  if (*released) return std::nullopt;
  next = true;
  return std::nullopt;
}

Processor::Step Processor::commit(const CallProcessingStatus& status, bool& next) {
  // A commit needs a job and a stage hash, with no dispatch admitted and no unit left to run; a
  // status that says otherwise is refused before anything is sent.
  if (!status.job_id || !status.stage_hash || status.dispatch_state == CallDispatchState::Admitted || status.next_unit)
    return fail(FKind::Unavailable);
  // Checked right before the write, so a call that lost its place in the listing is not committed.
  auto first = still_first();
  if (!first) return first.error();
  if (!*first) {
    next = true;
    return std::nullopt;
  }
  const Current& call = *discovery_.current;
  auto reply = io_.request("POST", "/calls/" + call.call_id + "/processing/commit", {},
                           Json{{"job_id", *status.job_id}, {"expected_stage_hash", *status.stage_hash}});
  work_in_hand_ = true;
  std::optional<CallProcessingStatus> after;
  if (reply) after = status_of(*reply);
  // After a conflict, an unavailable runtime, or a reply that is undecodable or names another job,
  // the outcome of the commit is unknown, so the status is read again instead of repeating the
  // POST.
  const bool reread = (!reply && (reply.error().kind == FKind::Conflict || reply.error().kind == FKind::Unavailable)) ||
                      (reply && (!after || after->job_id != status.job_id));
  if (!reply && !reread) return reply.error();
  if (reread) {
    auto again = read_status();
    if (!again) return again.error();
    after = std::move(*again);
  }
  // Committing now counts as done. In other states the call stays current and the next cycle looks
  // at it again.
  if (nothing_for_us(*after, true)) return give_up(next);
  return std::nullopt;
}

Processor::Step Processor::work_on_current(bool& next) {
  // The check for first place would need a listing that this cycle may no longer make, so the call
  // waits for the next cycle.
  if (page_.recheck && listings_ >= kMaxListings) return std::nullopt;
  auto status = read_status();
  if (!status) {
    if (status.error().kind == FKind::Conflict) return give_up(next);
    return status.error();
  }
  if (nothing_for_us(*status, false)) return give_up(next);
  if (status->phase == CallPhase::Ready || status->phase == CallPhase::Committing) return commit(*status, next);
  if (!claims_units(status->phase)) return fail(FKind::Unavailable);
  // A call that cannot be claimed now is passed over, so that others in the listing which just
  // need a commit still get their turn during a pause.
  if (status->dispatch_state == CallDispatchState::Admitted || paused()) return give_up(next);
  auto first = still_first();
  if (!first) return first.error();
  if (!*first) {
    next = true;
    return std::nullopt;
  }
  const Current call = *discovery_.current;
  auto reply = io_.request("POST", "/calls/" + call.call_id + "/processing/claim", {},
                           Json{{"source_revision", call.source_revision},
                                {"expected_job_id", status->job_id ? Json(*status->job_id) : Json(nullptr)},
                                {"invocation_id", invocation_id_}});
  work_in_hand_ = true;
  if (!reply) {
    if (reply.error().kind == FKind::Conflict) return give_up(next);
    return reply.error();
  }
  // A reply with a phase is a status and not a lease: nothing was handed out, so the call is
  // released once the status proves readable.
  if (reply->is_object() && reply->contains("phase")) {
    if (!status_of(*reply)) return fail(FKind::Unavailable);
    return give_up(next);
  }
  const auto built_in = prompt_version();
  if (!built_in) return fail(FKind::Unavailable);
  if (reply->is_object()) {
    auto offered = reply->find("prompt_version");
    // Compared before the lease is read, so a different prompt version is answered as
    // UpdateRequired and not as a broken lease.
    if (offered != reply->end() && offered->is_string() && offered->get<std::string>() != *built_in) {
      hold(Hold::UpdateRequired);
      return fail(FKind::UpdateRequired);
    }
  }
  auto lease = read_lease(reply->dump());
  if (!lease) return fail(FKind::Unavailable);
  auto prompt = lease->prompt();
  if (!prompt) return fail(FKind::Unavailable);
  auto attempt = io_.exchange(call.call_id, *lease);
  if (!attempt) return attempt.error();
  // The unit is only stored here; the loop's next pass runs it.
  pending_ = Pending{std::move(*attempt), std::move(*prompt), lease->unit.kind};
  next = true;
  return std::nullopt;
}

Processor::Step Processor::run_loop() {
  // The pass limit bounds a cycle even when the listing keeps offering items that need no work.
  for (std::size_t pass = 0; pass < kMaxPasses; ++pass) {
    (void)paused();
    if (pending_ && pending_->attempt->has_pending()) {
      // An outcome left from an earlier run is settled before anything new starts, even while
      // paused or draining.
      auto reconciled = pending_->attempt->reconcile();
      if (!reconciled) {
        if (pending_->attempt->prompt_version_was_changed()) {
          hold(Hold::UpdateRequired);
          pending_.reset();
          return fail(FKind::UpdateRequired);
        }
        if (!pending_->attempt->has_pending()) pending_.reset();
        return fail(FKind::Unavailable);
      }
    }
    // A unit with nothing left to settle is dropped when it is closed or when a pause or drain
    // forbids running the model.
    if (pending_ && (pending_->attempt->closed() || paused() || draining())) {
      pending_.reset();
      if (dispatches_ >= kMaxDispatches) return std::nullopt;
    } else if (pending_) {
      bool go_on = false;
      Step outcome = run_pending(go_on);
      if (!go_on) return outcome;
    }
    // Draining lets the settling above happen but stops before another call is read or claimed.
    if (draining()) return std::nullopt;

    bool next = false;
    if (discovery_.current) {
      Step outcome = work_on_current(next);
      if (!next) return outcome;
      continue;
    }

    if (page_.queue.empty()) {
      if (listings_ >= kMaxListings) return std::nullopt;
      auto listed = list();
      if (!listed) return listed.error();
      page_ = std::move(*listed);
    }
    if (!page_.queue.empty()) {
      DiscoveredCall item = std::move(page_.queue.front());
      page_.queue.pop_front();
      const bool eligible =
          commands::readable(item) && !page_.released.contains({item.call_id, item.source_revision});
      if (eligible) {
        // Same rule as in still_first: the last item of a page resumes at the next page, an
        // earlier one at this page.
        const bool last = page_.queue.empty();
        Current current{item.call_id, item.source_revision, last ? page_.next_cursor : page_.cursor,
                        last && page_.pass_end, 0};
        // The call is recorded before any work on it, so a restart finds it as current. If the
        // save fails the item returns to the front of the queue, so it is not skipped.
        if (!save(Discovery{discovery_.pass_cursor, std::move(current)})) {
          page_.queue.push_front(std::move(item));
          return fail(FKind::Unavailable);
        }
        if (processable(item)) {
          Step outcome = work_on_current(next);
          if (!next) return outcome;
          continue;
        }
        // A call that is readable but not processable is recorded and released at once, which puts
        // it in the released set without a status request.
        Step outcome = give_up(next);
        if (!next) return outcome;
        continue;
      }
      if (!page_.queue.empty()) continue;
    }
    // The page is used up, so the pass moves to its next cursor, with no call in hand.
    if (auto saved = save(Discovery{page_.next_cursor, std::nullopt}); !saved) return saved.error();
    if (page_.pass_end || pass + 1 == kMaxPasses) return std::nullopt;
  }
  return std::nullopt;
}

// Turns the cycle's outcome into the answer and updates the failure count and idle wait. A stop
// wins over any outcome and drops the unit in hand.
CycleAnswer Processor::finish(Step outcome) {
  if (stopped()) {
    pending_.reset();
    return {std::nullopt, CallCycleState::Closed};
  }
  CycleAnswer answer{std::nullopt, CallCycleState::Waiting};
  auto give_up_now = [&]() {
    if (!release()) answer.state = CallCycleState::Unavailable;
  };
  if (outcome) {
    switch (outcome->kind) {
      case FKind::Closed:
        pending_.reset();
        answer.state = CallCycleState::Closed;
        break;
      // The answer stays Waiting here, because an inactive scope is not reported as a failure.
      case FKind::Inactive: pending_.reset(); break;
      case FKind::Gone:
        pending_.reset();
        if (discovery_.current) give_up_now();
        break;
      case FKind::Conflict:
        pending_.reset();
        if (discovery_.current) give_up_now();
        else answer.state = CallCycleState::Unavailable;
        break;
      case FKind::Unavailable:
        answer.state = CallCycleState::Unavailable;
        if (discovery_.current) {
          // Stops at 255, the largest count the discovery file accepts.
          const std::uint8_t failed = discovery_.current->failed == 255 ? 255 : discovery_.current->failed + 1;
          count(failed);
          // One broken call must not block the listing.
          if (failed >= kMaxCallFailures) (void)release();
        }
        break;
      case FKind::Max:
        answer = {outcome->cause, CallCycleState::Unavailable};
        break;
      case FKind::UpdateRequired:
        pending_.reset();
        answer.state = CallCycleState::UpdateRequired;
        break;
      case FKind::Held:
      case FKind::StaleAuthority:
      case FKind::ListFailed: answer.state = CallCycleState::Unavailable; break;
    }
  }
  // Any outcome but Unavailable resets the count, so kMaxCallFailures applies to failures in a
  // row. A call released above has no count left to reset.
  if (!outcome || outcome->kind != FKind::Unavailable) count(0);

  // Idle means a full pass found nothing: no unit, no current call, no queued item and the cursor
  // back at the start. Work done in this cycle also rules it out.
  const bool idle = answer.state == CallCycleState::Waiting && !work_in_hand_ && !pending_ && !discovery_.current &&
                    page_.queue.empty() && !discovery_.pass_cursor;
  if (idle) {
    if (idle_count_ != UINT32_MAX) ++idle_count_;
    // The count is at least 1 here, so the waits run 60, 120 and 240 seconds, and then 300 in
    // place of 480.
    const auto wait = std::min<std::chrono::seconds>(60s * (1u << std::min<std::uint32_t>(idle_count_ - 1, 3)), 300s);
    retry_after_ = context_.clock().steady_now() + wait;
  } else {
    idle_count_ = 0;
    retry_after_.reset();
  }
  // A cycle that ended without a failure still reports the pause and its cause, so the caller does
  // not see plain Waiting while claims are held back.
  if (answer.state == CallCycleState::Waiting && paused()) return hold_answer();
  return answer;
}

}  // namespace velmoria::calls
