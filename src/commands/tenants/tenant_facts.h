// How much a workspace knows and whether its private layer is set up, read with the workspace's own
// bearer from the runtime's member-level GET /tenants/me. The same read serves the scope summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/record.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

struct TenantFactSummary {
  std::string tenant_id;
  std::uint64_t fact_count = 0;
  std::uint64_t chunk_count = 0;
  std::optional<bool> has_personal_recovery;
  std::optional<bool> personal_key_backup_confirmed;
  std::optional<bool> has_passkey_recovery;
  std::optional<bool> inference_path_resolvable;
  std::optional<bool> corpus_at_floor;

  VELMORIA_RECORD(TenantFactSummary, " The member-visible size of one scope's knowledge and the state of its private layer.")
  static constexpr auto fields() {
    return std::tuple{
        field("tenant_id", &TenantFactSummary::tenant_id, " The scope the runtime answered for."),
        field("fact_count", &TenantFactSummary::fact_count, " Structured facts in this scope's knowledge."),
        field("chunk_count", &TenantFactSummary::chunk_count,
              " Company-layer retrieval chunks: the honest brain size when a brain holds only chunks."),
        field("has_personal_recovery", &TenantFactSummary::has_personal_recovery,
              " Null: not a per-member-key brain; false: no recovery material yet; true: recovery material set."),
        field("personal_key_backup_confirmed", &TenantFactSummary::personal_key_backup_confirmed,
              " Whether the owner confirmed the recovery-code backup; null for other brains."),
        field("has_passkey_recovery", &TenantFactSummary::has_passkey_recovery,
              " Whether a passkey recovery envelope is stored; null when unknown or not a per-member-key brain."),
        field("inference_path_resolvable", &TenantFactSummary::inference_path_resolvable,
              " True when the runtime can answer from this brain, not merely hold content; null is never ready."),
        field("corpus_at_floor", &TenantFactSummary::corpus_at_floor,
              " The runtime's chunk count against its own floor at this read; null when unknown.")};
  }
  bool operator==(const TenantFactSummary&) const = default;
};

// One read of GET /tenants/me: the summary and the classification hints of the same reply.
struct TenantMeRead {
  TenantFactSummary summary;
  std::optional<bool> requires_personal_credential;
  std::optional<bool> is_default_personal;
  std::optional<bool> personal_standalone;
};

Expected<TenantFactSummary, IpcError> parse_tenant_me(std::uint16_t status, std::string_view body);
Expected<TenantMeRead, IpcError> fetch_tenant_me(std::string_view base_url, std::string_view bearer);

// The read for one tenant with its own bearer; fills the index's unknown classification and
// refuses a reply that names another tenant.
Expected<TenantFactSummary, IpcError> tenant_fact_summary_blocking(const std::string& tenant_id);
Async<Expected<TenantFactSummary, IpcError>> tenant_fact_summary(std::string tenant_id);

void declare_tenant_fact_commands(CommandTable& table);

}  // namespace velmoria::commands
