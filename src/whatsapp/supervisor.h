// The bridge program as a supervised child: started with its environment and database key, watched
// from a thread of its own, its port learnt from the port file, restarted after it exits (with a
// back-off and a limit on quick exits), stopped on request. One supervisor per process; the
// WhatsApp commands and the start-up launch drive it under the lifecycle lock.
//
// Threads are not cancelled: every thread of a start carries the generation it was started with
// (and a port watcher its run), and checks it under the lock before any change, so an old thread
// can never overwrite the state of a newer start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/keyring.h"
#include "core/context.h"
#include "core/error.h"
#include "core/record.h"
#include "ipc/ipc_error.h"
#include "whatsapp/paths.h"
#include "whatsapp/release.h"

namespace velmoria::whatsapp {

enum class PhaseKind { Stopped, Starting, Running, Failed };

}  // namespace velmoria::whatsapp

namespace velmoria {

template <>
struct EnumTraits<whatsapp::PhaseKind> {
  static constexpr std::string_view name = "BridgePhaseKind";
  static constexpr std::string_view docs = " The state of the WhatsApp bridge program.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{
      EnumVariant<whatsapp::PhaseKind>{whatsapp::PhaseKind::Stopped, "stopped",
                                       " Never started, or stopped by the disconnect command."},
      EnumVariant<whatsapp::PhaseKind>{whatsapp::PhaseKind::Starting, "starting",
                                       " Spawned without a port yet, or waiting to restart."},
      EnumVariant<whatsapp::PhaseKind>{whatsapp::PhaseKind::Running, "running", " The bridge has written a valid port."},
      EnumVariant<whatsapp::PhaseKind>{whatsapp::PhaseKind::Failed, "failed",
                                       " The supervisor gave up; `reason` says why."}};
};

}  // namespace velmoria

namespace velmoria::whatsapp {

inline constexpr std::string_view kBridgeWontStart = "whatsapp:bridge_wont_start";
inline constexpr std::string_view kBridgeKeepsStopping = "whatsapp:bridge_keeps_stopping";
inline constexpr std::string_view kDeviceName = "Velmoria";
inline constexpr unsigned kDailySendLimit = 10;

struct BridgePhase {
  PhaseKind kind = PhaseKind::Stopped;
  std::optional<std::string> reason;  // only when failed: the reason code

  VELMORIA_RECORD(BridgePhase, "")
  static constexpr auto fields() {
    return std::tuple{field("kind", &BridgePhase::kind), optional_field("reason", &BridgePhase::reason)};
  }

  static BridgePhase stopped() { return {PhaseKind::Stopped, std::nullopt}; }
  static BridgePhase starting() { return {PhaseKind::Starting, std::nullopt}; }
  static BridgePhase running() { return {PhaseKind::Running, std::nullopt}; }
  static BridgePhase failed(std::string_view code) { return {PhaseKind::Failed, std::string(code)}; }
  // {"kind": ...} with "reason" when failed.
  Json to_json() const;
  bool operator==(const BridgePhase&) const = default;
};

}  // namespace velmoria::whatsapp

namespace velmoria::schema {

// On the wire the phase is an object whose "kind" names it, with "reason" beside a failed one: the
// record's fields write exactly that, and the schema describes it as the tagged enumeration it is.
template <>
struct SchemaType<whatsapp::BridgePhase> {
  static TypeDescription describe(TypeRegistry& registry);
};

}  // namespace velmoria::schema

namespace velmoria::whatsapp {

// How long things take. The defaults are the production values; tests shorten them.
struct SupervisorTimings {
  std::chrono::milliseconds long_run{std::chrono::seconds(60)};  // a run this long resets the quick exits
  std::chrono::milliseconds backoff_unit{std::chrono::seconds(1)};  // back-off: 1, 2, 4 units
  int quick_exits_tolerated = 2;                                    // the next one ends the supervision
  std::chrono::milliseconds stop_grace{std::chrono::seconds(3)};   // before a stop kills the bridge
  std::chrono::milliseconds stop_poll{50};
  std::chrono::milliseconds port_poll{50};
};

// How the bridge is started: no arguments, this working folder, these variables added to the
// inherited environment.
struct LaunchSpec {
  std::filesystem::path program;
  std::filesystem::path working_folder;
  std::filesystem::path port_file;
  std::map<std::string, std::string> env;
};

// The thirteen variables of the bridge with the API token and `db_key`, for `program`.
LaunchSpec launch_spec(const Paths& paths, const std::filesystem::path& program, std::string_view db_key);

// "exit status: 1", "signal: 9 (SIGKILL)" for a wait status.
std::string exit_description(int wait_status);

class Supervisor {
 public:
  // `clock` (its steady time) measures how long a run lasted; it must outlive the supervisor.
  explicit Supervisor(const Clock& clock, SupervisorTimings timings = {});
  // Stops the bridge and waits for the supervisor's threads to end.
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // The process's supervisor, on the process clock, created on first use and never destroyed.
  static Supervisor& process();

  BridgePhase phase() const;
  // The port while the phase is running.
  std::optional<std::uint16_t> port() const;

  // Starts the supervision unless the bridge is starting or running. Never fails: a thread that
  // cannot be created makes the phase failed.
  void start(LaunchSpec spec);
  // Raises the generation, closes the bridge's input and waits for it to exit, killing it after
  // the grace. Returns once it is gone.
  void stop();
  // The supervisor gives up on `generation` with `code` (nothing when the generation moved on).
  void fail(std::uint64_t generation, std::string_view code);

  struct Snapshot {
    BridgePhase phase;
    std::optional<std::uint16_t> port;
    std::uint64_t generation = 0;
    std::uint64_t run = 0;
    std::uint64_t spawns = 0;  // programs started since the supervisor was made
    std::optional<int> child_pid;
    // Every back-off taken since the supervisor was made, in order.
    std::vector<std::chrono::milliseconds> backoffs;
  };
  Snapshot snapshot() const;
  // Waits until `done` holds for the state, or `limit` has passed; answers whether it held. The
  // state is offered again after each change.
  bool wait_until(const std::function<bool(const Snapshot&)>& done, std::chrono::milliseconds limit) const;

  // Shared with the supervisor's threads, which may outlive a stop.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Installs the release, makes the store folder, reads (or makes) the database key and starts the
// supervision; answers the tools wheel's path. While the bridge is starting or running it only
// re-checks the release and the key.
Expected<std::filesystem::path, IpcError> start_bridge(const Paths& paths, const ReleaseSettings& release,
                                                       const auth::Keyring& keyring,
                                                       Supervisor& supervisor = Supervisor::process());

// The process supervisor's port.
std::optional<std::uint16_t> port();

}  // namespace velmoria::whatsapp
