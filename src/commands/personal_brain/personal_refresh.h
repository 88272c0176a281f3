// The personal-source refresh loop: every cycle, for each personal brain unlocked on this device,
// asks the runtime how fresh its sources are, asks for an incremental sync of those that fell
// behind or failed for a reason a retry cures, and runs the brain's notes-folder sync. Failures
// stretch the wait between cycles up to two hours.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ipc/app_handle.h"

namespace velmoria::commands::personal_refresh {

using Seconds = std::chrono::seconds;
inline constexpr Seconds kFirstWait{60};
inline constexpr Seconds kNormalWait{900};

struct SourceFreshness {
  std::string source;
  std::string freshness;
  std::optional<std::int64_t> lag_seconds;
  std::int64_t cadence_seconds = 0;
  std::optional<std::string> failure_reason;
};

// The answer's sources; none when it breaks the record (missing key, wrong type, trailing data).
std::optional<std::vector<SourceFreshness>> read_freshness(std::string_view body);
bool needs_refresh(const SourceFreshness& s);
// The wait after a cycle that waited `served` and ended with `verdict`.
Seconds next_wait(Seconds served, bool verdict);

// What failed of one request: a status, or no usable answer.
struct Failure {
  std::optional<std::uint16_t> status;  // none: transport or unreadable
};
// Writes the line and answers whether the failure is the runtime's refusal (true) or a failure.
using LineSink = std::function<void(const std::string&)>;
bool refused(const LineSink& sink, std::string_view tenant_id, std::string_view what, const Failure& failure);

// One cycle over the tenants index; answers the next wait.
Seconds run_cycle(AppHandle& app, Seconds served, const LineSink& sink);

// The thread: cycles until stopped (the destructor stops and joins).
class RefreshLoop {
 public:
  explicit RefreshLoop(AppHandle& app);
  ~RefreshLoop();
  void start();
  void stop();

 private:
  AppHandle& app_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

}  // namespace velmoria::commands::personal_refresh
