// Update rollback: arming before an install (retain a verified copy of the running install folder,
// write the pending-verify marker, start the sentinel), the sentinel process that restores the
// retained copy when the new version never starts, the start-up backstop that counts the new
// version's unpainted starts and restores after too many, the first-paint verification that
// releases the copy, and the restore itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/record.h"
#include "reliability/rollback_state.h"
#include "reliability/signing.h"

namespace velmoria::reliability {

inline constexpr std::string_view kDisableRollbackVariable = "VELMORIA_DISABLE_UPDATE_ROLLBACK";
inline constexpr std::string_view kVerifySecsVariable = "VELMORIA_ROLLBACK_VERIFY_SECS";
inline constexpr std::string_view kMaxBootsVariable = "VELMORIA_ROLLBACK_MAX_BOOTS";
inline constexpr std::string_view kSentinelFlag = "--velmoria-rollback-sentinel";

enum class UnarmedReason {
  disabled, invalid_version, not_a_bundle, worker_failed, state_dir, retain, verify, marker, sentinel, install_pending,
};

struct ArmOutcome {
  enum class Status { armed, blocked, unprotected };
  Status status = Status::unprotected;
  std::optional<UnarmedReason> reason;  // unprotected only
  std::string detail;

  static ArmOutcome armed(std::string detail) { return {Status::armed, std::nullopt, std::move(detail)}; }
  static ArmOutcome blocked(std::string detail) { return {Status::blocked, std::nullopt, std::move(detail)}; }
  static ArmOutcome unprotected(UnarmedReason reason, std::string detail) {
    return {Status::unprotected, reason, std::move(detail)};
  }
  bool operator==(const ArmOutcome&) const = default;
};

// The key that verifies retained copies: the build's update key, recorded at start-up.
void set_update_trust(std::string_view public_key_setting);
std::optional<PublicKey> update_trust();

struct ArmStart {
  Layout layout;
  std::optional<ExecIdentity> launch;
  std::string to_version;
};
// The first part of arming, before any disk work: the switch, the version rule and the installed
// folder. An outcome here is final.
Expected<ArmStart, ArmOutcome> arm_start(const Context& context, std::string_view to_version,
                                         std::optional<Layout> installed);
// The second part (blocking): blocked versions, a pending install, the copy, its verification,
// the marker and the sentinel.
ArmOutcome arm_retain(const ArmStart& start, const Context& context, std::string_view running_version,
                      const std::optional<PublicKey>& trust);

Expected<void, std::string> spawn_sentinel(const Layout& layout, const std::string& arm_id);
// Starts a program in a session of its own with its standard streams on the null device, without
// waiting for it.
Expected<void, std::string> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// The relaunch stamp: only for this layout's own marker naming exactly `version`.
void stamp_relaunch(const Layout& layout, std::string_view version, const Context& context);

Expected<void, std::string> perform_rollback(const Layout& layout, const PendingVerify& marker, std::string_view trigger,
                                             const Context& context);

enum class BackstopOutcome { nothing, counted, cleared, restored, restore_failed };
BackstopOutcome boot_backstop(const Context& context, std::string_view running_version);
BackstopOutcome boot_backstop_for(const Layout& layout, const Context& context, std::string_view running_version);

void verify_first_paint(const Context& context, std::string_view running_version);
void verify_first_paint_for(const Layout& layout, const Context& context, std::string_view running_version);

// ---- the sentinel ---------------------------------------------------------------------------------

struct SentinelPlan {
  std::filesystem::path state_dir;
  Layout installed;
  std::uint64_t window_ms = 0;
};
// The sentinel's preconditions for an executable that runs from a retained copy; nothing means
// end quietly.
std::optional<SentinelPlan> sentinel_plan(const std::filesystem::path& executable, const Context& context);

// The watching loop, one poll at a time, on the context's monotonic clock.
class SentinelWatch {
 public:
  static constexpr std::uint64_t kPollMs = 500;
  static constexpr std::uint64_t kMaxCreditMs = 2000;
  static constexpr std::uint64_t kRelaunchWaitMs = 86'399'999;

  enum class Step { end, wait, deadline };
  SentinelWatch(std::filesystem::path state_dir, std::string arm_id, std::uint64_t window_ms, const Clock& clock);
  // Reads the marker afresh and decides.
  Step poll();
  // After the caller slept: credits the time since the previous mark, at most 2,000 ms.
  void credit();
  const std::optional<PendingVerify>& marker() const { return marker_; }
  std::uint64_t relaunch_wait_ms() const { return relaunch_wait_; }
  std::uint64_t window_wait_ms() const { return window_wait_; }

 private:
  std::filesystem::path state_dir_;
  std::string arm_id_;
  std::uint64_t window_ms_;
  const Clock& clock_;
  std::chrono::steady_clock::time_point mark_;
  std::optional<PendingVerify> marker_;
  std::uint64_t relaunch_wait_ = 0, window_wait_ = 0;
};

// What the sentinel does at its deadline with the last marker it read.
void sentinel_deadline(const SentinelPlan& plan, const PendingVerify& marker, const Context& context);

// The whole routine of the sentinel process; always answers 0.
int run_sentinel(std::string_view arm_id, const Context& context);

}  // namespace velmoria::reliability

namespace velmoria {

template <>
struct EnumTraits<reliability::UnarmedReason> {
  static constexpr std::string_view name = "UnarmedReason";
  static constexpr std::string_view docs =
      " Which step left an arm without a safety net; telemetry carries this code and never the detail.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  using R = reliability::UnarmedReason;
  static constexpr std::array variants = {
      EnumVariant<R>{R::disabled, "disabled", " The switch VELMORIA_DISABLE_UPDATE_ROLLBACK is set."},
      EnumVariant<R>{R::invalid_version, "invalid_version", " The update named a version that cannot be tracked."},
      EnumVariant<R>{R::not_a_bundle, "not_a_bundle", " This process does not run from an install folder."},
      EnumVariant<R>{R::worker_failed, "worker_failed", " The blocking worker returned no outcome."},
      EnumVariant<R>{R::state_dir, "state_dir", " The state folder beside the install folder could not be created."},
      EnumVariant<R>{R::retain, "retain", " The running install folder could not be copied aside."},
      EnumVariant<R>{R::verify, "verify", " The copy failed signature verification and was discarded."},
      EnumVariant<R>{R::marker, "marker", " The pending-verify marker could not be written."},
      EnumVariant<R>{R::sentinel, "sentinel", " The sentinel process could not be started."},
      EnumVariant<R>{R::install_pending, "install_pending",
                     " An earlier update is installed and waiting for its restart."},
  };
};

template <>
struct JsonCodec<reliability::ArmOutcome> {
  static JsonResult<reliability::ArmOutcome> read(const Json& j);
  static Json write(const reliability::ArmOutcome& v);
};

}  // namespace velmoria

namespace velmoria::schema {
template <>
struct SchemaType<reliability::ArmOutcome> {
  static TypeDescription describe(TypeRegistry& registry);
};
}  // namespace velmoria::schema
