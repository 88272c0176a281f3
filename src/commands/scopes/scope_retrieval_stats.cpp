/*
 * Turns a retrieval-stats reply into the record the interface may show, or into a runtime error.
 * The status is judged first, then the body is parsed and its fields read, and last the scope rule
 * decides whether counts are dropped, shown or refused. It sends nothing itself, so a caller can
 * also pass it a piece of a larger reply with status 200.
 */
#include "commands/scopes/scope_retrieval_stats.h"

#include <fmt/format.h>

#include "auth/tenant_json.h"

namespace velmoria::commands {
namespace {

// Keeps an unreported count apart from a count of 0: an absent or null key gives an empty
// optional, and only a present value goes through u64_or.
Expected<std::optional<std::uint64_t>, JsonReadError> optional_u64(const Json& j, std::string_view key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::optional<std::uint64_t>{};
  return std::optional<std::uint64_t>(TRY(auth::u64_or(j, key, 0)));
}

}  // namespace

Expected<AdminRetrievalStats, IpcError> parse_admin_stats(std::uint16_t status, std::string_view body) {
  if (status == 401 || status == 403) return std::unexpected(IpcError::runtime("admin access required for retrieval stats"));
  if (status == 404) return std::unexpected(IpcError::runtime("tenant not found"));
  if (status != 200) return std::unexpected(IpcError::runtime(fmt::format("runtime returned status {}", status)));
  auto malformed = [](const std::string& message) {
    return std::unexpected(IpcError::runtime("malformed retrieval-stats response: " + message));
  };
  auto doc = auth::parse_json_strict(body);
  if (!doc) return malformed(doc.error().message);
  if (!doc->is_object()) return malformed(invalid_type(*doc, "struct WireStats").message);
  // The lambda gives TRY one place to return to, so each field error gets the same malformed
  // prefix below. The reported scope travels beside the record until it has been checked.
  auto read = [&]() -> Expected<std::pair<AdminRetrievalStats, std::optional<std::string>>, JsonReadError> {
    AdminRetrievalStats s;
    s.tenant_id = TRY(auth::required_string(*doc, "tenant_id"));
    s.indexed = TRY(auth::required_bool(*doc, "indexed"));
    s.chunks = TRY(optional_u64(*doc, "chunks"));
    s.files = TRY(optional_u64(*doc, "files"));
    auto scope = TRY(auth::optional_string(*doc, "scope"));
    s.personal_isolated = TRY(auth::optional_bool(*doc, "personal_isolated")).value_or(false);
    return std::make_pair(std::move(s), std::move(scope));
  }();
  if (!read) return malformed(read.error().message);
  auto& [stats, scope] = *read;
  // Tested before the scope word, so an isolated report is not refused for naming a scope other
  // than company.
  if (stats.personal_isolated) {
    // An isolated brain's volume is never shown, whatever the report carried.
    stats.chunks.reset();
    stats.files.reset();
    stats.scope = "personal-isolated";
    return std::move(stats);
  }
  // A report without a scope counts as company. With personal_isolated false, the word "team" is
  // refused.
  if (scope && *scope != "company")
    return std::unexpected(IpcError::runtime(fmt::format("refusing to display non-company retrieval scope '{}'", *scope)));
  stats.scope = "company";
  return std::move(stats);
}

}  // namespace velmoria::commands
