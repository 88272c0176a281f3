/*
 * Lets other threads cancel, steer or answer the consent question of an agent run while it works.
 * AgentRuns finds the run's shared RunControl by id under its own mutex and passes the request on,
 * and the control guards steers and consent with separate locks. The registry mutex is taken
 * before a control's locks, and nothing here takes them the other way round. A consent request is
 * opened, announced, awaited and then settled, after which no answer to it is accepted.
 */
#include "agent/runs/live_runs.h"

#include <charconv>

#include "core/text/unicode_text.h"
#include "core/text/uuid.h"
#include "router/controls.h"

namespace velmoria::agent {

bool is_blank(std::string_view text) { return text::trim_unicode_whitespace(text).empty(); }

// ---- RunControl ----------------------------------------------------------------------------------

void RunControl::cancel() {
  cancelled_.store(true, std::memory_order_seq_cst);
  // Taking the lock orders the store before a waiter's next look at the flag.
  { std::lock_guard lock(consent_mutex_); }
  consent_ready_.notify_all();
}

void RunControl::steer(std::string message) {
  std::lock_guard lock(steers_mutex_);
  steers_.push_back(std::move(message));
}

std::vector<std::string> RunControl::drain_steers() {
  std::lock_guard lock(steers_mutex_);
  // Leaves the queue empty, so each message is handed out once.
  return std::exchange(steers_, {});
}

std::string RunControl::fresh_request_prefix() { return "consent-" + text::uuid_v4(); }

std::string RunControl::next_consent_request_id() {
  return request_prefix_ + "-" + std::to_string(++requests_issued_);
}

void RunControl::open_consent(const std::string& request_id) {
  std::lock_guard lock(consent_mutex_);
  if (consent_.settled.contains(request_id)) return;
  // An answer left for an earlier request belongs to nobody now.
  if (consent_.answer && consent_.answer->first != request_id) consent_.answer.reset();
}

std::optional<ConsentAnswer> RunControl::await_consent(const std::string& request_id) {
  return await_until(request_id, clock_.steady_now() + consent_timeout_);
}

std::optional<ConsentAnswer> RunControl::await_until(const std::string& request_id,
                                                     std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(consent_mutex_);
  std::optional<ConsentAnswer> result;
  if (!consent_.settled.contains(request_id)) {
    for (;;) {
      // An answer to any other request is dropped here: this wait takes only its own.
      if (auto taken = std::exchange(consent_.answer, std::nullopt)) {
        if (taken->first == request_id) {
          result = taken->second;
          break;
        }
      }
      // Looked at after the answer slot, so an answer already delivered wins over a cancel or a
      // passed deadline.
      if (is_cancelled()) break;
      if (clock_.steady_now() >= deadline) break;
      // The bounded wait brings the loop back to read clock_ even when nobody notifies; a spurious
      // wakeup just goes round again.
      consent_ready_.wait_for(lock, kConsentRecheck);
    }
  }
  // Timeout and cancel settle the request too, under the same lock as the last look at the slot,
  // so a late answer is refused instead of left lying.
  consent_.settled.insert(request_id);
  return result;
}

std::optional<ConsentAnswer> RunControl::ask_consent(const std::string& request_id,
                                                     const std::function<void()>& announce) {
  // Fixed before the announcement, so time spent in announce counts against the timeout. No
  // consent lock is held during announce, and an answer arriving then waits in the slot.
  const auto deadline = clock_.steady_now() + consent_timeout_;
  open_consent(request_id);
  if (announce) announce();
  return await_until(request_id, deadline);
}

bool RunControl::deliver_answer(std::string_view request_id, ConsentAnswer answer) {
  {
    std::lock_guard lock(consent_mutex_);
    if (consent_.settled.contains(request_id)) return false;
    // The first answer stands; a second one cannot overwrite it before the waiter wakes.
    if (consent_.answer && consent_.answer->first == request_id) return false;
    // Replaces an answer to another request still lying here; the waiter would drop that anyway.
    consent_.answer.emplace(std::string(request_id), answer);
  }
  consent_ready_.notify_all();
  return true;
}

// ---- AgentRuns -----------------------------------------------------------------------------------

std::shared_ptr<AgentRuns> AgentRuns::for_context(const Context& context) {
  std::chrono::milliseconds timeout = kConsentTimeout;
  if (auto text = context.var("VELMORIA_AGENT_CONSENT_TIMEOUT_MS")) {
    std::uint64_t ms = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), ms);
    // The whole text must be a number from 1 to 600000: "5000" gives five seconds, while "5000ms",
    // "0" and "600001" keep the default.
    if (ec == std::errc() && end == text->data() + text->size() && ms > 0 && ms <= 600'000)
      timeout = std::chrono::milliseconds(ms);
  }
  return std::make_shared<AgentRuns>(context.clock(), timeout);
}

std::shared_ptr<RunControl> AgentRuns::register_run(const std::string& run_id) {
  auto control = std::make_shared<RunControl>(consent_timeout_, clock_);
  std::lock_guard lock(mutex_);
  // Read under the mutex cancel_all holds, so a run registered after it starts out cancelled.
  if (closed_) control->cancel();
  runs_.insert_or_assign(run_id, control);
  return control;
}

std::vector<std::string> AgentRuns::finish(const std::string& run_id) {
  std::lock_guard lock(mutex_);
  auto it = runs_.find(run_id);
  if (it == runs_.end()) return {};
  auto control = std::move(it->second);
  runs_.erase(it);
  // Steers that arrived too late for the run go back to the caller.
  return control->drain_steers();
}

std::vector<std::string> AgentRuns::finish(const std::string& run_id, const std::shared_ptr<RunControl>& control) {
  std::lock_guard lock(mutex_);
  auto it = runs_.find(run_id);
  // A later run may have registered under the same id; its entry must stay, while this control's
  // own steers are still drained.
  if (it != runs_.end() && it->second == control) runs_.erase(it);
  return control ? control->drain_steers() : std::vector<std::string>{};
}

bool AgentRuns::cancel(std::string_view run_id) {
  std::lock_guard lock(mutex_);
  auto it = runs_.find(run_id);
  if (it == runs_.end()) return false;
  it->second->cancel();
  return true;
}

bool AgentRuns::steer(std::string_view run_id, const std::string& message) {
  if (is_blank(message)) return false;
  std::lock_guard lock(mutex_);
  auto it = runs_.find(run_id);
  if (it == runs_.end()) return false;
  it->second->steer(message);
  return true;
}

bool AgentRuns::answer_consent(std::string_view run_id, std::string_view request_id, ConsentAnswer answer) {
  std::lock_guard lock(mutex_);
  auto it = runs_.find(run_id);
  if (it == runs_.end()) return false;
  // False means either an unknown run or an answer the control refused.
  return it->second->deliver_answer(request_id, answer);
}

void AgentRuns::cancel_all() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& [id, control] : runs_) control->cancel();
}

bool AgentRuns::is_live(std::string_view run_id) const {
  std::lock_guard lock(mutex_);
  return runs_.contains(run_id);
}

}  // namespace velmoria::agent

namespace velmoria {

JsonResult<agent::ConsentAnswer> JsonCodec<agent::ConsentAnswer>::read(const Json& j) {
  return router::detail::read_unit_variant<agent::ConsentAnswer>(j);
}

}  // namespace velmoria
