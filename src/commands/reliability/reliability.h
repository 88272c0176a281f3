// The reliability desk: disk and tool-server footprint, crash classes, the watchdogs' breadcrumb,
// first-paint report and boot records, the diagnostics inbox and its export, and the four update
// rollback commands.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "crash/crash_capture.h"
#include "ipc/command_table.h"
#include "reliability/boot_watchdog.h"
#include "reliability/diagnostics.h"
#include "reliability/footprint.h"
#include "reliability/footprint_mcp.h"
#include "reliability/update_rollback.h"

namespace velmoria::commands {

// The awaited value is either a status or an IpcError, so a caller has to test it before reading.
// footprint_clear_cache answers the same record type, which lets one reader serve both.
Async<Expected<reliability::FootprintStatus, IpcError>> footprint_status(AppHandle& app);
Async<Expected<reliability::FootprintStatus, IpcError>> footprint_clear_cache(AppHandle& app);
Async<Expected<std::monostate, IpcError>> footprint_reserve_cache(std::uint64_t incoming_bytes, AppHandle& app);
Async<Expected<reliability::McpFootprint, IpcError>> footprint_mcp_status();
// There is no error side here: a caller that gets an empty list cannot tell from the type whether
// anything went wrong.
Async<std::vector<crash::CrashClass>> crash_take_pending_reports(AppHandle& app);
Expected<std::monostate, std::string> hang_watchdog_report_context(std::string surface, std::string scope_type);
Async<Expected<std::monostate, IpcError>> boot_watchdog_frontend_painted(reliability::PaintedSurface surface, AppHandle& app);
Async<std::vector<reliability::BootRecord>> boot_take_pending_records(AppHandle& app);
Async<Expected<reliability::DiagnosticsInbox, IpcError>> diagnostics_inbox(AppHandle& app);
// Three outcomes have to be told apart: an IpcError, a success holding a receipt, and a success
// whose optional is empty.
Async<Expected<std::optional<reliability::DiagnosticsExportReceipt>, IpcError>> diagnostics_export_bundle(
    std::vector<std::string> ids, bool consented, AppHandle& app);
// Arm and disarm report failure as a plain string, not an IpcError, while the relaunching and
// take-events commands have no way to report one.
Async<Expected<reliability::ArmOutcome, std::string>> update_rollback_arm(std::string to_version);
Async<void> update_rollback_relaunching(std::string version);
Async<Expected<std::monostate, std::string>> update_rollback_disarm();
Async<std::vector<reliability::RollbackEvent>> update_rollback_take_events();

void declare_reliability_commands(CommandTable& table);

}  // namespace velmoria::commands
