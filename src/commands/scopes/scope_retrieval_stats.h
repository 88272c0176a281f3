// A scope's retrieval-store statistics as the interface may show them: counts of the company layer
// only, and no counts at all for a per-member isolated personal scope. The scope summary reads its
// statistics leg through this reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/record.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands {

struct AdminRetrievalStats {
  std::string tenant_id;
  bool indexed = false;
  std::optional<std::uint64_t> chunks;
  std::optional<std::uint64_t> files;
  std::string scope;  // "company" or "personal-isolated"
  bool personal_isolated = false;

  VELMORIA_RECORD(AdminRetrievalStats, " A scope's retrieval-store statistics, company layer only.")
  static constexpr auto fields() {
    return std::tuple{
        field("tenant_id", &AdminRetrievalStats::tenant_id, " As reported."),
        field("indexed", &AdminRetrievalStats::indexed, " Whether the scope has a retrieval store yet."),
        field("chunks", &AdminRetrievalStats::chunks, " Company-layer chunks; null for an isolated personal scope."),
        field("files", &AdminRetrievalStats::files, " Distinct company-layer files; null for an isolated personal scope."),
        field("scope", &AdminRetrievalStats::scope, " \"company\" or \"personal-isolated\"."),
        field("personal_isolated", &AdminRetrievalStats::personal_isolated, " True exactly when `scope` is \"personal-isolated\".")};
  }
  bool operator==(const AdminRetrievalStats&) const = default;
};

// The runtime's statistics reply (status and body) as the record, or the runtime-kind refusal.
Expected<AdminRetrievalStats, IpcError> parse_admin_stats(std::uint16_t status, std::string_view body);

}  // namespace velmoria::commands
