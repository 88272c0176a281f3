// The reliability subsystem's places in the application's start and exit: crash capture, the hang
// and boot watchdogs, the update-rollback backstop and the periodic update check at start-up, the
// tool-server census, the footprint operations of the launch sweep, and the exit probes.
#pragma once

#include <chrono>
#include <memory>

#include "app/app_context.h"
#include "app/launch_footprint.h"
#include "app/run_events.h"
#include "ipc/app_handle.h"

namespace velmoria {

// Setup hook steps 2 to 8, in order. Answers false when the backstop restored the previous version
// and started it: the caller must not go on starting this one.
bool arm_reliability(AppHandle& app, const ApplicationContext& context);
// One round of the periodic update check now, on the blocking pool (the hourly thread keeps its
// own schedule): a newer signed version is announced to the pages as the hourly round does.
void check_for_updates_now(AppHandle& app);
// Setup hook step 11: one census of the tool servers, logged when there is anything to say,
// taken this long after the start.
inline constexpr std::chrono::milliseconds kToolServerCensusDelay{2000};
// Setup hook step 10: the launch footprint sweep waits as long. It walks the cache and temporary
// folders and reads the mounts, which a start and its first commands would otherwise share their
// cores with, and which a short script's exit waited for. A process that ends sooner sweeps
// nothing; the next one that lives past it does the sweep.
inline constexpr std::chrono::milliseconds kLaunchFootprintDelay = kToolServerCensusDelay;
void start_tool_server_census(AppHandle& app);

// Stops and joins the reliability threads (before the state they use goes away).
void stop_reliability_threads(AppHandle& app);

std::shared_ptr<FootprintOperations> reliability_footprint_operations(const Context& context);
ExitProbes reliability_exit_probes(const Context& context);

// The exit steps (crash file, boot record) and an immediate end: for a process whose files were
// just replaced by a restore.
[[noreturn]] void leave_for_restored_version(const Context& context);

}  // namespace velmoria
