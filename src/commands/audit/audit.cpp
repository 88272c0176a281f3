#include "commands/audit/audit.h"

#include "audit/chain.h"
#include "audit/head_seal.h"
#include "auth/services.h"
#include "core/child_process.h"
#include "core/log.h"

namespace velmoria::commands {
namespace {

constexpr std::string_view kSealKeyMissingText =
    "The audit log cannot be checked: it was sealed with a key kept in the keyring, and that key is missing or "
    "damaged. Restore the keyring from a backup if you have one, then check the audit log again.";

Expected<audit::AuditStore, IpcError> open_audit_store(const Context& context) {
  auto path = audit::audit_db_path(context);
  if (!path) return std::unexpected(IpcError::audit("path resolution: " + path.error().display()));
  auto store = audit::AuditStore::open(*path);
  if (!store) return std::unexpected(IpcError::audit("open: " + store.error().display()));
  return std::move(*store);
}

std::unexpected<IpcError> missing_log(const std::filesystem::path& location) {
  log_line("[audit] chain verification: {} is missing, though a sealed log was kept there",
           sanitize_for_log(location.string()));
  return std::unexpected(IpcError::sentence(IpcError::Kind::Audit,
      fmt::format("The audit log is missing: it held rows before, and its file is no longer in {}. Restore audit.db "
                  "there from a backup, then check it again.",
                  location.parent_path().string())));
}

// No row and no head: a log no write has reached.
bool holds_nothing(audit::AuditStore& store) {
  auto head = store.stored_head();
  if (!head || *head) return false;
  auto row = store.database().prepare("SELECT 1 FROM audit_log LIMIT 1");
  if (!row) return false;
  auto found = row->step();
  return found && !*found;
}

}  // namespace

Expected<bool, IpcError> verify_audit_chain(const Context& context) {
  auto location = audit::audit_db_path(context);
  if (!location) return std::unexpected(IpcError::audit("path resolution: " + location.error().display()));
  // The key tells whether a sealed log was kept here: without it a missing log and a new install
  // look alike, so a keyring that cannot be read leaves the question open.
  auto key = audit::read_head_key();
  std::error_code ec;
  const bool exists = std::filesystem::exists(*location, ec);
  const bool keyring_there = key.has_value() || !key.error().no_keyring;
  if (!key) {
    // With no keyring on this system no key was kept, unless the log shows it sealed its head.
    bool sealed_before = !key.error().no_keyring;
    if (!sealed_before && exists) {
      auto store = TRY(open_audit_store(context));
      auto seal = store.stored_seal();
      sealed_before = !seal || (*seal && (*seal)->mac);
    }
    if (sealed_before) {
      log_line("[audit] chain verification needs the keyring: {}", sanitize_for_log(key.error().message));
      return std::unexpected(IpcError::sentence(IpcError::Kind::Audit,
          "The audit log cannot be checked while the keyring is locked or unavailable. Unlock the keyring, then "
          "check the audit log again."));
    }
    key = std::optional<std::string>{};
  }
  // The head the keyring keeps for this log tells that a sealed log stood here, whether or not the
  // key is still there: whoever removed the key may have removed the log with it.
  std::optional<audit::AuditAnchor> kept;
  std::optional<std::string> kept_unreadable;
  if (keyring_there) {
    if (auto head = audit::read_kept_head(*location)) kept = std::move(*head);
    else kept_unreadable = head.error();
  }
  const bool kept_here = (kept && kept->rows > 0) || kept_unreadable;
  if ((*key || kept_here) && !exists) return missing_log(*location);
  auto store = TRY(open_audit_store(context));
  // An empty file where the kept head's log stood (a reader opened the path after the log went)
  // is that log missing too.
  if (kept_here && holds_nothing(store)) return missing_log(*location);
  // A log that carries a seal, or whose head the keyring keeps, was sealed with a key; without it
  // nothing here can vouch for its end.
  if (!*key && exists) {
    auto seal = store.stored_seal();
    if (!seal || (*seal && (*seal)->mac) || kept_here) {
      log_line("[audit] chain verification: the log is sealed but the keyring holds no key for it");
      return std::unexpected(IpcError::sentence(IpcError::Kind::Audit, std::string(kSealKeyMissingText)));
    }
  }
  auto report = audit::verify_chain(store, audit::VerifyRuns{}, *key, kept);
  // The answer is one boolean; the row that broke the chain goes to the log for whoever looks next.
  if (!report.intact) log_line("[audit] chain verification failed: {}", sanitize_for_log(report.describe()));
  else if (!report.anchored && report.rows_checked > 0)
    log_line("[audit] no head anchor beside the log: rows removed from its end could not be checked");
  if (report.intact && kept_unreadable) {
    log_line("[audit] chain verification failed: {}", sanitize_for_log(*kept_unreadable));
    return false;
  }
  // What the writer found stays found: the rows written since do not make the log whole again.
  if (report.intact && report.break_recorded_at) {
    log_line("[audit] chain verification failed: the log records a break ({}) found at {}",
             sanitize_for_log(report.break_recorded), sanitize_for_log(*report.break_recorded_at));
    return false;
  }
  return report.intact;
}

Expected<std::vector<std::uint8_t>, IpcError> export_audit_log(const Context& context, const std::string& format) {
  auto store = TRY(open_audit_store(context));
  auto document = audit::export_audit_log(store, format);
  if (!document) return std::unexpected(IpcError::audit(std::move(document).error()));
  return std::vector<std::uint8_t>(document->begin(), document->end());
}

Async<Expected<bool, IpcError>> audit_verify_chain() {
  return run_blocking("audit verify chain", [] { return verify_audit_chain(auth::sign_in_context()); });
}

Async<Expected<std::vector<std::uint8_t>, IpcError>> audit_export(std::string format) {
  return run_blocking("audit export", [format = std::move(format)] {
    return export_audit_log(auth::sign_in_context(), format);
  });
}

void declare_audit_commands(CommandTable& table) {
  table.add("audit_export", &audit_export, {"format"})
      .owner(3)
      .doc(" Exports the whole local audit log as the bytes of a document in `format`: \"json\" (an array of\n"
           " rows) or \"csv\" (one line per row, without payloads). Rows of an action type this version does\n"
           " not know are left out. Reads the whole table, so it runs off the interface's thread.");
  table.add("audit_verify_chain", &audit_verify_chain)
      .owner(3)
      .doc(" Recomputes the rolling hash of every row of the local audit log, from its first row to its\n"
           " newest: true when the chain is intact, false when a row was changed, removed or moved.");
}

}  // namespace velmoria::commands
