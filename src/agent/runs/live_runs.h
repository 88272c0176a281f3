// The runs that are going now, so the member can reach them while `agent_run` works on its
// worker: cancel one, steer it, answer the consent card it shows. Each live run has one
// `RunControl`, shared between the registry and the run's own closures.
//
// Lock order: the registry's lock, then one run's steers or consent lock; never the other way.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "core/record.h"

namespace velmoria::agent {

enum class ConsentAnswer { allow_once = 0, allow_for_run = 1, deny = 2 };

inline constexpr std::chrono::seconds kConsentTimeout{600};
// How long a consent wait sleeps before it looks at the cancel flag and the deadline again.
inline constexpr std::chrono::milliseconds kConsentRecheck{250};

struct ConsentSlot {
  // The latest answer delivered and not yet taken by the run.
  std::optional<std::pair<std::string, ConsentAnswer>> answer;
  // Requests whose wait has ended (answered, timed out or abandoned).
  std::set<std::string, std::less<>> settled;
};

class RunControl {
 public:
  // `clock` must outlive the control (the application's context clock, or a test's).
  RunControl(std::chrono::milliseconds consent_timeout, const Clock& clock)
      : consent_timeout_(consent_timeout), clock_(clock), request_prefix_(fresh_request_prefix()) {}
  RunControl(const RunControl&) = delete;
  static std::string fresh_request_prefix();
  RunControl& operator=(const RunControl&) = delete;

  std::chrono::milliseconds consent_timeout() const { return consent_timeout_; }

  // ---- cancel ----
  bool is_cancelled() const { return cancelled_.load(std::memory_order_seq_cst); }
  // Sets the flag (never cleared) and wakes a consent wait so it ends at once.
  void cancel();
  // The flag itself, for a tool that polls it while a command runs.
  const std::atomic<bool>& cancel_flag() const { return cancelled_; }
  // `is_cancelled` as a callable that keeps the control alive (the loop, the shell tool, engines).
  static std::function<bool()> cancel_probe(std::shared_ptr<const RunControl> control) {
    return [control = std::move(control)] { return control->is_cancelled(); };
  }

  // ---- steering ----
  void steer(std::string message);
  // Every steer queued so far, oldest first; the queue is empty afterwards.
  std::vector<std::string> drain_steers();

  // ---- consent ----
  // A request id no other run (an earlier run under the same run id included) ever uses, so a
  // card left open from that run can never name a request of this one.
  std::string next_consent_request_id();
  // Opens `request_id`: an answer still lying in the slot for another request is dropped. Call it
  // before the request's consent_requested step goes out.
  void open_consent(const std::string& request_id);
  // Waits until the member answers `request_id`, the run is cancelled or the timeout passes; no
  // answer means deny. Opens the request when it is not open yet. Closes it in every case.
  std::optional<ConsentAnswer> await_consent(const std::string& request_id);
  // open_consent, then `announce` (which sends the step), then await_consent; the timeout counts
  // from the moment the request opened.
  std::optional<ConsentAnswer> ask_consent(const std::string& request_id, const std::function<void()>& announce);
  // The member's answer, stored for any request not yet settled and not answered already (the
  // waiter takes only the answer to its own request). False changes nothing.
  bool deliver_answer(std::string_view request_id, ConsentAnswer answer);

 private:
  std::optional<ConsentAnswer> await_until(const std::string& request_id, std::chrono::steady_clock::time_point deadline);

  const std::chrono::milliseconds consent_timeout_;
  const Clock& clock_;
  std::atomic<bool> cancelled_{false};
  const std::string request_prefix_;
  std::atomic<std::uint64_t> requests_issued_{0};
  std::mutex steers_mutex_;
  std::vector<std::string> steers_;
  std::mutex consent_mutex_;
  ConsentSlot consent_;
  std::condition_variable consent_ready_;
};

class AgentRuns {
 public:
  static constexpr std::string_view state_name = "AgentRuns";

  // Consent waits last `consent_timeout` measured on `clock` (600 s in the application).
  explicit AgentRuns(const Clock& clock, std::chrono::milliseconds consent_timeout = kConsentTimeout)
      : clock_(clock), consent_timeout_(consent_timeout) {}
  // The timeout from VELMORIA_AGENT_CONSENT_TIMEOUT_MS when set to a positive number (tests), else
  // 600 s; the context's clock.
  static std::shared_ptr<AgentRuns> for_context(const Context& context);

  // A fresh control under `run_id`, replacing any control registered under it before.
  std::shared_ptr<RunControl> register_run(const std::string& run_id);
  // Removes the run; answers the steers it never read (empty when it was not registered).
  std::vector<std::string> finish(const std::string& run_id);
  // Removes the run only while `control` is still the one registered under `run_id` (a later run
  // under the same id keeps its place).
  std::vector<std::string> finish(const std::string& run_id, const std::shared_ptr<RunControl>& control);

  // The three controls; each answers whether it reached a live run.
  bool cancel(std::string_view run_id);
  bool steer(std::string_view run_id, const std::string& message);
  bool answer_consent(std::string_view run_id, std::string_view request_id, ConsentAnswer answer);

  bool is_live(std::string_view run_id) const;

  // The application is closing: every live run is cancelled (a card it waits on ends at once) and
  // a run registered from now on starts cancelled, so no run holds the closing pools.
  void cancel_all();

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  const Clock& clock_;
  const std::chrono::milliseconds consent_timeout_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<RunControl>, Hash, std::equal_to<>> runs_;
  bool closed_ = false;
};

// True when `text` holds nothing but white space (in the Unicode sense: a no-break or ideographic
// space counts).
bool is_blank(std::string_view text);

}  // namespace velmoria::agent

namespace velmoria {

template <>
struct EnumTraits<agent::ConsentAnswer> {
  static constexpr std::string_view name = "ConsentAnswer";
  static constexpr std::string_view docs = " The member's answer to one consent request of a run.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr auto variants = std::to_array<EnumVariant<agent::ConsentAnswer>>({
      {agent::ConsentAnswer::allow_once, "allow_once", " Run this one call."},
      {agent::ConsentAnswer::allow_for_run, "allow_for_run",
       " Run this call and every later call with the same consent key for the rest of this run."},
      {agent::ConsentAnswer::deny, "deny", " Refuse."},
  });
};

// The bare name, or a one-key object naming it with a null value.
template <>
struct JsonCodec<agent::ConsentAnswer> {
  static JsonResult<agent::ConsentAnswer> read(const Json& j);
  static Json write(agent::ConsentAnswer answer) { return std::string(enum_name(answer)); }
};

}  // namespace velmoria
