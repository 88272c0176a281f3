/*
 * Serves the four telemetry commands through one function, run(), which takes a Step saying what
 * to do before the status is read. It looks up the managed state and upload services first, then
 * works on a blocking worker: change the setting or check the state file, perhaps upload one
 * batch, and answer a snapshot. Both managed objects must be registered before a command is
 * called.
 */
#include "commands/telemetry/telemetry.h"

#include "core/io_sentence.h"
#include "telemetry/upload.h"

namespace velmoria::commands {
namespace {

// A missing state ends in fatal(), not in an error for the interface. The dereference below relies
// on fatal() not returning.
template <class T>
T& managed(AppHandle& app, std::string_view name) {
  T* state = app.state<T>();
  if (!state) fatal(std::string("state() called before manage() for ") + std::string(name));
  return *state;
}

enum class Step { None, Enable, Disable, Sync };

Async<Expected<TelemetryStatus, IpcError>> run(AppHandle& app, std::string_view label, Step step) {
  auto& state = managed<telemetry::TelemetryState>(app, telemetry::TelemetryState::state_name);
  auto& services = managed<telemetry::UploadServices>(app, telemetry::UploadServices::state_name);
  // The worker holds references, not copies, so both managed objects must outlive it.
  return run_blocking(label, [&state, &services, step]() -> Expected<TelemetryStatus, IpcError> {
    // Enable and Disable skip the refused() test, which makes them the way out of an unreadable
    // state file. None and Sync stop at it, and Sync thus returns before the upload.
    if (step == Step::Enable || step == Step::Disable) state.set_enabled(step == Step::Enable);
    // A state file that could not be read is said, not shown as "off", and no window is sent from
    // a cursor that is not the file's.
    else if (auto refused = state.refused()) return std::unexpected(IpcError::shell(logged_io_sentence(*refused)));
    // Its outcome shows in the status (last sync, error, pending), never as the command's error.
    if (step == Step::Enable || step == Step::Sync) (void)telemetry::run_one_batch(state, services);
    // Taken last, so the answer reflects the new setting and the batch just tried.
    return telemetry::status_snapshot(state, services.context);
  });
}

}  // namespace

Async<Expected<TelemetryStatus, IpcError>> telemetry_status(AppHandle& app) {
  return run(app, "telemetry status", Step::None);
}
Async<Expected<TelemetryStatus, IpcError>> telemetry_enable(AppHandle& app) {
  return run(app, "telemetry enable", Step::Enable);
}
Async<Expected<TelemetryStatus, IpcError>> telemetry_disable(AppHandle& app) {
  return run(app, "telemetry disable", Step::Disable);
}
Async<Expected<TelemetryStatus, IpcError>> telemetry_sync_now(AppHandle& app) {
  return run(app, "telemetry sync now", Step::Sync);
}

void declare_telemetry_commands(CommandTable& table) {
  table.add("telemetry_sync_now", &telemetry_sync_now)
      .owner(3)
      .doc(" Uploads one window of model-call usage now, whether or not telemetry is on, and answers the\n"
           " status. The upload is real network work, so it runs on a blocking worker.");
  table.add("telemetry_status", &telemetry_status)
      .owner(3)
      .doc(" The usage-telemetry status: on or off, the last sync, the model-call rows not yet uploaded and\n"
           " the last failure. Counting reads the audit log, so it runs on a blocking worker. A state file\n"
           " that could not be read at start-up is said (and telemetry stays off) until enable or disable.");
  table.add("telemetry_disable", &telemetry_disable)
      .owner(3)
      .doc(" Switches usage telemetry off and answers the status; nothing already recorded is lost.");
  table.add("telemetry_enable", &telemetry_enable)
      .owner(3)
      .doc(" Switches usage telemetry on and uploads a first window at once, so the usage dashboard fills\n"
           " quickly; answers the status.");
}

}  // namespace velmoria::commands
