/*
 * Runs one processing cycle for a workspace and an owner id, building the processor on first use
 * and reusing it while the identity matches. A request passes checks of the ids, active tenant,
 * session slug and subject before it touches the shared record. The state mutex guards which
 * record is live, while the record's own mutex marks a cycle in progress and is taken with
 * try_lock. The stop and drain flags are shared with the processor and its transports, so another
 * thread can set them during a cycle. Retirement sets a flag first and drops the record when no
 * cycle holds it.
 */
#include "router_invoke/call_consumer/consumer_state.h"

#include <cctype>

#include "auth/active_tenant.h"
#include "auth/scope_ids.h"
#include "auth/session_freshness.h"
#include "core/text/uuid.h"
#include "router_invoke/call_consumer/exchange.h"
#include "router_invoke/call_processor/canonical.h"

namespace velmoria::calls {
namespace {

// Drops the record when its processor is idle; answers false when a cycle holds it (or it broke).
bool drop_if_idle(CallConsumerState& state) {
  // A running cycle keeps this mutex for its whole length, so waiting here would block the caller,
  // and the state mutex it holds, until that cycle ended.
  std::unique_lock processor(state.live->mutex, std::try_to_lock);
  if (!processor.owns_lock() || state.live->poisoned) return false;
  // Unlock before the reset: the reset may free the record and the mutex inside it, and a lock
  // must not outlive its mutex.
  processor.unlock();
  state.live.reset();
  return true;
}

void flag(LiveProcessor& live, bool drain) {
  (drain ? live.drain : live.stop)->store(true, std::memory_order_seq_cst);
}

CycleAnswer answer(CallCycleState state) { return CycleAnswer{std::nullopt, state}; }

}  // namespace

IpcError cycle_unavailable() { return own_call_error(kProcessingUnavailable); }

// Checks the shape only, with either case of hex digit; version and variant bits are not looked
// at.
bool uuid_text(std::string_view text) {
  auto lower_starts = [&](std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
  };
  // The braced and URN forms wrap the hyphenated form only.
  bool wrapped = false;
  if (lower_starts("urn:uuid:")) {
    // The prefix has nine characters, so a valid URN of 45 leaves the 36 that are checked below.
    text.remove_prefix(9);
    wrapped = true;
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
    wrapped = true;
  }
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  // The simple form is 32 hex digits without dashes; after a prefix or braces it is refused.
  if (text.size() == 32 && !wrapped) {
    for (char c : text)
      if (!hex(c)) return false;
    return true;
  }
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !hex(text[i])) return false;
  }
  return true;
}

// Both ids go into a JSON array before hashing, so the boundary between them counts: "ab","c" and
// "a","bc" give different texts.
std::optional<std::string> processor_key(std::string_view tenant, std::string_view subject) {
  try {
    return digest(Json::array({std::string(tenant), std::string(subject)}).dump());
  } catch (const Json::exception&) {  // text that is not UTF-8
    return std::nullopt;
  }
}

void retire_matching(CallConsumerState& state, const std::optional<std::string>& owner, bool drain) {
  std::lock_guard lock(state.mutex);
  // No owner given matches whichever record is live; another owner's record is left alone.
  if (!state.live || (owner && *owner != state.live->owner)) return;
  flag(*state.live, drain);
  (void)drop_if_idle(state);
}

Expected<CycleAnswer, IpcError> run_local_cycle(AppHandle& app, CallConsumerState& state, const CycleServices& services,
                                                const std::string& tenant, const std::string& owner) {
  if (!uuid_text(owner) || !auth::valid_scope_id(tenant)) return std::unexpected(cycle_unavailable());
  const auto* active = app.state<auth::ActiveTenant>();
  if (active == nullptr || active->get() != tenant) {
    // The workspace is not the active one, which may be temporary, so the record is drained; a
    // missing session or closed authority stops it instead.
    retire_matching(state, owner, true);
    return answer(CallCycleState::Waiting);
  }
  const auto* session = app.state<auth::ActiveWorkOSSession>();
  const auto slug = session ? session->get() : std::nullopt;
  if (!slug) {
    retire_matching(state, owner, false);
    return answer(CallCycleState::Closed);
  }

  auto authority = own_call_authority_now(app, tenant);
  Expected<std::string, IpcError> subject =
      authority ? native_scope(app, tenant, **authority) : Expected<std::string, IpcError>(std::unexpected(authority.error()));
  if (!subject) {
    if (subject.error().without_kind_prefix() == kAuthorityClosed) {
      retire_matching(state, owner, false);
      return answer(CallCycleState::Closed);
    }
    return std::unexpected(cycle_unavailable());
  }
  if (auto out = in_scope(app, tenant, *slug)) {
    const bool closed = out->kind == Failure::Kind::Closed;
    retire_matching(state, owner, !closed);
    return answer(closed ? CallCycleState::Closed : CallCycleState::Waiting);
  }

  std::shared_ptr<LiveProcessor> live;
  {
    std::lock_guard lock(state.mutex);
    if (state.live) {
      LiveProcessor& old = *state.live;
      // A record already told to stop or drain is not reused even if all its ids match, because
      // its flags are not cleared again.
      const bool same_member = !old.stop->load() && old.slug == *slug && old.subject == *subject;
      const bool same_window = !old.drain->load() && old.owner == owner && old.tenant == tenant;
      if (!(same_member && same_window)) {
        flag(old, same_member);  // another member or session stops it; another window drains it
        // If a cycle still holds the old record, the flag is set and the caller gets Busy; a later
        // poll replaces the record once that cycle has ended.
        if (!drop_if_idle(state)) return answer(CallCycleState::Busy);
      }
    }
    if (!state.live) {
      auto record = std::make_shared<LiveProcessor>();
      auto folder = services.app_data ? services.app_data() : std::nullopt;
      auto key = processor_key(tenant, *subject);
      if (!folder || !key) return std::unexpected(cycle_unavailable());
      // The scope shares the record's flags and slot by pointer, so a flag set on the record
      // reaches requests and attempts already under way.
      ExchangeScope scope{&app, tenant, *slug, *subject, record->stop, record->drain, record->slot};
      Io io{production_request(scope), production_exchange(scope), services.model(tenant, record->stop)};
      auto processor = Processor::create(app.context(), discovery_path(*folder / "call-discovery", *key),
                                         text::uuid_v4(), std::move(io), record->stop);
      if (!processor) return std::unexpected(cycle_unavailable());
      (*processor)->set_drain(record->drain);
      (*processor)->set_probes(services.resign_in(tenant), services.granted(tenant));
      record->processor = std::move(*processor);
      record->owner = owner;
      record->tenant = tenant;
      record->slug = *slug;
      record->subject = *subject;
      // Published last, so an early return above leaves no half-built record behind.
      state.live = std::move(record);
    }
    // This copy keeps the record alive after the state mutex is released, even if another caller
    // drops it before the cycle lock below is taken.
    live = state.live;
  }

  std::unique_lock running(live->mutex, std::try_to_lock);
  if (!running.owns_lock() || live->poisoned) return answer(CallCycleState::Busy);
  // Lends this cycle's authority to the read requests; both ways out clear the slot, so the next
  // cycle starts from its own.
  live->slot->put(*authority);
  CycleAnswer out;
  try {
    out = live->processor->cycle();
  } catch (...) {
    live->poisoned = true;
    live->slot->clear();
    throw;
  }
  live->slot->clear();
  return out;
}

}  // namespace velmoria::calls
