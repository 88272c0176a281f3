// The audit log of a test's product folder as a reader finds it: with every row the process queued
// for it (model calls, tool-server calls) already in.
#pragma once

#include <filesystem>
#include <optional>

#include "audit/audit_store.h"
#include "core/context.h"

namespace velmoria::testing {

// The log's path once its queued rows are in; none when there is no log file.
inline std::optional<std::filesystem::path> settled_audit_log(const Context& context) {
  auto path = audit::audit_db_path(context);
  if (!path) return std::nullopt;
  audit::settle_queued(*path);
  if (!std::filesystem::exists(*path)) return std::nullopt;
  return *path;
}

// Removes the log, once its queued rows are in it, so that none of them lands in the next one.
inline void remove_audit_log(const Context& context) {
  auto path = audit::audit_db_path(context);
  if (!path) return;
  audit::settle_queued(*path);
  std::filesystem::remove(*path);
}

}  // namespace velmoria::testing
