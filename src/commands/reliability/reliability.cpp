/*
 * Offers disk footprint, crash and hang reports, boot checks and update rollback to the interface
 * as commands. The usual path is to resolve a folder or bundle layout, answer at once if there is
 * none, and hand copied values to a blocking worker whose answer completes the Async. Drains and
 * the relaunch stamp turn failure into an empty answer, while the footprint and diagnostics
 * handlers pass an IpcError back. No state is held here between calls;
 * declare_reliability_commands binds the handlers to their command names.
 */
#include "commands/reliability/reliability.h"

#include <memory>

#include "core/app_paths.h"
#include "core/log.h"
#include "platform/dialogs.h"
#include "platform/process_control.h"
#include "reliability/env_number.h"
#include "reliability/hang_watchdog.h"
#include "runtime/client.h"

namespace velmoria::commands {
namespace fs = std::filesystem;
namespace rel = reliability;

namespace {

// Gives the handlers that can report errors one shared conversion to an io error. The two drains
// that answer a bare list call resolve_app_data directly instead.
Expected<fs::path, IpcError> app_data_of(const AppHandle& app) {
  auto folder = resolve_app_data(app.context());
  if (!folder) return std::unexpected(IpcError::io(folder.error()));
  return *folder;
}

// A drain whose worker never finished logs why and answers its empty value.
template <class T, class Body>
Async<T> run_blocking_drain(std::string_view label, Body body) {
  // The label is a view kept until the worker ends, so pass a string literal. An empty answer can
  // mean nothing to drain or a lost worker; the log tells them apart, for example "[boot record
  // drain] drain worker did not finish: boot record drain worker failed".
  return run_blocking_or(std::move(body), [label] {
    log_line("[{}] drain worker did not finish: {} worker failed", label, label);
    return T{};
  });
}

}  // namespace

Async<Expected<rel::FootprintStatus, IpcError>> footprint_status(AppHandle& app) {
  auto folder = app_data_of(app);
  if (!folder) return Async<Expected<rel::FootprintStatus, IpcError>>::ready(std::unexpected(folder.error()));
  const Context* context = &app.context();
  // The path is copied into the worker because the local result ends with this call. The context
  // travels as a bare pointer, so the app's context must outlive the work.
  return run_blocking("footprint status", [folder = *folder, context]() -> Expected<rel::FootprintStatus, IpcError> {
    return rel::status_for(folder, *context);
  });
}

Async<Expected<rel::FootprintStatus, IpcError>> footprint_clear_cache(AppHandle& app) {
  auto folder = app_data_of(app);
  if (!folder) return Async<Expected<rel::FootprintStatus, IpcError>>::ready(std::unexpected(folder.error()));
  const Context* context = &app.context();
  return run_blocking("footprint clear cache", [folder = *folder, context]() -> Expected<rel::FootprintStatus, IpcError> {
    return rel::clear_cache(folder, *context);
  });
}

Async<Expected<std::monostate, IpcError>> footprint_reserve_cache(std::uint64_t incoming_bytes, AppHandle& app) {
  auto folder = app_data_of(app);
  if (!folder) return Async<Expected<std::monostate, IpcError>>::ready(std::unexpected(folder.error()));
  const Context* context = &app.context();
  return run_blocking("footprint reserve cache",
                      [folder = *folder, incoming_bytes, context]() -> Expected<std::monostate, IpcError> {
                        // A refusal leaves as an io error, the same kind as an unresolved folder,
                        // so only the message separates the two. Success carries no data.
                        auto reserved = rel::reserve_cache(folder, incoming_bytes, *context);
                        if (!reserved) return std::unexpected(IpcError::io(reserved.error()));
                        return std::monostate{};
                      });
}

Async<Expected<rel::McpFootprint, IpcError>> footprint_mcp_status() {
  return run_blocking("footprint mcp status", []() -> Expected<rel::McpFootprint, IpcError> {
    // Works from the process context and not from an app handle, so there is no folder to resolve
    // and no early exit.
    return rel::mcp_footprint(Context::process());
  });
}

Async<std::vector<crash::CrashClass>> crash_take_pending_reports(AppHandle& app) {
  auto folder = resolve_app_data(app.context());
  // The return type has no room for an error, so an unresolved folder gives an empty list, just as
  // a failed worker does.
  if (!folder) return Async<std::vector<crash::CrashClass>>::ready({});
  return run_blocking_drain<std::vector<crash::CrashClass>>(
      "crash report drain", [crashes = *folder / "crashes"] { return crash::take_reports(crashes); });
}

Expected<std::monostate, std::string> hang_watchdog_report_context(std::string surface, std::string scope_type) {
  rel::report_context(std::move(surface), std::move(scope_type));
  return std::monostate{};
}

Async<Expected<std::monostate, IpcError>> boot_watchdog_frontend_painted(rel::PaintedSurface surface, AppHandle& app) {
  const Context* context = &app.context();
  // The paint is noted before the early return, so this happens for an error screen too. Only a
  // counted report of another surface goes on to verification: root_error stops here even when it
  // was counted.
  bool counted = rel::note_first_paint(*context, surface, rel::boot_flags());
  if (surface == rel::PaintedSurface::root_error || !counted)
    return Async<Expected<std::monostate, IpcError>>::ready(std::monostate{});
  auto* windows = app.state<rel::WebviewWindows>();
  auto* process = app.state<ProcessControl>();
  // The body answers success whatever verify_first_paint finds, so an error in `verified` below
  // can come only from run_blocking itself.
  auto verify = run_blocking("boot watchdog verify update", [context]() -> Expected<std::monostate, IpcError> {
    rel::verify_first_paint(*context, runtime::client_version());
    return std::monostate{};
  });
  // The storage probe follows the verification, once its worker answered.
  return Async<Expected<std::monostate, IpcError>>(
      [verify = std::move(verify), context, windows, process, surface](Pools& pools, auto done) mutable {
        // Chains the two steps without holding a thread: done moves into the inner callback and is
        // called once, either with the worker's error, which skips the probe, or after
        // run_storage_probe returns.
        std::move(verify).start(pools, [done = std::move(done), context, windows, process, surface](
                                           Expected<std::monostate, IpcError> verified) mutable {
          if (!verified) {
            done(std::move(verified));
            return;
          }
          rel::run_storage_probe(*context, windows, process, surface);
          done(std::monostate{});
        });
      });
}

Async<std::vector<rel::BootRecord>> boot_take_pending_records(AppHandle& app) {
  auto folder = resolve_app_data(app.context());
  if (!folder) return Async<std::vector<rel::BootRecord>>::ready({});
  return run_blocking_drain<std::vector<rel::BootRecord>>("boot record drain", [boot = *folder / "boot"] {
    return rel::take_records(boot, rel::launch_id_if_minted());
  });
}

Async<Expected<rel::DiagnosticsInbox, IpcError>> diagnostics_inbox(AppHandle& app) {
  auto folder = app_data_of(app);
  if (!folder) return Async<Expected<rel::DiagnosticsInbox, IpcError>>::ready(std::unexpected(folder.error()));
  return run_blocking("diagnostics inbox", [folder = *folder]() -> Expected<rel::DiagnosticsInbox, IpcError> {
    return rel::list_inbox(folder);
  });
}

// Answers a receipt, an empty optional for a dismissed dialog, or an error. The refusals run in a
// fixed order: a call with neither consent nor ids is told about consent, and the folder is not
// resolved before consent is given.
Async<Expected<std::optional<rel::DiagnosticsExportReceipt>, IpcError>> diagnostics_export_bundle(
    std::vector<std::string> ids, bool consented, AppHandle& app) {
  using R = Expected<std::optional<rel::DiagnosticsExportReceipt>, IpcError>;
  auto refuse = [](std::string sentence) { return Async<R>::ready(std::unexpected(IpcError::diagnostics(std::move(sentence)))); };
  if (!consented) return refuse("diagnostic reports are only shared when you choose to share them");
  auto folder = app_data_of(app);
  if (!folder) return Async<R>::ready(std::unexpected(folder.error()));
  if (ids.empty()) return refuse("no reports selected to export");
  Dialogs* dialogs = app.state<Dialogs>();
  const Context* context = &app.context();
  return Async<R>([ids = std::move(ids), folder = *folder, dialogs, context](Pools& pools, auto done) mutable {
    // The completion is shared because it must last through three hops: the building worker, the
    // dialog callback and the writing worker. A branch that calls it early returns right after,
    // which keeps it to one call.
    auto finish = std::make_shared<typename Async<R>::Completion>(std::move(done));
    pools.blocking.post([&pools, ids = std::move(ids), folder, dialogs, context, finish]() mutable {
      // One stamp serves both the bundle and the suggested file name, so the two agree. The bundle
      // is built before the dialog opens, so a build failure never asks the member for a place.
      std::string stamp = crash::now_iso(*context);
      auto bundle = rel::build_bundle(folder, ids, stamp);
      if (!bundle) {
        (*finish)(std::unexpected(IpcError::diagnostics(bundle.error())));
        return;
      }
      if (!dialogs) {
        (*finish)(std::unexpected(IpcError::diagnostics("unusable destination: no save dialog in this process")));
        return;
      }
      // Counts the ids passed in, not a figure from build_bundle: three ids give a count of 3 in
      // the receipt.
      std::size_t count = ids.size();
      dialogs->save_file("Save diagnostic reports to share with Velmoria",
                         "velmoria-diagnostics-" + crash::file_stamp(stamp) + ".txt", {{"Text", {"txt"}}},
                         [&pools, finish, bundle = std::move(*bundle), count](Dialogs::FileChoice chosen) mutable {
                           if (!chosen.chosen) {
                             (*finish)(std::optional<rel::DiagnosticsExportReceipt>());
                             return;
                           }
                           // A place the picker offers only as an address is not a cancel: say so.
                           if (!chosen.local) {
                             (*finish)(std::unexpected(IpcError::diagnostics(
                                 "unusable destination: the chosen place is not a file on this computer")));
                             return;
                           }
                           // Writing goes back to the blocking pool so that the dialog callback
                           // does no disk work. The path is copied because it must outlast the
                           // callback; pools is held by reference, so it must outlive the open
                           // dialog.
                           pools.blocking.post([finish, bundle = std::move(bundle), count, path = *chosen.local]() {
                             auto written = rel::write_bundle(path, bundle);
                             if (!written) {
                               (*finish)(std::unexpected(IpcError::diagnostics(written.error())));
                               return;
                             }
                             (*finish)(std::optional(rel::DiagnosticsExportReceipt{path.string(), count, *written}));
                           });
                         });
    });
  });
}

Async<Expected<rel::ArmOutcome, std::string>> update_rollback_arm(std::string to_version) {
  using R = Expected<rel::ArmOutcome, std::string>;
  const Context& context = Context::process();
  auto start = rel::arm_start(context, to_version, rel::installed_bundle());
  // The failure side of arm_start is returned as a value and not as an error, so the caller reads
  // it like any other ArmOutcome.
  if (!start) return Async<R>::ready(start.error());
  return run_blocking_or(
      [start = std::move(*start), context = &context]() -> R {
        return rel::arm_retain(start, *context, runtime::client_version(), rel::update_trust());
      },
      []() -> R {
        // A lost worker counts as unprotected and not as blocked, so it does not stop the update.
        return rel::ArmOutcome::unprotected(rel::UnarmedReason::worker_failed,
                                            "the retention step could not be run, so this update installs without a "
                                            "safety net");
      });
}

Async<void> update_rollback_relaunching(std::string version) {
  const Context& context = Context::process();
  if (rel::variable_present(context, rel::kDisableRollbackVariable)) return Async<void>::ready();
  // Answers nothing, also when the stamp fails or its worker is dropped: the relaunch goes ahead.
  auto stamp = run_blocking_drain<std::monostate>("update rollback relaunch stamp", [version = std::move(version), context = &context] {
    if (auto layout = rel::installed_bundle()) rel::stamp_relaunch(*layout, version, *context);
    return std::monostate{};
  });
  // Adapts the drain's std::monostate to void. done waits for the worker or its fallback, so a
  // caller that awaits this command relaunches after the stamp was attempted.
  return Async<void>([stamp = std::move(stamp)](Pools& pools, Async<void>::Completion done) mutable {
    std::move(stamp).start(pools, [done = std::move(done)](std::monostate) mutable { done(); });
  });
}

Async<Expected<std::monostate, std::string>> update_rollback_disarm() {
  using R = Expected<std::monostate, std::string>;
  auto layout = rel::installed_bundle();
  // Having no installed bundle is a plain success. The fallback below answers success as well, so
  // this command reports no error on any path.
  if (!layout) return Async<R>::ready(std::monostate{});
  return run_blocking_or(
      [state_dir = layout->state_dir]() -> R {
        rel::cleanup_state(state_dir);
        return std::monostate{};
      },
      []() -> R { return std::monostate{}; });
}

Async<std::vector<rel::RollbackEvent>> update_rollback_take_events() {
  return run_blocking_drain<std::vector<rel::RollbackEvent>>("rollback event drain", [] {
    auto layout = rel::installed_bundle();
    if (!layout) return std::vector<rel::RollbackEvent>{};
    return rel::take_events(layout->state_dir);
  });
}

// The names in braces match the handler's parameters in order, leaving out the AppHandle: {"ids",
// "consented"} stands for the first two of the three that diagnostics_export_bundle takes. Change
// a signature and its list together.
void declare_reliability_commands(CommandTable& table) {
  table.add("footprint_status", &footprint_status)
      .owner(29)
      .doc(" The disk half of the footprint indicator: the application data, the managed cache and the agents'\n"
           " build caches against their caps, the free disk space and any cloud-sync location.");
  table.add("footprint_clear_cache", &footprint_clear_cache)
      .owner(29)
      .doc(" Frees space: clears the managed cache, the scratch folder and every build cache not in use, then\n"
           " answers the fresh status. Never touches real data.");
  table.add("footprint_reserve_cache", &footprint_reserve_cache, {"incoming_bytes"})
      .owner(29)
      .doc(" The check before a cache write of `incoming_bytes`: evicts cache files to make room, or refuses.");
  table.add("footprint_mcp_status", &footprint_mcp_status)
      .owner(29)
      .doc(" The tool-server memory half of the footprint indicator: this application's tool servers against\n"
           " the memory budget.");
  table.add("crash_take_pending_reports", &crash_take_pending_reports)
      .owner(29)
      .doc(" Drains the pending crash classes for product analytics; each class is handed over once.");
  // This is the only handler here that answers a plain Expected instead of an Async, and the only
  // one marked inline_run.
  table.add("hang_watchdog_report_context", &hang_watchdog_report_context, {"surface", "scope_type"})
      .inline_run()
      .owner(29)
      .doc(" A best-effort breadcrumb for hang reports: the open surface and the active scope kind.");
  table.add("boot_watchdog_frontend_painted", &boot_watchdog_frontend_painted, {"surface"})
      .owner(29)
      .doc(" The interface's one report that a real screen is on the document: stands the boot watchdog down\n"
           " and, for the application's own screen, verifies a pending update.");
  table.add("boot_take_pending_records", &boot_take_pending_records)
      .owner(29)
      .doc(" Drains the boot records of earlier launches; the current launch's own stay for a later drain.");
  table.add("diagnostics_inbox", &diagnostics_inbox)
      .owner(29)
      .doc(" Lists the captured hang and crash reports on this machine. Read-only and local.");
  table.add("diagnostics_export_bundle", &diagnostics_export_bundle, {"ids", "consented"})
      .owner(29)
      .doc(" Exports the chosen reports into one file the member picks; `consented` must be true. Null means\n"
           " the member dismissed the save dialog.");
  table.add("update_rollback_arm", &update_rollback_arm, {"to_version"})
      .owner(29)
      .doc(" Before the updater installs `to_version`: retains a verified copy of the current version and starts\n"
           " the sentinel. Always answers an outcome; \"blocked\" is the one that stops the install.");
  table.add("update_rollback_disarm", &update_rollback_disarm)
      .owner(29)
      .doc(" Stands update rollback down after a failed download or install and deletes the retained copy.");
  table.add("update_rollback_relaunching", &update_rollback_relaunching, {"version"})
      .owner(29)
      .doc(" Stamps the pending-verify marker just before the relaunch into `version`. Best effort.");
  table.add("update_rollback_take_events", &update_rollback_take_events)
      .owner(29)
      .doc(" Drains the rollback events an earlier process wrote, for the in-app notice and telemetry.");
}

}  // namespace velmoria::commands
