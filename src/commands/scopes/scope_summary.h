// The Master view's one-call summary of a scope: the runtime assembles the legs its caller may
// see (statistics and recent activity for an operator, knowledge counts for a member, brain
// health for the brain's owner) and names every withheld leg.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/audit/audit_log.h"
#include "commands/scopes/scope_retrieval_stats.h"
#include "commands/tenants/tenant_facts.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

// Upper end of the clamp. The command's description in scope_summary.cpp also states 200 as text,
// so change both together.
inline constexpr std::uint32_t kMaxActivityLimit = 200;

// Built by lenient_brain_health, which gives either a record with a string state or no record at
// all.
struct PersonalBrainHealth {
  // Not compared with a list of known words, so code that reads it must cope with one it does not
  // know.
  std::string state;
  // Kept as the text the runtime sent; it is not parsed as a time. Empty when the reply had none
  // or null.
  std::optional<std::string> last_updated_at;

  VELMORIA_RECORD(PersonalBrainHealth, " The owner-only health of a personal brain, as the runtime judged it.")
  static constexpr auto fields() {
    return std::tuple{
        field("state", &PersonalBrainHealth::state,
              " \"empty\", \"stale\", \"healthy\", \"unknown\", or a newer word passed through unchanged."),
        field("last_updated_at", &PersonalBrainHealth::last_updated_at,
              " The newest searchable content's time (ISO-8601, UTC); sent with \"stale\".")};
  }
  bool operator==(const PersonalBrainHealth&) const = default;
};

// Filled by parse_scope_summary from one reply. An empty optional means the leg was absent or null
// there; for brain_health it can also mean a malformed value, in which case redactions need not
// name it.
struct ScopeSummary {
  std::string tenant_id;
  std::string authority;
  // Already passed through parse_admin_stats, so it carries either company counts or, for an
  // isolated scope, no counts.
  std::optional<AdminRetrievalStats> stats;
  std::optional<AuditLogRecent> recent_activity;
  // Its tenant_id is copied from the summary's own, so the two agree.
  std::optional<TenantFactSummary> facts;
  std::optional<PersonalBrainHealth> brain_health;
  // Copied from the reply in its order. Nothing is added here for a leg that turned out empty.
  std::vector<std::string> redactions;

  VELMORIA_RECORD(ScopeSummary,
                  " The batched Master summary of one scope. Each leg is the record its own command answers; a\n"
                  " withheld leg is null and named in `redactions`.")
  static constexpr auto fields() {
    return std::tuple{
        field("tenant_id", &ScopeSummary::tenant_id),
        field("authority", &ScopeSummary::authority,
              " \"admin\" exactly when the operator legs came back; \"member\" for a member reading its own scope."),
        field("stats", &ScopeSummary::stats, " Company-layer retrieval statistics; null when withheld."),
        field("recent_activity", &ScopeSummary::recent_activity, " Recent audit activity; null when withheld."),
        field("facts", &ScopeSummary::facts,
              " Member-safe knowledge counts; null for an operator reading an isolated personal scope."),
        field("brain_health", &ScopeSummary::brain_health,
              " Owner-only advisory health; null for everyone else and for any malformed value."),
        field("redactions", &ScopeSummary::redactions, " Every withheld leg, by name.")};
  }
  bool operator==(const ScopeSummary&) const = default;
};

// The runtime's reply (status and body) as the summary, or the command's error.
Expected<ScopeSummary, IpcError> parse_scope_summary(std::uint16_t status, std::string_view body);
// 0 → 1, above 200 → 200.
std::uint32_t clamp_activity_limit(std::uint32_t limit);

// Reads the keyring and waits on the network, so call it on a worker. The id must already have
// passed scope_id_characters_only, because this function does not check it again.
Expected<ScopeSummary, IpcError> scope_summary_blocking(const std::string& tenant_id, std::uint32_t activity_limit);
// Checks the id, then runs scope_summary_blocking on a worker; a refused id is answered at once.
Async<Expected<ScopeSummary, IpcError>> scope_summary(std::string tenant_id, std::uint32_t activity_limit);

void declare_scope_summary_commands(CommandTable& table);

}  // namespace velmoria::commands
